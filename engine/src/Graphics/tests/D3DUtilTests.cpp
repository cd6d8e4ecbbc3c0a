/*
 * Tests the Direct3D helpers for cursors, colour keys, materials, lights, cube faces and files,
 * together with the trackball and the look-at camera. Device-dependent tests run on a fake device
 * that logs calls and can be told to fail them, while trackball and camera tests check plain
 * numbers. The cursor fixture hooks the fake's log to copy the picture at the moment it is handed
 * over, and the tests then read texels from that copy.
 */
#include "Graphics/D3DUtil.h"

#include "FakeGraphicsDevice.h"
#include "Graphics/LookAtCamera.h"
#include "Graphics/DeviceState/ResourceManager.h"
#include "Graphics/Trackball.h"
#include "TestPaths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr float kPi = 3.14159265358979f;

// Uses EXPECT, so one run reports each differing element with its row and column.
void ExpectMatrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected, float tolerance = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual(r, c), expected(r, c), tolerance) << "row " << r << " column " << c;
}

// ---- Device cursor ----------------------------------------------------------------------

// The cursor picture handed to SetCursorProperties, copied during the call.
class CursorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The fault rule serves as a hook: it looks at the call and returns no result, so no
        // failure is injected.
        m_fake.Log().AddFaultRule([this](const std::string&, const std::string& method) -> std::optional<HRESULT> {
            // The call being made is already the last log entry when the rule runs. Its argument 2
            // is the cursor surface, after the two hot spot coordinates.
            if (method == "SetCursorProperties")
                Capture(static_cast<IDirect3DSurface9*>(const_cast<void*>(m_fake.Log().Calls().back().P(2))));
            return std::nullopt;
        });
    }

    void Capture(IDirect3DSurface9* surface)
    {
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        m_width = desc.Width;
        m_height = desc.Height;
        D3DLOCKED_RECT locked{};
        surface->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        // A further call replaces the earlier picture instead of adding to it.
        m_texels.clear();
        for (UINT y = 0; y < desc.Height; ++y)
        {
            // Pitch counts bytes and may exceed the width times four, so the row offset is added
            // to a byte pointer before the cast.
            const auto* row = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
            m_texels.insert(m_texels.end(), row, row + desc.Width);
        }
        surface->UnlockRect();
    }

    // Texels lie row by row. The checked access throws if nothing was captured or y runs past the
    // picture.
    DWORD At(UINT x, UINT y) const { return m_texels.at(y * m_width + x); }

    FakeGraphicsDevice m_fake = FakeGraphicsDevice::Make(64, 64);
    UINT m_width = 0;
    UINT m_height = 0;
    std::vector<DWORD> m_texels;
};

TEST_F(CursorTest, AMonochromeCursorBecomesTransparentWhereItsAndBitIsSet)
{
    // 32 x 32: the AND mask is set on the left half; the XOR picture is white
    // on the top half.
    BYTE andBits[32 * 4];
    BYTE xorBits[32 * 4];
    for (int y = 0; y < 32; ++y)
        for (int b = 0; b < 4; ++b)
        {
            // A row of 32 one-bit pixels takes 4 bytes, so bytes 0 and 1 cover x 0 to 15.
            andBits[y * 4 + b] = b < 2 ? 0xFF : 0x00;
            xorBits[y * 4 + b] = y < 16 ? 0xFF : 0x00;
        }
    // The hot spot (3, 5) has two different values, so swapped coordinates would show in the
    // checks at the end.
    HCURSOR cursor = CreateCursor(GetModuleHandleA(nullptr), 3, 5, 32, 32, andBits, xorBits);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(SetDeviceCursorFromIcon(m_fake.device.Get(), cursor), D3D_OK);
    DestroyCursor(cursor);

    ASSERT_EQ(m_width, 32u);
    ASSERT_EQ(m_height, 32u);
    // At (0, 0) both masks are set, at (15, 31) only the AND mask. Both must give 0, so the XOR
    // picture does not matter where the AND bit is set.
    EXPECT_EQ(At(0, 0), 0u);
    EXPECT_EQ(At(15, 31), 0u);
    EXPECT_EQ(At(16, 0), 0xFFFFFFFFu);
    EXPECT_EQ(At(31, 15), 0xFFFFFFFFu);
    // Both masks are clear here, which means opaque black and not transparent.
    EXPECT_EQ(At(16, 16), 0xFF000000u);
    const auto call = m_fake.Test()->Calls("SetCursorProperties").at(0);
    EXPECT_EQ(call.U(0), 3u);
    EXPECT_EQ(call.U(1), 5u);
}

