/*
 * Loads two packed fonts from resources, draws one line with each and a half-transparent rectangle
 * on a real Direct3D 9 device, then reads the back buffer and judges the result by pixel colours.
 * The fixture owns the fonts and the cached texts, which are given the fonts' addresses. The test
 * depends on its order: load the fonts, set them, add text, clear, draw inside a scene, and only
 * then read back. The checks work on horizontal bands, so placement and colour are tested without
 * a reference image.
 */
#include "Graphics/DeviceState/BufferManager.h"
#include "Graphics/Text/CachedText.h"
#include "Graphics/Text/Font.h"
#include "Graphics/Text/PackedFont.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Devices/ManagedRealDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace TestSupport;

namespace
{
constexpr UINT kPictureWidth = 640;
constexpr UINT kPictureHeight = 160;
constexpr DWORD kBackground = 0xFF102040;

// Both shipped fonts drawn through cached texts on a real device and read
// back. Set GALLOWMERE_TEST_PICTURES to a folder to keep the picture as PNG.
class FontPictureTest : public CManagedRealDeviceTest
{
protected:
    FontPictureTest() : CManagedRealDeviceTest(kPictureWidth, kPictureHeight) {}

    void TearDown() override
    {
        // The texts were handed pointers to the fonts, so they go before the fonts, and both go
        // ahead of the base class's own teardown.
        m_latin.reset();
        m_cyrillic.reset();
        m_newFont.Release();
        m_rusFont.Release();
        CManagedRealDeviceTest::TearDown();
    }

    void KeepPicture(const char* name)
    {
        const char* folder = std::getenv("GALLOWMERE_TEST_PICTURES");
        if (!folder || !*folder)
            return;
        IDirect3DSurface9* back = nullptr;
        if (SUCCEEDED(Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)))
        {
            const std::string path = std::string(folder) + "\\" + name;
            D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, back, nullptr, nullptr);
            // GetBackBuffer added a reference; keeping it would hold the surface and make a later
            // device Reset fail.
            back->Release();
        }
    }

    // Pixels of a horizontal band brighter than the background in each channel.
    struct Band
    {
        UINT lit = 0;
        UINT maxRed = 0, maxGreen = 0, maxBlue = 0;
    };
    // Rows run from top up to but not including bottom. With no lit pixel the maxima stay 0, which
    // would pass an upper-limit check, so the caller tests lit as well.
    static Band Measure(const Pixels& pixels, UINT top, UINT bottom)
    {
        Band band;
        for (UINT y = top; y < bottom; ++y)
            for (UINT x = 0; x < pixels.width; ++x)
            {
                const DWORD c = pixels.Rgb(x, y);
                // Any difference from the background counts, darker pixels too; the alpha byte is
                // masked off because colours are compared as 24 bits.
                if (c == (kBackground & 0xFFFFFF))
                    continue;
                ++band.lit;
                band.maxRed = std::max<UINT>(band.maxRed, c >> 16 & 0xFF);
                band.maxGreen = std::max<UINT>(band.maxGreen, c >> 8 & 0xFF);
                band.maxBlue = std::max<UINT>(band.maxBlue, c & 0xFF);
            }
        return band;
    }

    CPackedFont m_newFont;
    CPackedFont m_rusFont;
    std::unique_ptr<CachedText> m_latin = std::make_unique<CachedText>();
    std::unique_ptr<CachedText> m_cyrillic = std::make_unique<CachedText>();
};

TEST_F(FontPictureTest, BothShippedFontsDrawTheirLines)
{
    ASSERT_TRUE(m_newFont.LoadFromResource("NEWFONT.FNT"));
    ASSERT_TRUE(m_rusFont.LoadFromResource("RUSFONT.FNT"));
    m_latin->SetFont(&m_newFont);
    m_cyrillic->SetFont(&m_rusFont);
    // Yellow Latin text on the first line, cyan Cyrillic ("Privet, mir" in 1251) on the second.
    m_latin->AddText("AVAWa Gallowmere \xC0\xC9\xCE\xD5\xDC \xE0\xE9\xEE\xF5\xFC 0123",
                     D3DXVECTOR2(8, 10), D3DXCOLOR(1, 1, 0, 1), 0.9f);
    m_cyrillic->AddText("\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! \xC0\xC1\xC2 \xFD\xFE\xFF", D3DXVECTOR2(8, 80),
                        D3DXCOLOR(0, 1, 1, 1), 0.9f);

    IDirect3DDevice9* device = Device();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    m_latin->Draw();
    m_cyrillic->Draw();
    Font::DrawRect(nullptr, 8, 130, 200, 150, 1.0f, 1.0f, 1.0f, 0.5f);
    device->EndScene();
    KeepPicture("Fonts.png");

    Pixels pixels;
    ASSERT_EQ(TestSupport::ReadBackBuffer(device, pixels), D3D_OK);
    // The texts start at y 10 and 80, so rows 52 to 78 must stay pure background; a lit pixel
    // there means a line is too tall or misplaced.
    const Band latin = Measure(pixels, 10, 50);
    const Band gap = Measure(pixels, 52, 79);
    const Band cyrillic = Measure(pixels, 80, 120);
    EXPECT_GT(latin.lit, 1000u);
    EXPECT_GT(cyrillic.lit, 1000u);
    EXPECT_EQ(gap.lit, 0u);
    // Yellow over the dark blue background never adds blue; cyan never adds red.
    EXPECT_GT(latin.maxRed, 200u);
    EXPECT_GT(latin.maxGreen, 200u);
    EXPECT_LE(latin.maxBlue, kBackground & 0xFF);
    EXPECT_LE(cyrillic.maxRed, kBackground >> 16 & 0xFF);
    EXPECT_GT(cyrillic.maxGreen, 200u);
    EXPECT_GT(cyrillic.maxBlue, 200u);
    // Half-alpha white over the background.
    const DWORD rect = pixels.Rgb(100, 140);
    // Red blends to (16 + 255) / 2 = 135 and blue to (64 + 255) / 2 = 159; the tolerance of 2
    // leaves room for rounding on the device.
    EXPECT_NEAR(int(rect >> 16 & 0xFF), (0x10 + 255) / 2, 2);
    EXPECT_NEAR(int(rect & 0xFF), (0x40 + 255) / 2, 2);
    EXPECT_EQ(pixels.Rgb(300, 140), kBackground & 0xFFFFFF);
}
}  // namespace
