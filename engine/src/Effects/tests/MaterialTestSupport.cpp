/*
 * Builds the effect texts, pack materials and device surroundings that the material tests run on.
 * The free functions make plain data, which a test passes to MakeMaterial; that supplies an image
 * for each texture name and constructs the material over the fixture's scene. Set-up and tear-down
 * mirror each other, because the state manager, map kinds and light map switch outlive a single
 * test.
 */
#include "MaterialTestSupport.h"

#include "Graphics/Images/TextureLoading.h"
#include "Storage/Storage.h"
#include "TestImages.h"

// Pass bodies go in unescaped, which lets a test write tags and lua in them. The default list
// holds one empty text and so gives one empty pass; an empty list gives a technique without
// passes.
std::string MaterialEffectXml(const std::string& name, std::initializer_list<const char*> textures,
                              const std::string& technique, std::vector<std::string> passes)
{
    std::string xml = "<Effect>\n  <Name>" + name + "</Name>\n  <Condition>";
    for (const char* texture : textures)
        xml += "<Texture>" + std::string(texture) + "</Texture>";
    xml += "</Condition>\n  <Technique><Name>" + technique + "</Name>";
    for (const std::string& pass : passes)
        xml += "<Pass>" + pass + "</Pass>";
    xml += "</Technique>\n</Effect>\n";
    return xml;
}

ScenePack::TextureMap PackMap(const std::string& typeName, const std::string& texture, int channel,
                              int addressModes)
{
    ScenePack::TextureMap map;
    map.set_typename_(typeName);
    map.set_texcoordchannel(channel);
    map.set_addressmodes(addressModes);
    // An empty name leaves the map entry without any texture, which is how a test describes a
    // missing one.
    if (!texture.empty())
        map.add_texture(texture);
    return map;
}

ScenePack::Material PackMaterial(const std::string& name, std::initializer_list<ScenePack::TextureMap> maps)
{
    ScenePack::Material material;
    material.set_name(name);
    for (ScenePack::Color* colour : {material.mutable_diffuse(), material.mutable_ambient()})
    {
        colour->set_r(1.0f);
        colour->set_g(1.0f);
        colour->set_b(1.0f);
        colour->set_a(1.0f);
    }
    for (ScenePack::Color* colour : {material.mutable_specular(), material.mutable_emissive()})
    {
        colour->set_r(0.0f);
        colour->set_g(0.0f);
        colour->set_b(0.0f);
        colour->set_a(0.0f);
    }
    material.set_power(0.0f);
    material.set_twosided(false);
    // The order of the maps is kept, as it decides whether an alpha map joins a diffuse map.
    for (const ScenePack::TextureMap& map : maps)
        *material.add_texturemap() = map;
    return material;
}

void MaterialTest::SetUp()
{
    m_effectManager.emplace(&storage);
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = 64;
    params.BackBufferHeight = 64;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.Windowed = TRUE;
    ASSERT_EQ(direct3D->CreateDevice(0, D3DDEVTYPE_HAL, GetDesktopWindow(), D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                     &params, &deviceInterface),
              D3D_OK);
    device = direct3D->LastDevice();
    manager.SetDevice(deviceInterface.Get());
    scene = std::make_unique<CSceneTextures>(deviceInterface.Get());
    // Forgets the calls made during set-up, so that a test sees only its own.
    device->ClearRecord();
}

// The scene goes before the device it was made with, and the lights are switched off while the
// shared state manager still has that device.
void MaterialTest::TearDown()
{
    scene.reset();
    manager.SetActiveLights(nullptr);
    for (DWORD slot = 0; slot < CRenderStateManager::kLightCount; ++slot)
        manager.LightEnable(slot, FALSE);
    m_effectManager.reset();
    manager.SetDevice(nullptr);
    ForgetTextureFormatSupport();
    MaterialEffect::ClearMapKinds();
    LightMapsEnabled = true;
}

void MaterialTest::AddImage(const std::string& name, DWORD colour)
{
    auto image = std::make_unique<ScenePack::TextureImage>();
    image->set_name(name);
    image->set_data(TestSupport::MakeBmp(4, 4, colour));
    // The map holds a bare pointer and the store owns the image. Each image is allocated on its
    // own, so the pointer stays valid when the store grows.
    images[name] = image.get();
    imageStore.push_back(std::move(image));
}

std::unique_ptr<Material> MaterialTest::MakeMaterial(const ScenePack::Material& pack)
{
    // Images already there are kept, so a test can add one of its own colour first.
    for (const ScenePack::TextureMap& map : pack.texturemap())
        for (const std::string& texture : map.texture())
            if (!images.count(texture))
                AddImage(texture);
    return std::make_unique<Material>(pack, images, scene.get());
}

void MaterialTest::EnableLights(std::initializer_list<DWORD> slots)
{
    for (DWORD slot : slots)
    {
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_POINT;
        light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        light.Range = 100.0f;
        light.Attenuation0 = 1.0f;
        manager.SetLight(slot, &light);
        manager.LightEnable(slot, TRUE);
    }
}
