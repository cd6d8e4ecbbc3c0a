/*
 * Adds up the bytes of textures reported to one shared instance, leaving the size calculation to
 * CRenderStateManager. Nothing here subtracts, so a texture that is released and created again
 * counts twice.
 */
#include "Graphics/DeviceState/ResourceManager.h"

#include "Graphics/DeviceState/RenderStateManager.h"
#include "Utils/Log.h"

CResourceManager* CResourceManager::Instance()
{
    static CResourceManager instance;
    return &instance;
}

void CResourceManager::AddTextureMemory(const std::string& /*name*/, IDirect3DBaseTexture9* texture)
{
    if (!texture)
        return;
    const D3DRESOURCETYPE type = texture->GetType();
    // The reported type decides the downcast, as the size functions take the concrete 2D or cube
    // interface.
    switch (type)
    {
    case D3DRTYPE_TEXTURE:
        m_textureBytes += CRenderStateManager::GetTextureMemorySize(static_cast<IDirect3DTexture9*>(texture));
        break;
    case D3DRTYPE_CUBETEXTURE:
        m_textureBytes += CRenderStateManager::GetCubeTextureMemorySize(static_cast<IDirect3DCubeTexture9*>(texture));
        break;
    default:
        LogPrintf(GetMainLog(), "CResourceManager: unknown texture type: %u\n", static_cast<unsigned>(type));
        break;
    }
}
