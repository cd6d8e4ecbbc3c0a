// Index of this file:
//   DDS mip levels
//   Format pickers
//   Loading on a real device
#include "Graphics/Images/TextureLoading.h"

#include "Devices/ManagedRealDevice.h"
#include "Devices/TestDirect3D.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/Images/SceneTextures.h"
#include "Graphics/Images/TexMap.h"
#include "LogCapture.h"
#include "Scene/Scene.pb.h"
#include "Storage/Storage.h"
#include "TestImages.h"
#include "TestPaths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;
using testing::HasSubstr;
using testing::Not;
using TestSupport::LogCapture;

namespace
{
// Reads a 32-bit field at a byte offset counted from the start of the file, including the four
// magic bytes. The copy through memcpy avoids an unaligned or aliasing read from the byte vector.
// There is no range check: offset + 4 must lie within the image, so callers first assert that the
// result has the expected size or is not empty.
uint32_t HeaderWord(const std::vector<uint8_t>& image, std::size_t offset)
{
    uint32_t value;
    std::memcpy(&value, image.data() + offset, sizeof(value));
    return value;
}

// ---- DDS mip levels --------------------------------------------------------------------------

TEST(StripDdsMipLevelsTest, DropsWholeTopLevelsOfCompressedImages)
{
    // Level i of a 16 x 16 DXT1 image holds the colour 0x1000 + i.
    const std::string dxt1 = TestSupport::MakeDdsDxt1(16, 16, {0x1000, 0x1001, 0x1002, 0x1003, 0x1004});
    const std::vector<uint8_t> stripped = StripDdsMipLevels(dxt1.data(), static_cast<UINT>(dxt1.size()), 1);
    // The 128 taken off here is the top level, not the header of the same size: 16 x 16 pixels are
    // 4 x 4 blocks of 8 bytes. The header stays at the front and the levels of 32, 8, 8 and 8
    // bytes follow it.
    ASSERT_EQ(stripped.size(), dxt1.size() - 128);
    EXPECT_EQ(HeaderWord(stripped, 12), 8u) << "height";
    EXPECT_EQ(HeaderWord(stripped, 16), 8u) << "width";
    EXPECT_EQ(HeaderWord(stripped, 28), 4u) << "mip count";
    uint16_t firstColour;
    // A DXT1 block begins with its first 16-bit end colour, so the two bytes straight after the
    // 128-byte header tell which level now leads the data.
    std::memcpy(&firstColour, stripped.data() + 128, sizeof(firstColour));
    EXPECT_EQ(firstColour, 0x1001) << "the data starts with the former second level";

    // Ten levels are asked of an image that has five. The count is cut to four, so the 1 x 1 level
    // remains and the result is still a usable image rather than an empty one.
    const std::vector<uint8_t> all = StripDdsMipLevels(dxt1.data(), static_cast<UINT>(dxt1.size()), 10);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(HeaderWord(all, 28), 1u) << "one level always stays";
}

// An empty vector is the answer for "nothing was stripped", so a caller has to go on with the
// original bytes in that case. Each input here breaks one condition that stripping depends on.
TEST(StripDdsMipLevelsTest, KeepsEverythingItCannotStripSafely)
{
    struct Case
    {
        const char* label;
        std::string bytes;
        UINT levels;
    };
    std::string truncated = TestSupport::MakeDdsDxt1(16, 16, {1, 2, 3, 4, 5});
    // Leaves the whole header but only 10 bytes of pixel data, while skipping one level of this
    // image needs 128. The header still promises five levels, so the check must use the real byte
    // count.
    truncated.resize(128 + 10);
    std::string wrongFourCc = TestSupport::MakeDdsDxt1(16, 16, {1, 2});
    // The FourCC sits at byte 84 of a DDS file: 4 magic bytes, then 80 bytes of header. The
    // replacement has the same length, so the rest of the image stays valid and the format is the
    // only reason for the refusal.
    wrongFourCc.replace(84, 4, "ATI2");
    const Case cases[] = {
        {"not a DDS", TestSupport::MakeBmp(4, 4, 0xFF0000u), 1},
        {"shorter than a DDS header", std::string("DDS ") + std::string(40, '\0'), 1},
        {"uncompressed", TestSupport::MakeDdsArgb(8, 8, {1, 2, 3}), 1},
        {"another FourCC", wrongFourCc, 1},
        {"the data is shorter than the levels to skip", truncated, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_TRUE(StripDdsMipLevels(c.bytes.data(), static_cast<UINT>(c.bytes.size()), c.levels).empty());
    }
}

// The extension runs from the last dot to the end and keeps both the dot and its case: "a.b.DDS"
// gives ".DDS". The DDS test ignores case but needs the dot, so "dds" fails while the bare ".dds"
// passes.
TEST(TextureNameTest, ExtensionRules)
{
    struct Case
    {
        const char* name;
        const char* extension;
        bool dds;
    };
    const Case cases[] = {
        {"Walnut.jpg", ".jpg", false}, {"a.b.DDS", ".DDS", true}, {"sky.dds", ".dds", true},
        {"noext", "", false},          {"dds", "", false},         {"a", "", false},
        {"", "", false},               {".dds", ".dds", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextureNameExtension(c.name), c.extension);
        EXPECT_EQ(HasDdsSuffix(c.name), c.dds);
    }
}

// ---- Format pickers ----------------------------------------------------------------------------

struct PickerCase
{
    // The label is shown in the test's name as well, where it keeps just its letters and digits.
    // Two labels that differ only in spaces or punctuation would therefore clash.
    const char* label;
    D3DFORMAT displayFormat;
    std::set<D3DFORMAT> unsupported;
    // The format expected from each picker. D3DFMT_UNKNOWN stands for a picker that ran out of
    // candidates, which is a valid outcome and not a failed test.
    D3DFORMAT withAlpha, withAlpha2, withoutAlpha, lightMap;
};

class FormatPickerTest : public testing::TestWithParam<PickerCase>
{
protected:
    // Support answers outlive the device they were asked of. Dropping them here keeps the refusals
    // of one case's fake device from deciding the formats in a later test.
    void TearDown() override { ForgetTextureFormatSupport(); }
};

TEST_P(FormatPickerTest, EachKindTakesItsFirstSupportedFormat)
{
    const PickerCase& c = GetParam();
    TestSupport::FakeDirect3DOptions options;
    // The pickers depend on the display format as well as on the refusals, so the adapter's mode
    // and the back buffer below both get the case's format. If they differed, the full-screen
    // device would not match its adapter's mode.
    options.adapters[0].currentMode.Format = c.displayFormat;
    options.unsupportedFormats = c.unsupported;
    auto direct3D = TestSupport::CTestDirect3D::CreateFake(options);
    D3DPRESENT_PARAMETERS params{};
    // Full screen, so that the device shows the mode's format.
    params.BackBufferWidth = 1024;
    params.BackBufferHeight = 768;
    params.BackBufferFormat = c.displayFormat;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.Windowed = FALSE;
    params.FullScreen_RefreshRateInHz = 60;
    ComPtr<IDirect3DDevice9> device;
    ASSERT_EQ(direct3D->CreateDevice(0, D3DDEVTYPE_HAL, GetDesktopWindow(), D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                     &params, &device),
              D3D_OK);
    // Starts each case with no remembered answers, so that the four calls below really question
    // this device. The pickers may share answers among themselves, since they all ask about the
    // same device.
    ForgetTextureFormatSupport();
    EXPECT_EQ(GetTextureFormatWithAlpha(device.Get()), c.withAlpha);
    EXPECT_EQ(GetTextureFormatWithAlpha2(device.Get()), c.withAlpha2);
    EXPECT_EQ(GetTextureFormatWithoutAlpha(device.Get()), c.withoutAlpha);
    EXPECT_EQ(GetLightMapTextureFormat(device.Get()), c.lightMap);
}

// What Wine refuses: R8G8B8, A8R3G3B2 and R3G3B2.
const std::set<D3DFORMAT> kWineRefusals = {D3DFMT_R8G8B8, D3DFMT_A8R3G3B2, D3DFMT_R3G3B2};

// The rows show that the pickers differ in their fallbacks. On a 16-bit display without A4R4G4B4
// the first alpha picker moves on to A8R8G8B8, while the second gives up with D3DFMT_UNKNOWN. On a
// 32-bit display without the two 8888 formats both alpha pickers settle for A4R4G4B4, but the
// light map picker has nothing left.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatPickerTest,
    testing::Values(
        PickerCase{"32-bit mode", D3DFMT_X8R8G8B8, kWineRefusals, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8,
                   D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},
        PickerCase{"32-bit mode without X8R8G8B8 and A8R8G8B8",
                   D3DFMT_X8R8G8B8,
                   {D3DFMT_R8G8B8, D3DFMT_A8R3G3B2, D3DFMT_R3G3B2, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},
                   D3DFMT_A4R4G4B4, D3DFMT_A4R4G4B4, D3DFMT_R5G6B5, D3DFMT_UNKNOWN},
        PickerCase{"16-bit mode", D3DFMT_R5G6B5, kWineRefusals, D3DFMT_A4R4G4B4, D3DFMT_A4R4G4B4,
                   D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},
        PickerCase{"16-bit mode without A4R4G4B4",
                   D3DFMT_R5G6B5,
                   {D3DFMT_R8G8B8, D3DFMT_A8R3G3B2, D3DFMT_R3G3B2, D3DFMT_A4R4G4B4},
                   D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}),
    [](const testing::TestParamInfo<PickerCase>& info) {
        // GoogleTest allows only letters, digits and underscores in the name of a parameterised
        // test, so all else is dropped: "32-bit mode" becomes "32bitmode".
        std::string name;
        for (const char* p = info.param.label; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p)))
                name += *p;
        return name;
    });

