/*
 * Implements COM objects that hold just enough data to answer their getters, without any rendering
 * behind them. Constructors copy in what the caller supplies, such as presentation parameters,
 * vertex elements or byte code, and the getters copy it back out. Calls that would act on a device
 * go through Recorded with their arguments and a callback that yields the result. The swap chain
 * is the one type here that holds a reference on another object, its back buffer, and it must
 * balance that reference on replacement and destruction.
 */
#include "Devices/FakePipelineObjects.h"

#include <algorithm>
#include <cstring>

namespace TestSupport
{
CFakeSwapChain::CFakeSwapChain(std::shared_ptr<CFakeContext> context, const D3DPRESENT_PARAMETERS& params,
                               IDirect3DSurface9* backBuffer)
    : CFakeObject(std::move(context), "SwapChain", D3DPOOL_DEFAULT), m_params(params), m_backBuffer(backBuffer)
{
    // A null back buffer is allowed; GetBackBuffer then fails.
    if (m_backBuffer)
        m_backBuffer->AddRef();
}

CFakeSwapChain::~CFakeSwapChain()
{
    if (m_backBuffer)
        m_backBuffer->Release();
}

void CFakeSwapChain::Replace(const D3DPRESENT_PARAMETERS& params, IDirect3DSurface9* backBuffer)
{
    // The new buffer is referenced before the old one is released. If both are the same surface
    // and this chain holds its last reference, the other order would destroy it before it was
    // stored again.
    if (backBuffer)
        backBuffer->AddRef();
    if (m_backBuffer)
        m_backBuffer->Release();
    m_backBuffer = backBuffer;
    m_params = params;
}

// The dirty region is the one argument that is not passed on to Recorded.
HRESULT WINAPI CFakeSwapChain::Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA*, DWORD flags)
{
    return Recorded("Present", {ToArg(source), ToArg(dest), ToArg(window), ToArg(flags)}, [] { return D3D_OK; });
}

// Checks the destination only; no pixels are written to it.
HRESULT WINAPI CFakeSwapChain::GetFrontBufferData(IDirect3DSurface9* dest)
{
    return dest ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT WINAPI CFakeSwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // There is a single back buffer, so only index 0 is valid. The output is already null when
    // this fails.
    if (index != 0 || !m_backBuffer)
        return D3DERR_INVALIDCALL;
    *surface = m_backBuffer;
    // The caller receives its own reference and must release it.
    m_backBuffer->AddRef();
    return D3D_OK;
}

HRESULT WINAPI CFakeSwapChain::GetRasterStatus(D3DRASTER_STATUS* status)
{
    if (!status)
        return D3DERR_INVALIDCALL;
    *status = {};
    // Reporting a permanent vertical blank lets a loop that waits for one finish at its first
    // check.
    status->InVBlank = TRUE;
    return D3D_OK;
}

HRESULT WINAPI CFakeSwapChain::GetDisplayMode(D3DDISPLAYMODE* mode)
{
    if (!mode)
        return D3DERR_INVALIDCALL;
    // The size comes from the back buffer even in a window: an 800x600 windowed chain in R5G6B5
    // reports 800x600 in X8R8G8B8.
    mode->Width = m_params.BackBufferWidth;
    mode->Height = m_params.BackBufferHeight;
    mode->RefreshRate = 60;
    // A full-screen device shows its back-buffer format; a window the desktop's.
    mode->Format = m_params.Windowed ? D3DFMT_X8R8G8B8 : m_params.BackBufferFormat;
    return D3D_OK;
}

HRESULT WINAPI CFakeSwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* params)
{
    if (!params)
        return D3DERR_INVALIDCALL;
    *params = m_params;
    return D3D_OK;
}

CFakeStateBlock::CFakeStateBlock(std::shared_ptr<CFakeContext> context)
    : CFakeObject(std::move(context), "StateBlock", D3DPOOL_SYSTEMMEM)
{
}

// Nothing is saved here or restored by Apply; both only pass through Recorded.
HRESULT WINAPI CFakeStateBlock::Capture()
{
    return Recorded("Capture", {}, [] { return D3D_OK; });
}

