/*
 * Keeps Direct3D textures by name and map type: SetTexture moves references in, FindTexture lends
 * pointers, and the destructor gives back what is left.
 */
#include "Graphics/Images/SceneTextures.h"

CSceneTextures::~CSceneTextures()
{
    for (auto& entry : m_textures)
        if (entry.second)
            entry.second->Release();
}

IDirect3DBaseTexture9* CSceneTextures::FindTexture(const std::string& name, int mapType) const
{
    const auto found = m_textures.find(Key(name, mapType));
    return found == m_textures.end() ? nullptr : found->second;
}

void CSceneTextures::SetTexture(const std::string& name, int mapType, IDirect3DBaseTexture9* texture)
{
    // operator[] adds a null entry for a new key, so a first store has nothing to release.
    IDirect3DBaseTexture9*& slot = m_textures[Key(name, mapType)];
    if (slot == texture)
    {
        // The cache already holds a reference of its own: drop the caller's.
        if (texture)
            texture->Release();
        return;
    }
    if (slot)
        slot->Release();
    slot = texture;
}
