#include "D3DApplication/DesktopRenderingStandIn.h"

#include "D3DApplication/d3dapp.h"

// The window behind the desktop icons is found by the shell; until it exists
// there is no host window, and attached wallpaper mode reports that.
void CD3DApplication::FindDesktopWindow(bool force)
{
    m_hDesktopHost = nullptr;
    if (force)
        m_bLayeredChild = true;
}

HRESULT CD3DApplication::InitDesktopRendering()
{
    return E_NOTIMPL;
}

void CD3DApplication::PresentToDesktop() {}
