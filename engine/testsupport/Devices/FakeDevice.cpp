// The device without a GPU that FakeDevice.h describes; the calls that keep
// its states are in FakeDeviceStates.cpp.
//
// Index of this file:
//   helpers
//   capabilities and options
//   construction and bookkeeping
//   device and swap chain
//   resources
//   scene and drawing
#include "Devices/FakeDevice.h"

#include <algorithm>
#include <cstring>

namespace TestSupport
{
// ---------------------------------------------------------------- helpers

namespace
{
// Turns a primitive count into the number of vertices (or indices) a draw reads: 4 triangles need
// 12 as a list but 6 as a strip or fan. An unknown type gives 0, which CheckDraw turns into
// D3DERR_INVALIDCALL.
UINT VerticesOf(D3DPRIMITIVETYPE type, UINT count)
{
    switch (type)
    {
    case D3DPT_POINTLIST:
        return count;
    case D3DPT_LINELIST:
        return count * 2;
    case D3DPT_LINESTRIP:
        return count + 1;
    case D3DPT_TRIANGLELIST:
        return count * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return count + 2;
    default:
        return 0;
    }
}

// Does not normalise its result: rectangles that do not meet come out with right below left or
// bottom below top. For example, {0, 0, 10, 10} and {20, 0, 30, 10} give {20, 0, 10, 10}.
RECT Intersect(const RECT& a, const RECT& b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// Right and bottom are exclusive edges, so a 640x480 surface gives {0, 0, 640, 480}.
RECT WholeSurface(const D3DSURFACE_DESC& desc)
{
    return {0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
}

// Accepts edges that lie exactly on the surface border, and empty rectangles with left == right or
// top == bottom. Inverted or negative ones are refused, which CopyRect needs before it turns
// coordinates into byte offsets.
bool InsideSurface(const RECT& r, const D3DSURFACE_DESC& desc)
{
    return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom &&
           r.right <= static_cast<LONG>(desc.Width) && r.bottom <= static_cast<LONG>(desc.Height);
}

// The back buffer of a swap chain made with these parameters; a zero size
// takes the given one.
D3DSURFACE_DESC BackBufferDesc(const D3DPRESENT_PARAMETERS& params, UINT width, UINT height)
{
    // Width and height fall back separately, so a request of 1024x0 keeps its width and takes only
    // the given height. An unknown format becomes X8R8G8B8.
    return FakeSurfaceDesc(params.BackBufferWidth ? params.BackBufferWidth : width,
                           params.BackBufferHeight ? params.BackBufferHeight : height,
                           params.BackBufferFormat == D3DFMT_UNKNOWN ? D3DFMT_X8R8G8B8 : params.BackBufferFormat,
                           D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
}

// Copies a rectangle between two fake surfaces of one format and equal size
// rectangles; false when they do not match.
bool CopyRect(CFakeSurface* source, const RECT* sourceRect, CFakeSurface* dest, const RECT* destRect)
{
    // The formats must be equal because the rows below are moved as raw bytes, without any
    // conversion.
    if (!source || !dest || source->Description().Format != dest->Description().Format)
        return false;
    // A null rectangle stands for the whole surface, as in the Direct3D calls that pass it
    // through.
    const RECT s = sourceRect ? *sourceRect : WholeSurface(source->Description());
    const RECT d = destRect ? *destRect : WholeSurface(dest->Description());
    // Only the sizes are compared, so the two rectangles may sit at different positions.
    if (s.right - s.left != d.right - d.left || s.bottom - s.top != d.bottom - d.top)
        return false;
    // The row pointers below are computed without further checks, so both rectangles must be
    // proven inside their surfaces first; otherwise memmove would run past the byte storage.
    if (!InsideSurface(s, source->Description()) || !InsideSurface(d, dest->Description()))
        return false;
    // Formats stored in blocks larger than one pixel are refused, since the arithmetic below takes
    // one pixel row as one row of bytes and left as a pixel offset.
    const FakeFormatInfo info = GetFakeFormatInfo(source->Description().Format);
    if (info.blockSize != 1)
        return false;
    // Only the rectangle's own bytes are moved, not the whole pitch: 100 pixels of a 4-byte format
    // are 400 bytes.
    const std::size_t rowBytes = static_cast<std::size_t>(s.right - s.left) * info.blockBytes;
    for (LONG row = 0; row < s.bottom - s.top; ++row)
    {
        // Each side uses its own pitch, because surfaces of different widths have different row
        // lengths. With top 2, row 1, a pitch of 256, left 3 and 4 bytes per pixel, the row starts
        // at 3 * 256 + 12 = 780.
        const BYTE* from = source->Bytes().data() + static_cast<std::size_t>(s.top + row) * source->Pitch() +
                           static_cast<std::size_t>(s.left) * info.blockBytes;
        BYTE* to = dest->Bytes().data() + static_cast<std::size_t>(d.top + row) * dest->Pitch() +
                   static_cast<std::size_t>(d.left) * info.blockBytes;
        // Source and target may be the same surface, where two ranges on one row can overlap;
        // memcpy would be undefined there.
        std::memmove(to, from, rowBytes);
    }
    return true;
}

// A render target or depth-stencil surface of the default pool.
HRESULT CreateTargetSurface(const std::shared_ptr<CFakeContext>& context, const D3DSURFACE_DESC& desc,
                            IDirect3DSurface9** surface, HANDLE* shared)
{
    // Checked before the pointer is written to. The result is then cleared ahead of the other
    // checks, so a refused creation leaves the caller with null and not with a stale pointer.
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // Shared handles are not supported, so any non-null handle pointer is refused along with empty
    // sizes.
    if (shared || !desc.Width || !desc.Height)
        return D3DERR_INVALIDCALL;
    *surface = new CFakeSurface(context, desc, nullptr);
    return D3D_OK;
}
}  // namespace

// ---------------------------------------------------------------- capabilities and options

D3DCAPS9 DefaultFakeCaps()
{
    // Zeroed first, so a capability that is not set below reads as absent. Some of the limits are
    // more than information: the device checks calls and sizes its state arrays by the caps in its
    // options.
    D3DCAPS9 caps{};
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.Caps2 = D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_FULLSCREENGAMMA | D3DCAPS2_CANAUTOGENMIPMAP;
    caps.Caps3 = D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD | D3DCAPS3_COPY_TO_VIDMEM | D3DCAPS3_COPY_TO_SYSTEMMEM;
    caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    caps.CursorCaps = D3DCURSORCAPS_COLOR;
    caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE | D3DDEVCAPS_HWRASTERIZATION |
                   D3DDEVCAPS_DRAWPRIMITIVES2EX | D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY;
    caps.PrimitiveMiscCaps = D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                             D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_BLENDOP |
                             D3DPMISCCAPS_SEPARATEALPHABLEND | D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS;
    caps.RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX |
                      D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_ANISOTROPY |
                      D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS;
    caps.ZCmpCaps = caps.AlphaCmpCaps = 0xFF;
    caps.SrcBlendCaps = caps.DestBlendCaps = 0x3FFF;
    caps.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB |
                     D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_FOGGOURAUD;
    caps.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                       D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPMAP |
                       D3DPTEXTURECAPS_MIPVOLUMEMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
    caps.TextureFilterCaps = caps.CubeTextureFilterCaps = caps.VolumeTextureFilterCaps =
        D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
        D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
        D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    caps.TextureAddressCaps = caps.VolumeTextureAddressCaps =
        D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_BORDER |
        D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
    caps.LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP;
    // CreateTexture compares width and height with these two fields of m_options.caps;
    // CreateCubeTexture compares its edge with the width limit alone.
    caps.MaxTextureWidth = caps.MaxTextureHeight = 8192;
    // CreateVolumeTexture holds width, height and depth to this one limit.
    caps.MaxVolumeExtent = 2048;
    caps.MaxTextureRepeat = 8192;
    caps.MaxTextureAspectRatio = 8192;
    caps.MaxAnisotropy = 16;
    caps.MaxVertexW = 1e10f;
    caps.GuardBandLeft = caps.GuardBandTop = -32768.0f;
    caps.GuardBandRight = caps.GuardBandBottom = 32768.0f;
    caps.StencilCaps = 0x1FF;
    caps.FVFCaps = 8 | D3DFVFCAPS_PSIZE;
    caps.TextureOpCaps = 0x03FFFFFF;
    caps.MaxTextureBlendStages = 8;
    caps.MaxSimultaneousTextures = 8;
    caps.VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                                D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
    caps.MaxActiveLights = 8;
    // ResetStates makes as many clip plane entries as this field of the options' caps says.
    caps.MaxUserClipPlanes = 6;
    caps.MaxVertexBlendMatrices = 4;
    caps.MaxPointSize = 64.0f;
    caps.MaxPrimitiveCount = 0xFFFFF;
    caps.MaxVertexIndex = 0xFFFFFF;
    caps.MaxStreams = 16;
    caps.MaxStreamStride = 508;
    caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    // ResetStates reserves four floats per constant, so 256 gives 1024 floats of vertex shader
    // constants.
    caps.MaxVertexShaderConst = 256;
    caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    caps.PixelShader1xMaxValue = 65504.0f;
    caps.DevCaps2 = D3DDEVCAPS2_STREAMOFFSET | D3DDEVCAPS2_VERTEXELEMENTSCANSHARESTREAMOFFSET |
                    D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES;
    caps.NumberOfAdaptersInGroup = 1;
    caps.DeclTypes = 0x3FF;
    // SetRenderTarget refuses an index at or above this value, and also one beyond its own slot
    // array, so raising the cap alone does not add slots.
    caps.NumSimultaneousRTs = 4;
    caps.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                                 D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    caps.VS20Caps.NumTemps = 32;
    caps.VS20Caps.StaticFlowControlDepth = 4;
    caps.VS20Caps.DynamicFlowControlDepth = 24;
    caps.PS20Caps.NumTemps = 32;
    caps.PS20Caps.StaticFlowControlDepth = 4;
    caps.PS20Caps.DynamicFlowControlDepth = 24;
    caps.PS20Caps.NumInstructionSlots = 512;
    caps.VertexTextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT;
    caps.MaxVShaderInstructionsExecuted = 65535;
    caps.MaxPShaderInstructionsExecuted = 65535;
    caps.MaxVertexShader30InstructionSlots = 32768;
    caps.MaxPixelShader30InstructionSlots = 32768;
    return caps;
}

// Builds windowed parameters with one back buffer from the options. The struct starts zeroed, so
// what is not set here, such as multisampling and the flags, stays at zero.
D3DPRESENT_PARAMETERS FakeDeviceOptions::PresentParameters() const
{
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = width;
    params.BackBufferHeight = height;
    params.BackBufferFormat = backBufferFormat;
    params.BackBufferCount = 1;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.hDeviceWindow = window;
    params.Windowed = TRUE;
    params.EnableAutoDepthStencil = autoDepthStencil;
    params.AutoDepthStencilFormat = depthStencilFormat;
    params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return params;
}

// ---------------------------------------------------------------- construction and bookkeeping

CFakeDevice::CFakeDevice(std::shared_ptr<CFakeContext> context, const D3DPRESENT_PARAMETERS& params,
                         const FakeDeviceOptions& options, IDirect3D9* direct3D)
    : m_context(std::move(context)), m_options(options), m_params(params), m_direct3D(direct3D)
{
    // The device keeps its own reference to the Direct3D object, given back at the end of the
    // destructor. Null is allowed; GetDirect3D then fails.
    if (m_direct3D)
        m_direct3D->AddRef();
    // The first device on a context registers itself there; a later one sharing the context leaves
    // that entry alone.
    if (!m_context->device)
        m_context->device = this;
    // This has to come first: the swap chain is built around m_backBuffer, and ResetStates reads
    // that surface's size for the viewport and scissor and binds it as render target 0.
    CreateImplicitSurfaces();
    m_swapChain = new CFakeSwapChain(m_context, m_params, m_backBuffer);
    m_swapChain->SetImplicit(true);
    ResetStates();
}

// Undoes the constructor in reverse order: bindings, swap chain, the device's own surfaces, the
// entry in the context and last the Direct3D reference.
CFakeDevice::~CFakeDevice()
{
    UnbindAll();
    m_swapChain->Release();
    ReleaseImplicitSurfaces();
    // Another device may be the one registered in a shared context, so the entry is cleared only
    // if it is this device's.
    if (m_context->device == this)
        m_context->device = nullptr;
    if (m_direct3D)
        m_direct3D->Release();
}

// The cast matches QueryInterface below, which stores a plain CFakeDevice pointer for the same id.
// The two have to change together.
CFakeDevice* CFakeDevice::From(IDirect3DDevice9* device)
{
    return static_cast<CFakeDevice*>(FakeBehind(device, IID_TestSupportFakeDevice));
}

// Besides the two COM interfaces it answers a private id, through which From gets back to the
// concrete class. An id it does not know leaves null in the out pointer and takes no reference.
HRESULT WINAPI CFakeDevice::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Stored without a cast to the interface, because From reads the pointer back as a
    // CFakeDevice.
    if (riid == IID_TestSupportFakeDevice)
        *out = this;
    else if (riid == IID_IUnknown || riid == __uuidof(IDirect3DDevice9))
        *out = static_cast<IDirect3DDevice9*>(this);
    else
        return E_NOINTERFACE;
    // The reference belongs to the caller, who has to release it, also for the private id.
    AddRef();
    return S_OK;
}

ULONG WINAPI CFakeDevice::AddRef()
{
    return ++m_refs;
}

ULONG WINAPI CFakeDevice::Release()
{
    // The count is copied because m_refs is gone once the object has deleted itself.
    const ULONG refs = --m_refs;
    if (refs == 0)
        delete this;
    return refs;
}

// Empties the texture, stream, index, target, depth, declaration and shader slots but leaves the
// values in m_states alone. Render target 0 is emptied too, so CurrentRenderTarget returns null
// until something is bound again. The casts give each null the interface type of its slot.
void CFakeDevice::UnbindAll()
{
    for (IDirect3DBaseTexture9*& texture : m_textures)
        Bind(texture, static_cast<IDirect3DBaseTexture9*>(nullptr));
    for (Stream& stream : m_streams)
    {
        // The buffer has to go through Bind before the slot is overwritten: assigning a fresh
        // Stream over a bound pointer would lose track of its reference.
        Bind(stream.buffer, static_cast<IDirect3DVertexBuffer9*>(nullptr));
        stream = Stream{};
    }
    Bind(m_indices, static_cast<IDirect3DIndexBuffer9*>(nullptr));
    for (IDirect3DSurface9*& target : m_renderTargets)
        Bind(target, static_cast<IDirect3DSurface9*>(nullptr));
    Bind(m_depthSurface, static_cast<IDirect3DSurface9*>(nullptr));
    Bind(m_declaration, static_cast<IDirect3DVertexDeclaration9*>(nullptr));
    Bind(m_vertexShader, static_cast<IDirect3DVertexShader9*>(nullptr));
    Bind(m_pixelShader, static_cast<IDirect3DPixelShader9*>(nullptr));
}

// Overwrites m_backBuffer without releasing it, so on a reset ReleaseImplicitSurfaces has to run
// first. The implicit mark keeps these surfaces out of the ordinary check in
// LiveDefaultPoolObjects, which counts their references separately.
void CFakeDevice::CreateImplicitSurfaces()
{
    D3DSURFACE_DESC desc = BackBufferDesc(m_params, m_options.width, m_options.height);
    m_backBuffer = new CFakeSurface(m_context, desc, nullptr);
    m_backBuffer->SetImplicit(true);
    if (m_params.EnableAutoDepthStencil)
    {
        // Reuses the back buffer's description, so the depth surface gets the same size and pool;
        // only format and usage differ. Without automatic depth, m_depthStencil is left as it was,
        // which is why it must already be null.
        desc.Format = m_params.AutoDepthStencilFormat;
        desc.Usage = D3DUSAGE_DEPTHSTENCIL;
        m_depthStencil = new CFakeSurface(m_context, desc, nullptr);
        m_depthStencil->SetImplicit(true);
    }
}

// Gives back only the device's own references. The swap chain still holds the old back buffer
// until Reset calls Replace on it.
void CFakeDevice::ReleaseImplicitSurfaces()
{
    if (m_backBuffer)
        m_backBuffer->Release();
    if (m_depthStencil)
        m_depthStencil->Release();
    // Clearing the pointers matters when a reset turns automatic depth off: CreateImplicitSurfaces
    // then does not touch m_depthStencil, and ResetStates would bind a released surface.
    m_backBuffer = nullptr;
    m_depthStencil = nullptr;
}

// Brings the device to its state after creation or a successful Reset. The implicit surfaces must
// already exist, since their size and pointers are used here.
void CFakeDevice::ResetStates()
{
    // The default of D3DRS_ZENABLE in Direct3D 9 depends on whether the device made its own depth
    // buffer, so the choice is passed on to DefaultRenderState.
    const bool autoDepth = m_params.EnableAutoDepthStencil != FALSE;
    // Must precede the assignments below, as it replaces the whole struct, including the arrays
    // they fill.
    m_states = States{};
    // Walks the array by index, so it also asks for a default at numbers that name no render
    // state.
    for (DWORD state = 0; state < m_states.render.size(); ++state)
        m_states.render[state] = DefaultRenderState(static_cast<D3DRENDERSTATETYPE>(state), autoDepth);
    m_states.clipPlanes.assign(m_options.caps.MaxUserClipPlanes, {0.0f, 0.0f, 0.0f, 0.0f});
    const D3DSURFACE_DESC& desc = m_backBuffer->Description();
    // Origin, size and depth range 0 to 1: the viewport covers the whole back buffer, and so does
    // the scissor rectangle.
    m_states.viewport = {0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
    m_states.scissor = WholeSurface(desc);
    m_states.vsFloat.assign(static_cast<std::size_t>(m_options.caps.MaxVertexShaderConst) * 4, 0.0f);
    // The pixel shader array has a fixed size of 896 floats, while the vertex shader one above
    // follows the caps in the options.
    m_states.psFloat.assign(224 * 4, 0.0f);
    m_states.vsInt.assign(16 * 4, 0);
    m_states.psInt.assign(16 * 4, 0);
    m_states.vsBool.assign(16, FALSE);
    m_states.psBool.assign(16, FALSE);
    // Clears leftovers in the other slots first; then only render target 0 and the depth surface
    // are bound again.
    UnbindAll();
    Bind(m_renderTargets[0], static_cast<IDirect3DSurface9*>(m_backBuffer));
    // m_depthStencil is null without automatic depth. The slot then stays empty, and Clear refuses
    // depth and stencil flags until a surface is set.
    Bind(m_depthSurface, static_cast<IDirect3DSurface9*>(m_depthStencil));
}

// Returns null while slot 0 is empty, for instance after a Reset that was refused once the
// bindings were dropped. Clear handles that case.
CFakeSurface* CFakeDevice::CurrentRenderTarget() const
{
    return m_renderTargets[0] ? CFakeSurface::From(m_renderTargets[0]) : nullptr;
}

bool CFakeDevice::ProgramHoldsDefaultPoolObjects() const
{
    return !LiveDefaultPoolObjects().empty();
}

// Names the default pool objects the program still has references to; Reset refuses to go on in
// strict mode unless this is empty. References that come from the device itself, its swap chain or
// its bindings must not count, or a well-behaved program would be reported.
std::vector<std::string> CFakeDevice::LiveDefaultPoolObjects() const
{
    std::vector<std::string> held;
    for (CFakeObjectBase* object : m_context->live)
    {
        if (object == m_backBuffer || object == m_depthStencil)
        {
            // The device holds each once, the swap chain the back buffer once more.
            const ULONG own = object == m_backBuffer ? 2 : 1;
            // Worked example: the back buffer bound as render target has one reference from the
            // device, one from the swap chain and one from the binding. That is 3, not above 2 +
            // 1, so it is not reported; one more from GetBackBuffer makes 4 and it is.
            if (object->RefCount() > own + static_cast<ULONG>(object->BindingRefs()))
                held.push_back("implicit " + object->Describe());
            continue;
        }
        // Other pools survive a reset, so their objects are skipped. The back buffer of an
        // additional swap chain is marked implicit when it is made and is therefore not listed
        // here either.
        if (object->IsImplicit() || object->Pool() != D3DPOOL_DEFAULT || !object->HeldByProgram())
            continue;
        held.push_back(object->Describe());
    }
    return held;
}

// Counts calls made while the device is lost or waiting for a reset, without changing their
// outcome. BeginScene, Clear and the draw checks call it.
void CFakeDevice::NoteLost()
{
    if (m_lossState != D3D_OK)
        ++m_callsWhileLost;
}

// ---------------------------------------------------------------- device and swap chain

HRESULT WINAPI CFakeDevice::TestCooperativeLevel()
{
    // Reports m_lossState as it stands. D3DERR_DEVICELOST makes Reset refuse at once, while
    // D3DERR_DEVICENOTRESET lets it go ahead.
    return m_lossState;
}

UINT WINAPI CFakeDevice::GetAvailableTextureMem()
{
    return m_options.availableTextureMem;
}

HRESULT WINAPI CFakeDevice::GetDirect3D(IDirect3D9** direct3D)
{
    // The result is written even when there is no Direct3D object, so the caller then sees null
    // together with the error.
    if (!direct3D)
        return D3DERR_INVALIDCALL;
    *direct3D = m_direct3D;
    if (!m_direct3D)
        return D3DERR_INVALIDCALL;
    // The caller gets a reference of its own, apart from the one the device holds until its
    // destructor.
    m_direct3D->AddRef();
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::GetDeviceCaps(D3DCAPS9* caps)
{
    if (!caps)
        return D3DERR_INVALIDCALL;
    *caps = m_options.caps;
    return D3D_OK;
}

// Only index 0, the implicit swap chain, can be reached through the device.
HRESULT WINAPI CFakeDevice::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode)
{
    if (swapChain != 0)
        return D3DERR_INVALIDCALL;
    return m_swapChain->GetDisplayMode(mode);
}

HRESULT WINAPI CFakeDevice::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* params)
{
    if (!params)
        return D3DERR_INVALIDCALL;
    params->AdapterOrdinal = 0;
    params->DeviceType = D3DDEVTYPE_HAL;
    // Falls back to the window of the current present parameters, which a later Reset may have
    // changed.
    params->hFocusWindow = m_options.window ? m_options.window : m_params.hDeviceWindow;
    params->BehaviorFlags = m_options.behaviorFlags;
    return D3D_OK;
}

// Returns the previous visibility, not a success code.
WINBOOL WINAPI CFakeDevice::ShowCursor(WINBOOL show)
{
    const BOOL old = m_cursorShown;
    m_cursorShown = show;
    return old;
}

HRESULT WINAPI CFakeDevice::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** swapChain)
{
    if (!params || !swapChain)
        return D3DERR_INVALIDCALL;
    CFakeSurface* backBuffer =
        new CFakeSurface(m_context, BackBufferDesc(*params, m_options.width, m_options.height), nullptr);
    // Marks the surface as belonging to a swap chain, so LiveDefaultPoolObjects does not list it
    // as an object the program holds.
    backBuffer->SetImplicit(true);
    *swapChain = new CFakeSwapChain(m_context, *params, backBuffer);
    // The swap chain holds its own reference to the back buffer. Dropping the local one leaves the
    // chain as the owner, so the surface does not outlive it by accident.
    backBuffer->Release();
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain)
{
    if (!swapChain)
        return D3DERR_INVALIDCALL;
    *swapChain = nullptr;
    if (index != 0)
        return D3DERR_INVALIDCALL;
    return HandOut(swapChain, m_swapChain);
}

// Stays 1 after CreateAdditionalSwapChain, because the device keeps no list of the extra chains.
UINT WINAPI CFakeDevice::GetNumberOfSwapChains()
{
    return 1;
}

// Refuses at once while the device is lost. Otherwise it drops the bindings, checks for leftover
// objects and only then rebuilds surfaces, swap chain and states. The caller's parameters are read
// but not written back.
HRESULT WINAPI CFakeDevice::Reset(D3DPRESENT_PARAMETERS* params)
{
    if (!params)
        return D3DERR_INVALIDCALL;
    if (m_lossState == D3DERR_DEVICELOST)
        return D3DERR_DEVICELOST;
    // Comes before the check below, so objects that are merely bound do not count as held by the
    // program. The bindings and the open scene are gone even if the reset is then refused.
    UnbindAll();
    m_inScene = false;
    if (m_options.strictReset && ProgramHoldsDefaultPoolObjects())
    {
        // A refused reset leaves the device in need of another one: Present keeps failing until a
        // later Reset succeeds, after the program has released its objects.
        m_lossState = D3DERR_DEVICENOTRESET;
        return D3DERR_INVALIDCALL;
    }
    m_params = *params;
    // In a window, one missing dimension replaces both: 1024x0 with options of 800x600 becomes
    // 800x600, not 1024x600. Filling them in here also puts the real size into m_params for the
    // swap chain.
    if (m_params.Windowed && (!m_params.BackBufferWidth || !m_params.BackBufferHeight))
    {
        m_params.BackBufferWidth = m_options.width;
        m_params.BackBufferHeight = m_options.height;
    }
    // The order matters: the old surfaces go, the new ones are made, the swap chain takes the new
    // back buffer, and ResetStates binds it. The swap chain object itself is kept, so a pointer
    // from GetSwapChain still refers to the current one.
    ReleaseImplicitSurfaces();
    CreateImplicitSurfaces();
    m_swapChain->Replace(m_params, m_backBuffer);
    ResetStates();
    // Set last, once surfaces and states are in place again.
    m_lossState = D3D_OK;
    return D3D_OK;
}

// Ignores rectangles, window and dirty region, and only counts the calls that succeed. Both loss
// states are reported as D3DERR_DEVICELOST, and presenting inside an open scene is refused.
HRESULT WINAPI CFakeDevice::Present(const RECT*, const RECT*, HWND, const RGNDATA*)
{
    if (m_lossState != D3D_OK)
        return D3DERR_DEVICELOST;
    if (m_inScene)
        return D3DERR_INVALIDCALL;
    ++m_presents;
    return D3D_OK;
}

// The device has a single back buffer on a single chain, so an index other than 0 fails with a
// null result.
HRESULT WINAPI CFakeDevice::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (swapChain != 0 || index != 0)
        return D3DERR_INVALIDCALL;
    return HandOut(surface, static_cast<IDirect3DSurface9*>(m_backBuffer));
}

HRESULT WINAPI CFakeDevice::GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status)
{
    if (swapChain != 0)
        return D3DERR_INVALIDCALL;
    return m_swapChain->GetRasterStatus(status);
}

