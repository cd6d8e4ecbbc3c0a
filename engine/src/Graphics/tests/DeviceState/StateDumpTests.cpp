/*
 * Checks the device-state dump from its smallest piece up to a whole folder of files. Table-driven
 * cases compare the texts for single state numbers and values, and one test covers the layout of a
 * matrix. The real-device tests then put states into the process-wide render-state manager and the
 * device, call DumpDeviceState, and read the written files back as lines with fixed positions. The
 * last test runs only the texture saving on a fake device, whose call record shows the order of
 * the reads. Since the manager outlives each test, the fixtures put back the parts of it that
 * would leak into later ones.
 */
#include "Graphics/DeviceState/DeviceStateDump.h"

#include "Devices/ManagedRealDevice.h"
#include "Devices/TestDevice.h"
#include "Graphics/D3DUtil.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "TestPaths.h"

#include <windows.h>

#include <d3dx9.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;
using testing::Contains;
using testing::ElementsAre;
using testing::Not;
using namespace TestSupport;

namespace
{
// A file that cannot be opened gives an empty string, not a failure, so callers need their own
// check that something was read.
std::string ReadFileText(const std::string& path)
{
    // Binary mode keeps the carriage returns, which ReadLines checks for; text mode would drop
    // them on Windows.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ------------------------------------------------------------ texts

struct TStateTextCase
{
    // Also becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    bool stage;  // texture-stage state rather than render state
    DWORD state;
    DWORD value;
    const char* stateName;
    // Empty when the state is listed but its value has no name.
    const char* valueText;
};

// GoogleTest finds this through the type's namespace and prints the case's name when it fails;
// without it the parameter would be shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const TStateTextCase& c)
{
    return out << c.name;
}

class StateDumpText : public testing::TestWithParam<TStateTextCase>
{
};

TEST_P(StateDumpText, NamesTheStateAndItsValue)
{
    const TStateTextCase& c = GetParam();
    // The two kinds of state share numbers, so the number alone cannot pick the table: 7 is
    // D3DRS_ZENABLE as a render state and D3DTSS_BUMPENVMAT00 as a stage state.
    if (c.stage)
    {
        EXPECT_EQ(TextureStageStateName(c.state), c.stateName);
        EXPECT_EQ(TextureStageStateValueText(c.state, c.value), c.valueText);
    }
    else
    {
        EXPECT_EQ(RenderStateName(c.state), c.stateName);
        EXPECT_EQ(RenderStateValueText(c.state, c.value), c.valueText);
    }
}

// Real-valued states travel as the bits of a float in a DWORD: FloatBits(0.25f) is 0x3E800000 and
// reads back as "0.250000". DepthBias is expected in hexadecimal instead, so -1.0f shows as
// 0xbf800000. Flags are matched as one whole value: D3DTTFF_COUNT3 | D3DTTFF_PROJECTED is 3 + 256
// = 259, which equals neither name and gives an empty text. State names are compared letter for
// letter, including "MustisampleMask" and "BumpenvLoffSet", so changing a spelling in the dump
// breaks these cases.
INSTANTIATE_TEST_SUITE_P(
    Tables, StateDumpText,
    testing::Values(
        // The W-buffer value of ZEnable is still "on".
        TStateTextCase{"ZEnable_W", false, D3DRS_ZENABLE, D3DZB_USEW, "ZEnable", "True"},
        TStateTextCase{"Lighting_off", false, D3DRS_LIGHTING, 0, "Lighting", "False"},
        TStateTextCase{"SrcBlend_named", false, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA, "SrcBlend", "SrcAlpha"},
        // Blend factor (14) is outside the name table: an empty text.
        TStateTextCase{"SrcBlend_unnamed", false, D3DRS_SRCBLEND, D3DBLEND_BLENDFACTOR, "SrcBlend", ""},
        TStateTextCase{"FogStart_real", false, D3DRS_FOGSTART, FloatBits(0.25f), "FogStart", "0.250000"},
        TStateTextCase{"PointSizeMax_real", false, D3DRS_POINTSIZE_MAX, FloatBits(64.0f), "PointSizeMax", "64.000000"},
        TStateTextCase{"AlphaRef_hex", false, D3DRS_ALPHAREF, 0x80, "AlphaRef", "0x00000080"},
        TStateTextCase{"DepthBias_hex", false, D3DRS_DEPTHBIAS, FloatBits(-1.0f), "DepthBias", "0xbf800000"},
        TStateTextCase{"MultisampleMask_name", false, D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF, "MustisampleMask",
                       "0xffffffff"},
        TStateTextCase{"VertexBlend_0Weights", false, D3DRS_VERTEXBLEND, D3DVBF_0WEIGHTS, "VertexBlend", "0Weights"},
        TStateTextCase{"BlendOp_max", false, D3DRS_BLENDOP, D3DBLENDOP_MAX, "BlendOp", "Max"},
        TStateTextCase{"FogTableMode_none", false, D3DRS_FOGTABLEMODE, D3DFOG_NONE, "FogTableMode", "None"},
        // A state the dump does not list (SCISSORTESTENABLE, 174).
        TStateTextCase{"render_state_not_listed", false, 174, 1, "Undefined: 174", "Undefined: 174"},
        TStateTextCase{"ColorOp_lerp", true, D3DTSS_COLOROP, D3DTOP_LERP, "ColorOp", "Lerp"},
        TStateTextCase{"ColorArg1_texture", true, D3DTSS_COLORARG1, D3DTA_TEXTURE, "ColorArg1", "Texture"},
        // An argument with a modifier is looked up whole: not in the table.
        TStateTextCase{"ColorArg1_complement", true, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT,
                       "ColorArg1", ""},
        TStateTextCase{"ResultArg_temp", true, D3DTSS_RESULTARG, D3DTA_TEMP, "ResultArg", "Temp"},
        TStateTextCase{"BumpenvMat01_real", true, D3DTSS_BUMPENVMAT01, FloatBits(-0.5f), "BumpenvMat01", "-0.500000"},
        TStateTextCase{"TexcoordIndex_hex", true, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL | 1,
                       "TexcoordIndex", "0x00010001"},
        TStateTextCase{"TransformFlags_projected", true, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED,
                       "TextureTransformFlags", "Projected"},
        TStateTextCase{"TransformFlags_count_and_projected", true, D3DTSS_TEXTURETRANSFORMFLAGS,
                       D3DTTFF_COUNT3 | D3DTTFF_PROJECTED, "TextureTransformFlags", ""},
        TStateTextCase{"BumpenvLoffset_name", true, D3DTSS_BUMPENVLOFFSET, 0, "BumpenvLoffSet", "0.000000"},
        // D3DTSS_CONSTANT (32) is not dumped.
        TStateTextCase{"stage_state_not_listed", true, 32, 0, "Undefined: 32", "Undefined: 32"}),
    [](const testing::TestParamInfo<TStateTextCase>& info) { return std::string(info.param.name); });

TEST(StateDumpMatrix, WritesFourRowsOfFourValues)
{
    D3DXMATRIX matrix;
    // Direct3D matrices are row-major with row vectors, so the translation lands in the fourth
    // row, the last line of the expected text.
    D3DXMatrixTranslation(&matrix, 1.0f, -2.5f, 3.0f);
    ScopedTempDir temp;
    const std::string path = temp.File("matrix.txt");
    {
        // Opened in binary so that the row's line feed reaches the file alone; the expected text
        // below has no carriage returns, unlike the dump's own files.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        WriteMatrixRows(file, matrix);
        // Closed before reading back, because the rows may still sit in the stream's buffer until
        // then.
        std::fclose(file);
    }
    EXPECT_EQ(ReadFileText(path), "1.000000 0.000000 0.000000 0.000000 \n"
                                  "0.000000 1.000000 0.000000 0.000000 \n"
                                  "0.000000 0.000000 1.000000 0.000000 \n"
                                  "1.000000 -2.500000 3.000000 1.000000 \n");
}

// ------------------------------------------------------------ files

// The file's lines, which must all end in a carriage return and line feed.
std::vector<std::string> ReadLines(const std::string& path)
{
    // A missing or empty file gives no lines and no failure here, so callers check the count or
    // the content.
    const std::string text = ReadFileText(path);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size())
    {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
        {
            // The unfinished line is still returned, so the caller's comparison can show what was
            // in it.
            ADD_FAILURE() << path << ": last line without a line break";
            lines.push_back(text.substr(start));
            break;
        }
        // The test end > start comes first because an empty line has no character before its line
        // feed; at the start of the text, end - 1 would wrap round.
        EXPECT_TRUE(end > start && text[end - 1] == '\r') << path << ": line without a carriage return";
        // Drops the carriage return only if there is one. For "ab\r\n" start is 0 and end is 3, so
        // the length is 3 - 0 - 1 = 2, giving "ab".
        lines.push_back(text.substr(start, end - start - (end > start && text[end - 1] == '\r' ? 1 : 0)));
        start = end + 1;
    }
    return lines;
}

// Returns bare file names without the folder, in whatever order the system lists them, so callers
// compare counts or membership, not positions.
std::vector<std::string> FilesMatching(const std::string& pattern)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    // No match and a missing folder both end here with an empty list; there is no handle to close.
    if (find == INVALID_HANDLE_VALUE)
        return names;
    // FindFirstFileA has already filled in the first entry, so it is stored before the next one is
    // asked for.
    do
        names.push_back(data.cFileName);
    while (FindNextFileA(find, &data));
    FindClose(find);
    return names;
}

