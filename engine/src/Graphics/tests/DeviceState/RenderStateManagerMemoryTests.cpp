#include "Graphics/DeviceState/RenderStateManager.h"

#include "Devices/RealDevice.h"
#include "Devices/TestDevice.h"
#include "TestPaths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;
using testing::StartsWith;
using TestSupport::CTestDevice;

namespace
{
// A DDS file of A8R8G8B8 levels (all zero), a plain texture or a cube map.
std::vector<BYTE> MakeDds(UINT size, UINT levels, bool cube)
{
    DWORD header[32] = {};
    header[0] = MAKEFOURCC('D', 'D', 'S', ' ');
    header[1] = 124;                                           // header size
    header[2] = 0x1 | 0x2 | 0x4 | 0x8 | 0x1000 | 0x20000;      // caps, height, width, pitch, format, mip count
    header[3] = size;                                          // height
    header[4] = size;                                          // width
    header[5] = size * 4;                                      // pitch
    header[7] = levels;
    header[19] = 32;                                           // pixel format size
    header[20] = 0x40 | 0x1;                                   // RGB with alpha
    header[22] = 32;                                           // bits per pixel
    header[23] = 0x00FF0000;
    header[24] = 0x0000FF00;
    header[25] = 0x000000FF;
    header[26] = 0xFF000000;
    header[27] = 0x1000 | (levels > 1 ? 0x400000 | 0x8 : 0) | (cube ? 0x8 : 0);  // texture, mipmap, complex
    header[28] = cube ? 0x200 | 0xFC00 : 0;                    // cube map with all six faces
    std::vector<BYTE> bytes(reinterpret_cast<const BYTE*>(header), reinterpret_cast<const BYTE*>(header) + sizeof header);
    UINT data = 0;
    for (UINT level = 0, edge = size; level < levels; ++level, edge = edge > 1 ? edge / 2 : 1)
        data += edge * edge * 4;
    bytes.resize(bytes.size() + data * (cube ? 6 : 1), 0);
    return bytes;
}

// ---- Size rule ----------------------------------------------------------------

struct LevelCase
{
    D3DFORMAT format;
    UINT width;
    UINT height;
    UINT bytes;
};

class LevelSizeTest : public testing::TestWithParam<LevelCase>
{
};

TEST_P(LevelSizeTest, FollowsTheSizeRule)
{
    const LevelCase& c = GetParam();
    EXPECT_EQ(CRenderStateManager::GetLevelMemorySize(c.format, c.width, c.height), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LevelSizeTest,
    testing::Values(LevelCase{D3DFMT_A8R8G8B8, 256, 256, 262144}, LevelCase{D3DFMT_X8R8G8B8, 3, 5, 60},
                    LevelCase{D3DFMT_R5G6B5, 10, 10, 200}, LevelCase{D3DFMT_A1R5G5B5, 4, 4, 32},
                    LevelCase{D3DFMT_A4R4G4B4, 1, 1, 2}, LevelCase{D3DFMT_D24S8, 64, 64, 16384},
                    LevelCase{D3DFMT_D24X8, 2, 2, 16}, LevelCase{D3DFMT_R16F, 8, 8, 128},
                    LevelCase{D3DFMT_G16R16F, 8, 8, 256},
                    // block-compressed: DXT1 half a byte a pixel in whole 16-pixel blocks
                    LevelCase{D3DFMT_DXT1, 256, 256, 32768}, LevelCase{D3DFMT_DXT1, 4, 4, 8},
                    LevelCase{D3DFMT_DXT1, 2, 2, 0}, LevelCase{D3DFMT_DXT1, 1, 1, 0},
                    LevelCase{D3DFMT_DXT1, 8, 2, 8}, LevelCase{D3DFMT_DXT2, 4, 4, 16},
                    LevelCase{D3DFMT_DXT3, 16, 8, 128}, LevelCase{D3DFMT_DXT4, 2, 2, 4},
                    LevelCase{D3DFMT_DXT5, 64, 64, 4096},
                    // formats outside the table count nothing
                    LevelCase{D3DFMT_X1R5G5B5, 64, 64, 0}, LevelCase{D3DFMT_A8, 64, 64, 0},
                    LevelCase{D3DFMT_L8, 64, 64, 0}, LevelCase{D3DFMT_D16, 64, 64, 0},
                    LevelCase{D3DFMT_A16B16G16R16F, 64, 64, 0}, LevelCase{D3DFMT_R32F, 64, 64, 0},
                    LevelCase{D3DFMT_UNKNOWN, 64, 64, 0}));

TEST(SizeRule, NullResourcesCountNothing)
{
    EXPECT_EQ(CRenderStateManager::GetTextureMemorySize(nullptr), 0u);
    EXPECT_EQ(CRenderStateManager::GetCubeTextureMemorySize(nullptr), 0u);
    EXPECT_EQ(CRenderStateManager::GetSurfaceMemorySize(nullptr), 0u);
}

// ---- Counters and counting creation on the test device ------------------------

class MemoryCounterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_manager->SetDevice(m_device.Get());
        m_device->ClearRecord();
    }
    void TearDown() override { m_manager->SetDevice(nullptr); }

