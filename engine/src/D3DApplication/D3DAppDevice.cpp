// Monitors, the windows, and the device with its fallbacks; the adapters and
// their display modes are enumerated in D3DAppAdapters.cpp.
//
// Index of this file:
//   helpers
//   monitors
//   windows
//   device
#include "D3DApplication/d3dapp.h"

#include <algorithm>
#include <cstring>

#include "D3DApplication/D3DAppSystem.h"
#include "Graphics/Input/DirectInputMouse.h"
#include "Graphics/D3DUtil.h"
#include "Utils/DXErrors.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/Images/RenderToTexture.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"
#include "Utils/TextSplit.h"

// ---------------------------------------------------------------- helpers

namespace
{
// The wallpaper tests find the renderer's windows by this class name, so the two must change
// together.
const char kWindowClass[] = "Direct3D Window";

// The rectangle starts zeroed, so a failed query reads as a 0x0 client area and not as random
// numbers.
RECT ClientRect(HWND window)
{
    RECT rect{};
    GetClientRect(window, &rect);
    return rect;
}

// Dispatches what is waiting, keeping a quit request for the main loop.
void PumpWaitingMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        if (msg.message == WM_QUIT)
        {
            // PM_REMOVE has already taken the quit message off the queue, so it is posted again
            // for the main loop. Returning at once matters: another round would fetch the same
            // message again and the loop would not end.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}
}  // namespace

// Picks the cap that divides the refresh rate more evenly: 50, 75 and 100 Hz give 25, while 60,
// 120 and 144 Hz give 30. A rate of 0 also counts as a multiple of 25 and gives 25.
float FrameRateCapForRefreshRate(UINT refreshRate)
{
    return refreshRate % 25 == 0 ? 25.0f : 30.0f;
}

// Finds the largest centred part of the source that has the destination's shape, so that
// stretching it does not distort the picture. From 1920x1080 to 1280x1024, w is 1080 / 1024 * 1280
// = 1350, which is narrower than 1920: the sides are cut and columns 285 to 1635 remain. The
// destination's sides must not be 0, as both are divisors.
RECT CenteredSourceRect(UINT sourceWidth, UINT sourceHeight, UINT destWidth, UINT destHeight)
{
    RECT rect{};
    const float sw = static_cast<float>(sourceWidth);
    const float sh = static_cast<float>(sourceHeight);
    const float w = sh / static_cast<float>(destHeight) * static_cast<float>(destWidth);
    if (w < sw)
    {
        const float left = (sw - w) * 0.5f;
        rect.left = static_cast<LONG>(left);
        rect.right = static_cast<LONG>(left + w);
        rect.top = 0;
        rect.bottom = static_cast<LONG>(sourceHeight);
    }
    else
    {
        // The destination is as wide in shape as the source or wider, so top and bottom are cut.
        // From 1280x1024 to 1920x1080, h is 720 and rows 152 to 872 remain. Equal shapes also come
        // here and keep the whole source.
        const float h = sw / static_cast<float>(destWidth) * static_cast<float>(destHeight);
        const float top = (sh - h) * 0.5f;
        rect.top = static_cast<LONG>(top);
        rect.bottom = static_cast<LONG>(top + h);
        rect.left = 0;
        rect.right = static_cast<LONG>(sourceWidth);
    }
    return rect;
}

// Builds texts such as "HAL (hw vp): " followed by the adapter's name. The name is added for HAL
// devices only, and a null name counts as empty. Other device types get the word "simulated",
// except with software vertex processing, which reads the same for each type.
std::string DeviceDescription(D3DDEVTYPE type, DWORD behaviorFlags, const char* adapterDescription)
{
    std::string text;
    switch (type)
    {
    case D3DDEVTYPE_REF:
        text = "REF";
        break;
    case D3DDEVTYPE_HAL:
        text = "HAL";
        break;
    case D3DDEVTYPE_SW:
        text = "SW";
        break;
    default:
        break;
    }
    const bool hal = type == D3DDEVTYPE_HAL;
    // The pure case must be tested first: it also carries the hardware flag and would otherwise be
    // reported as plain hardware processing.
    if ((behaviorFlags & D3DCREATE_PUREDEVICE) && (behaviorFlags & D3DCREATE_HARDWARE_VERTEXPROCESSING))
        text += hal ? " (pure hw vp)" : " (simulated pure hw vp)";
    else if (behaviorFlags & D3DCREATE_HARDWARE_VERTEXPROCESSING)
        text += hal ? " (hw vp)" : " (simulated hw vp)";
    else if (behaviorFlags & D3DCREATE_MIXED_VERTEXPROCESSING)
        text += hal ? " (mixed vp)" : " (simulated mixed vp)";
    else if (behaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING)
        text += " (sw vp)";
    if (hal)
    {
        text += ": ";
        text += adapterDescription ? adapterDescription : "";
    }
    return text;
}

// ---------------------------------------------------------------- monitors

void CD3DApplication::EnumerateMonitors()
{
    // Needs the adapter table, because each monitor is tied to an adapter record by device name;
    // EnumerateAdapters has to run first. An entry is written into the next free slot and counted
    // only if its device is part of the desktop, so the entry of a detached device is overwritten
    // by the next one.
    CD3DAppSystem& system = D3DAppSystem();
    m_dwNumMonitors = 0;
    DISPLAY_DEVICEA device{};
    device.cb = sizeof(device);
    // The structure is cleared and its size set again for each query, so nothing from the previous
    // device carries over.
    for (DWORD i = 0; system.ListDisplayDevice(nullptr, i, &device); ++i, device = {}, device.cb = sizeof(device))
    {
        if (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER)
            continue;
        const bool attached = (device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) != 0;
        // Once the table is full, detached devices are still passed over in silence; the first
        // attached one that finds no room is logged and ends the search.
        if (m_dwNumMonitors >= kMaxMonitorEntries)
        {
            if (!attached)
                continue;
            LogPrintf(GetMainLog(), "Monitor of %s is not listed: room for %u monitors\n", device.DeviceName,
                      kMaxMonitorEntries);
            break;
        }
        MonitorEntry& entry = m_Monitors[m_dwNumMonitors];
        entry = MonitorEntry{};
        CopyText(entry.adapterName, sizeof(entry.adapterName), device.DeviceString);
        DISPLAY_DEVICEA monitor{};
        monitor.cb = sizeof(monitor);
        if (system.ListDisplayDevice(device.DeviceName, 0, &monitor))
            CopyText(entry.monitorName, sizeof(entry.monitorName), monitor.DeviceString);
        // -1 marks a monitor whose device matches no adapter record. FirstMonitorOfAdapter then
        // does not return it for any real adapter index.
        entry.adapterIndex = -1;
        for (UINT a = 0; a < m_dwNumAdapters; ++a)
        {
            if (std::strncmp(m_Adapters[a].identifier.DeviceName, device.DeviceName, sizeof(device.DeviceName)) == 0)
            {
                entry.adapterIndex = static_cast<int>(a);
                break;
            }
        }
        if (!attached)
            continue;

        DEVMODEA settings{};
        entry.rect = DisplayDeviceRect(system, device, &settings);
        entry.monitor = system.MonitorFromRect(entry.rect);
        entry.refreshRate = settings.dmDisplayFrequency;
        LogPrintf(GetMainLog(), "Monitor %u found. l: %i r: %i t: %i b: %i %u Hz\n", m_dwNumMonitors,
                  static_cast<int>(entry.rect.left), static_cast<int>(entry.rect.right),
                  static_cast<int>(entry.rect.top), static_cast<int>(entry.rect.bottom), entry.refreshRate);
        ++m_dwNumMonitors;
    }
}

// Returns the first match in enumeration order, or null if the adapter has no listed monitor, so
// callers have to check. The pointer leads into m_Monitors, and a new EnumerateMonitors run
// rewrites what it points to.
MonitorEntry* CD3DApplication::FirstMonitorOfAdapter(UINT adapter)
{
    for (UINT i = 0; i < m_dwNumMonitors; ++i)
    {
        if (m_Monitors[i].adapterIndex == static_cast<int>(adapter))
            return &m_Monitors[i];
    }
    return nullptr;
}

MonitorEntry* CD3DApplication::MainMonitorEntry()
{
    // Looked up afresh on each call, so the answer follows m_dwAdapter when that changes.
    return FirstMonitorOfAdapter(m_dwAdapter);
}

// ---------------------------------------------------------------- windows

HRESULT CD3DApplication::CreateMainWindow(HINSTANCE instance)
{
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = StaticWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(100));
    windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = kWindowClass;
    // A second application object in one process finds the class registered.
    RegisterClassA(&windowClass);

