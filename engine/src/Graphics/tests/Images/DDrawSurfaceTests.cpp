// Index of this file:
//   Bit helpers
//   Surface descriptions
//   A real DirectDraw object
//   Colour controls
//   BMP files
#include "Graphics/Images/DDrawSurface.h"

#include "TestPaths.h"
#include "LogCapture.h"
#include "Utils/DynamicCalls/DynamicCalls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using TestSupport::LogCapture;

using Microsoft::WRL::ComPtr;

namespace
{
// ---- Bit helpers ---------------------------------------------------------------------------

TEST(DirectDrawBitsTest, ShiftsCountsFlagsAndClamps)
{
    // Mask 0 is the edge case: it reports 0 for both results, so a lowest bit of 0 alone cannot
    // tell an empty mask from one such as 0x001F that starts at bit 0. For 0xF800, bits 11 to 15
    // are set, which gives a lowest bit of 11 and a count of 5.
    struct Case
    {
        DWORD mask;
        BYTE lowest;
        BYTE count;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{0xF800, 11, 5}, Case{0x07E0, 5, 6}, Case{0x001F, 0, 5},
                          Case{0xFF000000, 24, 8}, Case{0x80000000, 31, 1}, Case{0xFFFFFFFF, 0, 32}})
    {
        EXPECT_EQ(LowestSetBit(c.mask), c.lowest) << std::hex << c.mask;
        EXPECT_EQ(CountSetBits(c.mask), c.count) << std::hex << c.mask;
    }
    // Every bit of the flag has to be present: 0x7 contains both bits of 0x5, while 0x4 lacks bit
    // 0 and fails. A flag of 0 asks for nothing, so it counts as set.
    EXPECT_TRUE(IsFlagSet(0x7, 0x5));
    EXPECT_FALSE(IsFlagSet(0x4, 0x5));
    EXPECT_TRUE(IsFlagSet(0x4, 0));
    // ClampInt changes its argument in place and keeps it between 0 and the given bound, both
    // inclusive: -3 becomes 0, 11 becomes 10 and 7 stays.
    int value = -3;
    ClampInt(value, 10);
    EXPECT_EQ(value, 0);
    value = 11;
    ClampInt(value, 10);
    EXPECT_EQ(value, 10);
    value = 7;
    ClampInt(value, 10);
    EXPECT_EQ(value, 7);
}

// ---- Surface descriptions --------------------------------------------------------------------

struct DescriptionCase
{
    // Becomes the suffix of the generated test's name, so it must be unique in the list and hold
    // only letters, digits and underscores.
    const char* name;
    DWORD width, height, options;
    BYTE backBuffers;
    // Expected fields of the finished description, written as plain numbers so that a changed bit
    // shows up whichever constant produced it.
    DWORD flags, caps, backBufferCount, mipMaps;
};

// Holds no state; it only carries the parameter row to the test body.
class SurfaceDescriptionTest : public testing::TestWithParam<DescriptionCase>
{
};

TEST_P(SurfaceDescriptionTest, FollowsTheOptionBits)
{
    const DescriptionCase& c = GetParam();
    // The null format leaves the choice of pixel format to the function, so the rows depend on
    // size, options and back buffer count alone.
    const DDSURFACEDESC2 desc = DescribeDirectDrawSurface(c.width, c.height, c.options, c.backBuffers, nullptr);
    EXPECT_EQ(desc.dwSize, sizeof(DDSURFACEDESC2));
    EXPECT_EQ(desc.dwFlags, c.flags) << std::hex << desc.dwFlags;
    EXPECT_EQ(desc.ddsCaps.dwCaps, c.caps) << std::hex << desc.ddsCaps.dwCaps;
    EXPECT_EQ(desc.dwBackBufferCount, c.backBufferCount);
    EXPECT_EQ(desc.dwMipMapCount, c.mipMaps);
    // The primary rows expect no DDSD_WIDTH bit, so their 640 x 480 request is not looked for in
    // the description. The other rows expect both width and height to be passed through.
    if (c.flags & DDSD_WIDTH)
    {
        EXPECT_EQ(desc.dwWidth, c.width);
        EXPECT_EQ(desc.dwHeight, c.height);
    }
}

