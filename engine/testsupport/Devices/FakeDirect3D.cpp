/*
 * Answers Direct3D 9 adapter, mode and format questions from an options structure and creates fake
 * devices, so no graphics hardware is asked. Nearly every query first looks up the adapter and
 * fails with D3DERR_INVALIDCALL if the number is unknown; format checks then consult the set of
 * unsupported formats and answer D3DERR_NOTAVAILABLE. CreateDevice combines the adapter's caps,
 * the device options and the caller's parameters, and fills in what the caller left open. Every
 * device made by one object shares its call log. The options are read at each call, so a change
 * made through Options() affects the next query.
 */
#include "Devices/FakeDirect3D.h"

#include <cstring>

namespace TestSupport
{
// The identifier is zeroed by its member initializer, so fields not set here stay 0. The modes
// come in two runs, four sizes for each of the two formats, which makes eight entries.
FakeAdapter::FakeAdapter()
{
    std::strcpy(identifier.Driver, "fake.dll");
    std::strcpy(identifier.Description, "Fake Direct3D 9 adapter");
    std::strcpy(identifier.DeviceName, "\\\\.\\DISPLAY1");
    identifier.VendorId = 0x10DE;
    identifier.DeviceId = 0x06CD;
    identifier.WHQLLevel = 1;
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
    {
        for (const auto& size : {std::pair<UINT, UINT>{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}})
            modes.push_back({size.first, size.second, 60, format});
    }
}

// The log is only kept here to be passed on to devices. The reference count starts at 1, so
// whoever creates the object owns that reference and must release it.
CFakeDirect3D::CFakeDirect3D(std::shared_ptr<CDeviceCallLog> log, FakeDirect3DOptions options)
    : m_log(std::move(log)), m_options(std::move(options))
{
}

// The cast from a void pointer relies on this id standing for the CFakeDirect3D itself, which is
// the pointer QueryInterface stores for it.
CFakeDirect3D* CFakeDirect3D::From(IDirect3D9* direct3D)
{
    return static_cast<CFakeDirect3D*>(FakeBehind(direct3D, IID_TestSupportFakeDirect3D));
}

HRESULT WINAPI CFakeDirect3D::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // This id yields the concrete object, the others its IDirect3D9 interface. The two branches
    // must stay apart because the pointers are passed on as void* and callers cast them back to
    // different types.
    if (riid == IID_TestSupportFakeDirect3D)
        *out = this;
    else if (riid == IID_IUnknown || riid == __uuidof(IDirect3D9))
        *out = static_cast<IDirect3D9*>(this);
    else
        return E_NOINTERFACE;
    // Reached only when an interface was found. The caller owns this reference, and a refused id
    // leaves the count alone and the output null.
    AddRef();
    return S_OK;
}

ULONG WINAPI CFakeDirect3D::AddRef()
{
    return ++m_refs;
}

ULONG WINAPI CFakeDirect3D::Release()
{
    // The new count is copied to a local because m_refs no longer exists once the object has
    // deleted itself.
    const ULONG refs = --m_refs;
    if (refs == 0)
        delete this;
    return refs;
}

// Returns null for an unknown number, which callers must test. The pointer goes into the options'
// vector, so it must not be kept across a change to the adapter list.
const FakeAdapter* CFakeDirect3D::Adapter(UINT adapter) const
{
    return adapter < m_options.adapters.size() ? &m_options.adapters[adapter] : nullptr;
}

UINT WINAPI CFakeDirect3D::GetAdapterCount()
{
    return static_cast<UINT>(m_options.adapters.size());
}

HRESULT WINAPI CFakeDirect3D::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier)
{
    const FakeAdapter* info = Adapter(adapter);
    if (!info || !identifier)
        return D3DERR_INVALIDCALL;
    *identifier = info->identifier;
    return D3D_OK;
}

// Counts only the modes of the asked format, which gives the range of indexes EnumAdapterModes
// accepts for it. An unknown adapter has 0 modes.
UINT WINAPI CFakeDirect3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format)
{
    const FakeAdapter* info = Adapter(adapter);
    if (!info)
        return 0;
    UINT count = 0;
    for (const D3DDISPLAYMODE& mode : info->modes)
        count += mode.Format == format ? 1 : 0;
    return count;
}

HRESULT WINAPI CFakeDirect3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE* out)
{
    const FakeAdapter* info = Adapter(adapter);
    if (!info || !out)
        return D3DERR_INVALIDCALL;
    for (const D3DDISPLAYMODE& mode : info->modes)
    {
        if (mode.Format != format)
            continue;
        // The index counts matching modes only. For D3DFMT_R5G6B5 and index 1 in the default list,
        // the four X8R8G8B8 modes are skipped, 640x480 lowers the index to 0 and 800x600 is
        // returned. An index past the last match ends in the error below.
        if (index-- == 0)
        {
            *out = mode;
            return D3D_OK;
        }
    }
    return D3DERR_INVALIDCALL;
}

HRESULT WINAPI CFakeDirect3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode)
{
    const FakeAdapter* info = Adapter(adapter);
    if (!info || !mode)
        return D3DERR_INVALIDCALL;
    *mode = info->currentMode;
    return D3D_OK;
}

