// Index of this file:
//   helpers and fixture
//   copies
//   fills
//   alpha from colour
//   real device
#include "Graphics/Images/TexelAccess.h"

#include "Devices/RealDevice.h"
#include "Devices/TestDevice.h"
#include "LogCapture.h"
#include "Utils/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;
using testing::HasSubstr;
using namespace TestSupport;

// ------------------------------------------------------------ helpers and fixture

namespace
{
// Texel words through a lock of the surface, so the checks work for any pitch.
std::uint32_t GetTexelWord(IDirect3DSurface9* surface, UINT x, UINT y)
{
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    D3DLOCKED_RECT locked;
    // An exception is used because ASSERT macros need a void function; GoogleTest reports the
    // throw as a failure of the running test.
    if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        throw std::runtime_error("test surface did not lock");
    // TexelSize is 0 for a refused format. The loop below would then not run and the result would
    // be 0, so use this helper on supported formats.
    const UINT size = TexelSize(desc.Format);
    // Pitch is the distance between rows in bytes and may exceed width times texel size.
    const BYTE* texel = static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch + x * size;
    std::uint32_t word = 0;
    for (UINT i = 0; i < size; ++i)
        word |= static_cast<std::uint32_t>(texel[i]) << (8 * i);
    // The lock must be released before returning, or the next lock of the same surface and the
    // AnyLocked checks would be disturbed. Tests that count locks take their mark after setup and
    // read texels after the count, since these helpers lock too.
    surface->UnlockRect();
    return word;
}

// Every texel from word(x, y).
void SetTexelWords(IDirect3DSurface9* surface, const std::function<std::uint32_t(UINT, UINT)>& word)
{
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    D3DLOCKED_RECT locked;
    if (FAILED(surface->LockRect(&locked, nullptr, 0)))
        throw std::runtime_error("test surface did not lock");
    const UINT size = TexelSize(desc.Format);
    for (UINT y = 0; y < desc.Height; ++y)
        for (UINT x = 0; x < desc.Width; ++x)
        {
            BYTE* texel = static_cast<BYTE*>(locked.pBits) + y * locked.Pitch + x * size;
            const std::uint32_t value = word(x, y);
            // Bytes of the word above the texel size are dropped, so a 2-byte format takes just
            // the low 16 bits.
            for (UINT i = 0; i < size; ++i)
                texel[i] = static_cast<BYTE>(value >> (8 * i));
        }
    surface->UnlockRect();
}

void SetAllTexels(IDirect3DSurface9* surface, std::uint32_t word)
{
    SetTexelWords(surface, [word](UINT, UINT) { return word; });
}

// GetSurfaceLevel hands out a reference that the ComPtr owns. In calls such as Level(t, 0).Get()
// the temporary lives to the end of the full expression, which keeps the raw pointer valid for
// that call; don't store it beyond that.
ComPtr<IDirect3DSurface9> Level(IDirect3DTexture9* texture, UINT level)
{
    ComPtr<IDirect3DSurface9> surface;
    texture->GetSurfaceLevel(level, &surface);
    return surface;
}

// How the test device's record names a fake surface.
const void* RecordedSelf(IDirect3DSurface9* surface)
{
    // The result is compared as a bare address. An object with several bases can have a different
    // address for each, so the pointer is first converted to the CFakeObjectBase part.
    return static_cast<const CFakeObjectBase*>(CFakeSurface::From(surface));
}

// GoogleTest builds a new fixture for each test, so recorded calls, planned failures and captured
// log text don't carry over through these members.
class TexelSurfaceTest : public testing::Test
{
protected:
    ComPtr<IDirect3DTexture9> MakeTexture(UINT width, UINT height, UINT levels, D3DFORMAT format)
    {
        ComPtr<IDirect3DTexture9> texture;
        // EXPECT instead of ASSERT, because ASSERT can't be used in a function that returns a
        // value. After a failure the test goes on with whatever pointer it got.
        EXPECT_EQ(device->CreateTexture(width, height, levels, 0, format, D3DPOOL_SYSTEMMEM, &texture, nullptr),
                  D3D_OK);
        return texture;
    }
    ComPtr<IDirect3DSurface9> MakeSurface(UINT width, UINT height, D3DFORMAT format)
    {
        ComPtr<IDirect3DSurface9> surface;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(width, height, format, D3DPOOL_SYSTEMMEM, &surface, nullptr),
                  D3D_OK);
        return surface;
    }
    // Walks the levels as fake surfaces and stops at the first one still locked. It needs textures
    // of the fake device, as CFakeSurface::From expects their surfaces.
    bool AnyLocked(IDirect3DTexture9* texture)
    {
        for (UINT level = 0; level < texture->GetLevelCount(); ++level)
            if (CFakeSurface::From(Level(texture, level).Get())->IsLocked())
                return true;
        return false;
    }