    // A wallpaper that is not attached to the desktop gets its window without WS_VISIBLE, so it is
    // created hidden. The style is stored before the attached case below swaps in the child style,
    // because CreateOtherWindows makes its top-level windows with the stored one.
    DWORD style = (m_bWallpaperMode && !m_bAttachedToDesktop) ? WS_POPUP : (WS_POPUP | WS_VISIBLE);
    m_dwWindowStyle = style;
    RECT adjusted{0, 0, static_cast<LONG>(m_dwCreationWidth), static_cast<LONG>(m_dwCreationHeight)};
    AdjustWindowRect(&adjusted, style, FALSE);

    // Top left corner of the area covered by the monitors, needed because a child window is placed
    // relative to its host. With one monitor starting at -1920 and the main one at 0, origin.x is
    // -1920 and the main window lands at 1920 inside the host. The corner starts at 0, 0 and can
    // only move left or up.
    POINT origin{0, 0};
    if (m_bAttachedToDesktop)
    {
        for (UINT i = 0; i < m_dwNumMonitors; ++i)
        {
            if (!m_Monitors[i].monitor)
                continue;
            origin.x = std::min(origin.x, m_Monitors[i].rect.left);
            origin.y = std::min(origin.y, m_Monitors[i].rect.top);
        }
    }

    // One main window, on the main entry: the first monitor of the main adapter.
    MonitorEntry* entry = MainMonitorEntry();
    // No main monitor means no window, yet S_OK is returned; a failed CreateWindowExA below also
    // ends in S_OK. The result alone does not tell a caller that a window exists.
    if (!entry || !entry->monitor)
        return S_OK;

    RECT rect = entry->rect;
    // Only an ordinary window on the first adapter takes the configured size. Full screen,
    // wallpaper and other adapters cover the whole monitor.
    if (entry->adapterIndex == 0 && m_bWindowed && !m_bWallpaperMode)
    {
        rect.right = rect.left + (adjusted.right - adjusted.left);
        rect.bottom = rect.top + (adjusted.bottom - adjusted.top);
    }
    m_fFrameRateCap = FrameRateCapForRefreshRate(entry->refreshRate);
    m_fRefreshRate = static_cast<float>(entry->refreshRate);