TEST_F(CursorTest, AColourIconKeepsItsColoursWithFullAlpha)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 16;
    info.bmiHeader.biHeight = -16;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(colour, nullptr);
    auto* pixels = static_cast<DWORD*>(bits);
    // The pixels carry alpha 0, so the 0xFF alpha expected below has to be supplied by the helper.
    // The two halves differ to reveal a picture copied upside down.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            pixels[y * 16 + x] = y < 8 ? 0x00123456 : 0x00ABCDEF;
    // One-bit rows of CreateBitmap are padded to 16 bits, which 16 pixels fill exactly.
    BYTE maskBits[16 * 2];
    for (int y = 0; y < 16; ++y)
    {
        // Only the first 8 pixels of row 0 are masked out; (8, 0) in the same row must stay
        // opaque.
        maskBits[y * 2] = y == 0 ? 0xFF : 0x00;
        maskBits[y * 2 + 1] = 0x00;
    }
    HBITMAP mask = CreateBitmap(16, 16, 1, 1, maskBits);
    ICONINFO iconInfo{TRUE, 0, 0, mask, colour};
    HICON icon = CreateIconIndirect(&iconInfo);
    // CreateIconIndirect makes its own copies of the bitmaps, so these can go before the icon is
    // used.
    DeleteObject(mask);
    DeleteObject(colour);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(SetDeviceCursorFromIcon(m_fake.device.Get(), icon), D3D_OK);
    DestroyIcon(icon);

    ASSERT_EQ(m_width, 16u);
    ASSERT_EQ(m_height, 16u);
    EXPECT_EQ(At(0, 0), 0u);  // the first mask byte of the top row is set
    EXPECT_EQ(At(8, 0), 0xFF123456u);
    EXPECT_EQ(At(8, 12), 0xFFABCDEFu);
}