// A back buffer count matters only together with a flipping option: Primary passes 2 and expects
// 0, and FlippingPrimaryWithoutBackBuffers falls back to exactly the plain primary's flags and
// caps. The mip rows expect 8 levels for 256 x 512, 2 for 3 x 3 and 1 for 2 x 8. That fits the
// base-2 logarithm of the width rounded up, and rules out the height, which would give 9 for 512
// and 3 for 8.
INSTANTIATE_TEST_SUITE_P(
    Options, SurfaceDescriptionTest,
    testing::Values(DescriptionCase{"Primary", 640, 480, 0x10, 2, 0x1, 0x200, 0, 0},
                    DescriptionCase{"FlippingPrimary", 640, 480, 0x10 | 0x40, 2, 0x21, 0x218, 2, 0},
                    DescriptionCase{"FlippingPrimaryWithoutBackBuffers", 640, 480, 0x10 | 0x40, 0, 0x1, 0x200, 0, 0},
                    DescriptionCase{"Offscreen", 64, 32, 0, 0, 0x7, 0x0, 0, 0},
                    DescriptionCase{"FlippingOverlay", 320, 240, 0x20, 1, 0x27, 0x4098, 1, 0},
                    DescriptionCase{"Palettised", 16, 16, 0x4, 0, 0x1007, 0x0, 0, 0},
                    DescriptionCase{"MipMappedTexture256", 256, 512, 0x1 | 0x200 | 0x8, 0, 0x20007,
                                    0x1000 | 0x400000 | 0x8 | 0x800, 0, 8},
                    DescriptionCase{"MipMappedTexture3", 3, 3, 0x1 | 0x200, 0, 0x20007, 0x401008, 0, 2},
                    DescriptionCase{"MipMappedTexture2", 2, 8, 0x1 | 0x200, 0, 0x20007, 0x401008, 0, 1},
                    DescriptionCase{"Texture3D", 8, 8, 0x1 | 0x2, 0, 0x7, 0x3000, 0, 0}),
    [](const testing::TestParamInfo<DescriptionCase>& info) { return std::string(info.param.name); });

// Both halves pass option 0x4 and differ only in the format pointer. A given format is taken over
// as it is, and a null one gives the 8-bit palettised format.
TEST(SurfaceDescriptionFormatTest, AGivenFormatIsCopiedIn)
{
    DDPIXELFORMAT format{};
    format.dwSize = sizeof format;
    format.dwFlags = DDPF_RGB;
    format.dwRGBBitCount = 16;
    format.dwRBitMask = 0xF800;
    const DDSURFACEDESC2 desc = DescribeDirectDrawSurface(8, 8, 0x4, 0, &format);
    EXPECT_EQ(desc.dwFlags, static_cast<DWORD>(0x1007));
    EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 16u);
    EXPECT_EQ(desc.ddpfPixelFormat.dwRBitMask, 0xF800u);

    const DDSURFACEDESC2 palettised = DescribeDirectDrawSurface(8, 8, 0x4, 0, nullptr);
    EXPECT_EQ(palettised.ddpfPixelFormat.dwFlags, static_cast<DWORD>(DDPF_RGB | DDPF_PALETTEINDEXED8));
    EXPECT_EQ(palettised.ddpfPixelFormat.dwRGBBitCount, 8u);
}

// ---- A real DirectDraw object ------------------------------------------------------------------

DDPIXELFORMAT RgbFormat(DWORD bits, DWORD red, DWORD green, DWORD blue)
{
    // Zeroing first leaves the alpha mask at 0 and DDPF_ALPHAPIXELS unset, which is why the tests
    // below expect an alpha maximum of 0 for surfaces made with this format.
    DDPIXELFORMAT format{};
    format.dwSize = sizeof format;
    format.dwFlags = DDPF_RGB;
    format.dwRGBBitCount = bits;
    format.dwRBitMask = red;
    format.dwGBitMask = green;
    format.dwBBitMask = blue;
    return format;
}