    DWORD exStyle = 0;
    HWND parent = nullptr;
    if (!m_bWindowed)
    {
        exStyle = WS_EX_TOPMOST;
    }
    else if (m_bAttachedToDesktop)
    {
        // The host must be known before the window is made, as it becomes its parent. Without one
        // the start ends here with an error message instead of a loose window on top of the
        // desktop.
        FindDesktopWindow(false);
        if (!m_hDesktopHost)
        {
            ShowErrorMessage(D3DAPPERR_NOWALLPAPERHOST);
            return E_FAIL;
        }
        style = WS_CHILD | WS_VISIBLE;
        exStyle = m_bLayeredChild ? WS_EX_LAYERED : 0;
        OffsetRect(&rect, -origin.x, -origin.y);
        parent = m_hDesktopHost;
    }

    HWND window = CreateWindowExA(exStyle, kWindowClass, m_strWindowTitle, style, rect.left, rect.top,
                                  rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, instance, nullptr);
    entry->window = window;
    m_hWnd = window;
    m_rcMainWindow = rect;
    if (!window)
        return S_OK;

    if (exStyle & WS_EX_LAYERED)
    {
        // A layered window stays unseen until its attributes are set; 255 makes it fully opaque.
        SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA);
        HWND defView = FindWindowExA(m_hDesktopHost, nullptr, "SHELLDLL_DefView", nullptr);
        // Puts the window directly behind the shell view that holds the icons, leaving its size,
        // place and activation alone. Without this step the picture could cover the icons.
        SetWindowPos(window, defView, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
        // A null window means the whole desktop, so everything is repainted at once after the
        // change of order.
        RedrawWindow(nullptr, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
    }
    SendMessageA(window, WM_SETICON, ICON_BIG, static_cast<LPARAM>(GetClassLongPtrA(window, GCLP_HICON)));

    DWORD videoMemory = 0;
    D3DAppSystem().QueryVideoMemory(entry->monitor, videoMemory);
    m_dwVideoMemory = videoMemory;
    return S_OK;
}

// Gives each attached monitor except the main one a topmost window over its full area. Entries
// that already have a window are skipped, so calling this again makes no duplicates.
void CD3DApplication::CreateOtherWindows()
{
    const MonitorEntry* main = MainMonitorEntry();
    for (UINT i = 0; i < m_dwNumMonitors; ++i)
    {
        MonitorEntry& entry = m_Monitors[i];
        if (!entry.monitor || &entry == main || entry.window)
            continue;
        const RECT& r = entry.rect;
        entry.window = CreateWindowExA(WS_EX_TOPMOST, kWindowClass, m_strWindowTitle, m_dwWindowStyle, r.left, r.top,
                                       r.right - r.left, r.bottom - r.top, nullptr, nullptr, GetModuleHandleA(nullptr),
                                       nullptr);
    }
}

// ---------------------------------------------------------------- device

void CD3DApplication::SetupMainPresentParameters(const DisplayModeRecord& mode)
{
    // Fills m_d3dpp from scratch, so earlier fallback changes to it are lost. The size comes from
    // one of three places: the desktop mode for a wallpaper drawn through a render target, the
    // window's client area when windowed, or the chosen display mode when full screen. The main
    // window must exist for the windowed case.
    const AdapterRecord& adapter = m_Adapters[m_dwAdapter];
    m_d3dpp = D3DPRESENT_PARAMETERS{};
    m_d3dpp.Windowed = m_bWindowed;
    m_d3dpp.BackBufferCount = 1;
    m_d3dpp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    // With several heads the automatic depth buffer stays off, and AfterDeviceCreated makes one
    // surface for the main head itself.
    m_d3dpp.EnableAutoDepthStencil = !m_bMultiHead && m_bUseDepthBuffer;
    m_d3dpp.AutoDepthStencilFormat = mode.depthStencilFormat;
    m_d3dpp.hDeviceWindow = m_hWnd;
    m_d3dpp.PresentationInterval = m_bVSync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    if (m_bWallpaperMode && m_bWallpaperRenderTarget)
    {
        m_d3dpp.BackBufferWidth = adapter.desktopMode.Width;
        m_d3dpp.BackBufferHeight = adapter.desktopMode.Height;
        m_d3dpp.BackBufferFormat = adapter.desktopMode.Format;
    }
    else if (m_bWindowed)
    {
        const RECT client = ClientRect(m_hWnd);
        m_d3dpp.BackBufferWidth = static_cast<UINT>(client.right - client.left);
        m_d3dpp.BackBufferHeight = static_cast<UINT>(client.bottom - client.top);
        m_d3dpp.BackBufferFormat = adapter.desktopMode.Format;
    }
    else
    {
        m_d3dpp.BackBufferWidth = mode.width;
        m_d3dpp.BackBufferHeight = mode.height;
        m_d3dpp.BackBufferFormat = mode.format;
        m_d3dpp.FullScreen_RefreshRateInHz = 0;
    }
    // Both calls come last because they read the windowed flag, and the second also the back
    // buffer and depth formats set above.
    SetupMultiSample();
    KeepOfferedMultiSample(m_d3dpp);
}

// Kind 1 asks for the non-maskable type with the level as its quality; kind 2 turns level 1 into 2
// samples, level 2 into 4 and anything higher into 8. Other kinds, and level 0 of kind 2, leave
// multisampling off. Kind 2 is not checked against the adapter here; KeepOfferedMultiSample does
// that afterwards.
void CD3DApplication::SetupMultiSample()
{
    const AdapterRecord& adapter = m_Adapters[m_dwAdapter];
    const DeviceRecord& device = adapter.devices[adapter.currentDevice];
    if (m_dwAntialiasingKind == 1)
    {
        DWORD qualityLevels = 0;
        if (FAILED(m_pD3D->CheckDeviceMultiSampleType(m_dwAdapter, device.deviceType, adapter.desktopMode.Format,
                                                      m_d3dpp.Windowed, D3DMULTISAMPLE_NONMASKABLE, &qualityLevels)))
            qualityLevels = 0;
        // Asking for a kind of multisampling the adapter does not offer would
        // only make the device creation fail.
        if (qualityLevels == 0)
            return;
        m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
        // Qualities run from 0 to qualityLevels - 1. With 4 levels offered, a setting of 6 becomes
        // 3.
        m_d3dpp.MultiSampleQuality = std::min<DWORD>(m_dwAntialiasingLevel, qualityLevels - 1);
    }
    else if (m_dwAntialiasingKind == 2 && m_dwAntialiasingLevel > 0)
    {
        m_d3dpp.MultiSampleType = m_dwAntialiasingLevel == 1   ? D3DMULTISAMPLE_2_SAMPLES
                                  : m_dwAntialiasingLevel == 2 ? D3DMULTISAMPLE_4_SAMPLES
                                                               : D3DMULTISAMPLE_8_SAMPLES;
    }
}

void CD3DApplication::KeepOfferedMultiSample(D3DPRESENT_PARAMETERS& params)
{
    if (params.MultiSampleType == D3DMULTISAMPLE_NONE)
        return;
    const AdapterRecord& adapter = m_Adapters[m_dwAdapter];
    const D3DDEVTYPE type = adapter.devices[adapter.currentDevice].deviceType;
    // qualityLevels is a count, so a quality is valid only below it: with 4 levels, 3 passes and 4
    // does not.
    const auto offered = [&](D3DFORMAT format) {
        DWORD qualityLevels = 0;
        return SUCCEEDED(m_pD3D->CheckDeviceMultiSampleType(m_dwAdapter, type, format, params.Windowed,
                                                            params.MultiSampleType, &qualityLevels)) &&
               params.MultiSampleQuality < qualityLevels;
    };
    // The depth format matters only when Direct3D makes the depth buffer along with the device, as
    // both surfaces must then share the same multisampling.
    if (offered(params.BackBufferFormat) && (!params.EnableAutoDepthStencil || offered(params.AutoDepthStencilFormat)))
        return;
    // Asked for anyway, it would make every device creation fail, the
    // fallbacks included.
    LogPrintf(GetMainLog(), "Multisampling %u (quality %u) is not offered for %s%s: the device is made without it\n",
              static_cast<unsigned>(params.MultiSampleType), static_cast<unsigned>(params.MultiSampleQuality),
              D3DFormatName(params.BackBufferFormat), params.Windowed ? " in a window" : "");
    params.MultiSampleType = D3DMULTISAMPLE_NONE;
    params.MultiSampleQuality = 0;
}

// An adapter group device takes an array with one set of parameters for each adapter in the group,
// in the order of k. m_d3dCaps must be filled before this, as it gives the count, and the other
// heads' windows must exist, as their handles are copied in.
HRESULT CD3DApplication::SetupGroupPresentParameters()
{
    const UINT count = m_d3dCaps.NumberOfAdaptersInGroup;
    m_groupPresentParameters.reset(new D3DPRESENT_PARAMETERS[count]);
    m_groupPresentParameterCount = count;
    for (UINT k = 0; k < count; ++k)
    {
        D3DPRESENT_PARAMETERS& params = m_groupPresentParameters[k];
        // Each head starts as a copy of the main parameters, so the swap effect, the interval and
        // multisampling agree; only the window and the mode differ afterwards.
        params = m_d3dpp;
        if (k == m_dwAdapter)
            continue;
        ChooseAdapterDisplayMode(k);
        if (const MonitorEntry* entry = FirstMonitorOfAdapter(k))
            params.hDeviceWindow = entry->window;
        if (k < m_dwNumAdapters)
        {
            const AdapterRecord& adapter = m_Adapters[k];
            const DeviceRecord& device = adapter.devices[adapter.currentDevice];
            const DisplayModeRecord& mode = device.modes[device.currentMode];
            params.BackBufferWidth = mode.width;
            params.BackBufferHeight = mode.height;
            params.BackBufferFormat = mode.format;
        }
        else
        {
            // A head without a record keeps the size and format copied from the main one.
            LogPrintf(GetMainLog(), "Adapter %u of the group has no adapter record\n", k);
        }
    }
    // The focus window becomes the one on the first adapter, even if the main adapter is another.
    if (const MonitorEntry* first = FirstMonitorOfAdapter(0))
        m_hWndFocus = first->window;
    m_pPresentParameters = m_groupPresentParameters.get();
    return S_OK;
}

// The order matters: the present parameters need the final vsync setting, the group parameters
// need the main ones and the other windows, and the creation needs them all. A failed creation
// goes through CreateDeviceWithFallbacks before it is reported; success goes on to
// AfterDeviceCreated, whose result is the result here.
HRESULT CD3DApplication::InitDevice()
{
    AdapterRecord& adapter = m_Adapters[m_dwAdapter];
    DeviceRecord& device = adapter.devices[adapter.currentDevice];
    const DisplayModeRecord mode = device.modes[device.currentMode];

    PreDeviceCreate();
    // Has to come before SetupMainPresentParameters, which turns m_bVSync into the presentation
    // interval.
    if (m_bMultiHead)
        m_bVSync = false;
    SetupMainPresentParameters(mode);

    UINT createAdapter = m_dwAdapter;
    D3DDEVTYPE type = device.deviceType;
    DWORD behavior = mode.behaviorFlags;
    const UINT adapterCount = m_pD3D->GetAdapterCount();
    for (UINT a = 0; a < adapterCount; ++a)
    {
        D3DADAPTER_IDENTIFIER9 identifier{};
        // An adapter with this word in its description replaces the chosen one for the creation
        // call, along with the device type and the vertex processing. m_dwAdapter is not touched,
        // so the records and modes used later are still those of the chosen adapter.
        if (SUCCEEDED(m_pD3D->GetAdapterIdentifier(a, 0, &identifier)) && std::strstr(identifier.Description, "PerfHUD"))
        {
            createAdapter = a;
            type = D3DDEVTYPE_REF;
            behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
            break;
        }
    }

    if (m_bBlackScreens || m_bMultiHead)
        CreateOtherWindows();
    m_pPresentParameters = &m_d3dpp;
    if (m_bMultiHead)
    {
        behavior |= D3DCREATE_ADAPTERGROUP_DEVICE;
        SetupGroupPresentParameters();
    }
    // Without this flag Direct3D 9 may switch the calling thread's floating-point unit to single
    // precision, which would change double arithmetic elsewhere in the program.
    behavior |= D3DCREATE_FPU_PRESERVE;

    HRESULT hr = m_pD3D->CreateDevice(createAdapter, type, m_hWndFocus, behavior, m_pPresentParameters, &m_pd3dDevice);
    if (FAILED(hr))
        hr = CreateDeviceWithFallbacks(hr, createAdapter, type, behavior);
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "Can't CreateDevice: %s!\n", GetDXErrorName(hr));
        return hr;
    }
    return AfterDeviceCreated();
}

