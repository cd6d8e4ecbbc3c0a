#pragma once

// What the tests of the mesh extensions, modifiers and user cameras share:
// the state manager over a recording fake device, the fixed-step global
// clock, and reading back what a mesh's vertex buffer holds.
#include "Devices/TestDevice.h"
#include "Graphics/DeviceState/BufferManager.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Scene/Objects/Mesh.h"
#include "Utils/Timer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace SceneObjectFixtures
{
class FakeDeviceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnableFixedStepTime();
        m_step = GetGlobalTimer()->GetFrameTime();
        GetGlobalTimer()->SetTime(100.0f);
        CRenderStateManager::Instance()->SetDevice(device.Get());
    }
    void TearDown() override
    {
        GetGlobalTimer()->SetSpeed(static_cast<float>(m_step));
        CRenderStateManager::Instance()->SetDevice(nullptr);
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
    }

    // The global clock at a time, with each frame `step` seconds long.
    static void SetClock(double seconds, float step = 0.25f)
    {
        GetGlobalTimer()->SetSpeed(step);
        GetGlobalTimer()->SetTime(static_cast<float>(seconds));
    }

    Microsoft::WRL::ComPtr<TestSupport::CTestDevice> device = TestSupport::CTestDevice::CreateFake();

private:
    double m_step = 0.0;
};

// The positions in the shadow copy of the mesh's vertex buffer.
inline std::vector<D3DXVECTOR3> BufferPositions(const Mesh& mesh)
{
    std::vector<D3DXVECTOR3> positions;
    const auto* memory = static_cast<const uint8_t*>(mesh.GetVertexBuffer()->Lock(false));
    for (uint32_t i = 0; memory && i < mesh.GetVertexBuffer()->GetSize() / mesh.GetVertexSize(); ++i)
    {
        D3DXVECTOR3 p;
        std::memcpy(&p, memory + i * mesh.GetVertexSize(), sizeof p);
        positions.push_back(p);
    }
    return positions;
}

// The positions the mesh loaded (its rest pose).
inline std::vector<D3DXVECTOR3> DataPositions(const Mesh& mesh)
{
    std::vector<D3DXVECTOR3> positions(mesh.GetVertexCount());
    for (std::size_t i = 0; i < positions.size(); ++i)
        std::memcpy(&positions[i], mesh.GetVertexData().data() + i * mesh.GetVertexSize(), sizeof(D3DXVECTOR3));
    return positions;
}
}  // namespace SceneObjectFixtures
