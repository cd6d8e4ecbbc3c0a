#pragma once

#include "Devices/FakeResources.h"

#include <d3d9.h>

#include <memory>
#include <vector>

// The other COM objects a fake device hands out: swap chains, state blocks,
// vertex declarations, shaders and queries, which keep what they were given.
namespace TestSupport
{
class CFakeSwapChain final : public CFakeObject<IDirect3DSwapChain9>
{
public:
    // Keeps a reference on the back buffer it presents.
    CFakeSwapChain(std::shared_ptr<CFakeContext> context, const D3DPRESENT_PARAMETERS& params,
                   IDirect3DSurface9* backBuffer);
    ~CFakeSwapChain() override;

    HRESULT WINAPI Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty,
                           DWORD flags) override;
    HRESULT WINAPI GetFrontBufferData(IDirect3DSurface9* dest) override;
    HRESULT WINAPI GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
    HRESULT WINAPI GetRasterStatus(D3DRASTER_STATUS* status) override;
    HRESULT WINAPI GetDisplayMode(D3DDISPLAYMODE* mode) override;
    HRESULT WINAPI GetDevice(IDirect3DDevice9** device) override { return GetDeviceBase(device); }
    HRESULT WINAPI GetPresentParameters(D3DPRESENT_PARAMETERS* params) override;

    // After a reset of the device that owns it.
    void Replace(const D3DPRESENT_PARAMETERS& params, IDirect3DSurface9* backBuffer);

private:
    D3DPRESENT_PARAMETERS m_params;
    IDirect3DSurface9* m_backBuffer;
};

class CFakeStateBlock final : public CFakeObject<IDirect3DStateBlock9>
{
public:
    explicit CFakeStateBlock(std::shared_ptr<CFakeContext> context);

    HRESULT WINAPI GetDevice(IDirect3DDevice9** device) override { return GetDeviceBase(device); }
    HRESULT WINAPI Capture() override;
    HRESULT WINAPI Apply() override;
};

class CFakeVertexDeclaration final : public CFakeObject<IDirect3DVertexDeclaration9>
{
public:
    // Copies the elements up to and including D3DDECL_END.
    CFakeVertexDeclaration(std::shared_ptr<CFakeContext> context, const D3DVERTEXELEMENT9* elements);

    HRESULT WINAPI GetDevice(IDirect3DDevice9** device) override { return GetDeviceBase(device); }
    HRESULT WINAPI GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;

    const std::vector<D3DVERTEXELEMENT9>& Elements() const { return m_elements; }

private:
    std::vector<D3DVERTEXELEMENT9> m_elements;
};

template <class Iface>
class CFakeShader final : public CFakeObject<Iface>
{
public:
    // Copies the byte code up to and including the end token.
    CFakeShader(std::shared_ptr<CFakeContext> context, const char* kind, const DWORD* byteCode);

    HRESULT WINAPI GetDevice(IDirect3DDevice9** device) override { return this->GetDeviceBase(device); }
    HRESULT WINAPI GetFunction(void* data, UINT* size) override;

    const std::vector<DWORD>& ByteCode() const { return m_code; }

private:
    std::vector<DWORD> m_code;
};
using CFakeVertexShader = CFakeShader<IDirect3DVertexShader9>;
using CFakePixelShader = CFakeShader<IDirect3DPixelShader9>;

// A query whose results are ready at once (zeros; TRUE for an event).
class CFakeQuery final : public CFakeObject<IDirect3DQuery9>
{
public:
    CFakeQuery(std::shared_ptr<CFakeContext> context, D3DQUERYTYPE type);

    HRESULT WINAPI GetDevice(IDirect3DDevice9** device) override { return GetDeviceBase(device); }
    D3DQUERYTYPE WINAPI GetType() override { return m_type; }
    DWORD WINAPI GetDataSize() override;
    HRESULT WINAPI Issue(DWORD flags) override;
    HRESULT WINAPI GetData(void* data, DWORD size, DWORD flags) override;

private:
    D3DQUERYTYPE m_type;
};
}  // namespace TestSupport