// A lost device is returned at once, because other parameters would not bring it back. With
// several heads MultiHeadFallback goes first; if it fails too, the group flag is removed, as the
// common steps create a single device.
HRESULT CD3DApplication::CreateDeviceWithFallbacks(HRESULT failure, UINT adapter, D3DDEVTYPE type, DWORD behavior)
{
    if (failure == D3DERR_DEVICELOST)
        return failure;
    HRESULT hr = failure;
    if (m_bMultiHead)
    {
        hr = MultiHeadFallback(hr, adapter, type, behavior);
        if (SUCCEEDED(hr) || hr == D3DERR_DEVICELOST)
            return hr;
        behavior &= ~D3DCREATE_ADAPTERGROUP_DEVICE;
        adapter = m_dwAdapter;
    }
    return CommonFallbacks(hr, adapter, type, behavior);
}

// Has two attempts: a windowed device on the main adapter with an extra swap chain for each other
// head, then the same device with multi-head mode switched off. The group parameters are changed
// to windowed desktop size first, because the extra chains are created from them.
HRESULT CD3DApplication::MultiHeadFallback(HRESULT failure, UINT /*adapter*/, D3DDEVTYPE type, DWORD behavior)
{
    LogPrintf(GetMainLog(), "ERROR: Failed to create multihead device %s\n", GetDXErrorName(failure));
    m_bWindowed = true;
    // Delivers the messages still waiting for the windows before these are resized; a quit request
    // stays queued.
    PumpWaitingMessages();
    const UINT groupCount = m_groupPresentParameterCount;
    for (UINT k = 0; k < groupCount; ++k)
    {
        D3DPRESENT_PARAMETERS& params = m_groupPresentParameters[k];
        D3DDISPLAYMODE desktop{};
        if (k < m_dwNumAdapters)
            desktop = m_Adapters[k].desktopMode;
        if (params.hDeviceWindow)
            SetWindowPos(params.hDeviceWindow, HWND_TOP, 0, 0, static_cast<int>(desktop.Width),
                         static_cast<int>(desktop.Height),
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE | SWP_NOOWNERZORDER |
                             SWP_NOSENDCHANGING);
        params.Windowed = TRUE;
        params.BackBufferWidth = desktop.Width;
        params.BackBufferHeight = desktop.Height;
        params.BackBufferFormat = desktop.Format;
        params.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    }

    // A single device on the main adapter, with a swap chain for each other head.
    const MonitorEntry* main = MainMonitorEntry();
    const HWND mainWindow = main ? main->window : m_hWnd;
    // The group flag must go, as this call passes one set of parameters and not an array.
    const DWORD singleBehavior = behavior & ~D3DCREATE_ADAPTERGROUP_DEVICE;
    const RECT client = ClientRect(m_hWnd);
    m_d3dpp.EnableAutoDepthStencil = m_bUseDepthBuffer;
    m_d3dpp.BackBufferWidth = static_cast<UINT>(client.right - client.left);
    m_d3dpp.BackBufferHeight = static_cast<UINT>(client.bottom - client.top);
    m_d3dpp.Windowed = TRUE;
    m_d3dpp.BackBufferFormat = m_Adapters[m_dwAdapter].desktopMode.Format;
    m_d3dpp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONE;
    m_d3dpp.MultiSampleQuality = 0;
    m_pPresentParameters = &m_d3dpp;
    m_hWndFocus = mainWindow;
    HRESULT hr = m_pD3D->CreateDevice(m_dwAdapter, type, m_hWndFocus, singleBehavior, &m_d3dpp, &m_pd3dDevice);
    if (SUCCEEDED(hr))
    {
        for (UINT k = 0; k < groupCount; ++k)
        {
            if (k == m_dwAdapter)
                continue;
            IDirect3DSwapChain9* chain = nullptr;
            hr = m_pd3dDevice->CreateAdditionalSwapChain(&m_groupPresentParameters[k], &chain);
            if (FAILED(hr))
            {
                LogPrintf(GetMainLog(), "ERROR: Failed to create additional swap chain\n");
                ReleaseAdditionalSwapChains();
                continue;
            }
            if (m_additionalSwapChainCount >= kMaxAdditionalSwapChains)
            {
                LogPrintf(GetMainLog(), "Swap chain for adapter %u refused: room for %u\n", k,
                          kMaxAdditionalSwapChains);
                // The array takes over the reference of each chain it stores. A chain that finds
                // no room has no owner, so it is released here.
                chain->Release();
                continue;
            }
            m_additionalSwapChains[m_additionalSwapChainCount++] = chain;
        }
        if (SUCCEEDED(hr))
            return hr;
        // The fallback goes on without this device: do not keep it.
        ReleaseAdditionalSwapChains();
        m_pd3dDevice->Release();
        m_pd3dDevice = nullptr;
    }
    if (hr == D3DERR_DEVICELOST)
        return hr;

    LogPrintf(GetMainLog(), "ERROR: Failed to create device in multi head mode: %s\n", GetDXErrorName(hr));
    LogPrintf(GetMainLog(), "       Trying to create device when multi head mode is disabled\n");
    // Cleared before the last attempt, so that AfterDeviceCreated no longer makes a separate depth
    // surface or picks a render target for the main head.
    m_bMultiHead = false;
    m_d3dpp.EnableAutoDepthStencil = m_bUseDepthBuffer;
    return m_pD3D->CreateDevice(m_dwAdapter, type, m_hWndFocus, singleBehavior, &m_d3dpp, &m_pd3dDevice);
}