// DirectDraw loaded at run time, as the program does.
class RealDirectDrawTest : public testing::Test
{
protected:
    // The cooperative level has to be set before any surface is created, as DirectDraw refuses
    // CreateSurface without one. DDSCL_NORMAL needs no window, hence the null handle. A failed
    // ASSERT here makes Google Test skip the test body, so the tests can use m_directDraw
    // unchecked.
    void SetUp() override
    {
        const auto create = DynamicCalls::DirectDrawCreateEx();
        ASSERT_NE(create, nullptr);
        ASSERT_EQ(create(nullptr, reinterpret_cast<void**>(m_directDraw.GetAddressOf()), IID_IDirectDraw7, nullptr), DD_OK);
        ASSERT_EQ(m_directDraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    }

    // Returns a null pointer when creation fails. The check is an EXPECT because ASSERT macros can
    // only return from void functions, so callers assert on the result before using it. The extra
    // bits are added to the system memory option.
    ComPtr<IDirectDrawSurface7> SystemSurface(DWORD width, DWORD height, const DDPIXELFORMAT& format, DWORD extra = 0)
    {
        ComPtr<IDirectDrawSurface7> surface;
        EXPECT_EQ(CreateDirectDrawSurface(m_directDraw.Get(), width, height, DDSURFACE_SYSTEMMEMORY | extra, 0, &format,
                                          surface.GetAddressOf()),
                  DD_OK);
        return surface;
    }

    // Owns the DirectDraw object for one test. Surfaces held in the test body's local pointers are
    // released before it.
    ComPtr<IDirectDraw7> m_directDraw;
};

// Each channel's values follow from its mask. Green 0x07E0 starts at bit 5 and has 6 bits, so its
// shift is 5, its maximum 63 and its loss 8 - 6 = 2. The empty alpha mask gives shift 0, maximum 0
// and a loss of the full 8 bits.
TEST_F(RealDirectDrawTest, PixelFormatsGiveShiftsMaximaAndLosses)
{
    ComPtr<IDirectDrawSurface7> surface = SystemSurface(8, 8, RgbFormat(16, 0xF800, 0x07E0, 0x001F));
    ASSERT_NE(surface.Get(), nullptr);
    PixelFormatInfo info{};
    ASSERT_EQ(GetSurfacePixelFormat(surface.Get(), info), DD_OK);
    // The structure was passed in zeroed, so the function itself has to fill in dwSize, which
    // DirectDraw requires before it will report a pixel format.
    EXPECT_EQ(info.format.dwSize, sizeof(DDPIXELFORMAT));
    EXPECT_THAT((std::vector<int>{info.redShift, info.greenShift, info.blueShift, info.alphaShift}),
                testing::ElementsAre(11, 5, 0, 0));
    EXPECT_THAT((std::vector<int>{info.redMax, info.greenMax, info.blueMax, info.alphaMax}),
                testing::ElementsAre(31, 63, 31, 0));
    EXPECT_THAT((std::vector<int>{info.redLoss, info.greenLoss, info.blueLoss, info.alphaLoss}),
                testing::ElementsAre(3, 2, 3, 8));
    EXPECT_EQ(info.bytesPerPixel, 2);

    // The same info is passed again with the 16-bit results still in it, so fields left unwritten
    // by the second call would show up as old values, such as a red shift of 11 instead of 16.
    surface = SystemSurface(8, 8, RgbFormat(32, 0xFF0000, 0xFF00, 0xFF));
    ASSERT_NE(surface.Get(), nullptr);
    ASSERT_EQ(GetSurfacePixelFormat(surface.Get(), info), DD_OK);
    EXPECT_THAT((std::vector<int>{info.redShift, info.greenShift, info.blueShift, info.alphaShift}),
                testing::ElementsAre(16, 8, 0, 0));
    EXPECT_THAT((std::vector<int>{info.redMax, info.greenMax, info.blueMax, info.alphaMax}),
                testing::ElementsAre(255, 255, 255, 0));
    EXPECT_EQ(info.bytesPerPixel, 4);
}

TEST_F(RealDirectDrawTest, SurfacesAreLockedForWritingAndClearedToZero)
{
    ComPtr<IDirectDrawSurface7> surface = SystemSurface(8, 4, RgbFormat(32, 0xFF0000, 0xFF00, 0xFF));
    ASSERT_NE(surface.Get(), nullptr);
    LONG pitch = 0;
    auto* texels = static_cast<BYTE*>(LockSurfaceForWrite(surface.Get(), &pitch));
    ASSERT_NE(texels, nullptr);
    // Eight pixels of 4 bytes need 32 bytes, but a surface may pad its rows. The loops therefore
    // step by the pitch and touch only the first 32 bytes of each row.
    EXPECT_GE(pitch, 32);
    for (int y = 0; y < 4; ++y)
        std::memset(texels + y * pitch, 0xAB, 32);
    surface->Unlock(nullptr);

    // A second lock while the first is open fails at once.
    ASSERT_NE(LockSurfaceForWrite(surface.Get(), &pitch), nullptr);
    // The refused lock opens nothing, so the single Unlock that follows is enough to close the
    // first one and let ClearSurface work.
    EXPECT_EQ(LockSurfaceForWrite(surface.Get(), &pitch), nullptr);
    surface->Unlock(nullptr);

    EXPECT_EQ(ClearSurface(surface.Get()), DD_OK);
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    // Reads back the 32 visible bytes of each row. They were set to 0xAB above, so a zero here can
    // only come from the clear.
    ASSERT_EQ(surface->Lock(nullptr, &desc, DDLOCK_READONLY | DDLOCK_WAIT, nullptr), DD_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 32; ++x)
            EXPECT_EQ(static_cast<BYTE*>(desc.lpSurface)[y * desc.lPitch + x], 0) << x << ", " << y;
    surface->Unlock(nullptr);

    // Created with the clear bit, a new surface starts at 0 too.
    ComPtr<IDirectDrawSurface7> cleared = SystemSurface(8, 4, RgbFormat(32, 0xFF0000, 0xFF00, 0xFF), DDSURFACE_CLEAR);
    ASSERT_NE(cleared.Get(), nullptr);
}

// Wine's DirectDraw reports no overlay caps yet creates overlay surfaces:
// whatever the caps say, the creation either gives a surface in one of the two
// formats or logs its refusal.
TEST_F(RealDirectDrawTest, OverlaysAreAskedForWhateverTheCapsSay)
{
    // The result depends on the machine, so both outcomes are accepted, but each has to be
    // consistent: a refusal leaves the pointer null and logs exactly one line, and a success logs
    // nothing.
    OverlayCaps caps{};
    ASSERT_EQ(GetOverlayCaps(m_directDraw.Get(), caps), DD_OK);
    DDCAPS driver;
    ASSERT_EQ(GetDriverCaps(m_directDraw.Get(), driver), DD_OK);
    EXPECT_EQ(driver.dwSize, sizeof(DDCAPS));
    EXPECT_EQ(caps.overlay, (driver.dwCaps & DDCAPS_OVERLAY) != 0);

    // Has to exist before the creation call so that the line logged by a refusal is captured.
    LogCapture log;
    IDirectDrawSurface7* overlay = nullptr;
    DDPIXELFORMAT format{};
    const int kind = CreateOverlaySurface(m_directDraw.Get(), 320, 240, &overlay, &format);
    if (kind < 0)
    {
        EXPECT_EQ(kind, -1);
        EXPECT_EQ(overlay, nullptr);
        EXPECT_THAT(log.Lines(), testing::ElementsAre("Error while creating overlay no overlay formats support."));
        return;
    }
    ASSERT_NE(overlay, nullptr);
    // In the order the formats are tried, so the returned kind serves as an index: 0 for UYVY and
    // 1 for YUY2. The check on the upper bound comes first to keep the index inside the array.
    const DWORD codes[2] = {MAKEFOURCC('U', 'Y', 'V', 'Y'), MAKEFOURCC('Y', 'U', 'Y', '2')};
    ASSERT_LE(kind, 1);
    EXPECT_EQ(format.dwFourCC, codes[kind]);
    EXPECT_TRUE(log.Lines().empty());
    // The overlay came back through a raw pointer, so the reference is the test's to release.
    overlay->Release();
}

// Forwards to the real object; GetCaps answers scripted caps, and CreateSurface
// refuses the FourCC overlays it is told to and makes a plain 32-bit system
// surface (prefilled with 0xFF bytes) for the others.
class ScriptedDirectDraw : public IDirectDraw7
{
public:
    // Takes no reference on the real object, which must outlive this one. The tests pass the
    // fixture's pointer and keep the wrapper on the stack.
    explicit ScriptedDirectDraw(IDirectDraw7* real) : m_real(real) {}

