#include "MaterialTestSupport.h"

#include "Storage/Storage.h"

std::string MaterialEffectXml(const std::string& name, std::initializer_list<const char*> textures,
                              const std::string& technique, const std::string& pass)
{
    std::string xml = "<Effect>\n  <Name>" + name + "</Name>\n  <Condition>";
    for (const char* texture : textures)
        xml += "<Texture>" + std::string(texture) + "</Texture>";
    xml += "</Condition>\n  <Technique><Name>" + technique + "</Name><Pass>" + pass + "</Pass></Technique>\n</Effect>\n";
    return xml;
}

ScenePack::TextureMap PackMap(const std::string& typeName, const std::string& texture, int channel,
                              int addressModes)
{
    ScenePack::TextureMap map;
    map.set_typename_(typeName);
    map.set_texcoordchannel(channel);
    map.set_addressmodes(addressModes);
    if (!texture.empty())
        map.add_texture(texture);
    return map;
}

void MaterialTest::SetUp()
{
    m_previousLuaStorage = GetLuaMainStorage();
    EffectManager::Release();
    EffectManager::Instance(&storage);
    CRenderStateManager::Instance()->SetDevice(device.Get());
    device->ClearRecord();
}

void MaterialTest::TearDown()
{
    EffectManager::Release();
    SetLuaMainStorage(m_previousLuaStorage);
    CRenderStateManager::Instance()->SetDevice(nullptr);
}