// Each step keeps the changes of the one before: first the interval, then windowed mode, then a
// small 16-bit back buffer. The changes stay in m_d3dpp, so later code sees the parameters that
// worked. The chain stops as soon as a device is made or the device is reported lost.
HRESULT CD3DApplication::CommonFallbacks(HRESULT failure, UINT adapter, D3DDEVTYPE type, DWORD behavior)
{
    HRESULT hr = failure;
    if (hr == D3DERR_DEVICELOST)
        return hr;
    // Skipped if the interval is already this one, since the same call would only be repeated.
    if (m_d3dpp.PresentationInterval != D3DPRESENT_INTERVAL_ONE)
    {
        LogPrintf(GetMainLog(), "ERROR: Failed to create device %s\n", GetDXErrorName(hr));
        LogPrintf(GetMainLog(), "       Trying to create device with D3DPRESENT_INTERVAL_ONE\n");
        m_d3dpp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
        hr = m_pD3D->CreateDevice(adapter, type, m_hWndFocus, behavior, &m_d3dpp, &m_pd3dDevice);
        if (SUCCEEDED(hr) || hr == D3DERR_DEVICELOST)
            return hr;
    }
    if (!m_d3dpp.Windowed)
    {
        LogPrintf(GetMainLog(), "ERROR: Failed to create device %s\n", GetDXErrorName(hr));
        LogPrintf(GetMainLog(), "       Trying to create device in windowed mode\n");
        m_d3dpp.Windowed = TRUE;
        // What the adapter offers can differ between full screen and a window, so the
        // multisampling is tested again after the switch.
        KeepOfferedMultiSample(m_d3dpp);
        hr = m_pD3D->CreateDevice(adapter, type, m_hWndFocus, behavior, &m_d3dpp, &m_pd3dDevice);
        if (SUCCEEDED(hr) || hr == D3DERR_DEVICELOST)
            return hr;
    }
    LogPrintf(GetMainLog(), "ERROR: Failed to create device %s\n", GetDXErrorName(hr));
    LogPrintf(GetMainLog(), "       Trying to create device in 640x480x16 mode\n");
    m_d3dpp.BackBufferWidth = 640;
    m_d3dpp.BackBufferHeight = 480;
    m_d3dpp.BackBufferFormat = D3DFMT_R5G6B5;
    // The copy swap effect allows a single back buffer only, which is the count
    // SetupMainPresentParameters sets.
    m_d3dpp.SwapEffect = D3DSWAPEFFECT_COPY;
    // Only a discarded back buffer can be multisampled.
    m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONE;
    m_d3dpp.MultiSampleQuality = 0;
    AdapterRecord& record = m_Adapters[m_dwAdapter];
    const DeviceRecord& device = record.devices[record.currentDevice];
    // The last attempt goes back to the enumerated record for adapter, type and flags and leaves
    // the arguments aside, so a replacement made by InitDevice no longer applies.
    const DWORD enumerated = device.modes[device.currentMode].behaviorFlags;
    hr = m_pD3D->CreateDevice(m_dwAdapter, device.deviceType, m_hWndFocus, enumerated, &m_d3dpp, &m_pd3dDevice);
    if (SUCCEEDED(hr))
    {
        // The third member is the refresh rate, which the lookup ignores. If this mode is not
        // listed, index 0 is stored.
        const D3DDISPLAYMODE small{640, 480, 0, D3DFMT_R5G6B5};
        record.devices[0].currentMode = FindDisplayModeIndex(m_dwAdapter, small);
    }
    return hr;
}