    void ExpectCounters(DWORD vertex, DWORD index, DWORD texture, DWORD renderTarget) const
    {
        EXPECT_EQ(m_manager->GetVertexBufferBytes(), vertex);
        EXPECT_EQ(m_manager->GetIndexBufferBytes(), index);
        EXPECT_EQ(m_manager->GetTextureBytes(), texture);
        EXPECT_EQ(m_manager->GetRenderTargetBytes(), renderTarget);
        EXPECT_EQ(m_manager->GetTotalBytes(), vertex + index + texture + renderTarget);
    }

    ComPtr<CTestDevice> m_device = CTestDevice::CreateFake();
    std::unique_ptr<CRenderStateManager> m_manager = std::make_unique<CRenderStateManager>();
};

TEST_F(MemoryCounterTest, BuffersAreCountedInAndOut)
{
    ComPtr<IDirect3DVertexBuffer9> vertices;
    ASSERT_EQ(m_manager->CreateVertexBuffer(4000, D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_DEFAULT, &vertices), D3D_OK);
    ComPtr<IDirect3DIndexBuffer9> indices;
    ASSERT_EQ(m_manager->CreateIndexBuffer(600, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices), D3D_OK);
    ExpectCounters(4000, 600, 0, 0);
    EXPECT_THAT(m_device->Texts("CreateVertexBuffer").front(), StartsWith("CreateVertexBuffer(4000, 8, 2, 0, "));
    EXPECT_THAT(m_device->Texts("CreateIndexBuffer").front(), StartsWith("CreateIndexBuffer(600, 0, 101, 1, "));

    m_manager->OnVertexBufferReleased(4000);
    m_manager->OnIndexBufferReleased(600);
    ExpectCounters(0, 0, 0, 0);

    m_manager->OnVertexBufferCreated(100);
    m_manager->OnIndexBufferCreated(30);
    m_manager->AddTextureBytes(7);
    m_manager->AddRenderTargetBytes(9);
    ExpectCounters(100, 30, 7, 9);
}

TEST_F(MemoryCounterTest, ReleaseReportedTwiceDoesNotWrapTheCounters)
{
    m_manager->OnVertexBufferCreated(100);
    m_manager->AddTextureBytes(50);
    m_manager->OnVertexBufferReleased(100);
    m_manager->OnVertexBufferReleased(100);
    m_manager->OnIndexBufferReleased(1);
    ExpectCounters(0, 0, 50, 0);
}

TEST_F(MemoryCounterTest, FailedCreationChangesNoCounter)
{
    m_device->Fail("CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY);
    m_device->Fail("CreateTexture", E_OUTOFMEMORY);
    m_device->Fail("CreateDepthStencilSurface", D3DERR_NOTAVAILABLE);
    ComPtr<IDirect3DVertexBuffer9> vertices;
    EXPECT_EQ(m_manager->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &vertices), D3DERR_OUTOFVIDEOMEMORY);
    ComPtr<IDirect3DTexture9> texture;
    EXPECT_EQ(m_manager->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture), E_OUTOFMEMORY);
    ComPtr<IDirect3DSurface9> surface;
    EXPECT_EQ(m_manager->CreateDepthStencilSurface(64, 64, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &surface),
              D3DERR_NOTAVAILABLE);
    ExpectCounters(0, 0, 0, 0);
}

