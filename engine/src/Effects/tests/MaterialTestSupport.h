#pragma once

// What the material tests share: the process-wide effect manager over a
// storage the test fills, the state manager over a recording fake device, and
// small builders of effect files and scene-pack materials.
#include "Effects/EffectManager.h"
#include "Effects/Material.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "LogCapture.h"
#include "MemoryStorage.h"
#include "Scene/Scene.pb.h"
#include "TestDevice.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

// An effect file with the given name and condition, and one technique of that
// name whose single pass holds `pass`.
std::string MaterialEffectXml(const std::string& name, std::initializer_list<const char*> textures,
                              const std::string& technique = "Main", const std::string& pass = "");

// A pack texture-map entry.
ScenePack::TextureMap PackMap(const std::string& typeName, const std::string& texture, int channel = 0,
                              int addressModes = 0);

class MaterialTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The manager's Lua host used this storage; it gets the previous one back.
    Storage::IStorage* m_previousLuaStorage = nullptr;
    CMemoryStorage storage;
    Microsoft::WRL::ComPtr<TestSupport::CTestDevice> device = TestSupport::CTestDevice::CreateFake();
};