// Runs once the device exists and brings the rest up in order: shared state, capabilities, depth
// surface and render target of the main head, wallpaper, cursor, then the program's own objects.
// m_bActive is set only when these objects were made, so an early return leaves it unset.
HRESULT CD3DApplication::AfterDeviceCreated()
{
    const MonitorEntry* main = MainMonitorEntry();
    for (UINT i = 0; i < m_dwNumMonitors; ++i)
    {
        if (&m_Monitors[i] != main && m_Monitors[i].window)
            ShowWindow(m_Monitors[i].window, SW_SHOWMAXIMIZED);
    }
    CRenderStateManager::Instance()->SetDevice(m_pd3dDevice);
    // The mouse is acquired once, here; motion before this is never seen.
    CDirectInputMouse* mouse = CDirectInputMouse::Instance();
    mouse->SetDataFormat();
    mouse->Acquire();
    // Replaces the capabilities with those of the device really made; CopyToOtherMonitors later
    // takes its filter and the number of heads from them.
    m_pd3dDevice->GetDeviceCaps(&m_d3dCaps);

    const AdapterRecord& adapter = m_Adapters[m_dwAdapter];
    const DeviceRecord& device = adapter.devices[adapter.currentDevice];
    const DisplayModeRecord& mode = device.modes[device.currentMode];
    m_dwCreateFlags = mode.behaviorFlags;
    // Scale against a 1024x768 layout: a back buffer of 1920x1080 gives 1.875 and 1.40625.
    m_fWidthScale = static_cast<float>(m_d3dpp.BackBufferWidth) / 1024.0f;
    m_fHeightScale = static_cast<float>(m_d3dpp.BackBufferHeight) / 768.0f;

    const std::string description = DeviceDescription(device.deviceType, mode.behaviorFlags,
                                                      adapter.identifier.Description);
    CopyText(m_strDeviceStats, sizeof(m_strDeviceStats), description.c_str());
    // One character of the buffer is needed for the terminator, so a text exactly as long as the
    // buffer is already cut.
    if (description.size() >= sizeof(m_strDeviceStats))
        LogPrintf(GetMainLog(), "Device description cut to %u characters\n",
                  static_cast<unsigned>(sizeof(m_strDeviceStats) - 1));
    LogPrintf(GetMainLog(), "Using device: %s\n", m_strDeviceStats);
    LogPrintf(GetMainLog(), "Available texture memory: %.2f MB\n",
              m_pd3dDevice->GetAvailableTextureMem() / 1048576.0);
    LogPrintf(GetMainLog(), "\n");

    IDirect3DSurface9* backBuffer = nullptr;
    if (SUCCEEDED(m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)))
    {
        backBuffer->GetDesc(&m_d3dsdBackBuffer);
        // Only the description is kept. A back buffer reference held any longer would make a later
        // device reset fail.
        backBuffer->Release();
    }

    if (m_bMultiHead)
    {
        if (m_bUseDepthBuffer && main)
        {
            IDirect3DSurface9* depth = nullptr;
            // Uses the same multisampling as the back buffer, because Direct3D needs the two to
            // match when they are drawn to together.
            const HRESULT hr = m_pd3dDevice->CreateDepthStencilSurface(
                static_cast<UINT>(main->rect.right - main->rect.left),
                static_cast<UINT>(main->rect.bottom - main->rect.top), mode.depthStencilFormat, m_d3dpp.MultiSampleType,
                m_d3dpp.MultiSampleQuality, TRUE, &depth, nullptr);
            if (FAILED(hr))
            {
                LogPrintf(GetMainLog(), "ERROR: Failed to create depth stencil surface: %s\n", GetDXErrorName(hr));
                ExitOnStartupFailure(kExitDepthStencil);
                return hr;
            }
            m_pd3dDevice->SetDepthStencilSurface(depth);
            // The device holds its own reference once the surface is set, so the local one can go.
            depth->Release();
        }
        // On adapter 0 the device already draws to the right back buffer after its creation.
        if (m_dwAdapter != 0)
            SetMainHeadRenderTarget();
    }

    if (m_bWallpaperMode)
    {
        if (!m_bAttachedToDesktop)
        {
            const HRESULT hr = InitDesktopRendering();
            if (FAILED(hr))
            {
                LogPrintf(GetMainLog(), "Error: Failed to setup wallpaper\n");
                D3DAppSystem().ShowMessageBox("Failed to setup wallpaper", "Error", MB_ICONERROR);
                ExitOnStartupFailure(kExitWallpaperSetup);
                return hr;
            }
        }
        else
        {
            m_bWallpaperRenderTarget = true;
        }
    }

    if (!m_bWindowed && m_bShowCursorWhenFullscreen)
    {
        const HCURSOR cursor = reinterpret_cast<HCURSOR>(GetClassLongPtrA(m_hWnd, GCLP_HCURSOR));
        SetDeviceCursorFromIcon(m_pd3dDevice, cursor);
        m_pd3dDevice->ShowCursor(TRUE);
    }

    const HRESULT objects = InitDeviceObjects();
    // The clock is zeroed after the objects are loaded, so loading time does not count as scene
    // time, and then held until something resumes it. The result of the loading is checked only
    // afterwards, so both lines also run on failure.
    m_pGlobalTimer->SetTime(0.0f);
    m_pGlobalTimer->Pause();
    LogPrintf(GetMainLog(), "Available texture memory: %.2f MB\n",
              m_pd3dDevice->GetAvailableTextureMem() / 1048576.0);
    if (FAILED(objects))
    {
        LogPrintf(GetMainLog(), "Error: InitDeviceObjects FAILED!\n");
        // Undoes the set-up from the inside out: the resources, objects and swap chains depend on
        // the device, so the device goes last.
        ReleaseDeviceResources();
        DestroyDeviceObjects();
        ReleaseAdditionalSwapChains();
        ReleaseDevice();
        return objects;
    }
    m_bActive = true;
    return S_OK;
}

