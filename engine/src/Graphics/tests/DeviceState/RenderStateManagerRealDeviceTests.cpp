#include "Graphics/DeviceState/DeviceObject.h"
#include "Graphics/Images/ManagedTexture.h"
#include "Graphics/DeviceState/RenderStateManager.h"

#include "Devices/RealDevice.h"
#include "Utils/Log.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>

using Microsoft::WRL::ComPtr;

namespace
{
// Every render state Direct3D 9 defines.
const D3DRENDERSTATETYPE kDeviceRenderStates[] = {
    D3DRS_ZENABLE, D3DRS_FILLMODE, D3DRS_SHADEMODE, D3DRS_ZWRITEENABLE, D3DRS_ALPHATESTENABLE, D3DRS_LASTPIXEL,
    D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_CULLMODE, D3DRS_ZFUNC, D3DRS_ALPHAREF, D3DRS_ALPHAFUNC,
    D3DRS_DITHERENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_FOGENABLE, D3DRS_SPECULARENABLE, D3DRS_FOGCOLOR,
    D3DRS_FOGTABLEMODE, D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY, D3DRS_RANGEFOGENABLE, D3DRS_STENCILENABLE,
    D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL, D3DRS_STENCILPASS, D3DRS_STENCILFUNC, D3DRS_STENCILREF,
    D3DRS_STENCILMASK, D3DRS_STENCILWRITEMASK, D3DRS_TEXTUREFACTOR, D3DRS_WRAP0, D3DRS_WRAP1, D3DRS_WRAP2,
    D3DRS_WRAP3, D3DRS_WRAP4, D3DRS_WRAP5, D3DRS_WRAP6, D3DRS_WRAP7, D3DRS_CLIPPING, D3DRS_LIGHTING, D3DRS_AMBIENT,
    D3DRS_FOGVERTEXMODE, D3DRS_COLORVERTEX, D3DRS_LOCALVIEWER, D3DRS_NORMALIZENORMALS,
    D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_SPECULARMATERIALSOURCE, D3DRS_AMBIENTMATERIALSOURCE,
    D3DRS_EMISSIVEMATERIALSOURCE, D3DRS_VERTEXBLEND, D3DRS_CLIPPLANEENABLE, D3DRS_POINTSIZE, D3DRS_POINTSIZE_MIN,
    D3DRS_POINTSPRITEENABLE, D3DRS_POINTSCALEENABLE, D3DRS_POINTSCALE_A, D3DRS_POINTSCALE_B, D3DRS_POINTSCALE_C,
    D3DRS_MULTISAMPLEANTIALIAS, D3DRS_MULTISAMPLEMASK, D3DRS_PATCHEDGESTYLE, D3DRS_DEBUGMONITORTOKEN,
    D3DRS_POINTSIZE_MAX, D3DRS_INDEXEDVERTEXBLENDENABLE, D3DRS_COLORWRITEENABLE, D3DRS_TWEENFACTOR, D3DRS_BLENDOP,
    D3DRS_POSITIONDEGREE, D3DRS_NORMALDEGREE, D3DRS_SCISSORTESTENABLE, D3DRS_SLOPESCALEDEPTHBIAS,
    D3DRS_ANTIALIASEDLINEENABLE, D3DRS_MINTESSELLATIONLEVEL, D3DRS_MAXTESSELLATIONLEVEL, D3DRS_ADAPTIVETESS_X,
    D3DRS_ADAPTIVETESS_Y, D3DRS_ADAPTIVETESS_Z, D3DRS_ADAPTIVETESS_W, D3DRS_ENABLEADAPTIVETESSELLATION,
    D3DRS_TWOSIDEDSTENCILMODE, D3DRS_CCW_STENCILFAIL, D3DRS_CCW_STENCILZFAIL, D3DRS_CCW_STENCILPASS,
    D3DRS_CCW_STENCILFUNC, D3DRS_COLORWRITEENABLE1, D3DRS_COLORWRITEENABLE2, D3DRS_COLORWRITEENABLE3,
    D3DRS_BLENDFACTOR, D3DRS_SRGBWRITEENABLE, D3DRS_DEPTHBIAS, D3DRS_WRAP8, D3DRS_WRAP9, D3DRS_WRAP10,
    D3DRS_WRAP11, D3DRS_WRAP12, D3DRS_WRAP13, D3DRS_WRAP14, D3DRS_WRAP15, D3DRS_SEPARATEALPHABLENDENABLE,
    D3DRS_SRCBLENDALPHA, D3DRS_DESTBLENDALPHA, D3DRS_BLENDOPALPHA,
};

const D3DTEXTURESTAGESTATETYPE kDeviceStageStates[] = {
    D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2,
    D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10, D3DTSS_BUMPENVMAT11, D3DTSS_TEXCOORDINDEX,
    D3DTSS_BUMPENVLSCALE, D3DTSS_BUMPENVLOFFSET, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTSS_COLORARG0, D3DTSS_ALPHAARG0,
    D3DTSS_RESULTARG, D3DTSS_CONSTANT,
};

class RealStateCacheTest : public TestSupport::CRealDeviceTest
{
protected:
    void TearDown() override
    {
        Manager().SetSleepFunction(nullptr);
        Manager().SetDevice(nullptr);
        CRealDeviceTest::TearDown();
    }