// ---- Loading on a real device -------------------------------------------------------------------

class TextureLoadTest : public TestSupport::CManagedRealDeviceTest
{
protected:
    // Puts back the settings that the map classes share between tests. The size modifier is a
    // local object of the test that set it, so its pointer must not be left for the next one. The
    // cube textures are let go before the base class takes down the device that made them.
    void TearDown() override
    {
        ForgetTextureFormatSupport();
        Map::SetTextureSizeModifier(nullptr);
        Map::SetMipLevels(1, 1, 1, 1);
        Map::SetColorKeyThreshold(5.0f);
        ClearCubeTextures();
        CManagedRealDeviceTest::TearDown();
    }

    // Builds a request for a single picture: count is 1 and index keeps its default. Tests for
    // cube faces overwrite both afterwards.
    static TextureLoadRequest Request(const std::string& name, UINT width = 0, UINT height = 0)
    {
        TextureLoadRequest request;
        request.name = name;
        request.width = width;
        request.height = height;
        request.count = 1;
        return request;
    }

    // The cast is unchecked, so the texture has to be a flat one, not a cube or a volume. The
    // description starts zeroed: if the call fails, the format and size are 0 and the caller's
    // comparison fails instead of reading leftovers.
    static D3DSURFACE_DESC LevelDesc(IDirect3DBaseTexture9* texture, UINT level = 0)
    {
        D3DSURFACE_DESC desc{};
        static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(level, &desc);
        return desc;
    }