TEST_F(CursorTest, FailuresOfTheDeviceAreReturned)
{
    // This is a shared system cursor, so the test does not destroy it.
    HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
    m_fake.Test()->Fail("CreateOffscreenPlainSurface", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(SetDeviceCursorFromIcon(m_fake.device.Get(), arrow), D3DERR_OUTOFVIDEOMEMORY);
    // This result can only appear if the surface failure set above no longer applies, since the
    // surface is created before it is handed to the device.
    m_fake.Test()->Fail("SetCursorProperties", D3DERR_INVALIDCALL);
    EXPECT_EQ(SetDeviceCursorFromIcon(m_fake.device.Get(), arrow), D3DERR_INVALIDCALL);
    // The null cursor gives E_FAIL, a code different from both injected ones, so the three causes
    // can be told apart.
    EXPECT_EQ(SetDeviceCursorFromIcon(m_fake.device.Get(), nullptr), E_FAIL);
}

// ---- Colour keys -------------------------------------------------------------------------

struct ColourKeyCase
{
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    D3DFORMAT format;
    DWORD matching;  // the texel value the key becomes in this format
    // Differs from the matching value in a single bit: the lowest blue bit in the first two cases,
    // the alpha bit in the A1R5G5B5 case. A comparison that ignored alpha would fail there.
    DWORD other;
};

class ColourKeyTest : public testing::TestWithParam<ColourKeyCase>
{
protected:
    FakeGraphicsDevice m_fake = FakeGraphicsDevice::Make(64, 64);
};

// Optionally writes a checkerboard, then returns the 16 texels row by row. It returns void because
// ASSERT macros need that; a failed lock ends only this helper, not the calling test.
template <class Texel>
void FillAndRead(IDirect3DTexture9* texture, bool fill, Texel first, Texel rest, std::vector<Texel>& out)
{
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    out.clear();
    for (int y = 0; y < 4; ++y)
    {
        auto* row = reinterpret_cast<Texel*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
        for (int x = 0; x < 4; ++x)
        {
            // Texels with an even x + y get the first value, so (0, 0) and (1, 1) match while (1,
            // 0) does not.
            if (fill)
                row[x] = (x + y) % 2 ? rest : first;
            out.push_back(row[x]);
        }
    }
    texture->UnlockRect(0);
}

TEST_P(ColourKeyTest, ClearsExactlyTheTexelsEqualToTheKey)
{
    const ColourKeyCase& c = GetParam();
    Microsoft::WRL::ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(m_fake.device->CreateTexture(4, 4, 1, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    // Selects the texel type: 32 bits for this format, 16 bits for the other two in the list.
    const bool wide = c.format == D3DFMT_A8R8G8B8;
    std::vector<DWORD> wideTexels;
    std::vector<WORD> narrowTexels;
    if (wide)
        FillAndRead<DWORD>(texture.Get(), true, c.matching, c.other, wideTexels);
    else
        FillAndRead<WORD>(texture.Get(), true, static_cast<WORD>(c.matching), static_cast<WORD>(c.other), narrowTexels);

    // The key is given as 8-bit ARGB whatever the texture's format; the helper has to reduce it
    // before comparing.
    EXPECT_EQ(SetTextureColorKey(texture.Get(), 0xFFFF00FF), S_OK);
    // With fill off the two value arguments are ignored and the texture is only read.
    if (wide)
        FillAndRead<DWORD>(texture.Get(), false, 0, 0, wideTexels);
    else
        FillAndRead<WORD>(texture.Get(), false, 0, 0, narrowTexels);
    for (int i = 0; i < 16; ++i)
    {
        const DWORD texel = wide ? wideTexels[i] : narrowTexels[i];
        // Index i is column i % 4 and row i / 4. For i = 5 that is (1, 1), an even sum, so the
        // texel held the key and must now be 0.
        EXPECT_EQ(texel, (i % 4 + i / 4) % 2 ? c.other : 0u) << i;
    }
}

// The key 0xFFFF00FF keeps the top bits of each channel: F, F, 0, F makes 0xFF0F, and 1, 31, 0, 31
// in 1-5-5-5 bits makes 0xFC1F.
INSTANTIATE_TEST_SUITE_P(Formats, ColourKeyTest,
                         testing::Values(ColourKeyCase{"A8R8G8B8", D3DFMT_A8R8G8B8, 0xFFFF00FF, 0xFFFF00FE},
                                         ColourKeyCase{"A4R4G4B4", D3DFMT_A4R4G4B4, 0xFF0F, 0xFF0E},
                                         ColourKeyCase{"A1R5G5B5", D3DFMT_A1R5G5B5, 0xFC1F, 0x7C1F}),
                         [](const testing::TestParamInfo<ColourKeyCase>& info) { return std::string(info.param.name); });

TEST(ColourKeyFormatTest, OtherFormatsAreRefusedUntouched)
{
    FakeGraphicsDevice fake = FakeGraphicsDevice::Make(64, 64);
    Microsoft::WRL::ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(fake.device->CreateTexture(4, 4, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    std::vector<WORD> texels;
    // 0xF81F is the key's colour in 5-6-5 bits, so a helper that did process this format would
    // change the texels.
    FillAndRead<WORD>(texture.Get(), true, 0xF81F, 0xF81F, texels);
    EXPECT_EQ(SetTextureColorKey(texture.Get(), 0xFFFF00FF), E_FAIL);
    FillAndRead<WORD>(texture.Get(), false, 0, 0, texels);
    EXPECT_THAT(texels, testing::Each(0xF81F));
    // The two locks are those of FillAndRead before and after, which proves the refusal came
    // without locking the texture.
    EXPECT_EQ(fake.Test()->Count("Texture::LockRect"), 2u);
}

// ---- Materials, lights, cube faces ------------------------------------------------------------

TEST(D3DUtilInitTest, MaterialsAndLightsStartFromZero)
{
    D3DMATERIAL9 material;
    // Filling with 0x7F first makes each field a huge number, so a field the function forgets to
    // clear cannot pass as 0.
    std::memset(&material, 0x7F, sizeof material);
    InitMaterial(material, 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(material.Diffuse.g, 0.2f);
    EXPECT_EQ(material.Ambient.a, 0.4f);
    EXPECT_EQ(material.Specular.r, 0.0f);
    EXPECT_EQ(material.Emissive.b, 0.0f);
    EXPECT_EQ(material.Power, 0.0f);

    D3DLIGHT9 light;
    std::memset(&light, 0x7F, sizeof light);
    InitLight(light, D3DLIGHT_DIRECTIONAL, 0.0f, 3.0f, 4.0f);
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(light.Diffuse.r, 1.0f);
    EXPECT_EQ(light.Diffuse.a, 0.0f);
    EXPECT_EQ(light.Position.z, 4.0f);
    // The direction is the position normalised: (0, 3, 4) has length 5, which gives (0, 0.6, 0.8).
    EXPECT_FLOAT_EQ(light.Direction.y, 0.6f);
    EXPECT_FLOAT_EQ(light.Direction.z, 0.8f);
    EXPECT_EQ(light.Range, 1000.0f);
    EXPECT_EQ(light.Attenuation0, 0.0f);
    EXPECT_EQ(light.Specular.g, 0.0f);
}

TEST(D3DUtilInitTest, EachCubeFaceLooksAlongItsAxis)
{
    // Listed in the order of the Direct3D face numbers: +x, -x, +y, -y, +z, -z.
    const D3DXVECTOR3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // The two y faces need an up vector along z, because y would be parallel to their viewing
    // direction.
    const D3DXVECTOR3 ups[6] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    for (DWORD face = 0; face < 6; ++face)
    {
        D3DXMATRIX view;
        ASSERT_EQ(GetCubeMapViewMatrix(&view, face), &view);
        D3DXVECTOR3 forward, up;
        // In view space the face's axis must become +z and its up vector +y, which together fix
        // the whole orientation.
        D3DXVec3TransformNormal(&forward, &axes[face], &view);
        D3DXVec3TransformNormal(&up, &ups[face], &view);
        EXPECT_NEAR(forward.z, 1.0f, 1e-6) << face;
        EXPECT_NEAR(up.y, 1.0f, 1e-6) << face;
    }
}

// ---- Trackballs ---------------------------------------------------------------------------------

TEST(TrackballRotationTest, TheCentreGivesNoRotation)
{
    D3DXQUATERNION q;
    TrackballRotationAt(&q, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(q, D3DXQUATERNION(0, 0, 0, 1));
}

TEST(TrackballRotationTest, APointOnTheBallTurnsAboutTheAxisAcrossIt)
{
    // x 0.5 on a unit ball: the surface point (0.5, 0, 0.866) is 30 degrees
    // from the pole, about the -y axis.
    D3DXQUATERNION q;
    TrackballRotationAt(&q, 0.5f, 0.0f, 1.0f);
    // A quaternion stores half the angle, so a turn of 30 degrees shows as the cosine and sine of
    // 15 degrees, about 0.966 and 0.259.
    EXPECT_NEAR(q.w, std::cos(kPi / 12), 1e-5);
    EXPECT_NEAR(q.y, -std::sin(kPi / 12), 1e-5);
    EXPECT_NEAR(q.x, 0.0f, 1e-6);
    EXPECT_NEAR(q.z, 0.0f, 1e-6);

    // Far beyond the ball the chord is longer than the diameter: the angle is
    // clamped to a half turn.
    TrackballRotationAt(&q, 3.0f, 0.0f, 1.0f);
    // A half turn has a half angle of 90 degrees: w is 0 and the axis part has length 1.
    EXPECT_NEAR(q.w, 0.0f, 1e-6);
    EXPECT_NEAR(q.y, -1.0f, 1e-6);
}

TEST(TrackballRotationTest, TheCursorAtTheCentreOfAnEvenWindowGivesNoRotation)
{
    // The function reads the real cursor, so a real window is needed. A popup without a border has
    // a client area of exactly 200 x 100, whose centre (100, 50) falls on a whole pixel.
    HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, nullptr, nullptr, nullptr,
                                  nullptr);
    ASSERT_NE(window, nullptr);
    RECT client{};
    GetClientRect(window, &client);
    POINT centre{client.right / 2, client.bottom / 2};
    ClientToScreen(window, &centre);
    POINT saved{};
    GetCursorPos(&saved);
    // A session may not allow moving the cursor; the test is then skipped, since the result would
    // depend on where the cursor happens to be.
    if (!SetCursorPos(centre.x, centre.y))
    {
        DestroyWindow(window);
        GTEST_SKIP() << "the cursor cannot be moved here";
    }
    D3DXQUATERNION q;
    CursorToTrackballRotation(&q, window, 1.0f);
    // The cursor and the window are restored before the check, so a failure leaves neither
    // changed.
    SetCursorPos(saved.x, saved.y);
    DestroyWindow(window);
    EXPECT_EQ(q, D3DXQUATERNION(0, 0, 0, 1));
}

TEST(TrackballTest, ScreenToVectorLiesOnTheBallOrItsRim)
{
    CTrackball ball;
    // Radius 1 makes the ball span the window, so 100 pixels across or 50 pixels up equal one
    // unit.
    ball.SetWindow(200, 100, 1.0f);
    D3DXVECTOR3 v;
    ball.ScreenToVector(&v, 100, 50);
    EXPECT_EQ(v, D3DXVECTOR3(0, 0, 1));
    // Gives x = (5000 - 100) / 100 = 49, far outside the ball, which is scaled back to the rim at
    // x 1.
    ball.ScreenToVector(&v, 5000, 50);
    EXPECT_FLOAT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.z, 0.0f);
    // Gives (0.5, 0.5), inside the ball as 0.25 + 0.25 is below 1; z is then the square root of
    // 0.5.
    ball.ScreenToVector(&v, 100 + 50, 50 - 25);
    EXPECT_FLOAT_EQ(v.x, 0.5f);
    EXPECT_FLOAT_EQ(v.y, 0.5f);
    EXPECT_FLOAT_EQ(D3DXVec3Length(&v), 1.0f);
}

TEST(TrackballTest, ALeftDragRotatesAboutTheVerticalAxis)
{
    CTrackball ball;
    ball.SetWindow(200, 200, 1.0f);
    // The press at the window's centre stores the pole (0, 0, 1) as the start of the drag.
    EXPECT_TRUE(ball.HandleMouseMessage(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100)));
    EXPECT_TRUE(ball.IsDragging());
    // Pixel 150 maps to (0.5, 0, 0.866), so the drag runs along the ball's horizontal great
    // circle.
    EXPECT_TRUE(ball.HandleMouseMessage(nullptr, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(150, 100)));
    const D3DXMATRIX& rotation = ball.GetRotationMatrix();
    // The drag spans 30 degrees of the ball; the unnormalised quaternion of
    // the two points turns twice that about y: the y axis stays.
    EXPECT_NEAR(rotation._22, 1.0f, 1e-5);
    EXPECT_NEAR(rotation._11, std::cos(kPi / 3), 1e-5);
    // Only the size of the sine is checked; the direction of the turn is left open.
    EXPECT_NEAR(std::fabs(rotation._13), std::sin(kPi / 3), 1e-5);
    EXPECT_TRUE(ball.HandleMouseMessage(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(150, 100)));
    EXPECT_FALSE(ball.IsDragging());
    EXPECT_FALSE(ball.HandleMouseMessage(nullptr, WM_KEYDOWN, 0, 0));
}

TEST(TrackballTest, RightAndMiddleDragsTranslate)
{
    CTrackball ball;
    ball.SetWindow(200, 100, 1.0f);
    ball.SetTranslationRadius(10.0f);
    ball.HandleMouseMessage(nullptr, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(100, 50));
    ball.HandleMouseMessage(nullptr, WM_MOUSEMOVE, MK_RBUTTON, MAKELPARAM(110, 40));
    EXPECT_FLOAT_EQ(ball.GetTranslationMatrix()._41, 1.0f);  // -2 * (100 - 110) * 10 / 200
    EXPECT_FLOAT_EQ(ball.GetTranslationMatrix()._42, 2.0f);  // 2 * (50 - 40) * 10 / 100
    // The press sets the last position anew, so the jump from (110, 40) to (0, 50) adds no
    // movement.
    ball.HandleMouseMessage(nullptr, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(0, 50));
    ball.HandleMouseMessage(nullptr, WM_MOUSEMOVE, MK_MBUTTON, MAKELPARAM(0, 40));
    EXPECT_FLOAT_EQ(ball.GetTranslationDeltaMatrix()._43, 5.0f);  // 5 * (50 - 40) * 10 / 100
    // The total equals the last step because the right drag before it left z at 0.
    EXPECT_FLOAT_EQ(ball.GetTranslationMatrix()._43, 5.0f);
    // A move without buttons is taken and changes nothing.
    EXPECT_TRUE(ball.HandleMouseMessage(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(0, 0)));
    EXPECT_FLOAT_EQ(ball.GetTranslationMatrix()._43, 5.0f);
}

TEST(LookAtCameraTest, StartsAtTheOriginLookingAlongZ)
{
    CLookAtCamera camera;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // A camera at the origin looking along +z with y up needs no transformation, hence the
    // identity.
    ExpectMatrixNear(camera.GetViewMatrix(), identity);
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, kPi / 4, 1.0f, 1.0f, 1000.0f);
    ExpectMatrixNear(camera.GetProjMatrix(), projection);

    camera.SetViewParams(D3DXVECTOR3(0, 0, -10), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0));
    EXPECT_EQ(camera.GetDirection(), D3DXVECTOR3(0, 0, 1));
    // This is direction times up: (0, 0, 1) x (0, 1, 0) = (-1, 0, 0). The opposite order would
    // give +1.
    EXPECT_EQ(camera.GetCross(), D3DXVECTOR3(-1, 0, 0));
    const D3DXMATRIX& billboard = camera.GetBillboardMatrix();
    // The eye stands 10 units away, yet the billboard matrix must carry only rotation, so that it
    // can be combined with any position.
    EXPECT_EQ(billboard._41, 0.0f);
    EXPECT_EQ(billboard._43, 0.0f);
    EXPECT_NEAR(billboard._33, 1.0f, 1e-6);
}

// ---- Files --------------------------------------------------------------------------------------

TEST(D3DUtilFileTest, TexturesFromFilesAreRegisteredAndShadersAssembled)
{
    FakeGraphicsDevice fake = FakeGraphicsDevice::Make(64, 64);
    TestSupport::ScopedTempDir dir;

    Microsoft::WRL::ComPtr<IDirect3DTexture9> source;
    // The contents are left unset, as only the size of the picture matters here.
    ASSERT_EQ(fake.device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &source, nullptr), D3D_OK);
    Microsoft::WRL::ComPtr<IDirect3DSurface9> level;
    source->GetSurfaceLevel(0, &level);
    ASSERT_EQ(D3DXSaveSurfaceToFileA(dir.File("eight.bmp").c_str(), D3DXIFF_BMP, level.Get(), nullptr, nullptr), D3D_OK);

    // The manager is a shared instance that may already count other textures, so only growth is
    // checked.
    const UINT before = CResourceManager::Instance()->GetTextureMemory();
    Microsoft::WRL::ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(CreateTextureFromFile(fake.device.Get(), dir.File("eight.bmp").c_str(), &texture, D3DFMT_A8R8G8B8), S_OK);
    // The texture gets a full mip chain: 8, 4, 2 and 1 pixels make four levels.
    EXPECT_EQ(texture->GetLevelCount(), 4u);
    EXPECT_GT(CResourceManager::Instance()->GetTextureMemory(), before);
    IDirect3DTexture9* missing = nullptr;
    EXPECT_NE(CreateTextureFromFile(fake.device.Get(), dir.File("missing.bmp").c_str(), &missing), S_OK);

    // A minimal valid shader: it declares its input and writes oPos, the output a vertex shader
    // must provide.
    ASSERT_TRUE(TestSupport::WriteFileBytes(dir.File("pass.vsh"), "vs_1_1\ndcl_position v0\nmov oPos, v0\n"));
    Microsoft::WRL::ComPtr<IDirect3DVertexShader9> shader;
    EXPECT_EQ(CreateVertexShaderFromFile(fake.device.Get(), dir.File("pass.vsh").c_str(), &shader), D3D_OK);
    EXPECT_NE(shader.Get(), nullptr);
    // The version line is valid and the file exists, so the failure has to come from assembling
    // the second line.
    ASSERT_TRUE(TestSupport::WriteFileBytes(dir.File("bad.vsh"), "vs_1_1\nnot an instruction\n"));
    IDirect3DVertexShader9* bad = nullptr;
    EXPECT_TRUE(FAILED(CreateVertexShaderFromFile(fake.device.Get(), dir.File("bad.vsh").c_str(), &bad)));
}
}  // namespace