// A folder of that name does not count as a file; the test of a file that cannot be created
// depends on this.
bool FileExists(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Upper-case digits padded to the pointer's full width: 8 digits in a 32-bit build, 16 in a 64-bit
// one. Null therefore gives "0x" and a full row of zeros.
std::string AddressOf(const void* pointer)
{
    char text[40];
    std::snprintf(text, sizeof(text), "0x%0*llX", static_cast<int>(sizeof(void*) * 2),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer)));
    return text;
}

// The process-wide manager holds the device only while the test runs, so no
// later test meets a dangling pointer, whatever way this one ends.
class ScopedManagerDevice
{
public:
    explicit ScopedManagerDevice(IDirect3DDevice9* device) { CRenderStateManager::Instance()->SetDevice(device); }
    ~ScopedManagerDevice() { CRenderStateManager::Instance()->SetDevice(nullptr); }
    // A copy's destructor would take the device away from the manager while the first object still
    // stands for it.
    ScopedManagerDevice(const ScopedManagerDevice&) = delete;
    ScopedManagerDevice& operator=(const ScopedManagerDevice&) = delete;
};

// A real device given to the render-state manager, as in a running frame.
class StateDumpRealDevice : public CManagedRealDeviceTest
{
protected:
    void SetUp() override
    {
        CManagedRealDeviceTest::SetUp();
        // A skip or fatal failure in the base only returns from its SetUp, so it has to be asked
        // for here. The manager pointer then stays null, which TearDown relies on.
        if (IsSkipped() || HasFatalFailure())
            return;
        manager = CRenderStateManager::Instance();
        // Only a path at this point; the folder does not exist until a test or the dump creates
        // it.
        folder = temp.File("Clock_Mesh00_Pass01");
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, hence the null check. The offset lives in the
        // process-wide manager and would otherwise distort the projection in later tests.
        if (manager)
            manager->SetProjectionDepthOffset(0.0f);
        CManagedRealDeviceTest::TearDown();
    }