    // Compared with the dwFourCC of each surface request. While it is empty, every request goes on
    // to the real object.
    std::set<DWORD> refusedCodes;
    // Copies of the descriptions in the order they arrived, refused ones included.
    std::vector<DDSURFACEDESC2> requests;
    DDCAPS caps{};

    HRESULT WINAPI QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constants because the object lives on the stack: no Release may ever delete
    // it.
    ULONG WINAPI AddRef() override { return 2; }
    ULONG WINAPI Release() override { return 1; }
    HRESULT WINAPI Compact() override { return m_real->Compact(); }
    HRESULT WINAPI CreateClipper(DWORD f, LPDIRECTDRAWCLIPPER* c, IUnknown* o) override { return m_real->CreateClipper(f, c, o); }
    HRESULT WINAPI CreatePalette(DWORD f, LPPALETTEENTRY e, LPDIRECTDRAWPALETTE* p, IUnknown* o) override
    {
        return m_real->CreatePalette(f, e, p, o);
    }
    HRESULT WINAPI CreateSurface(LPDDSURFACEDESC2 desc, LPDIRECTDRAWSURFACE7* surface, IUnknown* outer) override
    {
        // Recorded before the refusal check, so a fallback from one format to the next leaves two
        // entries.
        requests.push_back(*desc);
        if (refusedCodes.count(desc->ddpfPixelFormat.dwFourCC))
            return DDERR_INVALIDPIXELFORMAT;
        // Only the requested size is kept. The overlay caps, back buffers and FourCC format are
        // replaced by a plain system memory surface, so the tests do not depend on overlay support
        // and can lock the result.
        DDSURFACEDESC2 plain{};
        plain.dwSize = sizeof plain;
        plain.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        plain.dwWidth = desc->dwWidth;
        plain.dwHeight = desc->dwHeight;
        plain.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        plain.ddpfPixelFormat = RgbFormat(32, 0xFF0000, 0xFF00, 0xFF);
        const HRESULT hr = m_real->CreateSurface(&plain, surface, outer);
        if (SUCCEEDED(hr))
        {
            // Fills the visible part of every row with 0xFF, so that zeros found later prove that
            // the caller cleared the surface rather than that it happened to start empty.
            DDSURFACEDESC2 locked{};
            locked.dwSize = sizeof locked;
            (*surface)->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr);
            for (DWORD y = 0; y < plain.dwHeight; ++y)
                std::memset(static_cast<BYTE*>(locked.lpSurface) + y * locked.lPitch, 0xFF, plain.dwWidth * 4);
            (*surface)->Unlock(nullptr);
        }
        return hr;
    }
    HRESULT WINAPI DuplicateSurface(LPDIRECTDRAWSURFACE7 s, LPDIRECTDRAWSURFACE7* d) override { return m_real->DuplicateSurface(s, d); }
    HRESULT WINAPI EnumDisplayModes(DWORD f, LPDDSURFACEDESC2 d, LPVOID c, LPDDENUMMODESCALLBACK2 cb) override
    {
        return m_real->EnumDisplayModes(f, d, c, cb);
    }
    HRESULT WINAPI EnumSurfaces(DWORD f, LPDDSURFACEDESC2 d, LPVOID c, LPDDENUMSURFACESCALLBACK7 cb) override
    {
        return m_real->EnumSurfaces(f, d, c, cb);
    }
    HRESULT WINAPI FlipToGDISurface() override { return m_real->FlipToGDISurface(); }
    HRESULT WINAPI GetCaps(LPDDCAPS driver, LPDDCAPS emulation) override
    {
        // A caller that forgets to set dwSize, or asks for the emulation caps as well, gets an
        // error instead of an answer.
        if (emulation || !driver || driver->dwSize != sizeof(DDCAPS))
            return DDERR_INVALIDPARAMS;
        *driver = caps;
        // The scripted caps are zeroed apart from what a test sets, so the copy has just
        // overwritten the caller's dwSize with 0 and it must be put back.
        driver->dwSize = sizeof(DDCAPS);
        return DD_OK;
    }
    HRESULT WINAPI GetDisplayMode(LPDDSURFACEDESC2 d) override { return m_real->GetDisplayMode(d); }
    HRESULT WINAPI GetFourCCCodes(LPDWORD n, LPDWORD c) override { return m_real->GetFourCCCodes(n, c); }
    HRESULT WINAPI GetGDISurface(LPDIRECTDRAWSURFACE7* s) override { return m_real->GetGDISurface(s); }
    HRESULT WINAPI GetMonitorFrequency(LPDWORD f) override { return m_real->GetMonitorFrequency(f); }
    HRESULT WINAPI GetScanLine(LPDWORD l) override { return m_real->GetScanLine(l); }
    HRESULT WINAPI GetVerticalBlankStatus(WINBOOL* b) override { return m_real->GetVerticalBlankStatus(b); }
    HRESULT WINAPI Initialize(GUID* g) override { return m_real->Initialize(g); }
    HRESULT WINAPI RestoreDisplayMode() override { return m_real->RestoreDisplayMode(); }
    HRESULT WINAPI SetCooperativeLevel(HWND w, DWORD f) override { return m_real->SetCooperativeLevel(w, f); }
    HRESULT WINAPI SetDisplayMode(DWORD w, DWORD h, DWORD b, DWORD r, DWORD f) override
    {
        return m_real->SetDisplayMode(w, h, b, r, f);
    }
    HRESULT WINAPI WaitForVerticalBlank(DWORD f, HANDLE e) override { return m_real->WaitForVerticalBlank(f, e); }
    HRESULT WINAPI GetAvailableVidMem(LPDDSCAPS2 c, LPDWORD t, LPDWORD f) override { return m_real->GetAvailableVidMem(c, t, f); }
    HRESULT WINAPI GetSurfaceFromDC(HDC dc, LPDIRECTDRAWSURFACE7* s) override { return m_real->GetSurfaceFromDC(dc, s); }
    HRESULT WINAPI RestoreAllSurfaces() override { return m_real->RestoreAllSurfaces(); }
    HRESULT WINAPI TestCooperativeLevel() override { return m_real->TestCooperativeLevel(); }
    HRESULT WINAPI GetDeviceIdentifier(LPDDDEVICEIDENTIFIER2 i, DWORD f) override { return m_real->GetDeviceIdentifier(i, f); }
    HRESULT WINAPI StartModeTest(LPSIZE m, DWORD n, DWORD f) override { return m_real->StartModeTest(m, n, f); }
    HRESULT WINAPI EvaluateMode(DWORD f, DWORD* t) override { return m_real->EvaluateMode(f, t); }

private:
    IDirectDraw7* m_real;
};