void CD3DApplication::SetMainHeadRenderTarget()
{
    IDirect3DSwapChain9* chain = nullptr;
    // With extra swap chains there is one ordinary device, whose own chain is number 0. An adapter
    // group device has one chain for each head instead, numbered by adapter. CopyToOtherMonitors
    // makes the same choice.
    HRESULT hr = m_pd3dDevice->GetSwapChain(m_additionalSwapChainCount ? 0 : m_dwAdapter, &chain);
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "ERROR: Failed to get main swap chain: %s\n", GetDXErrorName(hr));
        return;
    }
    IDirect3DSurface9* backBuffer = nullptr;
    hr = chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    // The back buffer carries its own reference, so the chain can be released before the result is
    // checked, which covers both ways out.
    chain->Release();
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "ERROR: Failed to get main swap chain back buffer: %s\n", GetDXErrorName(hr));
        return;
    }
    hr = m_pd3dDevice->SetRenderTarget(0, backBuffer);
    backBuffer->Release();
    if (FAILED(hr))
        LogPrintf(GetMainLog(), "ERROR: Failed to set render target for main chain: %s\n", GetDXErrorName(hr));
}

// Stretches the main head's finished picture onto the back buffer of each other head, cut to that
// head's shape by CenteredSourceRect. It has to run after the scene is drawn and before the device
// presents. A head that fails is logged and passed over, so the others still get their picture.
HRESULT CD3DApplication::CopyToOtherMonitors()
{
    // A lost device must not be drawn to (Wine crashes on it).
    if (m_pd3dDevice->TestCooperativeLevel() != D3D_OK)
        return D3DERR_DEVICELOST;
    IDirect3DSwapChain9* mainChain = nullptr;
    HRESULT hr = m_pd3dDevice->GetSwapChain(m_additionalSwapChainCount ? 0 : m_dwAdapter, &mainChain);
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "m_pd3dDevice->GetSwapChain FAILED: \n");
        return hr;
    }
    IDirect3DSurface9* source = nullptr;
    hr = mainChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &source);
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "pMainSwapChain->GetBackBuffer FAILED: \n");
        mainChain->Release();
        return hr;
    }
    D3DSURFACE_DESC sourceDesc{};
    source->GetDesc(&sourceDesc);
    // Linear filtering is used if the device offers it for shrinking or for enlarging; otherwise
    // the nearest pixel is taken.
    const D3DTEXTUREFILTERTYPE filter =
        (m_d3dCaps.StretchRectFilterCaps & (D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR)) ? D3DTEXF_LINEAR
                                                                                                       : D3DTEXF_POINT;
    WORD nextAdditional = 0;
    const UINT groupCount = m_d3dCaps.NumberOfAdaptersInGroup;
    for (UINT k = 0; k < groupCount; ++k)
    {
        if (k == m_dwAdapter)
            continue;
        IDirect3DSwapChain9* chain = nullptr;
        // The extra chains were stored in adapter order without the main one, so walking them with
        // a separate counter pairs them with the same heads. When they run out, the device's own
        // chain k is asked for.
        const bool additional = nextAdditional < m_additionalSwapChainCount;
        if (additional)
        {
            chain = m_additionalSwapChains[nextAdditional++];
            // GetSwapChain returns a chain with an added reference. Adding one here as well lets
            // both cases share the Release at the end, while the array keeps its own.
            chain->AddRef();
        }
        else if (FAILED(hr = m_pd3dDevice->GetSwapChain(k, &chain)))
        {
            LogPrintf(GetMainLog(), "m_pd3dDevice->GetSwapChain FAILED: \n");
            continue;
        }
        IDirect3DSurface9* dest = nullptr;
        if (FAILED(hr = chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &dest)))
        {
            LogPrintf(GetMainLog(), "pSwapChain->GetBackBuffer FAILED: \n");
            chain->Release();
            continue;
        }
        D3DSURFACE_DESC destDesc{};
        dest->GetDesc(&destDesc);
        const RECT sourceRect = CenteredSourceRect(sourceDesc.Width, sourceDesc.Height, destDesc.Width, destDesc.Height);
        hr = m_pd3dDevice->StretchRect(source, &sourceRect, dest, nullptr, filter);
        if (FAILED(hr))
            LogPrintf(GetMainLog(), "m_pd3dDevice->StretchRect FAILED: \n");
        // The device's own Present does not cover extra swap chains, so they are shown here; the
        // chains of a group device are left to that call.
        if (additional)
            chain->Present(nullptr, nullptr, nullptr, nullptr, 0);
        dest->Release();
        chain->Release();
    }
    source->Release();
    mainChain->Release();
    return hr;
}