    // A failed creation is recorded but does not stop the test; the returned pointer is then null.
    ComPtr<IDirect3DTexture9> MakeTexture(UINT size, UINT levels)
    {
        ComPtr<IDirect3DTexture9> texture;
        EXPECT_EQ(Device()->CreateTexture(size, size, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
                  D3D_OK);
        return texture;
    }

    std::string File(const char* name) const { return folder + "\\" + name; }

    CRenderStateManager* manager = nullptr;
    ScopedTempDir temp;
    std::string folder;
};

// The member order is dictated by D3DFVF_XYZRHW | D3DFVF_DIFFUSE: four floats, then the colour, 20
// bytes in all. The size is also passed as the stride when drawing.
struct TColourVertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
};

TEST_F(StateDumpRealDevice, DumpOfARealFrameWritesEveryFile)
{
    // States as a mesh pass might leave them.
    manager->SetRenderState(D3DRS_ZENABLE, D3DZB_USEW);
    // A value without a name, so the line is expected to end after the equals sign: "SrcBlend = ".
    manager->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_BLENDFACTOR);
    manager->SetRenderState(D3DRS_FOGSTART, FloatBits(0.25f));
    manager->SetRenderState(D3DRS_ALPHAREF, 0x80);
    manager->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT);
    manager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_LERP);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1.0f, 2.0f, 3.0f);
    manager->SetTransform(D3DTS_WORLD, &world);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    manager->SetTransform(D3DTS_VIEW, &identity);
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 4.0f / 3.0f, 1.0f, 100.0f);
    manager->SetTransform(D3DTS_PROJECTION, &projection);
    // The device gets an offset projection; the dump shows the caller's.
    manager->SetProjectionDepthOffset(0.01f);
    D3DXMATRIX textureMatrix;
    D3DXMatrixScaling(&textureMatrix, 0.5f, 0.5f, 1.0f);
    // The last of the eight texture matrices, so that the end of the matrix file is checked with
    // something other than an identity.
    manager->SetTransform(D3DTS_TEXTURE7, &textureMatrix);

    D3DMATERIAL9 material = {};
    material.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    material.Power = 8.0f;
    ASSERT_EQ(Device()->SetMaterial(&material), D3D_OK);

    // The sizes fix the number of images: 4x4 with three levels gives three, the 2x2 texture one,
    // and the cube six faces times three levels, 18.
    auto stage0 = MakeTexture(4, 3);
    auto stage1 = MakeTexture(2, 1);
    ComPtr<IDirect3DCubeTexture9> cube;
    ASSERT_EQ(Device()->CreateCubeTexture(4, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    auto stage4 = MakeTexture(2, 1);
    Device()->SetTexture(0, stage0.Get());
    Device()->SetTexture(1, stage1.Get());
    Device()->SetTexture(2, cube.Get());
    // Stage 3 is empty, so stage 4 is never looked at.
    Device()->SetTexture(4, stage4.Get());

    ASSERT_EQ(Device()->BeginScene(), D3D_OK);
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 64), 1.0f, 0);
    const TColourVertex triangle[] = {{8, 8, 0.5f, 1, 0xFFFFFFFF}, {56, 8, 0.5f, 1, 0xFFFFFFFF},
                                      {8, 56, 0.5f, 1, 0xFFFFFFFF}};
    Device()->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    EXPECT_EQ(Device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(TColourVertex)), D3D_OK);

    ComPtr<ID3DXBuffer> code;
    const char source[] = "vs_1_1\ndcl_position v0\nmov oPos, v0\n";
    // The length leaves out the terminating zero of the string.
    ASSERT_EQ(D3DXAssembleShader(source, sizeof(source) - 1, nullptr, nullptr, 0, &code, nullptr), D3D_OK);
    ComPtr<IDirect3DVertexShader9> shader;
    ASSERT_EQ(Device()->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader), D3D_OK);
    // Set after the draw, so the triangle still goes through the fixed pipeline; the shader is
    // there to give Shaders.txt an address that is not null.
    Device()->SetVertexShader(shader.Get());

    // Called inside the scene and with everything still bound, since the bindings are what is
    // being dumped.
    DumpDeviceState(folder);

    Device()->SetVertexShader(nullptr);
    Device()->EndScene();
    for (DWORD stage = 0; stage < 5; ++stage)
        Device()->SetTexture(stage, nullptr);

    const std::vector<std::string> render = ReadLines(File("RenderStates.txt"));
    // An assertion that stops the test, because the fixed indices below would run past the end of
    // a shorter list.
    ASSERT_EQ(render.size(), 69u);
    EXPECT_EQ(render.front(), "ZEnable = True");
    EXPECT_EQ(render.back(), "BlendOp = Add");
    EXPECT_THAT(render, Contains("SrcBlend = "));
    EXPECT_THAT(render, Contains("FogStart = 0.250000"));
    EXPECT_THAT(render, Contains("AlphaRef = 0x00000080"));
    EXPECT_THAT(render, Contains("CullMode = Back"));
    EXPECT_EQ(render[20], "FogDensity = 1.000000");
    EXPECT_EQ(render[21], "DepthBias = 0x00000000");
    EXPECT_EQ(render[61], "MustisampleMask = 0xffffffff");

    const std::vector<std::string> stages = ReadLines(File("TextureStageStates.txt"));
    ASSERT_EQ(stages.size(), 8u * 18u);
    EXPECT_EQ(stages[0], "Stage: 0");
    EXPECT_EQ(stages[1], "\tColorOp = Modulate");
    EXPECT_EQ(stages[2], "\tColorArg1 = ");
    EXPECT_EQ(stages[18], "Stage: 1");
    EXPECT_EQ(stages[19], "\tColorOp = Lerp");
    EXPECT_EQ(stages[20], "\tColorArg1 = Texture");
    EXPECT_EQ(stages[14], "\tTextureTransformFlags = Disable");
    EXPECT_EQ(stages[7 * 18], "Stage: 7");
    EXPECT_EQ(stages.back(), "\tResultArg = Current");

    const std::vector<std::string> matrices = ReadLines(File("Matrices.txt"));
    // Eleven matrices (world, view, projection and eight texture ones) take five lines each, a
    // heading and four rows. Texture matrix n starts at 15 + 5n, so number 7 is at 50, and the
    // world's translation row is at 0 + 4.
    ASSERT_EQ(matrices.size(), 11u * 5u);
    EXPECT_EQ(matrices[0], "World:");
    EXPECT_EQ(matrices[4], "1.000000 2.000000 3.000000 1.000000 ");
    EXPECT_EQ(matrices[5], "View:");
    EXPECT_EQ(matrices[10], "Projections:");
    char projectionRow[128];
    // Built from the matrix the test passed in, not the offset one. With near 1 and far 100, _33
    // is 100 / 99, printed as 1.010101; the row keeps its trailing space.
    std::snprintf(projectionRow, sizeof(projectionRow), "%f %f %f %f ", projection._31, projection._32,
                  projection._33, projection._34);
    EXPECT_EQ(matrices[13], projectionRow);
    EXPECT_EQ(matrices[15], "Texture00:");
    EXPECT_EQ(matrices[50], "Texture07:");
    EXPECT_EQ(matrices[51], "0.500000 0.000000 0.000000 0.000000 ");

    EXPECT_THAT(ReadLines(File("Material.txt")),
                ElementsAre("Ambient: R:0.000000 G:0.000000 B:0.000000 A:0.000000",
                            "Diffuse: R:1.000000 G:0.500000 B:0.250000 A:1.000000",
                            "Emissive: R:0.000000 G:0.000000 B:0.000000 A:0.000000",
                            "Specular: R:0.000000 G:0.000000 B:0.000000 A:0.000000", "Power: 8.000000"));
    EXPECT_THAT(ReadLines(File("Shaders.txt")),
                ElementsAre("VertexShader: " + AddressOf(shader.Get()), "PixelShader: " + AddressOf(nullptr)));

    const std::vector<std::string> images = FilesMatching(folder + "\\Texture_*.bmp");
    EXPECT_EQ(images.size(), 3u + 1u + 18u);
    for (const char* name : {"Texture_0_0.bmp", "Texture_0_1.bmp", "Texture_0_2.bmp", "Texture_1_0.bmp",
                             "Texture_2_PosX_0.bmp", "Texture_2_NegZ_0.bmp", "Texture_2_PosY_1.bmp",
                             "Texture_2_NegZ_2.bmp"})
        EXPECT_TRUE(FileExists(File(name))) << name;
    EXPECT_THAT(images, Not(Contains("Texture_4_0.bmp")));
    // Every bitmap file starts with these two letters, so this shows real image data was written.
    EXPECT_EQ(ReadFileText(File("Texture_0_0.bmp")).substr(0, 2), "BM");
}

