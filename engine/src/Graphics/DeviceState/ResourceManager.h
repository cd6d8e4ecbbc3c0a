#pragma once

#include <windows.h>

#include <d3d9.h>

#include <string>

// Keeps the running total of texture memory the program has loaded, for the
// memory overlays. Only the size is kept: textures are not owned, and the
// name given with a texture is not stored.
//
// Main thread only.
class CResourceManager
{
public:
    // The process-wide manager, created on first use; never null.
    static CResourceManager* Instance();

    CResourceManager() = default;
    CResourceManager(const CResourceManager&) = delete;
    CResourceManager& operator=(const CResourceManager&) = delete;

    // Adds the memory size of a 2D or cube texture to the total; any other
    // resource type adds nothing and is logged. A null texture adds nothing.
    void AddTextureMemory(const std::string& name, IDirect3DBaseTexture9* texture);

    UINT GetTextureMemory() const { return m_textureBytes; }

private:
    UINT m_textureBytes = 0;
};