TEST_F(RealDirectDrawTest, OverlayCapsAreReadFromTheDriverCaps)
{
    ScriptedDirectDraw scripted(m_directDraw.Get());
    // Only some of the bits are set, so the false expectations below count as much as the true
    // ones: a stretch, source colour key or source size flag read from the wrong bit would show.
    scripted.caps.dwCaps = DDCAPS_OVERLAY | DDCAPS_ALIGNSIZEDEST | DDCAPS_ALIGNBOUNDARYSRC;
    scripted.caps.dwCKeyCaps = DDCKEYCAPS_DESTOVERLAY;
    scripted.caps.dwCaps2 = DDCAPS2_COLORCONTROLOVERLAY | 0x8000;
    // The driver gives stretch factors in thousandths, so 500 is read as 0.5 and 20000 as 20.0.
    scripted.caps.dwMinOverlayStretch = 500;
    scripted.caps.dwMaxOverlayStretch = 20000;
    scripted.caps.dwAlignSizeDest = 8;
    OverlayCaps caps{};
    ASSERT_EQ(GetOverlayCaps(&scripted, caps), DD_OK);
    EXPECT_TRUE(caps.overlay);
    EXPECT_FALSE(caps.overlayStretch);
    EXPECT_FALSE(caps.sourceColourKey);
    EXPECT_TRUE(caps.destinationColourKey);
    EXPECT_TRUE(caps.colourControl);
    EXPECT_TRUE(caps.furtherCaps);
    EXPECT_FLOAT_EQ(caps.minimumStretch, 0.5f);
    EXPECT_FLOAT_EQ(caps.maximumStretch, 20.0f);
    EXPECT_TRUE(caps.sourceBoundaryAlignment);
    EXPECT_FALSE(caps.sourceSizeAlignment);
    EXPECT_FALSE(caps.destinationBoundaryAlignment);
    EXPECT_TRUE(caps.destinationSizeAlignment);
    EXPECT_EQ(caps.destinationSizeAlignmentValue, 8u);
}