TEST_F(StateDumpRealDevice, NoTextureOnStageZeroMeansNoImages)
{
    auto texture = MakeTexture(2, 1);
    Device()->SetTexture(0, nullptr);
    // Stage 1 does have a texture: the search is expected to end at the empty stage 0, not to skip
    // over it.
    Device()->SetTexture(1, texture.Get());
    DumpDeviceState(folder);
    Device()->SetTexture(1, nullptr);

    EXPECT_TRUE(FilesMatching(folder + "\\*.bmp").empty());
    EXPECT_TRUE(FileExists(File("RenderStates.txt")));
    EXPECT_TRUE(FileExists(File("Shaders.txt")));
}

TEST_F(StateDumpRealDevice, ASecondDumpIntoTheSameFolderReplacesTheFirst)
{
    manager->SetRenderState(D3DRS_FOGSTART, FloatBits(0.25f));
    DumpDeviceState(folder);
    manager->SetRenderState(D3DRS_FOGSTART, FloatBits(0.5f));
    DumpDeviceState(folder);

    const std::vector<std::string> render = ReadLines(File("RenderStates.txt"));
    // Still 69 lines and not 138, so the second dump overwrote the file instead of adding to it.
    EXPECT_EQ(render.size(), 69u);
    EXPECT_THAT(render, Contains("FogStart = 0.500000"));
    EXPECT_THAT(render, Not(Contains("FogStart = 0.250000")));
}