TEST_F(MemoryCounterTest, CreateTextureMakesAOneLevelRenderTarget)
{
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(m_manager->CreateTexture(64, 32, 5, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    EXPECT_THAT(m_device->Texts("CreateTexture").front(), StartsWith("CreateTexture(64, 32, 1, 1, 21, 0, "));
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    ExpectCounters(0, 0, 0, 64 * 32 * 4);
    texture.Reset();  // released textures stay counted
    ExpectCounters(0, 0, 0, 64 * 32 * 4);
}

TEST_F(MemoryCounterTest, DepthStencilSurfaceIsSingleSampledAndDiscardable)
{
    ComPtr<IDirect3DSurface9> surface;
    ASSERT_EQ(m_manager->CreateDepthStencilSurface(32, 16, D3DFMT_D24X8, D3DMULTISAMPLE_4_SAMPLES, 3, FALSE, &surface),
              D3D_OK);
    EXPECT_THAT(m_device->Texts("CreateDepthStencilSurface").front(),
                StartsWith("CreateDepthStencilSurface(32, 16, 77, 0, 0, 1, "));
    ExpectCounters(0, 0, 0, 32 * 16 * 4);
}

TEST_F(MemoryCounterTest, CreationWithoutADeviceIsRefused)
{
    m_manager->SetDevice(nullptr);
    ComPtr<IDirect3DVertexBuffer9> vertices;
    EXPECT_EQ(m_manager->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &vertices), D3DERR_INVALIDCALL);
    ComPtr<IDirect3DTexture9> texture;
    EXPECT_EQ(m_manager->CreateTextureFromFileInMemory("x", 1, &texture), D3DERR_INVALIDCALL);
    ExpectCounters(0, 0, 0, 0);
}

// ---- Level walks and D3DX creation on a real device ---------------------------

class RealMemoryTest : public TestSupport::CRealDeviceTest
{
protected:
    void SetUp() override
    {
        CRealDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_manager = std::make_unique<CRenderStateManager>();
        m_manager->SetDevice(Device());
    }
    void TearDown() override
    {
        if (m_manager)
            m_manager->SetDevice(nullptr);
        m_manager.reset();
        CRealDeviceTest::TearDown();
    }

    ComPtr<IDirect3DTexture9> Texture(UINT size, UINT levels, D3DFORMAT format)
    {
        ComPtr<IDirect3DTexture9> texture;
        EXPECT_EQ(Device()->CreateTexture(size, size, levels, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        return texture;
    }

    std::unique_ptr<CRenderStateManager> m_manager;
};

struct TextureCase
{
    D3DFORMAT format;
    UINT size;
    UINT levels;
    UINT bytes;
};

TEST_F(RealMemoryTest, TextureSizesAddUpTheirLevels)
{
    const TextureCase cases[] = {
        {D3DFMT_A8R8G8B8, 256, 1, 262144},
        {D3DFMT_A8R8G8B8, 256, 0, 349524},  // the full chain of 9 levels
        {D3DFMT_DXT1, 256, 9, 43688},       // its 2 x 2 and 1 x 1 levels count 0
        {D3DFMT_X1R5G5B5, 64, 1, 0},
        {D3DFMT_R5G6B5, 16, 0, 512 + 128 + 32 + 8 + 2},
    };
    for (const TextureCase& c : cases)
    {
        ComPtr<IDirect3DTexture9> texture = Texture(c.size, c.levels, c.format);
        ASSERT_TRUE(texture) << c.format;
        EXPECT_EQ(CRenderStateManager::GetTextureMemorySize(texture.Get()), c.bytes)
            << "format " << c.format << ", " << c.size << " pixels, " << c.levels << " levels";
    }
}

TEST_F(RealMemoryTest, CubeAndSurfaceSizes)
{
    ComPtr<IDirect3DCubeTexture9> cube;
    ASSERT_EQ(Device()->CreateCubeTexture(128, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    EXPECT_EQ(CRenderStateManager::GetCubeTextureMemorySize(cube.Get()), 393216u);
    ComPtr<IDirect3DCubeTexture9> chain;
    ASSERT_EQ(Device()->CreateCubeTexture(4, 0, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &chain, nullptr), D3D_OK);
    EXPECT_EQ(CRenderStateManager::GetCubeTextureMemorySize(chain.Get()), 6u * (32 + 8 + 2));

    ComPtr<IDirect3DSurface9> depth;
    ASSERT_EQ(Device()->CreateDepthStencilSurface(64, 32, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr),
              D3D_OK);
    EXPECT_EQ(CRenderStateManager::GetSurfaceMemorySize(depth.Get()), 8192u);
    ComPtr<IDirect3DSurface9> depth16;
    ASSERT_EQ(Device()->CreateDepthStencilSurface(64, 32, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &depth16, nullptr),
              D3D_OK);
    EXPECT_EQ(CRenderStateManager::GetSurfaceMemorySize(depth16.Get()), 0u);
}

TEST_F(RealMemoryTest, D3DXCreationsCountIntoTheirCounters)
{
    ComPtr<IDirect3DTexture9> target;
    ASSERT_EQ(m_manager->CreateTextureD3DX(32, 32, 4, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &target), D3D_OK);
    D3DSURFACE_DESC desc{};
    target->GetLevelDesc(0, &desc);
    EXPECT_EQ(target->GetLevelCount(), 1u);
    EXPECT_EQ(desc.Usage, DWORD(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(m_manager->GetRenderTargetBytes(), 4096u);

    ComPtr<IDirect3DCubeTexture9> cube;
    ASSERT_EQ(m_manager->CreateCubeTextureD3DX(16, 3, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube),
              D3D_OK);
    cube->GetLevelDesc(0, &desc);
    EXPECT_EQ(cube->GetLevelCount(), 1u);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(desc.Usage, 0u);
    EXPECT_EQ(m_manager->GetRenderTargetBytes(), 4096u + 6 * 1024);

    const std::vector<BYTE> dds = MakeDds(16, 5, false);
    ASSERT_FALSE(dds.empty());
    ComPtr<IDirect3DTexture9> loaded;
    ASSERT_EQ(m_manager->CreateTextureFromFileInMemory(dds.data(), UINT(dds.size()), &loaded), D3D_OK);
    const UINT loadedBytes = CRenderStateManager::GetTextureMemorySize(loaded.Get());
    EXPECT_EQ(loadedBytes, 1024u + 256 + 64 + 16 + 4);
    EXPECT_EQ(m_manager->GetTextureBytes(), loadedBytes);

    ComPtr<IDirect3DTexture9> loadedEx;
    ASSERT_EQ(m_manager->CreateTextureFromFileInMemoryEx(dds.data(), UINT(dds.size()), D3DX_DEFAULT, D3DX_DEFAULT, 1,
                                                         D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                                         D3DX_DEFAULT, D3DX_DEFAULT, 0xFF000000, nullptr, nullptr,
                                                         &loadedEx),
              D3D_OK);
    loadedEx->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(desc.Usage, 0u);
    EXPECT_EQ(m_manager->GetTextureBytes(), loadedBytes + 1024);

    EXPECT_EQ(m_manager->GetTotalBytes(), m_manager->GetTextureBytes() + m_manager->GetRenderTargetBytes());
}

TEST_F(RealMemoryTest, FileLoadersCountIntoTextureBytes)
{
    const std::vector<BYTE> dds = MakeDds(8, 1, false);
    ASSERT_FALSE(dds.empty());
    TestSupport::ScopedTempDir dir;
    const std::string path = dir.File("image.dds");
    ASSERT_TRUE(TestSupport::WriteFileBytes(path, std::string(dds.begin(), dds.end())));

    ComPtr<IDirect3DTexture9> plain;
    ASSERT_EQ(m_manager->CreateTextureFromFile(path.c_str(), &plain), D3D_OK);
    // D3DX gives the plain loader a full chain of levels: 8 x 8 down to 1 x 1.
    const UINT plainBytes = CRenderStateManager::GetTextureMemorySize(plain.Get());
    EXPECT_EQ(plainBytes, 256u + 64 + 16 + 4);
    EXPECT_EQ(m_manager->GetTextureBytes(), plainBytes);

    D3DXIMAGE_INFO info{};
    ComPtr<IDirect3DTexture9> ex;
    ASSERT_EQ(m_manager->CreateTextureFromFileEx(path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 4, D3DUSAGE_DYNAMIC,
                                                 D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, D3DX_FILTER_NONE, D3DX_FILTER_NONE,
                                                 0xFF000000, &info, nullptr, &ex),
              D3D_OK);
    EXPECT_EQ(info.Width, 8u);  // the source information is passed through
    D3DSURFACE_DESC desc{};
    ex->GetLevelDesc(0, &desc);
    EXPECT_EQ(ex->GetLevelCount(), 1u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);  // the file's own format
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(m_manager->GetTextureBytes(), plainBytes + 256);

    ComPtr<IDirect3DTexture9> missing;
    EXPECT_NE(m_manager->CreateTextureFromFile(dir.File("missing.dds").c_str(), &missing), D3D_OK);
    EXPECT_EQ(m_manager->GetTextureBytes(), plainBytes + 256);
    EXPECT_EQ(m_manager->GetTotalBytes(), plainBytes + 256);
}

TEST_F(RealMemoryTest, CubeLoaderCountsSixFaces)
{
    const std::vector<BYTE> dds = MakeDds(8, 2, true);
    ComPtr<IDirect3DCubeTexture9> cube;
    ASSERT_EQ(m_manager->CreateCubeTextureFromFileInMemory(dds.data(), UINT(dds.size()), &cube), D3D_OK);
    // D3DX gives the loader a full chain of levels: 8 x 8 down to 1 x 1.
    EXPECT_EQ(cube->GetLevelCount(), 4u);
    EXPECT_EQ(m_manager->GetTextureBytes(), 6u * (256 + 64 + 16 + 4));
    EXPECT_EQ(m_manager->GetTotalBytes(), 6u * (256 + 64 + 16 + 4));
}
}  // namespace