HRESULT WINAPI CFakeDirect3D::CheckDeviceType(UINT adapter, D3DDEVTYPE, D3DFORMAT displayFormat,
                                              D3DFORMAT backBufferFormat, WINBOOL)
{
    if (!Adapter(adapter))
        return D3DERR_INVALIDCALL;
    // Both formats must be supported. The device type and the windowed flag play no part in the
    // answer.
    return Supported(displayFormat) && Supported(backBufferFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT WINAPI CFakeDirect3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT, DWORD, D3DRESOURCETYPE,
                                                D3DFORMAT format)
{
    if (!Adapter(adapter))
        return D3DERR_INVALIDCALL;
    return Supported(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT WINAPI CFakeDirect3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT format, WINBOOL,
                                                         D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels)
{
    if (!Adapter(adapter))
        return D3DERR_INVALIDCALL;
    // No multisampling is always offered, so the options need to list only the real types. The
    // format must be supported as well.
    const bool offered = multiSample == D3DMULTISAMPLE_NONE || m_options.multiSampleTypes.count(multiSample);
    if (!offered || !Supported(format))
        return D3DERR_NOTAVAILABLE;
    // The quality output is optional and written only on success. One level means that quality 0
    // is the only choice.
    if (qualityLevels)
        *qualityLevels = 1;
    return D3D_OK;
}

HRESULT WINAPI CFakeDirect3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT renderTargetFormat,
                                                     D3DFORMAT depthFormat)
{
    if (!Adapter(adapter))
        return D3DERR_INVALIDCALL;
    return Supported(renderTargetFormat) && Supported(depthFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT WINAPI CFakeDirect3D::CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE, D3DFORMAT source,
                                                          D3DFORMAT target)
{
    if (!Adapter(adapter))
        return D3DERR_INVALIDCALL;
    return Supported(source) && Supported(target) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT WINAPI CFakeDirect3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps)
{
    const FakeAdapter* info = Adapter(adapter);
    if (!info || !caps)
        return D3DERR_INVALIDCALL;
    *caps = info->caps;
    // The adapter's stored caps are shared by all calls, so the copy is adjusted to name the
    // adapter and device type that were asked for.
    caps->AdapterOrdinal = adapter;
    caps->DeviceType = type;
    return D3D_OK;
}

HMONITOR WINAPI CFakeDirect3D::GetAdapterMonitor(UINT adapter)
{
    const FakeAdapter* info = Adapter(adapter);
    if (!info)
        return nullptr;
    // An adapter without a monitor of its own reports the primary one, so callers get a real
    // handle to work with.
    return info->monitor ? info->monitor : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
}

HRESULT WINAPI CFakeDirect3D::CreateDevice(UINT adapter, D3DDEVTYPE, HWND focusWindow, DWORD behaviorFlags,
                                           D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device)
{
    const FakeAdapter* info = Adapter(adapter);
    // Tested before the other arguments so that the output can be cleared first. Every later
    // failure then leaves the caller with a null device.
    if (!device)
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (!info || !params || (!focusWindow && !params->hDeviceWindow))
        return D3DERR_INVALIDCALL;
    // As Direct3D: multisampling the adapter does not offer, or of a back
    // buffer that is not discarded, makes no device.
    if (params->MultiSampleType != D3DMULTISAMPLE_NONE)
    {
        // A wrong swap effect is reported before an unoffered type, so a call with both faults
        // gets D3DERR_INVALIDCALL.
        if (params->SwapEffect != D3DSWAPEFFECT_DISCARD)
            return D3DERR_INVALIDCALL;
        if (!m_options.multiSampleTypes.count(params->MultiSampleType))
            return D3DERR_NOTAVAILABLE;
    }
    // Works on a copy, so the caps, window and flags of this device do not leak into the options
    // for the next one.
    FakeDeviceOptions options = m_options.device;
    options.caps = info->caps;
    options.window = focusWindow ? focusWindow : params->hDeviceWindow;
    options.behaviorFlags = behaviorFlags;
    D3DPRESENT_PARAMETERS used = *params;
    // Only a windowed device takes its size from the window. If either dimension is 0, both are
    // replaced: 320x0 in an 800x600 client area becomes 800x600.
    if (used.Windowed && (!used.BackBufferWidth || !used.BackBufferHeight))
    {
        // Zeroed first, so if GetClientRect fails or the window has no client area, the sizes
        // below fall back to those in the options. The device window is measured in preference to
        // the focus window.
        RECT client{};
        GetClientRect(params->hDeviceWindow ? params->hDeviceWindow : focusWindow, &client);
        used.BackBufferWidth = client.right > 0 ? static_cast<UINT>(client.right) : options.width;
        used.BackBufferHeight = client.bottom > 0 ? static_cast<UINT>(client.bottom) : options.height;
    }
    if (used.BackBufferFormat == D3DFMT_UNKNOWN)
        used.BackBufferFormat = info->currentMode.Format;
    if (!used.BackBufferCount)
        used.BackBufferCount = 1;
    *params = used;  // as a real device, report the values chosen
    // Each device gets a context of its own, but all contexts point to the same log, which keeps
    // the calls of several devices in one sequence.
    auto context = std::make_shared<CFakeContext>();
    context->log = m_log;
    *device = new CFakeDevice(context, used, options, this);
    return D3D_OK;
}
}  // namespace TestSupport