    ComPtr<CTestDevice> device = CTestDevice::CreateFake();
    LogCapture log;
};

// ------------------------------------------------------------ copies

TEST_F(TexelSurfaceTest, CopiesTheTopLeftOfEveryCommonLevelAndReportsTheMismatch)
{
    // The level chains run 256 to 1 and 128 to 1, so they share eight levels, and on each shared
    // level the source is twice as wide and high as the destination.
    auto source = MakeTexture(256, 256, 9, D3DFMT_A8R8G8B8);
    auto destination = MakeTexture(128, 128, 8, D3DFMT_X8R8G8B8);
    ASSERT_EQ(source->GetLevelCount(), 9u);
    ASSERT_EQ(destination->GetLevelCount(), 8u);
    // Red holds the level, green x and blue y, so a texel taken from the wrong level or position,
    // or a scaled one, gives a different word. The 0x11 on top must not reach the destination.
    for (UINT level = 0; level < 9; ++level)
        SetTexelWords(Level(source.Get(), level).Get(),
                      [level](UINT x, UINT y) { return 0x11000000u | (level << 16) | (x << 8) | y; });
    // 0x5A marks the spare byte of the destination, which a colour copy has to leave as it is.
    for (UINT level = 0; level < 8; ++level)
        SetAllTexels(Level(destination.Get(), level).Get(), 0x5A000000u);

    // False reports the mismatch, not an aborted copy: the shared part must still arrive, as the
    // loop below checks.
    EXPECT_FALSE(CopyTextureTexels(destination.Get(), source.Get()));

    for (UINT level = 0; level < 8; ++level)
    {
        auto surface = Level(destination.Get(), level);
        const UINT size = 128u >> level;
        // ASSERT ends the test at the first wrong texel; level 0 alone could otherwise report
        // 16384 failures.
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x)
                ASSERT_EQ(GetTexelWord(surface.Get(), x, y), 0x5A000000u | (level << 16) | (x << 8) | y)
                    << "level " << level << " texel " << x << ", " << y;
    }
    EXPECT_FALSE(AnyLocked(source.Get()));
    EXPECT_FALSE(AnyLocked(destination.Get()));
}

TEST_F(TexelSurfaceTest, EqualTexturesCopyEveryLevelAndSucceed)
{
    // The levels are 8x4, 4x2 and 2x1. Size and level count agree on both sides, so the copy may
    // report success even though the formats differ.
    auto source = MakeTexture(8, 4, 3, D3DFMT_R5G6B5);
    auto destination = MakeTexture(8, 4, 3, D3DFMT_A8R8G8B8);
    for (UINT level = 0; level < 3; ++level)
    {
        SetAllTexels(Level(source.Get(), level).Get(), 0xFFFFu);
        SetAllTexels(Level(destination.Get(), level).Get(), 0x3C000000u);
    }
    EXPECT_TRUE(CopyTextureTexels(destination.Get(), source.Get()));
    for (UINT level = 0; level < 3; ++level)
        EXPECT_EQ(GetTexelWord(Level(destination.Get(), level).Get(), 0, 0), 0x3CFFFFFFu) << "level " << level;
}