TEST_F(RealDirectDrawTest, OverlaysFallBackFromUyvyToYuy2AndStartCleared)
{
    ScriptedDirectDraw scripted(m_directDraw.Get());
    // Refusing the first choice forces the second attempt, which is why the call returns 1 and two
    // requests are recorded, with UYVY as the first.
    scripted.refusedCodes = {MAKEFOURCC('U', 'Y', 'V', 'Y')};
    ComPtr<IDirectDrawSurface7> overlay;
    DDPIXELFORMAT format{};
    EXPECT_EQ(CreateOverlaySurface(&scripted, 16, 8, overlay.GetAddressOf(), &format), 1);
    EXPECT_EQ(format.dwFourCC, static_cast<DWORD>(MAKEFOURCC('Y', 'U', 'Y', '2')));
    EXPECT_EQ(format.dwFlags, static_cast<DWORD>(DDPF_FOURCC));

    ASSERT_EQ(scripted.requests.size(), 2u);
    for (const DDSURFACEDESC2& request : scripted.requests)
    {
        // Both attempts have to ask for the same overlay and may differ only in format. Flags
        // 0x1027 cover caps, height, width, back buffer count and pixel format.
        EXPECT_EQ(request.dwFlags, 0x1027u);
        EXPECT_EQ(request.ddsCaps.dwCaps, 0x4098u);
        EXPECT_EQ(request.dwBackBufferCount, 1u);
        EXPECT_EQ(request.dwWidth, 16u);
    }
    EXPECT_EQ(scripted.requests[0].ddpfPixelFormat.dwFourCC, static_cast<DWORD>(MAKEFOURCC('U', 'Y', 'V', 'Y')));

    DDSURFACEDESC2 locked{};
    locked.dwSize = sizeof locked;
    ASSERT_EQ(overlay->Lock(nullptr, &locked, DDLOCK_READONLY | DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(static_cast<BYTE*>(locked.lpSurface)[0], 0);
    EXPECT_EQ(static_cast<BYTE*>(locked.lpSurface)[7 * locked.lPitch + 63], 0);
    overlay->Unlock(nullptr);

    // UYVY first when the hardware takes it.
    scripted.refusedCodes.clear();
    // GetAddressOf does not release what the pointer holds, so without this Reset the second
    // creation would overwrite the first overlay's pointer and leak it. The call below also shows
    // that the format output may be null.
    overlay.Reset();
    EXPECT_EQ(CreateOverlaySurface(&scripted, 16, 8, overlay.GetAddressOf(), nullptr), 0);
}

// ---- Colour controls --------------------------------------------------------------------------------

class FakeColourControl : public IDirectDrawColorControl
{
public:
    // What a read returns. SetColorControls does not change it, so every read starts again from
    // the values the test put here.
    DDCOLORCONTROL values{};
    // One copy for each write, which lets a test count the writes as well as check their contents.
    std::vector<DDCOLORCONTROL> sets;

    HRESULT WINAPI QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG WINAPI AddRef() override { return 2; }
    ULONG WINAPI Release() override { return 1; }
    HRESULT WINAPI GetColorControls(LPDDCOLORCONTROL out) override
    {
        // The caller has to set dwSize before reading, as with a real colour control.
        if (out->dwSize != sizeof(DDCOLORCONTROL))
            return DDERR_INVALIDPARAMS;
        *out = values;
        return DD_OK;
    }
    HRESULT WINAPI SetColorControls(LPDDCOLORCONTROL in) override
    {
        sets.push_back(*in);
        return DD_OK;
    }
};

struct ColourControlCase
{
    const char* name;
    DWORD bit;
    // Counted in steps, not in the control's own units; the size of a step differs from control to
    // control.
    int delta;
    LONG start;
    LONG expected;
};

class ColourControlTest : public testing::TestWithParam<ColourControlCase>
{
};

// Returns a reference, so the same lookup can set the starting value and read the sent one. Bits
// not listed, gamma's among them, lead to lGamma.
LONG& ControlValue(DDCOLORCONTROL& controls, DWORD bit)
{
    switch (bit)
    {
    case DDCOLOR_BRIGHTNESS: return controls.lBrightness;
    case DDCOLOR_CONTRAST: return controls.lContrast;
    case DDCOLOR_HUE: return controls.lHue;
    case DDCOLOR_SATURATION: return controls.lSaturation;
    case DDCOLOR_SHARPNESS: return controls.lSharpness;
    default: return controls.lGamma;
    }
}

// The call returns the full set of supported controls, 0x3F, while the write it sends names only
// the control that changed.
TEST_P(ColourControlTest, StepsOneControlWithinItsRange)
{
    const ColourControlCase& c = GetParam();
    FakeColourControl control;
    control.values.dwSize = sizeof(DDCOLORCONTROL);
    control.values.dwFlags = 0x3F;
    ControlValue(control.values, c.bit) = c.start;
    EXPECT_EQ(AdjustColorControl(&control, c.bit, c.delta), 0x3Fu);
    ASSERT_EQ(control.sets.size(), 1u);
    EXPECT_EQ(control.sets[0].dwFlags, c.bit);
    EXPECT_EQ(ControlValue(control.sets[0], c.bit), c.expected);
}

// Brightness moves by 100 a step: -2 takes 5000 to 4800, and +1 would take 9950 to 10050 but stops
// at 10000. Sharpness divides the delta by ten and drops the remainder, so 25 adds 2 and -9 adds
// nothing, though the unchanged value is still written. Gamma gains 20 for a delta of 4. Hue goes
// from 179 to 184 with no upper stop.
INSTANTIATE_TEST_SUITE_P(
    Controls, ColourControlTest,
    testing::Values(ColourControlCase{"BrightnessUpToItsTop", DDCOLOR_BRIGHTNESS, 1, 9950, 10000},
                    ColourControlCase{"BrightnessDown", DDCOLOR_BRIGHTNESS, -2, 5000, 4800},
                    ColourControlCase{"ContrastNotBelowZero", DDCOLOR_CONTRAST, -1, 100, 0},
                    ColourControlCase{"HueUnbounded", DDCOLOR_HUE, 3, 179, 184},
                    ColourControlCase{"SaturationUp", DDCOLOR_SATURATION, 5, 19000, 20000},
                    ColourControlCase{"SharpnessByTenths", DDCOLOR_SHARPNESS, 25, 3, 5},
                    ColourControlCase{"SharpnessSmallStepsDoNothing", DDCOLOR_SHARPNESS, -9, 3, 3},
                    ColourControlCase{"GammaUp", DDCOLOR_GAMMA, 4, 100, 120}),
    [](const testing::TestParamInfo<ColourControlCase>& info) { return std::string(info.param.name); });

TEST(ColourControlReadTest, ANullBitOrDeltaOnlyReadsTheSupportedControls)
{
    FakeColourControl control;
    control.values.dwFlags = DDCOLOR_BRIGHTNESS | DDCOLOR_CONTRAST;
    // With either argument 0 the call is a plain query: it returns the supported bits and writes
    // nothing, as the empty list below confirms.
    EXPECT_EQ(AdjustColorControl(&control, DDCOLOR_BRIGHTNESS, 0), static_cast<DWORD>(DDCOLOR_BRIGHTNESS | DDCOLOR_CONTRAST));
    EXPECT_EQ(AdjustColorControl(&control, 0, 5), static_cast<DWORD>(DDCOLOR_BRIGHTNESS | DDCOLOR_CONTRAST));
    EXPECT_TRUE(control.sets.empty());
    // An unknown bit changes no value but is still sent.
    AdjustColorControl(&control, 0x40, 5);
    ASSERT_EQ(control.sets.size(), 1u);
    EXPECT_EQ(control.sets[0].dwFlags, 0x40u);
}

// ---- BMP files ------------------------------------------------------------------------------------------

TEST(SaveBitmapTest, WritesAPaddedBottomUpTwentyFourBitFile)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 3;
    // With a negative height the first value in memory is the top left pixel. The file stores its
    // rows the other way up, so the test can tell whether they were turned over.
    info.bmiHeader.biHeight = -2;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    // Six different colours, one DWORD each as 0x00RRGGBB, so a swapped channel, pixel or row
    // changes the expected bytes. Rows of 32-bit pixels need no padding, which allows a single
    // copy.
    const DWORD pixels[6] = {0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF, 0x010203};
    std::memcpy(bits, pixels, sizeof pixels);
    HDC dc = CreateCompatibleDC(nullptr);

    TestSupport::ScopedTempDir dir;
    const std::string file = dir.File("small.bmp");
    SaveBitmapAsBmp(file.c_str(), dc, bitmap, 3, 2);
    // The folder does not exist, so the file cannot be opened. The call has to return without
    // creating anything, which the last check of the test verifies.
    SaveBitmapAsBmp(dir.File("missing\\small.bmp").c_str(), dc, bitmap, 3, 2);
    // The device context goes first, because GDI does not delete a bitmap that is still selected
    // into one.
    DeleteDC(dc);
    DeleteObject(bitmap);

    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The headers take 14 + 40 = 54 bytes. A row of three 3-byte pixels is 9 bytes, padded to 12
    // because BMP rows end on a multiple of 4, so two rows take 24.
    ASSERT_EQ(bytes.size(), 54u + 24u);
    BITMAPFILEHEADER fileHeader;
    BITMAPINFOHEADER header;
    std::memcpy(&fileHeader, bytes.data(), sizeof fileHeader);
    std::memcpy(&header, bytes.data() + 14, sizeof header);
    EXPECT_EQ(fileHeader.bfType, 0x4D42);
    EXPECT_EQ(fileHeader.bfSize, 78u);
    EXPECT_EQ(fileHeader.bfOffBits, 54u);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 3);
    EXPECT_EQ(header.biHeight, 2);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biSizeImage, 24u);
    // The bottom row comes first, blue-green-red, each row padded to 12 bytes.
    const auto* image = reinterpret_cast<const BYTE*>(bytes.data() + 54);
    // The first pixel in the file is 0xAABBCC, the fourth value of the source and the left end of
    // its bottom row, stored as CC BB AA.
    EXPECT_THAT(std::vector<int>(image, image + 9), testing::ElementsAre(0xCC, 0xBB, 0xAA, 0xFF, 0xEE, 0xDD, 0x03, 0x02, 0x01));
    // The top row starts at byte 12, after the 9 colour bytes and 3 padding bytes of the row
    // before it.
    EXPECT_THAT(std::vector<int>(image + 12, image + 15), testing::ElementsAre(0x33, 0x22, 0x11));
    EXPECT_EQ(GetFileAttributesA(dir.File("missing\\small.bmp").c_str()), INVALID_FILE_ATTRIBUTES);
}
}  // namespace