    static CRenderStateManager& Manager() { return *CRenderStateManager::Instance(); }

    // Reads every state back from the device and compares it with the cache.
    void ExpectCacheEqualsDevice()
    {
        for (const D3DRENDERSTATETYPE state : kDeviceRenderStates)
        {
            DWORD onDevice = 0;
            ASSERT_EQ(Device()->GetRenderState(state, &onDevice), D3D_OK);
            EXPECT_EQ(Manager().GetRenderState(state), onDevice) << "render state " << state;
        }
        for (DWORD stage = 0; stage < 8; ++stage)
            for (const D3DTEXTURESTAGESTATETYPE type : kDeviceStageStates)
            {
                DWORD onDevice = 0;
                ASSERT_EQ(Device()->GetTextureStageState(stage, type, &onDevice), D3D_OK);
                EXPECT_EQ(Manager().GetTextureStageState(stage, type), onDevice)
                    << "stage " << stage << ", state " << type;
            }
        for (DWORD sampler = 0; sampler < 8; ++sampler)
            for (DWORD type = D3DSAMP_ADDRESSU; type <= D3DSAMP_DMAPOFFSET; ++type)
            {
                const auto t = static_cast<D3DSAMPLERSTATETYPE>(type);
                DWORD onDevice = 0;
                ASSERT_EQ(Device()->GetSamplerState(sampler, t, &onDevice), D3D_OK);
                EXPECT_EQ(Manager().GetSamplerState(sampler, t), onDevice) << "sampler " << sampler << ", state " << type;
            }
    }
};

TEST_F(RealStateCacheTest, CacheAndDeviceAgreeAfterSetDevice)
{
    Manager().SetDevice(Device());
    ExpectCacheEqualsDevice();
    // A set to a value a new device holds but the cache did not must arrive.
    Manager().SetRenderState(D3DRS_FOGSTART, 0);
    DWORD onDevice = 1;
    Device()->GetRenderState(D3DRS_FOGSTART, &onDevice);
    EXPECT_EQ(onDevice, 0u);
    Manager().SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 1);
    Device()->GetSamplerState(0, D3DSAMP_MAXANISOTROPY, &onDevice);
    EXPECT_EQ(onDevice, 1u);
}

TEST_F(RealStateCacheTest, SelfTestFindsNoDifference)
{
    Manager().SetDevice(Device());
    const TestSupport::LogCapture log;
    EXPECT_EQ(Manager().SelfTest(20, 500), 0u);
    EXPECT_EQ(log.Raw().find("values not equal"), std::string::npos);
    EXPECT_EQ(Manager().GetStateLevel(), 0u);
}

void NoSleep(DWORD)
{
}

// Wine refuses a Reset while a DEFAULT-pool resource is alive: the managed
// texture must be gone when Reset runs, and come back on its next use.
TEST_F(RealStateCacheTest, ResetReleasesDeviceObjectsAndCanBeRetried)
{
    Manager().SetDevice(Device());
    Manager().SetSleepFunction(&NoSleep);
    CManagedTexture texture(32, 32);
    ASSERT_NE(texture.GetTexture(), nullptr);

    // A DEFAULT-pool texture the manager does not know makes the reset fail.
    ComPtr<IDirect3DTexture9> stray;
    ASSERT_EQ(Device()->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &stray,
                                      nullptr),
              D3D_OK);
    D3DPRESENT_PARAMETERS parameters = Real().PresentParameters();
    Manager().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    EXPECT_FALSE(Manager().ResetDevice(&parameters));
    EXPECT_NE(Device()->TestCooperativeLevel(), D3D_OK);

    stray.Reset();
    parameters = Real().PresentParameters();
    ASSERT_TRUE(Manager().ResetDevice(&parameters));
    EXPECT_EQ(Device()->TestCooperativeLevel(), D3D_OK);
    ExpectCacheEqualsDevice();

    IDirect3DTexture9* again = texture.GetTexture();
    ASSERT_NE(again, nullptr);
    D3DSURFACE_DESC desc{};
    again->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(desc.Usage, DWORD(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(desc.Width, 32u);
}
}  // namespace