TEST_F(TexelSurfaceTest, LocksWholeSurfacesWithoutFlagsAndUnlocksSourceFirst)
{
    auto source = MakeSurface(2, 2, D3DFMT_A8R8G8B8);
    auto destination = MakeSurface(2, 2, D3DFMT_A8R8G8B8);
    // Calls recorded from here on belong to the copy, not to the creation of the surfaces.
    const std::size_t mark = device->Mark();
    EXPECT_TRUE(CopySurfaceTexels(destination.Get(), source.Get()));

    std::vector<DeviceCall> calls;
    for (const DeviceCall& call : device->CallsSince(mark))
        if (call.object == "Surface")
            calls.push_back(call);
    // Must be an ASSERT, since the lines below index four entries.
    ASSERT_EQ(calls.size(), 4u) << device->Log().Dump();
    // The locks nest: destination then source going in, source then destination coming out. The
    // lock failure tests further down depend on this order to decide which surface fails.
    EXPECT_EQ(calls[0].method, "LockRect");
    EXPECT_EQ(calls[0].self, RecordedSelf(destination.Get()));
    EXPECT_EQ(calls[1].method, "LockRect");
    EXPECT_EQ(calls[1].self, RecordedSelf(source.Get()));
    EXPECT_EQ(calls[2].method, "UnlockRect");
    EXPECT_EQ(calls[2].self, RecordedSelf(source.Get()));
    EXPECT_EQ(calls[3].method, "UnlockRect");
    EXPECT_EQ(calls[3].self, RecordedSelf(destination.Get()));
    for (std::size_t i = 0; i < 2; ++i)
    {
        // Arguments count from zero, so 1 is the rectangle and 2 the flags of LockRect. A null
        // rectangle means the whole surface.
        EXPECT_EQ(calls[i].P(1), nullptr) << "a rectangle was locked";
        EXPECT_EQ(calls[i].U(2), 0u) << "lock flags";
    }
}

// One conversion as three raw words: the source texel, and the destination texel before and after
// the copy. The before word carries the alpha or spare bits that have to survive.
struct TSurfaceCopyCase
{
    const char* name;
    D3DFORMAT sourceFormat;
    std::uint32_t sourceTexel;
    D3DFORMAT destinationFormat;
    std::uint32_t destinationBefore;
    std::uint32_t destinationAfter;
};

std::ostream& operator<<(std::ostream& out, const TSurfaceCopyCase& c)
{
    return out << c.name;
}

// TexelSurfaceTest already derives from testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class TexelSurfaceCopy : public TexelSurfaceTest, public testing::WithParamInterface<TSurfaceCopyCase>
{
};

TEST_P(TexelSurfaceCopy, ConvertsColourAndKeepsTheDestinationAlpha)
{
    const TSurfaceCopyCase& c = GetParam();
    auto source = MakeSurface(3, 2, c.sourceFormat);
    auto destination = MakeSurface(3, 2, c.destinationFormat);
    SetAllTexels(source.Get(), c.sourceTexel);
    SetAllTexels(destination.Get(), c.destinationBefore);

    EXPECT_TRUE(CopySurfaceTexels(destination.Get(), source.Get()));
    for (UINT y = 0; y < 2; ++y)
        for (UINT x = 0; x < 3; ++x)
            EXPECT_EQ(GetTexelWord(destination.Get(), x, y), c.destinationAfter) << std::hex << x << ", " << y;
}

// In A4R4G4B4 0x0F08 red is 15 and blue 8, which become 255 and 255 x 8/15 = 136 = 0x88, while the
// destination keeps its top byte 0x01. L6V5U5 has no bits to keep, so its 0xFFFF is replaced in
// full: green 31 and the rest 0.
INSTANTIATE_TEST_SUITE_P(
    Conversions, TexelSurfaceCopy,
    testing::Values(
        TSurfaceCopyCase{"R5G6B5_white_to_A8R8G8B8", D3DFMT_R5G6B5, 0xFFFFu, D3DFMT_A8R8G8B8, 0x42000000u, 0x42FFFFFFu},
        TSurfaceCopyCase{"A8R8G8B8_white_to_R5G6B5", D3DFMT_A8R8G8B8, 0x00FFFFFFu, D3DFMT_R5G6B5, 0u, 0xFFFFu},
        // 254 in a 5-bit field: truncate(31 x 254/255) = 30; in the 6-bit field 62.
        TSurfaceCopyCase{"A8R8G8B8_254_to_R5G6B5", D3DFMT_A8R8G8B8, 0xFFFEFEFEu, D3DFMT_R5G6B5, 0u,
                         (30u << 11) | (62u << 5) | 30u},
        TSurfaceCopyCase{"A1R5G5B5_keeps_bit_15", D3DFMT_A1R5G5B5, 0x0000u | (3u << 10) | (4u << 5) | 5u,
                         D3DFMT_A1R5G5B5, 0x8000u, 0x8000u | (3u << 10) | (4u << 5) | 5u},
        TSurfaceCopyCase{"A1R5G5B5_clear_bit_stays_clear", D3DFMT_A1R5G5B5, 0xFFFFu, D3DFMT_A1R5G5B5, 0x0000u, 0x7FFFu},
        TSurfaceCopyCase{"A4R4G4B4_to_X8R8G8B8", D3DFMT_A4R4G4B4, 0x0F08u, D3DFMT_X8R8G8B8, 0x01000000u,
                         0x01FF0088u},
        TSurfaceCopyCase{"R8G8B8_to_A8R3G3B2", D3DFMT_R8G8B8, 0xFF0000u, D3DFMT_A8R3G3B2, 0xAB00u, 0xABE0u},
        TSurfaceCopyCase{"V8U8_to_L6V5U5", D3DFMT_V8U8, 0xFF00u, D3DFMT_L6V5U5, 0xFFFFu, 31u << 5},
        TSurfaceCopyCase{"L6V5U5_to_A8R8G8B8", D3DFMT_L6V5U5, 63u << 10, D3DFMT_A8R8G8B8, 0x80000000u, 0x800000FFu}),
    [](const testing::TestParamInfo<TSurfaceCopyCase>& info) { return std::string(info.param.name); });

