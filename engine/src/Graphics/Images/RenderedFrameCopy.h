#pragma once

#include <windows.h>

#include <d3d9.h>
#include <wrl/client.h>

#include <functional>

#include "Graphics/Images/Screenshot.h"

// A copy of the last frame a swap chain rendered, kept in system memory, for
// pictures where the front buffer cannot be read: some systems (Wine among
// them) answer GetFrontBufferData with success and black pixels. Main thread
// only; release it before the device goes.
class CRenderedFrameCopy
{
public:
    // Copies the back buffer of the swap chain (call it before Present).
    HRESULT Keep(IDirect3DDevice9* device, UINT swapChain);
    // Copies what render target 0 holds: the frame just drawn, wherever it
    // was drawn.
    HRESULT KeepRenderTarget(IDirect3DDevice9* device);
    bool HasFrame() const { return m_copy.Get() != nullptr; }
    // The kept frame into the target (converted, from its top left corner).
    HRESULT CopyTo(IDirect3DSurface9* target) const;
    void Release() { m_copy.Reset(); }

private:
    // Copies the frame that a lookup with the result `found` gave.
    HRESULT KeepSurface(IDirect3DDevice9* device, HRESULT found, IDirect3DSurface9* surface);

    Microsoft::WRL::ComPtr<IDirect3DSurface9> m_copy;
};

// True when every pixel of the lockable 32-bit surface is black (its alpha
// byte left out); false when it cannot be read.
bool IsSurfaceBlack(IDirect3DSurface9* surface);

// A front-buffer reader for Screenshot: the front buffer where it reads as a
// picture, else the kept frame. A copy that holds no frame by then is first
// given one by keepNow, when there is one, so that a frame is only drawn again
// for the picture where the front buffer cannot be read. The copy must
// outlive the reader's use.
FrontBufferReader FrontBufferOrKeptFrame(const CRenderedFrameCopy& copy, std::function<void()> keepNow = {});