HRESULT WINAPI CFakeStateBlock::Apply()
{
    return Recorded("Apply", {}, [] { return D3D_OK; });
}

CFakeVertexDeclaration::CFakeVertexDeclaration(std::shared_ptr<CFakeContext> context,
                                               const D3DVERTEXELEMENT9* elements)
    : CFakeObject(std::move(context), "VertexDeclaration", D3DPOOL_SYSTEMMEM)
{
    // A null pointer gives an empty declaration. Otherwise the array must contain the end element,
    // since nothing else stops the loop.
    for (; elements; ++elements)
    {
        m_elements.push_back(*elements);
        if (elements->Stream == 0xFF)
            break;
    }
}

// The count includes the end element, so two real elements report 3. A caller asks with null
// elements first, then passes an array with room for that many, as the capacity is not checked.
HRESULT WINAPI CFakeVertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count)
{
    if (!count)
        return D3DERR_INVALIDCALL;
    *count = static_cast<UINT>(m_elements.size());
    if (elements)
        std::copy(m_elements.begin(), m_elements.end(), elements);
    return D3D_OK;
}

template <class Iface>
CFakeShader<Iface>::CFakeShader(std::shared_ptr<CFakeContext> context, const char* kind, const DWORD* byteCode)
    : CFakeObject<Iface>(std::move(context), kind, D3DPOOL_SYSTEMMEM)
{
    // Version token, then instructions up to the end token.
    for (; byteCode; ++byteCode)
    {
        m_code.push_back(*byteCode);
        if (*byteCode == 0x0000FFFF)
            break;
    }
}

// Sizes are in bytes: three tokens report 12. With a buffer, size is the capacity on entry, and a
// smaller value fails without changing it.
template <class Iface>
HRESULT WINAPI CFakeShader<Iface>::GetFunction(void* data, UINT* size)
{
    if (!size)
        return D3DERR_INVALIDCALL;
    const UINT bytes = static_cast<UINT>(m_code.size() * sizeof(DWORD));
    if (!data)
    {
        *size = bytes;
        return D3D_OK;
    }
    if (*size < bytes)
        return D3DERR_INVALIDCALL;
    std::memcpy(data, m_code.data(), bytes);
    *size = bytes;
    return D3D_OK;
}

// The member templates are defined in this source file, so each interface in use has to be
// instantiated here or other files fail to link.
template class CFakeShader<IDirect3DVertexShader9>;
template class CFakeShader<IDirect3DPixelShader9>;

CFakeQuery::CFakeQuery(std::shared_ptr<CFakeContext> context, D3DQUERYTYPE type)
    : CFakeObject(std::move(context), "Query", D3DPOOL_DEFAULT), m_type(type)
{
}

// Query types that are not listed report 0 bytes.
DWORD WINAPI CFakeQuery::GetDataSize()
{
    switch (m_type)
    {
    case D3DQUERYTYPE_EVENT:
    case D3DQUERYTYPE_TIMESTAMPDISJOINT:
        return sizeof(BOOL);
    case D3DQUERYTYPE_OCCLUSION:
        return sizeof(DWORD);
    case D3DQUERYTYPE_TIMESTAMP:
    case D3DQUERYTYPE_TIMESTAMPFREQ:
        return sizeof(UINT64);
    case D3DQUERYTYPE_VCACHE:
        return sizeof(D3DDEVINFO_VCACHE);
    default:
        return 0;
    }
}

HRESULT WINAPI CFakeQuery::Issue(DWORD flags)
{
    return Recorded("Issue", {ToArg(flags)}, [] { return D3D_OK; });
}

// Succeeds whether or not Issue was called, and also with no buffer, so a loop that polls for
// completion ends at once.
HRESULT WINAPI CFakeQuery::GetData(void* data, DWORD size, DWORD)
{
    if (data && size)
    {
        std::memset(data, 0, size);
        // The size check keeps the write inside a buffer smaller than a BOOL, which then stays
        // zero.
        if (m_type == D3DQUERYTYPE_EVENT && size >= sizeof(BOOL))
            *static_cast<BOOL*>(data) = TRUE;
    }
    return S_OK;
}
}  // namespace TestSupport