TEST_F(TexelSurfaceTest, SurfacesOfDifferentSizesCopyTheCommonRectangle)
{
    // Neither surface contains the other: the source is wider, the destination taller. The common
    // part is the smaller extent on each axis, here 2x2.
    auto source = MakeSurface(4, 2, D3DFMT_A8R8G8B8);
    auto destination = MakeSurface(2, 3, D3DFMT_A8R8G8B8);
    // The constant 0x10000 puts 1 into red, so even texel (0, 0) differs from the black that the
    // destination starts with.
    SetTexelWords(source.Get(), [](UINT x, UINT y) { return (x << 8) | y | 0x10000u; });
    SetAllTexels(destination.Get(), 0xFF000000u);

    EXPECT_FALSE(CopySurfaceTexels(destination.Get(), source.Get()));
    for (UINT y = 0; y < 2; ++y)
        for (UINT x = 0; x < 2; ++x)
            EXPECT_EQ(GetTexelWord(destination.Get(), x, y), 0xFF010000u | (x << 8) | y);
    EXPECT_EQ(GetTexelWord(destination.Get(), 0, 2), 0xFF000000u) << "the row the source lacks";
}

TEST_F(TexelSurfaceTest, CompressedSourceIsRefusedBeforeAnyLock)
{
    auto source = MakeTexture(8, 8, 1, D3DFMT_DXT1);
    auto destination = MakeTexture(8, 8, 1, D3DFMT_A8R8G8B8);
    SetAllTexels(Level(destination.Get(), 0).Get(), 0x12345678u);
    const std::size_t mark = device->Mark();

    EXPECT_FALSE(CopyTextureTexels(destination.Get(), source.Get()));
    EXPECT_THAT(log.Raw(), HasSubstr("FAILED to read info from DXT texture!\n"));
    // Has to come before the next check, because GetTexelWord locks the destination itself.
    EXPECT_TRUE(device->CallsSince(mark, "LockRect").empty());
    EXPECT_EQ(GetTexelWord(Level(destination.Get(), 0).Get(), 5, 5), 0x12345678u);
}

struct TUnsupportedCopyCase
{
    const char* name;
    D3DFORMAT source;
    D3DFORMAT destination;
    const char* message;
};

std::ostream& operator<<(std::ostream& out, const TUnsupportedCopyCase& c)
{
    return out << c.name;
}

class TexelUnsupportedCopy : public TexelSurfaceTest, public testing::WithParamInterface<TUnsupportedCopyCase>
{
};

// A format outside the table must fail loudly and write nothing, never hand an
// unset colour to the destination and report success.
TEST_P(TexelUnsupportedCopy, FailsWithALogLineAndWritesNothing)
{
    const TUnsupportedCopyCase& c = GetParam();
    {
        auto source = MakeTexture(4, 4, 2, c.source);
        auto destination = MakeTexture(4, 4, 2, c.destination);
        // The bytes are filled and counted directly because the destination format may be an
        // unsupported one, for which the texel helpers have no size to work with. The texture must
        // outlive this reference, hence the block around both.
        std::vector<BYTE>& bytes = CFakeSurface::From(Level(destination.Get(), 0).Get())->Bytes();
        std::fill(bytes.begin(), bytes.end(), BYTE{0xA5});
        const std::size_t mark = device->Mark();
        EXPECT_FALSE(CopyTextureTexels(destination.Get(), source.Get()));
        EXPECT_TRUE(device->CallsSince(mark, "LockRect").empty());
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), BYTE{0xA5}), static_cast<std::ptrdiff_t>(bytes.size()));
    }
    {
        // The same pair goes through the surface entry point, which has to refuse it without a
        // lock as well.
        auto source = MakeSurface(4, 4, c.source);
        auto destination = MakeSurface(4, 4, c.destination);
        const std::size_t mark = device->Mark();
        EXPECT_FALSE(CopySurfaceTexels(destination.Get(), source.Get()));
        EXPECT_TRUE(device->CallsSince(mark, "LockRect").empty());
    }
    EXPECT_THAT(log.Raw(), HasSubstr(c.message));
}

