#pragma once

#include "Graphics/DeviceState/RenderStateManager.h"
#include "RealDevice.h"

#include <d3d9.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

// A real device that the process-wide state manager drives for the length of
// one test, so that what effects set can be read back from the device itself.
// The read-backs start from a value no state has, so a failed read shows.
class EffectsRealDeviceTest : public TestSupport::CRealDeviceTest
{
protected:
    void SetUp() override
    {
        CRealDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        CRenderStateManager::Instance()->SetDevice(Device());
    }
    void TearDown() override
    {
        CRenderStateManager::Instance()->SetDevice(nullptr);
        CRealDeviceTest::TearDown();
    }

    DWORD RenderState(D3DRENDERSTATETYPE state)
    {
        DWORD value = 0xDEADBEEF;
        EXPECT_EQ(Device()->GetRenderState(state, &value), D3D_OK);
        return value;
    }
    DWORD StageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type)
    {
        DWORD value = 0xDEADBEEF;
        EXPECT_EQ(Device()->GetTextureStageState(stage, type, &value), D3D_OK);
        return value;
    }
    DWORD SamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type)
    {
        DWORD value = 0xDEADBEEF;
        EXPECT_EQ(Device()->GetSamplerState(sampler, type, &value), D3D_OK);
        return value;
    }
    Microsoft::WRL::ComPtr<IDirect3DBaseTexture9> Texture(DWORD stage)
    {
        Microsoft::WRL::ComPtr<IDirect3DBaseTexture9> texture;
        EXPECT_EQ(Device()->GetTexture(stage, &texture), D3D_OK);
        return texture;
    }
};
