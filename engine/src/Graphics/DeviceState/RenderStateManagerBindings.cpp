/*
 * Sends resource bindings, vertex formats and materials to the Direct3D 9 device, skipping a call
 * when the device already has the value. The setters hand SendIfChanged a value, its shadow in
 * m_bindings and a lambda with the device call. The user-pointer draws bypass that path, but first
 * drop the shadows of bindings such a draw overwrites.
 */
#include "Graphics/DeviceState/RenderStateManager.h"

// A null shadow marks a slot that is not tracked, such as a stage at or above kSamplerCount: the
// call is then sent even if repeated, and nothing is recorded.
template <typename T, typename Send>
HRESULT CRenderStateManager::SendIfChanged(const char* operation, DeviceShadow<T>* shadow, const T& value, Send send)
{
    if (!CanSet(operation))
        return D3DERR_INVALIDCALL;
    if (shadow && shadow->Holds(value))
        return D3D_OK;
    const HRESULT result = send();
    // Recorded after the call together with its outcome, since a value the device refused must not
    // count as bound.
    if (shadow)
        shadow->Record(value, SUCCEEDED(result));
    return result;
}

HRESULT CRenderStateManager::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    return SendIfChanged("SetTexture", stage < kSamplerCount ? &m_bindings.textures[stage] : nullptr, texture,
                         [&] { return m_device->SetTexture(stage, texture); });
}

HRESULT CRenderStateManager::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    return SendIfChanged("SetStreamSource", stream < kStreamCount ? &m_bindings.streams[stream] : nullptr,
                         StreamBinding{buffer, offset, stride},
                         [&] { return m_device->SetStreamSource(stream, buffer, offset, stride); });
}

HRESULT CRenderStateManager::SetIndices(IDirect3DIndexBuffer9* indices)
{
    return SendIfChanged("SetIndices", &m_bindings.indices, indices, [&] { return m_device->SetIndices(indices); });
}

HRESULT CRenderStateManager::SetFVF(DWORD fvf)
{
    // Shares one shadow with SetVertexDeclaration because either call replaces the other's layout
    // on the device. The leading FALSE or TRUE keeps the two apart, so returning to an earlier FVF
    // after a declaration is sent again.
    return SendIfChanged("SetFVF", &m_bindings.vertexInput, VertexInput{FALSE, fvf, nullptr},
                         [&] { return m_device->SetFVF(fvf); });
}

HRESULT CRenderStateManager::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
    return SendIfChanged("SetVertexDeclaration", &m_bindings.vertexInput, VertexInput{TRUE, 0, declaration},
                         [&] { return m_device->SetVertexDeclaration(declaration); });
}

HRESULT CRenderStateManager::SetVertexShader(IDirect3DVertexShader9* shader)
{
    return SendIfChanged("SetVertexShader", &m_bindings.vertexShader, shader,
                         [&] { return m_device->SetVertexShader(shader); });
}

HRESULT CRenderStateManager::SetPixelShader(IDirect3DPixelShader9* shader)
{
    return SendIfChanged("SetPixelShader", &m_bindings.pixelShader, shader,
                         [&] { return m_device->SetPixelShader(shader); });
}

HRESULT CRenderStateManager::SetMaterial(const D3DMATERIAL9* material)
{
    if (!material)
        return D3DERR_INVALIDCALL;
    // Passed by content, so a material edited in place is sent again although its pointer is the
    // same.
    return SendIfChanged("SetMaterial", &m_bindings.material, *material,
                         [&] { return m_device->SetMaterial(material); });
}

HRESULT CRenderStateManager::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                                             UINT vertexStride)
{
    if (!CanSet("DrawPrimitiveUP"))
        return D3DERR_INVALIDCALL;
    // Direct3D 9 unsets stream 0 after this draw; with the shadow kept, rebinding the earlier
    // buffer would be skipped.
    m_bindings.streams[0].Forget();
    return m_device->DrawPrimitiveUP(type, primitiveCount, vertices, vertexStride);
}

HRESULT CRenderStateManager::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT vertexCount,
                                                    UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                                    const void* vertices, UINT vertexStride)
{
    if (!CanSet("DrawIndexedPrimitiveUP"))
        return D3DERR_INVALIDCALL;
    m_bindings.streams[0].Forget();
    // The indexed form unsets the index buffer as well.
    m_bindings.indices.Forget();
    return m_device->DrawIndexedPrimitiveUP(type, minVertexIndex, vertexCount, primitiveCount, indices, indexFormat,
                                            vertices, vertexStride);
}