// The message tells which side was refused: "read" for the source, "write" for the destination.
// The number is the decimal D3DFORMAT value, such as 50 for D3DFMT_L8.
INSTANTIATE_TEST_SUITE_P(
    Formats, TexelUnsupportedCopy,
    testing::Values(TUnsupportedCopyCase{"L8_source", D3DFMT_L8, D3DFMT_A8R8G8B8,
                                         "FAILED to read texels: format 50 is not supported!\n"},
                    TUnsupportedCopyCase{"A2R10G10B10_source", D3DFMT_A2R10G10B10, D3DFMT_R5G6B5,
                                         "FAILED to read texels: format 35 is not supported!\n"},
                    TUnsupportedCopyCase{"A8L8_destination", D3DFMT_A8R8G8B8, D3DFMT_A8L8,
                                         "FAILED to write texels: format 51 is not supported!\n"}),
    [](const testing::TestParamInfo<TUnsupportedCopyCase>& info) { return std::string(info.param.name); });

TEST_F(TexelSurfaceTest, DestinationLockFailureSkipsTheSource)
{
    auto source = MakeSurface(2, 2, D3DFMT_A8R8G8B8);
    auto destination = MakeSurface(2, 2, D3DFMT_A8R8G8B8);
    // Hits the next surface lock, which is the destination's because that one is taken first.
    device->Fail("Surface::LockRect", D3DERR_INVALIDCALL);
    const std::size_t mark = device->Mark();

    EXPECT_FALSE(CopySurfaceTexels(destination.Get(), source.Get()));
    EXPECT_THAT(log.Raw(), HasSubstr("FAILED to lock destination texture!\n"));
    // The failed attempt is recorded too, so a count of one means that the source was not even
    // tried. With no lock held, an unlock would be unbalanced.
    EXPECT_EQ(device->CallsSince(mark, "LockRect").size(), 1u);
    EXPECT_TRUE(device->CallsSince(mark, "UnlockRect").empty());
}

TEST_F(TexelSurfaceTest, SourceLockFailureUnlocksTheDestination)
{
    auto source = MakeSurface(2, 2, D3DFMT_A8R8G8B8);
    auto destination = MakeSurface(2, 2, D3DFMT_A8R8G8B8);
    // With 1, 1 the first lock succeeds and the second fails. The destination is therefore already
    // locked when the source refuses, and the copy has to release it.
    device->Fail("Surface::LockRect", D3DERR_INVALIDCALL, 1, 1);

    EXPECT_FALSE(CopySurfaceTexels(destination.Get(), source.Get()));
    EXPECT_THAT(log.Raw(), HasSubstr("FAILED to lock source texture!\n"));
    EXPECT_FALSE(CFakeSurface::From(destination.Get())->IsLocked());
    EXPECT_FALSE(CFakeSurface::From(source.Get())->IsLocked());
}

TEST_F(TexelSurfaceTest, AFailedLevelDoesNotStopTheNextOne)
{
    auto source = MakeTexture(4, 4, 2, D3DFMT_A8R8G8B8);
    auto destination = MakeTexture(4, 4, 2, D3DFMT_A8R8G8B8);
    for (UINT level = 0; level < 2; ++level)
        SetAllTexels(Level(source.Get(), level).Get(), 0x00ABCDEFu);
    // Level 0's source lock fails.
    device->Fail("Surface::LockRect", D3DERR_INVALIDCALL, 1, 1);

    // One failed level makes the overall result false, yet level 1 must still be copied.
    EXPECT_FALSE(CopyTextureTexels(destination.Get(), source.Get()));
    // The fake surface starts out as zeros, so 0 means that level 0 was not written.
    EXPECT_EQ(GetTexelWord(Level(destination.Get(), 0).Get(), 0, 0), 0u);
    EXPECT_EQ(GetTexelWord(Level(destination.Get(), 1).Get(), 0, 0), 0x00ABCDEFu);
    EXPECT_FALSE(AnyLocked(source.Get()));
    EXPECT_FALSE(AnyLocked(destination.Get()));
}