// Keeps the ramp for GetGammaRamp to return; swap chain index and flags are ignored, and a null
// ramp leaves the stored one as it was.
void WINAPI CFakeDevice::SetGammaRamp(UINT, DWORD, const D3DGAMMARAMP* ramp)
{
    if (ramp)
        m_gamma = *ramp;
}

void WINAPI CFakeDevice::GetGammaRamp(UINT, D3DGAMMARAMP* ramp)
{
    if (ramp)
        *ramp = m_gamma;
}

// ---------------------------------------------------------------- resources

HRESULT WINAPI CFakeDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                          D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared)
{
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // The limits come from the options, so a test can make the device refuse large textures by
    // lowering its caps.
    if (shared || !width || !height || width > m_options.caps.MaxTextureWidth ||
        height > m_options.caps.MaxTextureHeight)
        return D3DERR_INVALIDCALL;
    // Direct3D 9 allows render target and depth-stencil usage only in the default pool.
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    // Dynamic usage and the managed pool exclude each other in Direct3D 9.
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    *texture = new CFakeTexture(m_context, width, height, levels, usage, format, pool);
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                                D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                                HANDLE* shared)
{
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // All three dimensions share one limit; unlike CreateTexture, usage and pool are passed on
    // unchecked.
    if (shared || !width || !height || !depth || width > m_options.caps.MaxVolumeExtent ||
        height > m_options.caps.MaxVolumeExtent || depth > m_options.caps.MaxVolumeExtent)
        return D3DERR_INVALIDCALL;
    *texture = new CFakeVolumeTexture(m_context, width, height, depth, levels, usage, format, pool);
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DCubeTexture9** texture, HANDLE* shared)
{
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // A cube face is square, so one edge length is checked against the width limit.
    if (shared || !edge || edge > m_options.caps.MaxTextureWidth)
        return D3DERR_INVALIDCALL;
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    *texture = new CFakeCubeTexture(m_context, edge, levels, usage, format, pool);
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                               IDirect3DVertexBuffer9** buffer, HANDLE* shared)
{
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // Buffers cannot live in the scratch pool, and dynamic ones cannot be managed.
    if (shared || !length || pool == D3DPOOL_SCRATCH || ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED))
        return D3DERR_INVALIDCALL;
    *buffer = new CFakeVertexBuffer(m_context, length, usage, fvf, pool);
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DIndexBuffer9** buffer, HANDLE* shared)
{
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // Follows the vertex buffer rules, with the format limited to 16 or 32 bits. CheckIndices
    // relies on that when it takes anything other than INDEX32 as 2 bytes wide.
    if (shared || !length || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) || pool == D3DPOOL_SCRATCH ||
        ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED))
        return D3DERR_INVALIDCALL;
    *buffer = new CFakeIndexBuffer(m_context, length, usage, format, pool);
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                               D3DMULTISAMPLE_TYPE multiSample, DWORD quality, WINBOOL,
                                               IDirect3DSurface9** surface, HANDLE* shared)
{
    // The lockable flag is ignored; the checks and the creation are those of CreateTargetSurface.
    return CreateTargetSurface(m_context, FakeSurfaceDesc(width, height, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                                                          multiSample, quality),
                               surface, shared);
}

