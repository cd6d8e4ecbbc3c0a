// The frame's own information operations over the system-information log and
// the video-memory probes.
#include "D3DApplication/d3dapp.h"

#include "D3DApplication/SystemInfo.h"
#include "D3DApplication/VideoMemory.h"

DWORD CD3DApplication::GetVideoMemory()
{
    return ResolveVideoMemory(m_dwVideoMemory);
}

// The identifier arrives by value, and the memory figure beside it is the one GetVideoMemory()
// gives, so this entry and LogDeviceCaps() take it from the same source.
void CD3DApplication::LogAdapterIdentifier(D3DADAPTER_IDENTIFIER9 identifier)
{
    SystemInfo::LogAdapterIdentifier(identifier, GetVideoMemory());
}

void CD3DApplication::LogDeviceCaps()
{
    // Without a Direct3D object nothing is logged; otherwise the caps are paired with the
    // identifier of adapter 0.
    if (!m_pD3D)
        return;
    SystemInfo::LogDeviceCaps(m_d3dCaps, m_Adapters[0].identifier, GetVideoMemory());
}

DWORD CD3DApplication::LogSupportedTextureFormats(DWORD usage, D3DFORMAT displayFormat)
{
    return SystemInfo::LogSupportedTextureFormats(m_pD3D, usage, displayFormat);
}

DWORD CD3DApplication::LogSupportedDepthFormats(D3DFORMAT displayFormat)
{
    return SystemInfo::LogSupportedDepthFormats(m_pD3D, displayFormat);
}