// ------------------------------------------------------------ fills

TEST_F(TexelSurfaceTest, FillSurfaceWritesColourAndAlpha)
{
    auto surface = MakeSurface(3, 3, D3DFMT_A4R4G4B4);
    // Unlike the copies, this fill writes alpha from the colour it is given. Red 15 and blue 0
    // complete the word 0x7F70; two opposite corners are checked.
    EXPECT_EQ(FillSurface(surface.Get(), D3DXCOLOR(1.0f, 0.5f, 0.0f, 0.5f)), D3D_OK);
    // Alpha truncate(15 x 0.5) = 7, green truncate(7.5) = 7.
    EXPECT_EQ(GetTexelWord(surface.Get(), 2, 2), 0x7F70u);
    EXPECT_EQ(GetTexelWord(surface.Get(), 0, 0), 0x7F70u);
}

TEST_F(TexelSurfaceTest, FillSurfaceRefusesAnUnsupportedFormat)
{
    auto surface = MakeSurface(2, 2, D3DFMT_L8);
    const std::size_t mark = device->Mark();
    // The format is checked before the lock, so a refusal leaves no recorded LockRect.
    EXPECT_EQ(FillSurface(surface.Get(), D3DXCOLOR(1, 1, 1, 1)), D3DERR_WRONGTEXTUREFORMAT);
    EXPECT_TRUE(device->CallsSince(mark, "LockRect").empty());
    EXPECT_THAT(log.Raw(), HasSubstr("FAILED to write texels: format 50 is not supported!\n"));
}

TEST_F(TexelSurfaceTest, FillSurfaceReturnsTheLockFailure)
{
    auto surface = MakeSurface(2, 2, D3DFMT_A8R8G8B8);
    device->Fail("Surface::LockRect", D3DERR_WASSTILLDRAWING);
    // The caller gets the code from LockRect unchanged, not a general failure code.
    EXPECT_EQ(FillSurface(surface.Get(), D3DXCOLOR(1, 1, 1, 1)), D3DERR_WASSTILLDRAWING);
    // This read needs a lock of its own, which works because the planned failure was used up by
    // the fill.
    EXPECT_EQ(GetTexelWord(surface.Get(), 0, 0), 0u);
}

// The outer index is x and the inner one y, so grid[x] is a column. Dividing by 255 makes entry
// (x, y) come out as the bytes x, y and 255 in an 8-bit format.
TexelVectorGrid Grid(UINT columns, UINT rows)
{
    TexelVectorGrid grid(columns, std::vector<D3DXVECTOR3>(rows));
    for (UINT x = 0; x < columns; ++x)
        for (UINT y = 0; y < rows; ++y)
            grid[x][y] = D3DXVECTOR3(static_cast<float>(x) / 255.0f, static_cast<float>(y) / 255.0f, 1.0f);
    return grid;
}

TEST_F(TexelSurfaceTest, FillSurfaceFromVectorsTakesGridXYAndTheMeanAsAlpha)
{
    auto surface = MakeSurface(3, 2, D3DFMT_A8R8G8B8);
    EXPECT_EQ(FillSurfaceFromVectors(surface.Get(), Grid(3, 2)), D3D_OK);
    // Texel (2, 1): red 2, green 1, blue 255; alpha truncate(255 x 258/255 / 3) = 86.
    EXPECT_EQ(GetTexelWord(surface.Get(), 2, 1), 0x560201FFu);
    // The mean of 0, 1 and 255 is 85.33, truncated to 85 = 0x55.
    EXPECT_EQ(GetTexelWord(surface.Get(), 0, 1), 0x550001FFu);
}

