#pragma once

#include <windows.h>

#include <d3d9.h>

#include "Graphics/DeviceState/DeviceObject.h"
#include "Utils/RefCounter.h"

// A DEFAULT-pool render-target texture created on first use and given up
// before every device reset; the next GetTexture creates it again. Owners
// that share it count their references through RefCounter.
class CManagedTexture : public CDeviceObject, public RefCounter
{
public:
    CManagedTexture(UINT width, UINT height);
    ~CManagedTexture() override;

    // The texture, created first when there is none; null when creation
    // failed (tried again on the next call).
    IDirect3DTexture9* GetTexture();
    // Result of the last creation attempt (S_OK before any).
    HRESULT GetLastResult() const { return m_lastResult; }
    void OnLostDevice() override;

    UINT GetWidth() const { return m_width; }
    UINT GetHeight() const { return m_height; }

private:
    IDirect3DTexture9* m_texture = nullptr;
    UINT m_width;
    UINT m_height;
    UINT m_levels = 1;
    D3DFORMAT m_format = D3DFMT_X8R8G8B8;
    DWORD m_usage = D3DUSAGE_RENDERTARGET;
    D3DPOOL m_pool = D3DPOOL_DEFAULT;
    HRESULT m_lastResult = S_OK;
};