HRESULT WINAPI CFakeDevice::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                      D3DMULTISAMPLE_TYPE multiSample, DWORD quality, WINBOOL,
                                                      IDirect3DSurface9** surface, HANDLE* shared)
{
    return CreateTargetSurface(m_context, FakeSurfaceDesc(width, height, format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT,
                                                          multiSample, quality),
                               surface, shared);
}

HRESULT WINAPI CFakeDevice::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                        IDirect3DSurface9** surface, HANDLE* shared)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // The managed pool is refused, while system memory and scratch are allowed. UpdateSurface
    // needs a system memory source, which can be made here.
    if (shared || !width || !height || pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    *surface = new CFakeSurface(m_context, FakeSurfaceDesc(width, height, format, 0, pool), nullptr);
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                          const POINT* destPoint)
{
    CFakeSurface* from = CFakeSurface::From(source);
    CFakeSurface* to = CFakeSurface::From(dest);
    // Uploads go one way, from system memory to the default pool.
    if (!from || !to || from->Description().Pool != D3DPOOL_SYSTEMMEM || to->Description().Pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    const RECT s = sourceRect ? *sourceRect : WholeSurface(from->Description());
    const POINT p = destPoint ? *destPoint : POINT{0, 0};
    // The target takes the source's size, so CopyRect's size test passes and only format and
    // bounds can still fail. A source of {10, 10, 42, 26} put at (5, 5) gives {5, 5, 37, 21}.
    const RECT d{p.x, p.y, p.x + (s.right - s.left), p.y + (s.bottom - s.top)};
    return CopyRect(from, &s, to, &d) ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT WINAPI CFakeDevice::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest)
{
    CFakeSurface* from = CFakeSurface::From(renderTarget);
    CFakeSurface* to = CFakeSurface::From(dest);
    // Reading back needs a system memory target of the same size. Equal formats are enforced by
    // CopyRect, whose failure becomes the error returned.
    if (!from || !to || to->Description().Pool != D3DPOOL_SYSTEMMEM ||
        from->Description().Width != to->Description().Width ||
        from->Description().Height != to->Description().Height)
        return D3DERR_INVALIDCALL;
    return CopyRect(from, nullptr, to, nullptr) ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT WINAPI CFakeDevice::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                        const RECT* destRect, D3DTEXTUREFILTERTYPE)
{
    CFakeSurface* from = CFakeSurface::From(source);
    CFakeSurface* to = CFakeSurface::From(dest);
    // Both surfaces have to be in the default pool; the filter is ignored.
    if (!from || !to || from->Description().Pool != D3DPOOL_DEFAULT || to->Description().Pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    CopyRect(from, sourceRect, to, destRect);  // scaling is not modelled: a mismatch leaves the target
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour)
{
    CFakeSurface* target = CFakeSurface::From(surface);
    if (!target || target->Description().Pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    target->Fill32(rect, colour);
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::SetRenderTarget(DWORD index, IDirect3DSurface9* surface)
{
    // Slot 0 must always have a surface when set through this call, while the others may be
    // cleared with null.
    if (index >= m_options.caps.NumSimultaneousRTs || index >= m_renderTargets.size() || (index == 0 && !surface))
        return D3DERR_INVALIDCALL;
    Bind(m_renderTargets[index], surface);
    // Changing target 0 resets viewport and scissor to the whole new surface, so a caller has to
    // set its own viewport afterwards. The other slots leave both alone.
    if (index == 0)
    {
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        m_states.viewport = {0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
        m_states.scissor = WholeSurface(desc);
    }
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::GetRenderTarget(DWORD index, IDirect3DSurface9** surface)
{
    if (!surface || index >= m_renderTargets.size())
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // An empty slot is a different error from a bad index, and the result is null in that case.
    if (!m_renderTargets[index])
        return D3DERR_NOTFOUND;
    return HandOut(surface, m_renderTargets[index]);
}

// Null is accepted and removes the depth surface; Clear then refuses the depth and stencil flags.
HRESULT WINAPI CFakeDevice::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    Bind(m_depthSurface, surface);
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::GetDepthStencilSurface(IDirect3DSurface9** surface)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (!m_depthSurface)
        return D3DERR_NOTFOUND;
    return HandOut(surface, m_depthSurface);
}

HRESULT WINAPI CFakeDevice::CreateStateBlock(D3DSTATEBLOCKTYPE, IDirect3DStateBlock9** block)
{
    if (!block)
        return D3DERR_INVALIDCALL;
    *block = new CFakeStateBlock(m_context);
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::BeginStateBlock()
{
    // Recordings do not nest: a second begin fails and leaves the first one open.
    if (m_recordingStateBlock)
        return D3DERR_INVALIDCALL;
    m_recordingStateBlock = true;
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::EndStateBlock(IDirect3DStateBlock9** block)
{
    // A null result pointer fails before the flag is cleared, so the recording stays open and can
    // still be ended properly.
    if (!block || !m_recordingStateBlock)
        return D3DERR_INVALIDCALL;
    m_recordingStateBlock = false;
    *block = new CFakeStateBlock(m_context);
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                    IDirect3DVertexDeclaration9** declaration)
{
    if (!elements || !declaration)
        return D3DERR_INVALIDCALL;
    *declaration = new CFakeVertexDeclaration(m_context, elements);
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::CreateVertexShader(const DWORD* byteCode, IDirect3DVertexShader9** shader)
{
    if (!byteCode || !shader)
        return D3DERR_INVALIDCALL;
    *shader = new CFakeVertexShader(m_context, "VertexShader", byteCode);
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::CreatePixelShader(const DWORD* byteCode, IDirect3DPixelShader9** shader)
{
    if (!byteCode || !shader)
        return D3DERR_INVALIDCALL;
    *shader = new CFakePixelShader(m_context, "PixelShader", byteCode);
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query)
{
    // The type is judged before the pointer, so asking for an unsupported type with a null pointer
    // still gets D3DERR_NOTAVAILABLE.
    switch (type)
    {
    case D3DQUERYTYPE_EVENT:
    case D3DQUERYTYPE_OCCLUSION:
    case D3DQUERYTYPE_TIMESTAMP:
    case D3DQUERYTYPE_TIMESTAMPDISJOINT:
    case D3DQUERYTYPE_TIMESTAMPFREQ:
        break;
    default:
        return D3DERR_NOTAVAILABLE;
    }
    if (!query)
        return D3D_OK;  // a support check
    *query = new CFakeQuery(m_context, type);
    return D3D_OK;
}

// ---------------------------------------------------------------- scene and drawing

HRESULT WINAPI CFakeDevice::BeginScene()
{
    // Noted before the nesting check, so a refused begin on a lost device counts as well. The loss
    // itself does not make the call fail.
    NoteLost();
    if (m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = true;
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::EndScene()
{
    if (!m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = false;
    return D3D_OK;
}

// Only the colour of render target 0 is changed; depth and stencil flags are checked, but their
// values are ignored.
HRESULT WINAPI CFakeDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float, DWORD)
{
    NoteLost();
    // A rectangle count without rectangles, or flags that name nothing to clear, is an error.
    if ((count && !rects) || !(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
        return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !m_depthSurface)
        return D3DERR_INVALIDCALL;
    CFakeSurface* target = CurrentRenderTarget();
    // A clear of depth or stencil alone ends here successfully, as does one without a render
    // target.
    if (!(flags & D3DCLEAR_TARGET) || !target)
        return D3D_OK;
    const D3DVIEWPORT9& v = m_states.viewport;
    // Viewports are stored as origin and size; the fill needs edges, so X 100 with Width 200
    // becomes left 100 and right 300.
    const RECT viewport{static_cast<LONG>(v.X), static_cast<LONG>(v.Y), static_cast<LONG>(v.X + v.Width),
                        static_cast<LONG>(v.Y + v.Height)};
    if (!count)
    {
        target->Fill32(&viewport, colour);
        return D3D_OK;
    }
    for (DWORD i = 0; i < count; ++i)
    {
        // Clears do not reach beyond the viewport: with a 640x480 viewport, {600, 400, 700, 500}
        // is cut to {600, 400, 640, 480}.
        const RECT r = Intersect(viewport, RECT{rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2});
        target->Fill32(&r, colour);
    }
    return D3D_OK;
}

// The checks shared by the four draw calls. Drawing outside a scene is noted in m_drawProblems but
// does not fail the call; a type for which VerticesOf gives 0 does.
HRESULT CFakeDevice::CheckDraw(const char* method, D3DPRIMITIVETYPE type, UINT count)
{
    NoteLost();
    if (!m_inScene)
        m_drawProblems.push_back(std::string(method) + " outside BeginScene/EndScene");
    if (!VerticesOf(type, count))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// Notes a problem if vertices first to first + count - 1 do not fit the buffer on stream 0. It
// returns nothing, so the draw call's result is unaffected.
void CFakeDevice::CheckVertices(UINT first, UINT count, const char* method)
{
    if (m_vertexShader || m_declaration)
        return;  // the streams a declaration reads are not modelled
    const Stream& stream = m_streams[0];
    CFakeVertexBuffer* buffer = stream.buffer ? CFakeVertexBuffer::From(stream.buffer) : nullptr;
    if (!buffer)
    {
        m_drawProblems.push_back(std::string(method) + " without a vertex buffer on stream 0");
        return;
    }
    // The end is exclusive and computed in 64 bits, so large values cannot wrap round and look
    // small. Offset 64, first 10, count 3 and stride 32 give 64 + 13 * 32 = 480: a 480-byte buffer
    // passes, a 479-byte one is reported.
    const unsigned long long end =
        stream.offset + (static_cast<unsigned long long>(first) + count) * static_cast<unsigned long long>(stream.stride);
    if (end > buffer->Bytes().size())
        m_drawProblems.push_back(std::string(method) + " reads vertex bytes up to " + std::to_string(end) +
                                 " of a " + std::to_string(buffer->Bytes().size()) + "-byte buffer");
}

// Checks the index range first, then reads the indices to find how far into the vertices the draw
// goes.
void CFakeDevice::CheckIndices(D3DPRIMITIVETYPE type, INT base, UINT start, UINT count)
{
    CFakeIndexBuffer* buffer = CFakeIndexBuffer::From(m_indices);
    if (!buffer)
        return;
    const UINT size = buffer->Description().Format == D3DFMT_INDEX32 ? 4 : 2;
    const UINT indexCount = VerticesOf(type, count);
    // Two triangles of a list starting at index 6 with 16-bit indices end at (6 + 6) * 2 = 24
    // bytes.
    const unsigned long long end = (static_cast<unsigned long long>(start) + indexCount) * size;
    if (end > buffer->Bytes().size())
    {
        m_drawProblems.push_back("DrawIndexedPrimitive reads index bytes up to " + std::to_string(end) + " of a " +
                                 std::to_string(buffer->Bytes().size()) + "-byte buffer");
        // Has to stop here, since the loop below would read past the index data.
        return;
    }
    UINT highest = 0;
    for (UINT i = start; i < start + indexCount; ++i)
    {
        // Zeroed first because a 16-bit index fills only the two low bytes on little-endian
        // Windows; the upper ones must be 0 for the comparison.
        DWORD index = 0;
        std::memcpy(&index, buffer->Bytes().data() + static_cast<std::size_t>(i) * size, size);
        highest = std::max<UINT>(highest, index);
    }
    // The base may be negative, so the sum is signed and 64 bits wide: base -10 with highest index
    // 4 gives -6, which as a UINT would be a huge vertex number.
    const long long last = static_cast<long long>(base) + highest;
    if (last < 0)
        m_drawProblems.push_back("DrawIndexedPrimitive reaches a negative vertex");
    else
        CheckVertices(static_cast<UINT>(last), 1, "DrawIndexedPrimitive");
}

HRESULT WINAPI CFakeDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count)
{
    const HRESULT hr = CheckDraw("DrawPrimitive", type, count);
    // Range problems only go into m_drawProblems; the result stays that of CheckDraw.
    if (SUCCEEDED(hr))
        CheckVertices(start, VerticesOf(type, count), "DrawPrimitive");
    return hr;
}

// The caller's minimum index and vertex count are ignored, as CheckIndices reads the real indices
// instead.
HRESULT WINAPI CFakeDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base, UINT, UINT, UINT start, UINT count)
{
    const HRESULT hr = CheckDraw("DrawIndexedPrimitive", type, count);
    if (FAILED(hr))
        return hr;
    // Tested after CheckDraw, so a draw without indices still counts as made while lost or outside
    // a scene.
    if (!m_indices)
        return D3DERR_INVALIDCALL;
    CheckIndices(type, base, start, count);
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride)
{
    // Bad arguments return before anything is noted or unbound, so stream 0 keeps its buffer.
    if (!data || !stride)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = CheckDraw("DrawPrimitiveUP", type, count);
    // Like a real device, drawing from user memory unbinds stream 0 (and, for
    // an indexed draw, the indices).
    Bind(m_streams[0].buffer, static_cast<IDirect3DVertexBuffer9*>(nullptr));
    // Offset and stride go with the buffer. This happens even if CheckDraw refused the primitive
    // type.
    m_streams[0].offset = m_streams[0].stride = 0;
    return hr;
}

HRESULT WINAPI CFakeDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT, UINT, UINT count,
                                                   const void* indices, D3DFORMAT, const void* data, UINT stride)
{
    if (!indices || !data || !stride)
        return D3DERR_INVALIDCALL;
    // The size of the user memory is not known here, so neither indices nor vertices are range
    // checked.
    const HRESULT hr = CheckDraw("DrawIndexedPrimitiveUP", type, count);
    Bind(m_streams[0].buffer, static_cast<IDirect3DVertexBuffer9*>(nullptr));
    m_streams[0].offset = m_streams[0].stride = 0;
    Bind(m_indices, static_cast<IDirect3DIndexBuffer9*>(nullptr));
    return hr;
}

// Reports a single pass whatever states are set.
HRESULT WINAPI CFakeDevice::ValidateDevice(DWORD* passes)
{
    if (!passes)
        return D3DERR_INVALIDCALL;
    *passes = 1;
    return D3D_OK;
}
}  // namespace TestSupport