TEST_F(TexelSurfaceTest, ATooSmallGridIsRefusedWithoutTouchingTheSurface)
{
    auto surface = MakeSurface(3, 2, D3DFMT_A8R8G8B8);
    const std::size_t mark = device->Mark();
    // Too few columns here, too few rows on the next line; either would lead to an index beyond
    // the end of a vector.
    EXPECT_EQ(FillSurfaceFromVectors(surface.Get(), Grid(2, 2)), E_INVALIDARG);
    EXPECT_EQ(FillSurfaceFromVectors(surface.Get(), Grid(3, 1)), E_INVALIDARG);
    TexelVectorGrid ragged = Grid(3, 2);
    // The number of columns and the first column are still right, but column 1 has lost a row.
    // Checking grid[0] alone would miss this, so the length of each column matters.
    ragged[1].pop_back();
    EXPECT_EQ(FillSurfaceFromVectors(surface.Get(), ragged), E_INVALIDARG);
    EXPECT_TRUE(device->CallsSince(mark, "LockRect").empty());
    EXPECT_THAT(log.Raw(), HasSubstr("FAILED to fill texels: the colour grid is smaller than 3x2!\n"));

    auto texture = MakeTexture(4, 4, 3, D3DFMT_A8R8G8B8);
    // The texture fill gives this test no result to check, so the refusal shows in the absence of
    // locks. The mark from the start is still good, as nothing in between may lock.
    FillTextureFromVectors(texture.Get(), Grid(4, 3));
    EXPECT_TRUE(device->CallsSince(mark, "LockRect").empty());
}

TEST_F(TexelSurfaceTest, FillTextureFromVectorsUsesTheSameGridOnEveryLevel)
{
    auto texture = MakeTexture(4, 4, 3, D3DFMT_A8R8G8B8);
    FillTextureFromVectors(texture.Get(), Grid(4, 4));
    // Mean of 3, 2 and 255 is 86.67, so alpha is 86 = 0x56.
    EXPECT_EQ(GetTexelWord(Level(texture.Get(), 0).Get(), 3, 2), 0x560302FFu);
    // The grid is not scaled for smaller levels: texel (1, 1) of level 1 takes grid[1][1], not the
    // entry at twice the position. A grid that covers level 0 therefore covers the rest.
    EXPECT_EQ(GetTexelWord(Level(texture.Get(), 1).Get(), 1, 1), 0x550101FFu);
    EXPECT_EQ(GetTexelWord(Level(texture.Get(), 2).Get(), 0, 0), 0x550000FFu);
}

