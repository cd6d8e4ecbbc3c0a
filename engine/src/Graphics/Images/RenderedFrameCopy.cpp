/*
 * Keeps the last rendered frame in a system-memory surface and hands it out when the front buffer
 * gives no picture. Both Keep functions only look up a surface; KeepSurface does the copying, and
 * CopyTo later writes the result into the caller's target. The reader built at the end tries the
 * front buffer first, tests it for black, and only then turns to the copy.
 */
#include "Graphics/Images/RenderedFrameCopy.h"

#include <d3dx9.h>

#include <algorithm>

using Microsoft::WRL::ComPtr;

HRESULT CRenderedFrameCopy::Keep(IDirect3DDevice9* device, UINT swapChain)
{
    ComPtr<IDirect3DSurface9> backBuffer;
    // A null device becomes E_POINTER here, and KeepSurface returns it before it touches the
    // device.
    const HRESULT found =
        device ? device->GetBackBuffer(swapChain, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.GetAddressOf()) : E_POINTER;
    return KeepSurface(device, found, backBuffer.Get());
}

HRESULT CRenderedFrameCopy::KeepRenderTarget(IDirect3DDevice9* device)
{
    ComPtr<IDirect3DSurface9> target;
    const HRESULT found = device ? device->GetRenderTarget(0, target.GetAddressOf()) : E_POINTER;
    return KeepSurface(device, found, target.Get());
}

HRESULT CRenderedFrameCopy::KeepSurface(IDirect3DDevice9* device, HRESULT found, IDirect3DSurface9* frame)
{
    // A failed lookup leaves an earlier copy in place; failures further down drop it.
    if (FAILED(found) || !frame)
        return FAILED(found) ? found : E_FAIL;
    D3DSURFACE_DESC wanted{};
    frame->GetDesc(&wanted);
    HRESULT hr = S_OK;
    D3DSURFACE_DESC held{};
    if (m_copy)
        m_copy->GetDesc(&held);
    // GetRenderTargetData needs a destination of the same size and format, so the surface is
    // reused only while all three match.
    if (!m_copy || held.Width != wanted.Width || held.Height != wanted.Height || held.Format != wanted.Format)
    {
        m_copy.Reset();
        hr = device->CreateOffscreenPlainSurface(wanted.Width, wanted.Height, wanted.Format, D3DPOOL_SYSTEMMEM,
                                                 m_copy.GetAddressOf(), nullptr);
        if (FAILED(hr))
            return hr;
    }
    // A multisampled frame cannot be read back: resolve it first.
    ComPtr<IDirect3DSurface9> source(frame);
    if (wanted.MultiSampleType != D3DMULTISAMPLE_NONE)
    {
        source.Reset();
        hr = device->CreateRenderTarget(wanted.Width, wanted.Height, wanted.Format, D3DMULTISAMPLE_NONE, 0, FALSE,
                                        source.GetAddressOf(), nullptr);
        if (SUCCEEDED(hr))
            hr = device->StretchRect(frame, nullptr, source.Get(), nullptr, D3DTEXF_NONE);
        if (FAILED(hr))
        {
            m_copy.Reset();
            return hr;
        }
    }
    hr = device->GetRenderTargetData(source.Get(), m_copy.Get());
    // A half-written copy must not stand for the frame.
    if (FAILED(hr))
        m_copy.Reset();
    return hr;
}

HRESULT CRenderedFrameCopy::CopyTo(IDirect3DSurface9* target) const
{
    if (!m_copy || !target)
        return E_FAIL;
    D3DSURFACE_DESC source{}, destination{};
    m_copy->GetDesc(&source);
    target->GetDesc(&destination);
    // One rectangle serves both sides, so it must fit both: an 800x600 frame and a 1024x500 target
    // give 800x500.
    const RECT area{0, 0, static_cast<LONG>(std::min(source.Width, destination.Width)),
                    static_cast<LONG>(std::min(source.Height, destination.Height))};
    // Unscaled: a picture larger than the frame stays black beyond it.
    return D3DXLoadSurfaceFromSurface(target, nullptr, &area, m_copy.Get(), nullptr, &area, D3DX_FILTER_NONE, 0);
}

bool IsSurfaceBlack(IDirect3DSurface9* surface)
{
    D3DSURFACE_DESC desc{};
    if (!surface || FAILED(surface->GetDesc(&desc)))
        return false;
    D3DLOCKED_RECT locked{};
    if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return false;
    bool black = true;
    for (UINT y = 0; y < desc.Height && black; ++y)
    {
        // Pitch counts bytes and may exceed Width * 4, so rows are stepped as bytes before the
        // cast.
        const auto* row = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
        for (UINT x = 0; x < desc.Width; ++x)
            if (row[x] & 0x00FFFFFF)
            {
                black = false;
                break;
            }
    }
    surface->UnlockRect();
    return black;
}

FrontBufferReader FrontBufferOrKeptFrame(const CRenderedFrameCopy& copy, std::function<void()> keepNow)
{
    // The copy is captured by reference, so a frame kept after this call is still seen when the
    // reader runs.
    return [&copy, keepNow = std::move(keepNow)](IDirect3DDevice9* device, UINT swapChain,
                                                 IDirect3DSurface9* target) -> HRESULT {
        const HRESULT front = device->GetFrontBufferData(swapChain, target);
        // A target that cannot be locked counts as not black, so the front buffer's result stands.
        if (SUCCEEDED(front) && !IsSurfaceBlack(target))
            return front;
        if (!copy.HasFrame() && keepNow)
            keepNow();
        // With still no frame, the caller gets the front buffer's own result, which is a success
        // code if it merely read black.
        return copy.HasFrame() ? copy.CopyTo(target) : front;
    };
}
