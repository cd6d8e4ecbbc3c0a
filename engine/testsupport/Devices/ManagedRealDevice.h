#pragma once

// A real device that the process-wide state manager drives for the length of
// one test, as in a running frame. Header-only: only test programs that link
// the graphics library include it, and the test-support library stays free of
// engine code.
#include "Devices/RealDevice.h"
#include "Graphics/DeviceState/BufferManager.h"
#include "Graphics/DeviceState/RenderStateManager.h"

#include <d3d9.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

namespace TestSupport
{
// The buffer managers start and end empty, so no pooled buffer outlives the
// device it was made on. The state read-backs start from a value no state has,
// so a failed read shows.
class CManagedRealDeviceTest : public CRealDeviceTest
{
protected:
    explicit CManagedRealDeviceTest(UINT width = kWidth, UINT height = kHeight) : CRealDeviceTest(width, height) {}

    void SetUp() override
    {
        CRealDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
        CRenderStateManager::Instance()->SetDevice(Device());
    }
    void TearDown() override
    {
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
        CRenderStateManager::Instance()->SetDevice(nullptr);
        CRealDeviceTest::TearDown();
    }

    static CRenderStateManager& Manager() { return *CRenderStateManager::Instance(); }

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
}  // namespace TestSupport