    // Reads one pixel as 0xAARRGGBB. It fits only formats of 32 bits per pixel, because x is
    // counted in DWORDs. A failed lock gives 0xDEADBEEF, whose alpha and colour parts match none
    // of the values expected in these tests.
    static DWORD Texel(IDirect3DBaseTexture9* texture, UINT x, UINT y, UINT level = 0)
    {
        auto* t = static_cast<IDirect3DTexture9*>(texture);
        D3DLOCKED_RECT locked{};
        if (FAILED(t->LockRect(level, &locked, nullptr, D3DLOCK_READONLY)))
            return 0xDEADBEEF;
        // Pitch is in bytes and may be larger than width times 4, so the row offset is added to a
        // byte pointer before the cast. With a pitch of 32, pixel (7, 1) is at byte 32 + 28.
        const DWORD value =
            reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch)[x];
        t->UnlockRect(level);
        return value;
    }
};

TEST_F(TextureLoadTest, EachKindLoadsWithItsFormat)
{
    struct Case
    {
        const char* label;
        Map* map;
        std::string name;
        std::string bytes;
        D3DFORMAT format;
    };
    DiffuseMap diffuse;
    LightMap light;
    AlphaMap alpha;
    // The BMP goes through all three map classes, so a difference in format comes from the class.
    // The diffuse map gets three kinds of file, so there the difference comes from the picture.
    const std::string bmp = TestSupport::MakeBmp(8, 8, 0x336699u);
    const std::string tga = TestSupport::MakeTga(8, 8, [](UINT, UINT) { return 0x80336699u; });
    const Case cases[] = {
        {"diffuse picture without alpha", &diffuse, "Wood.bmp", bmp, D3DFMT_X8R8G8B8},
        {"diffuse TGA keeps its alpha", &diffuse, "Glass.tga", tga, D3DFMT_A8R8G8B8},
        {"diffuse DDS keeps the file's format", &diffuse, "Sky.dds", TestSupport::MakeDdsDxt1(8, 8, {0x07E0}),
         D3DFMT_DXT1},
        {"light map", &light, "Bake.bmp", bmp, D3DFMT_A8R8G8B8},
        {"alpha map", &alpha, "Mask.bmp", bmp, D3DFMT_A8R8G8B8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        IDirect3DBaseTexture9* texture =
            c.map->Load(Device(), c.bytes.data(), static_cast<UINT>(c.bytes.size()), Request(c.name));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(LevelDesc(texture).Format, c.format);
        EXPECT_EQ(texture->GetLevelCount(), 1u) << "one mip level unless the settings ask for more";
        // Load gives the caller a reference of its own. It has to be returned in every round, or
        // the texture would outlive the test's device.
        texture->Release();
    }
}

TEST_F(TextureLoadTest, AlphaIsBuiltFromTheColoursOfPicturesWithoutIt)
{
    // Grey levels 0x30 on the left half, 0x02 on the right.
    const std::string bmp = TestSupport::MakeBmp(8, 8, [](UINT x, UINT) { return x < 4 ? 0x303030u : 0x020202u; });
    AlphaMap alpha;
    IDirect3DBaseTexture9* plain = alpha.Load(Device(), bmp.data(), static_cast<UINT>(bmp.size()), Request("a.bmp"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(Texel(plain, 0, 0) >> 24, 0x30u);
    EXPECT_EQ(Texel(plain, 7, 0) >> 24, 0x02u);
    plain->Release();

    // Colour-keyed: below the threshold transparent, else opaque.
    ScenePack::TextureMap entry;
    entry.set_typename_("DiffuseAlpha");
    entry.set_texcoordchannel(0);
    entry.set_addressmodes(1);
    entry.add_texture("keyed.bmp");
    ScenePack::TextureImage image;
    image.set_name("keyed.bmp");
    image.set_data(bmp);
    // The map refers to the image by address and does not hold its bytes. The image must therefore
    // stay alive for as long as a setup call may look it up, here until the end of the test.
    const TextureImageMap images = {{"keyed.bmp", &image}};
    CSceneTextures scene(Device());
    DiffuseAlphaMap keyed;
    keyed.SetupFromScene(entry, images, &scene, "");
    ASSERT_EQ(keyed.GetFrameCount(), 1u);
    // The same picture now yields only the two extremes: 0x30 lies above the key threshold and
    // becomes 0xFF, 0x02 lies below it and becomes 0. The plain alpha map above kept 0x30 and
    // 0x02.
    EXPECT_EQ(Texel(keyed.GetFirstFrame(), 0, 0) >> 24, 0xFFu);
    EXPECT_EQ(Texel(keyed.GetFirstFrame(), 7, 0) >> 24, 0x00u);
}

TEST_F(TextureLoadTest, AFailedLoadOfAHugeTextureIsTriedAtHalfSize)
{
    const std::string bmp = TestSupport::MakeBmp(4, 4, 0x808080u);
    auto recording = Recording();
    // LoadTextureFromMemory takes no device argument and uses the manager's. The recording device
    // has to be put there first so that the failures ordered below reach the loader.
    CRenderStateManager::Instance()->SetDevice(recording);
    {
        LogCapture log;
        // The failure applies to one CreateTexture call. The first attempt at 2048 x 4 uses it up,
        // and the second at 1024 x 2 goes through to the device.
        recording->Fail("CreateTexture", E_OUTOFMEMORY);
        IDirect3DTexture9* texture =
            LoadTextureFromMemory(bmp.data(), static_cast<UINT>(bmp.size()), Request("Huge.bmp", 2048, 4), 1,
                                  D3DFMT_X8R8G8B8);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(LevelDesc(texture).Width, 1024u);
        EXPECT_EQ(LevelDesc(texture).Height, 2u);
        texture->Release();
        EXPECT_THAT(log.Text(), HasSubstr("Error loading texture Huge.bmp: E_OUTOFMEMORY\n"));
        EXPECT_THAT(log.Text(), HasSubstr("Trying to load half sized texture: SUCCEEDED\n"));
    }
    {
        LogCapture log;
        recording->Fail("CreateTexture", E_OUTOFMEMORY);
        // At a width of 1024 the same failure is final: the loader returns null, so there is no
        // texture to release in this block.
        EXPECT_EQ(LoadTextureFromMemory(bmp.data(), static_cast<UINT>(bmp.size()), Request("Small.bmp", 1024, 4), 1,
                                        D3DFMT_X8R8G8B8),
                  nullptr);
        EXPECT_THAT(log.Text(), Not(HasSubstr("half sized"))) << "below 2048 there is no second try";
    }
    // The manager is shared by all tests and would otherwise go on using the recording device
    // after this one has ended.
    CRenderStateManager::Instance()->SetDevice(Device());
}

// Halves every requested size, as the application does for small screens.
class HalvingModifier final : public Map::CTextureSizeModifier
{
public:
    void ModifyTextureSize(const std::string&, UINT& width, UINT& height) override
    {
        // Both sizes are changed in place and rounded down. The 16 x 16 used below becomes 8 x 8,
        // and a size of 1 would become 0.
        width >>= 1;
        height >>= 1;
    }
};

TEST_F(TextureLoadTest, AHalvedCompressedImageDropsItsTopLevelInsteadOfResampling)
{
    // Red top level, green second level: a resampled top level would stay red.
    const std::string dds = TestSupport::MakeDdsDxt1(16, 16, {0xF800, 0x07E0, 0x001F, 0x001F, 0x001F});
    ScenePack::TextureImage image;
    image.set_name("Dial.dds");
    image.set_data(dds);
    ScenePack::TextureMap entry;
    entry.set_typename_("Diffuse");
    entry.set_texcoordchannel(0);
    // The requested size equals the image's own, so halving it gives 8 x 8, exactly the size of
    // the stored second level. Skipping one level then meets the request without any scaling.
    entry.set_width(16);
    entry.set_height(16);
    entry.add_texture("Dial.dds");
    HalvingModifier halving;
    Map::SetTextureSizeModifier(&halving);
    CSceneTextures scene(Device());
    DiffuseMap map;
    map.SetupFromScene(entry, {{"Dial.dds", &image}}, &scene, "");
    ASSERT_EQ(map.GetFrameCount(), 1u);
    IDirect3DBaseTexture9* texture = map.GetFirstFrame();
    EXPECT_EQ(LevelDesc(texture).Width, 8u);
    // Read through a copy in A8R8G8B8: DXT levels cannot be read texel by texel.
    ComPtr<IDirect3DSurface9> level, copy;
    ASSERT_EQ(static_cast<IDirect3DTexture9*>(texture)->GetSurfaceLevel(0, &level), D3D_OK);
    ASSERT_EQ(Device()->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &copy, nullptr), D3D_OK);
    // Source and target are both 8 x 8, so D3DX_FILTER_NONE only decodes the blocks. A scaling
    // filter could blend colours and hide which level was loaded.
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(copy.Get(), nullptr, nullptr, level.Get(), nullptr, nullptr, D3DX_FILTER_NONE,
                                         0),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The mask drops alpha. The second level's 0x07E0 has all six green bits set and no others,
    // which widens to 0x00FF00. The former top level, 0xF800, would read as 0xFF0000.
    const DWORD texel = *static_cast<const DWORD*>(locked.pBits) & 0xFFFFFF;
    copy->UnlockRect();
    EXPECT_EQ(texel, 0x00FF00u);
}

TEST_F(TextureLoadTest, TexturesComeFromTheCacheThePackOrTheStorage)
{
    TestSupport::ScopedTempDir folder;
    // Every source has its own colour: "Both.bmp" is blue on disk and red in the pack,
    // "DiskOnly.bmp" is green. One pixel is then enough to tell where a texture came from.
    ASSERT_TRUE(TestSupport::WriteFileBytes(folder.File("Both.bmp"), TestSupport::MakeBmp(4, 4, 0x0000FFu)));
    ASSERT_TRUE(TestSupport::WriteFileBytes(folder.File("DiskOnly.bmp"), TestSupport::MakeBmp(4, 4, 0x00FF00u)));
    Storage::CDiskStorage disk;
    disk.SetRoot(folder.Path().c_str());
    Storage::CMainStorage::Instance()->Mount(&disk, true);

    ScenePack::TextureImage packed;
    packed.set_name("Both.bmp");
    packed.set_data(TestSupport::MakeBmp(4, 4, 0xFF0000u));
    const TextureImageMap images = {{"Both.bmp", &packed}};
    CSceneTextures scene(Device());
    const auto entryFor = [](const char* type, std::vector<const char*> names) {
        ScenePack::TextureMap entry;
        entry.set_typename_(type);
        entry.set_texcoordchannel(0);
        for (const char* name : names)
            entry.add_texture(name);
        return entry;
    };

    LogCapture log;
    DiffuseMap first;
    first.SetupFromScene(entryFor("Diffuse", {"Both.bmp", "DiskOnly.bmp", "Missing.bmp"}), images, &scene, "");
    EXPECT_EQ(first.GetName(), "Both.bmp");
    // Three names give two frames. A picture found nowhere is logged and left out, without a null
    // frame in its place, so frame numbers can differ from the positions in the entry.
    ASSERT_EQ(first.GetFrameCount(), 2u);
    EXPECT_EQ(Texel(first.GetFrames()[0], 0, 0) & 0xFFFFFF, 0xFF0000u) << "the pack's own image wins";
    EXPECT_EQ(Texel(first.GetFrames()[1], 0, 0) & 0xFFFFFF, 0x00FF00u);
    EXPECT_THAT(log.Text(), HasSubstr("FAILED to find and load texture: Missing.bmp\n"));
    EXPECT_TRUE(first.IsLoaded());

    DiffuseMap second;
    second.SetupFromScene(entryFor("Diffuse", {"Both.bmp"}), images, &scene, "");
    EXPECT_EQ(second.GetFirstFrame(), first.GetFrames()[0]) << "same name and kind: from the cache";
    // The flag tells a fresh load from a reuse: it is true for the map that read the pictures and
    // false for one served wholly from the scene's cache.
    EXPECT_FALSE(second.IsLoaded());

    LightMap light;
    light.SetupFromScene(entryFor("Light", {"Both.bmp"}), images, &scene, "");
    ASSERT_EQ(light.GetFrameCount(), 1u);
    EXPECT_NE(light.GetFirstFrame(), first.GetFrames()[0]) << "another kind loads again";
    // The cache goes by name and kind together: two diffuse textures plus "Both.bmp" once more as
    // a light map. The second diffuse map added nothing.
    EXPECT_EQ(scene.GetTextures().size(), 3u);

    // The main storage holds the address of the local disk storage, so it has to be unmounted
    // before that object goes out of scope.
    Storage::CMainStorage::Instance()->Unmount(&disk);
}

TEST_F(TextureLoadTest, AnAlphaImageJoinsTheColoursOfItsDiffuseImage)
{
    ScenePack::TextureImage colours, mask, small;
    colours.set_name("Colours.bmp");
    colours.set_data(TestSupport::MakeBmp(8, 8, 0x2040C0u));
    mask.set_name("Mask.tga");
    // The mask's own colours are black. Any colour in the joined texture must therefore come from
    // the diffuse image, and the alpha of 0xFF or 0x40 from the mask.
    mask.set_data(TestSupport::MakeTga(8, 8, [](UINT x, UINT) { return x < 4 ? 0xFF000000u : 0x40000000u; }));
    small.set_name("Small.tga");
    small.set_data(TestSupport::MakeTga(4, 4, [](UINT, UINT) { return 0xFF000000u; }));
    const TextureImageMap images = {{"Colours.bmp", &colours}, {"Mask.tga", &mask}, {"Small.tga", &small}};
    CSceneTextures scene(Device());
    ScenePack::TextureMap diffuseEntry;
    diffuseEntry.set_typename_("Diffuse");
    diffuseEntry.set_texcoordchannel(0);
    diffuseEntry.add_texture("Colours.bmp");
    DiffuseMap diffuse;
    diffuse.SetupFromScene(diffuseEntry, images, &scene, "");

    ScenePack::TextureMap alphaEntry;
    alphaEntry.set_typename_("Alpha");
    alphaEntry.set_texcoordchannel(0);
    alphaEntry.add_texture("Mask.tga");
    DiffuseAlphaMap joined;
    // The diffuse map has to be set up first, because its name and picture go into the result. The
    // joined name, diffuse part first, is also the key under which the scene stores the new
    // texture, apart from both sources.
    joined.SetupWithCompanion(alphaEntry, images, &scene, &diffuse);
    EXPECT_EQ(joined.GetName(), "Colours.bmpMask.tga");
    ASSERT_EQ(joined.GetFrameCount(), 1u);
    EXPECT_EQ(Texel(joined.GetFirstFrame(), 0, 0), 0xFF2040C0u);
    EXPECT_EQ(Texel(joined.GetFirstFrame(), 7, 0), 0x402040C0u);
    EXPECT_NE(scene.FindTexture("Colours.bmpMask.tga", MapTypeDiffuseAlpha), nullptr);

    LogCapture log;
    alphaEntry.set_texture(0, "Small.tga");
    DiffuseAlphaMap mismatched;
    // Different sizes do not make the setup fail. The message is logged and the map still gets a
    // frame with the alpha image's own alpha, so callers cannot take an existing frame as proof
    // that the colours were joined.
    mismatched.SetupWithCompanion(alphaEntry, images, &scene, &diffuse);
    EXPECT_THAT(log.Text(), HasSubstr("Can't combine two textures: 'Colours.bmpSmall.tga' and 'Colours.bmp'. "
                                      "There are have different sizes: (4, 4) and (8, 8).\n"));
    EXPECT_EQ(Texel(mismatched.GetFirstFrame(), 0, 0) >> 24, 0xFFu) << "the alpha stays the alpha image's";
}

TEST_F(TextureLoadTest, SixImagesMakeACubeAndMoreThanSevenStopAtItsSixFaces)
{
    const DWORD faces[] = {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFF00u, 0x00FFFFu, 0xFF00FFu, 0x808080u, 0x404040u};
    // The vector gets its full size at once because byName keeps pointers to its elements. Growing
    // it later could move them and leave those pointers dangling.
    std::vector<ScenePack::TextureImage> images(8);
    TextureImageMap byName;
    for (int i = 0; i < 8; ++i)
    {
        images[i].set_name("Face" + std::to_string(i) + ".bmp");
        images[i].set_data(TestSupport::MakeBmp(8, 8, faces[i]));
        byName[images[i].name()] = &images[i];
    }
    const auto entryWith = [&](int count) {
        ScenePack::TextureMap entry;
        entry.set_typename_("Environment");
        entry.set_texcoordchannel(0);
        entry.set_width(8);
        entry.set_height(8);
        for (int i = 0; i < count; ++i)
            entry.add_texture(images[i].name());
        return entry;
    };
    CSceneTextures scene(Device());
    EnvironmentMap six;
    six.SetupFromScene(entryWith(6), byName, &scene, "");
    ASSERT_NE(six.GetCubeTexture(), nullptr);
    EXPECT_TRUE(six.IsCubeComplete());
    EXPECT_EQ(six.GetFrameCount(), 1u) << "the first image is the flat fallback";
    // The cube is registered under the name of the first image in the list, which is how the next
    // map with the same list finds it.
    EXPECT_EQ(GetCubeTextureByName("Face0.bmp"), six.GetCubeTexture());

    EnvironmentMap again;
    again.SetupFromScene(entryWith(6), byName, &scene, "");
    EXPECT_EQ(again.GetCubeTexture(), six.GetCubeTexture()) << "the second material takes the cube by name";

    // The list of eight also begins with "Face0.bmp". Without this call the lookup by name could
    // hand out the six-image cube, and the face order below would not be tested.
    ClearCubeTextures();
    EnvironmentMap eight;
    eight.SetupFromScene(entryWith(8), byName, &scene, "other");
    ASSERT_NE(eight.GetCubeTexture(), nullptr);
    // With seven or more, the first image is only the flat frame and the next
    // six are the faces: +x is the second image.
    ComPtr<IDirect3DSurface9> positiveX;
    ASSERT_EQ(eight.GetCubeTexture()->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_X, 0, &positiveX), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(positiveX->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Green, faces[1], shows that the faces start at the second image. Red would mean that the
    // first image had been used as a face. Images 1 to 6 fill the cube, and image 7 is left over.
    EXPECT_EQ(*static_cast<const DWORD*>(locked.pBits) & 0xFFFFFF, faces[1]);
    positiveX->UnlockRect();
    EXPECT_EQ(eight.GetFrameCount(), 1u);
}

TEST_F(TextureLoadTest, AnImagePastTheSixthFaceHasNoFaceToGoTo)
{
    const std::string bmp = TestSupport::MakeBmp(8, 8, 0x808080u);
    TextureLoadRequest request = Request("Face7.bmp", 8, 8);
    // With seven or more images, index 0 is the flat frame and 1 to 6 are the faces, so index 8
    // lies past the last one. Calling Load directly sends this index to the map without the setup
    // loop in between.
    request.count = 9;
    request.index = 8;
    LogCapture log;
    EnvironmentMap map;
    EXPECT_EQ(map.Load(Device(), bmp.data(), static_cast<UINT>(bmp.size()), request), nullptr);
    // The cube is created before the index is turned down, so it exists although no face was
    // filled. A non-null cube alone does not mean it can be drawn; IsCubeComplete tells that.
    EXPECT_NE(map.GetCubeTexture(), nullptr);
    EXPECT_FALSE(map.IsCubeComplete());
    EXPECT_THAT(log.Text(), HasSubstr("has more than six faces; Face7.bmp is not used"));
}
}  // namespace
