#pragma once

#include <windows.h>

#include <d3d9.h>

#include <map>
#include <string>
#include <utility>

// What texture maps need of the scene that loads them: the scene's device and
// its texture cache, keyed by (texture name, map type id). The scene derives
// from it, so materials and maps reach both without knowing the scene; a scene
// that keeps a cache of its own overrides the three operations.
//
// This cache holds one reference per entry and releases them all when it goes.
// Main thread only.
class CSceneTextures
{
public:
    using Key = std::pair<std::string, int>;

    explicit CSceneTextures(IDirect3DDevice9* device) : m_device(device) {}
    virtual ~CSceneTextures();
    CSceneTextures(const CSceneTextures&) = delete;
    CSceneTextures& operator=(const CSceneTextures&) = delete;

    // The device the scene was made with (no reference of its own).
    virtual IDirect3DDevice9* GetDevice() const { return m_device; }

    // The cached texture, or null; no reference is added.
    virtual IDirect3DBaseTexture9* FindTexture(const std::string& name, int mapType) const;
    // Stores the texture under the key and takes over one reference the caller
    // holds; a texture stored before under the same key is released.
    virtual void SetTexture(const std::string& name, int mapType, IDirect3DBaseTexture9* texture);
    const std::map<Key, IDirect3DBaseTexture9*>& GetTextures() const { return m_textures; }

private:
    IDirect3DDevice9* m_device;
    std::map<Key, IDirect3DBaseTexture9*> m_textures;
};
