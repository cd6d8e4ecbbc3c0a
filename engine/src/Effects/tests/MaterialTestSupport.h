#pragma once

// What the material tests share: the process-wide effect manager over a
// storage the test fills, the state manager over a recording fake device that
// D3DX can load textures on, and small builders of effect files and
// scene-pack materials.
#include "Devices/TestDevice.h"
#include "Devices/TestDirect3D.h"
#include "Effects/Loading/EffectManager.h"
#include "Effects/Materials/Material.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/DeviceState/ShaderLights.h"
#include "Graphics/Images/SceneTextures.h"
#include "LogCapture.h"
#include "MemoryStorage.h"
#include "ScopedEffectManager.h"
#include "Scene/Scene.pb.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// An effect file with the given name and condition and one technique of that
// name; each text of `passes` is the body of one pass.
std::string MaterialEffectXml(const std::string& name, std::initializer_list<const char*> textures,
                              const std::string& technique = "Main", std::vector<std::string> passes = {""});

// A pack texture-map entry naming one texture.
ScenePack::TextureMap PackMap(const std::string& typeName, const std::string& texture, int channel = 0,
                              int addressModes = 0);
// A pack material with white colours and the given maps.
ScenePack::Material PackMaterial(const std::string& name, std::initializer_list<ScenePack::TextureMap> maps);

// Active lights the test describes.
class TestLights final : public CActiveLights
{
public:
    UINT GetActiveLightCount() const override { return static_cast<UINT>(lights.size()); }
    ShaderLight GetActiveShaderLight(UINT index) const override { return lights.at(index); }

    std::vector<ShaderLight> lights;
};

class MaterialTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A 4 x 4 BMP of one colour embedded in the test's pack under the name.
    void AddImage(const std::string& name, DWORD colour = 0x808080u);
    // A material of the test's pack, built with the test's images and scene.
    std::unique_ptr<Material> MakeMaterial(const ScenePack::Material& pack);
    // Enables device light slots through the state manager.
    void EnableLights(std::initializer_list<DWORD> slots);

    CRenderStateManager& manager = *CRenderStateManager::Instance();
    CMemoryStorage storage;
    Microsoft::WRL::ComPtr<TestSupport::CTestDirect3D> direct3D = TestSupport::CTestDirect3D::CreateFake();
    Microsoft::WRL::ComPtr<IDirect3DDevice9> deviceInterface;
    TestSupport::CTestDevice* device = nullptr;
    std::unique_ptr<CSceneTextures> scene;
    std::vector<std::unique_ptr<ScenePack::TextureImage>> imageStore;
    TextureImageMap images;

private:
    std::optional<TestSupport::CScopedEffectManager> m_effectManager;
};