TEST_F(StateDumpRealDevice, AFileThatCannotBeCreatedIsSkipped)
{
    // Has to succeed, which also shows that the fixture left the folder uncreated.
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    // A folder where the render-state file belongs: that file cannot be opened.
    ASSERT_TRUE(CreateDirectoryA(File("RenderStates.txt").c_str(), nullptr));
    DumpDeviceState(folder);

    // The path still exists as a folder, but FileExists counts only files.
    EXPECT_FALSE(FileExists(File("RenderStates.txt")));
    for (const char* name : {"TextureStageStates.txt", "Matrices.txt", "Material.txt", "Shaders.txt"})
        EXPECT_TRUE(FileExists(File(name))) << name;
}

// The order of the saved cube faces, seen on the test device's record.
TEST(StateDumpFakeDevice, SavesCubeFacesLevelByLevel)
{
    ComPtr<CTestDevice> device = CTestDevice::CreateFake();
    // Declared after the device pointer, so it is destroyed first and the manager lets go before
    // the last reference does.
    ScopedManagerDevice attached(device.Get());
    ComPtr<IDirect3DTexture9> plain;
    ComPtr<IDirect3DCubeTexture9> cube;
    ASSERT_EQ(device->CreateTexture(4, 4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &plain, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateCubeTexture(4, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    device->SetTexture(0, plain.Get());
    device->SetTexture(1, plain.Get());
    device->SetTexture(2, cube.Get());

    ScopedTempDir temp;
    // Calls made while setting up stay before the mark and out of the comparisons.
    const std::size_t mark = device->Mark();
    SaveBoundTextures(temp.File("dump"));

    std::vector<std::string> expected;
    // Faces vary fastest: (0, 0) to (5, 0), then (0, 1) and so on, 18 calls in this exact order.
    for (int level = 0; level < 3; ++level)
        for (int face = 0; face < 6; ++face)
            expected.push_back("GetCubeMapSurface(" + std::to_string(face) + ", " + std::to_string(level) + ")");
    EXPECT_EQ(device->TextsSince(mark, "CubeTexture::GetCubeMapSurface"), expected);
    // The same two-level texture is on stages 0 and 1, and is saved once for each: 2 x 2 = 4.
    EXPECT_EQ(device->TextsSince(mark, "Texture::GetSurfaceLevel").size(), 4u);
    // Three bound stages and the empty fourth that ends the search.
    EXPECT_EQ(device->TextsSince(mark, "GetTexture").size(), 4u) << "stops at the first empty stage";
    for (DWORD stage = 0; stage < 3; ++stage)
        device->SetTexture(stage, nullptr);
}
} // namespace
