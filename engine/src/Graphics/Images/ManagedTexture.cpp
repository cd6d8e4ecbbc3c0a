/*
 * Creates a texture on the state manager's device when it is first asked for, and keeps it until
 * the device is lost or the object dies. Callers should fetch it again after a reset instead of
 * holding the raw pointer.
 */
#include "Graphics/Images/ManagedTexture.h"

#include "Graphics/DeviceState/RenderStateManager.h"

CManagedTexture::CManagedTexture(UINT width, UINT height) : m_width(width), m_height(height)
{
}

CManagedTexture::~CManagedTexture()
{
    // A virtual call in a destructor runs this class's own version, which is the one that releases
    // m_texture.
    OnLostDevice();
}

IDirect3DTexture9* CManagedTexture::GetTexture()
{
    if (m_texture)
        return m_texture;
    IDirect3DDevice9* device = CRenderStateManager::Instance()->GetDevice();
    if (!device)
    {
        m_lastResult = D3DERR_INVALIDCALL;
        return nullptr;
    }
    m_lastResult = device->CreateTexture(m_width, m_height, m_levels, m_usage, m_format, m_pool, &m_texture, nullptr);
    if (FAILED(m_lastResult))
        m_texture = nullptr;
    return m_texture;
}

void CManagedTexture::OnLostDevice()
{
    if (m_texture)
    {
        m_texture->Release();
        m_texture = nullptr;
    }
}