TEST_F(TexelSurfaceTest, FillTextureFromFunctionWalksLevelsThenXThenY)
{
    auto texture = MakeTexture(2, 2, 2, D3DFMT_A8R8G8B8);
    std::vector<std::string> visits;
    FillTextureFromFunction(texture.Get(), [&](UINT level, UINT x, UINT y) {
        visits.push_back(std::to_string(level) + ":" + std::to_string(x) + "," + std::to_string(y));
        // The function's own alpha is not used.
        return D3DXCOLOR(1.0f, 1.0f, 1.0f, 0.0f);
    });
    // Within a level y changes fastest, so a texel function with state of its own sees columns,
    // not rows. Level 1 has a single texel and comes last.
    EXPECT_THAT(visits, testing::ElementsAre("0:0,0", "0:0,1", "0:1,0", "0:1,1", "1:0,0"));
    // Alpha is 0xFF although the function returned 0, because it is computed from the mean of the
    // three colours.
    EXPECT_EQ(GetTexelWord(Level(texture.Get(), 0).Get(), 1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(GetTexelWord(Level(texture.Get(), 1).Get(), 0, 0), 0xFFFFFFFFu);
}

TEST_F(TexelSurfaceTest, AnEmptyTexelFunctionThrowsAndLeavesNothingLocked)
{
    auto texture = MakeTexture(2, 2, 2, D3DFMT_A8R8G8B8);
    // Calling an empty std::function throws std::bad_function_call. The fill lets it through to
    // the caller, and no level may remain locked after the stack has unwound.
    EXPECT_THROW(FillTextureFromFunction(texture.Get(), TexelFunction()), std::bad_function_call);
    EXPECT_FALSE(AnyLocked(texture.Get()));
}

TEST_F(TexelSurfaceTest, ATextureLevelThatFailsToLockIsSkipped)
{
    auto texture = MakeTexture(2, 2, 2, D3DFMT_A8R8G8B8);
    // Texture fills lock through the texture, while the texel helpers lock the level's surface.
    // The planned failure thus meets the fill and not the reads below.
    device->Fail("Texture::LockRect", D3DERR_INVALIDCALL);
    FillTextureFromVectors(texture.Get(), Grid(2, 2));
    EXPECT_EQ(GetTexelWord(Level(texture.Get(), 0).Get(), 0, 0), 0u);
    // Level 1 is filled despite the failure before it: grid entry (0, 0) is pure blue, with alpha
    // 255 / 3 = 85 = 0x55.
    EXPECT_EQ(GetTexelWord(Level(texture.Get(), 1).Get(), 0, 0), 0x550000FFu);
}

// ------------------------------------------------------------ alpha from colour

TEST_F(TexelSurfaceTest, AlphaBitIsSetOnlyForFullWhite)
{
    auto surface = MakeSurface(3, 1, D3DFMT_A1R5G5B5);
    // White without alpha, blue at 30 with the alpha bit set, and red at 30 with it clear. The
    // one-bit field truncates the mean, so anything below 1.0 gives 0: the first texel gains the
    // bit, the second loses it, the third stays as it was.
    const std::uint32_t before[] = {0x7FFFu, 0xFFFEu, 0x7BFFu};
    SetTexelWords(surface.Get(), [&](UINT x, UINT) { return before[x]; });
    SetSurfaceAlphaFromColor(surface.Get());
    EXPECT_EQ(GetTexelWord(surface.Get(), 0, 0), 0xFFFFu);
    EXPECT_EQ(GetTexelWord(surface.Get(), 1, 0), 0x7FFEu);
    EXPECT_EQ(GetTexelWord(surface.Get(), 2, 0), 0x7BFFu);
}

TEST_F(TexelSurfaceTest, GreyAlphaEqualsTheGrey)
{
    auto texture = MakeTexture(2, 2, 2, D3DFMT_A8R8G8B8);
    SetAllTexels(Level(texture.Get(), 0).Get(), 0x00808080u);
    // Black with full alpha must end with alpha 0, which shows that the old alpha is replaced and
    // not combined with the new one.
    SetAllTexels(Level(texture.Get(), 1).Get(), 0xFF000000u);
    SetTextureAlphaFromColor(texture.Get());
    EXPECT_EQ(GetTexelWord(Level(texture.Get(), 0).Get(), 1, 1), 0x80808080u);
    EXPECT_EQ(GetTexelWord(Level(texture.Get(), 1).Get(), 0, 0), 0x00000000u);
}

TEST_F(TexelSurfaceTest, FormatsWithoutAlphaAreLeftAlone)
{
    auto surface = MakeSurface(2, 2, D3DFMT_R5G6B5);
    SetAllTexels(surface.Get(), 0xFFFFu);
    const std::size_t mark = device->Mark();
    SetSurfaceAlphaFromColor(surface.Get());
    // Without an alpha field there is nothing to write, so the function has to return before it
    // locks the surface.
    EXPECT_TRUE(device->CallsSince(mark, "LockRect").empty());
    EXPECT_EQ(GetTexelWord(surface.Get(), 1, 1), 0xFFFFu);
}

// ------------------------------------------------------------ real device

// Real surfaces pad their rows; the copy must step by the lock's pitch.
class TexelRealDeviceTest : public CRealDeviceTest
{
};

TEST_F(TexelRealDeviceTest, CopiesBetweenPaddedRowsOfARealDevice)
{
    ComPtr<IDirect3DTexture9> source;
    ComPtr<IDirect3DTexture9> destination;
    // Five 2-byte texels take 10 bytes, which is not a multiple of four, while a destination row
    // takes 20. Stepping by width times texel size instead of the pitch would shift the rows after
    // the first.
    ASSERT_EQ(Device()->CreateTexture(5, 3, 1, 0, D3DFMT_R5G6B5, D3DPOOL_SCRATCH, &source, nullptr), D3D_OK);
    ASSERT_EQ(Device()->CreateTexture(5, 3, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &destination, nullptr), D3D_OK);
    // Red x, blue y.
    SetTexelWords(Level(source.Get(), 0).Get(), [](UINT x, UINT y) { return (x << 11) | y; });
    // 0x77 in alpha has to survive the copy on the real device too.
    SetAllTexels(Level(destination.Get(), 0).Get(), 0x77000000u);

    EXPECT_TRUE(CopyTextureTexels(destination.Get(), source.Get()));
    auto surface = Level(destination.Get(), 0);
    for (UINT y = 0; y < 3; ++y)
        for (UINT x = 0; x < 5; ++x)
        {
            // Repeats the conversion in the same order in single precision, then truncates: x = 4
            // gives 255 x 4/31 = 32.9, stored as 32. Rounding would expect 33.
            const std::uint32_t red = static_cast<std::uint32_t>(255.0f * (static_cast<float>(x) / 31.0f));
            const std::uint32_t blue = static_cast<std::uint32_t>(255.0f * (static_cast<float>(y) / 31.0f));
            EXPECT_EQ(GetTexelWord(surface.Get(), x, y), 0x77000000u | (red << 16) | blue) << x << ", " << y;
        }
}
} // namespace
