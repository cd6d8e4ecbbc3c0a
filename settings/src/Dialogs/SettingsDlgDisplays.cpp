// The settings dialog's displays: adapters, their full-screen modes and
// monitors from Direct3D, the monitor, video-mode and aspect-ratio lists, and
// the handlers of those lists.
//
// Index of this file:
//   helpers
//   enumeration
//   lists
//   handlers
#include "Dialogs/SettingsDlg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "D3DApplication/VideoMemory.h"
#include "SettingsRegistry.h"
#include "SettingsSystem.h"
#include "Utils/Localization.h"
#include "Utils/Log.h"
#include "resource.h"
#include "Utils/TextSplit.h"

// ---------------------------------------------------------------- helpers

namespace
{
// Finds out what the displays can show and lets the user choose from it. FillMonitorsAndModes
// walks the Direct3D adapters: EnumerateAdapter fills a record with the modes that have a working
// device and depth format, and MakeMonitorRecord adds the monitor under the same index. The Fill
// methods turn these tables and the settings into combo boxes, with table indices as item data in
// the monitor and mode lists, and the handlers write the settings from the selected data. The
// tables must therefore be filled before the lists. Hardware stands first here because the lists
// show an adapter's first device record.
constexpr D3DDEVTYPE kDeviceTypes[] = {D3DDEVTYPE_HAL, D3DDEVTYPE_REF};
// In order of preference: FindDepthStencilFormat returns the first one the device accepts, so D16
// is used only when the ones before it fail.
constexpr D3DFORMAT kDepthFormats[] = {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16};
constexpr UINT kMinModeWidth = 640;
constexpr UINT kMinModeHeight = 480;

struct AspectRatioItem
{
    const char* text;
    // The value stored in MonitorAspectRatio, not the place in the list: 21:9 stands fifth and
    // stores 5, Autodetect stands last and stores 4.
    int data;
};
// The order people look for them in; "Autodetect" (4) comes last.
constexpr AspectRatioItem kAspectRatios[] = {
    {"5:4 (most LCDs 17-19\")", 0},       {"4:3 (CRT, most LCDs 15, 20-21\")", 1}, {"16:9 (widescreen LCDs)", 2},
    {"16:10 (most widescreen LCDs)", 3}, {"21:9 (ultra widescreen LCDs)", 5},     {"Autodetect", 4},
};

// An adapter format with the device choices that make it usable.
struct AcceptedFormat
{
    D3DFORMAT format;
    DWORD behavior;
    D3DFORMAT depth;
};

// The refresh rate is left out, so 1920 x 1080 at 60 Hz and at 144 Hz count as one mode.
bool SameMode(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b)
{
    return a.Width == b.Width && a.Height == b.Height && a.Format == b.Format;
}

// The distinct modes of at least 640 x 480 (refresh rates ignored), of the
// preferred 32-bit format, or of the 16-bit one when the adapter has no
// 32-bit mode, in list order.
std::vector<D3DDISPLAYMODE> CollectModes(IDirect3D9* direct3D, UINT ordinal)
{
    std::vector<D3DDISPLAYMODE> modes;
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
    {
        // The 16-bit format is tried only when the 32-bit pass kept nothing, which is also the
        // case when its modes were all too small.
        if (!modes.empty())
            break;
        const UINT count = direct3D->GetAdapterModeCount(ordinal, format);
        for (UINT m = 0; m < count; ++m)
        {
            D3DDISPLAYMODE mode{};
            if (FAILED(direct3D->EnumAdapterModes(ordinal, format, m, &mode)))
                continue;
            if (mode.Width < kMinModeWidth || mode.Height < kMinModeHeight)
                continue;
            if (std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& k) { return SameMode(k, mode); }))
                continue;
            if (modes.size() >= kMaxCollectedModes)
                continue;
            mode.RefreshRate = 0;
            modes.push_back(mode);
        }
    }
    // Mode indices are positions in this order once EnumerateAdapter has copied the usable modes,
    // so index 0, which FindModeIndex also returns for an unknown mode, is the widest and tallest
    // usable one.
    std::stable_sort(modes.begin(), modes.end(),
                     [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) { return CompareDisplayModes(a, b) < 0; });
    return modes;
}

// The desktop's format first, then the formats of the modes.
std::vector<D3DFORMAT> AdapterFormats(const D3DDISPLAYMODE& desktop, const std::vector<D3DDISPLAYMODE>& modes)
{
    std::vector<D3DFORMAT> formats{desktop.Format};
    for (const D3DDISPLAYMODE& mode : modes)
        if (std::find(formats.begin(), formats.end(), mode.Format) == formats.end())
            formats.push_back(mode.Format);
    return formats;
}

// Asks Direct3D afresh instead of using the desktopMode noted during enumeration, so a resolution
// changed while the dialog is open is seen. A failure gives a zeroed mode; FindModeIndex has no
// match for it and answers 0.
D3DDISPLAYMODE CurrentDesktopMode(UINT ordinal)
{
    D3DDISPLAYMODE mode{};
    if (IDirect3D9* direct3D = SettingsSystem().CreateDirect3D())
    {
        if (FAILED(direct3D->GetAdapterDisplayMode(ordinal, &mode)))
            mode = D3DDISPLAYMODE{};
        direct3D->Release();
    }
    return mode;
}
}  // namespace

int CompareDisplayModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b)
{
    if (a.Width != b.Width)
        return a.Width > b.Width ? -1 : 1;
    if (a.Height != b.Height)
        return a.Height > b.Height ? -1 : 1;
    const int fa = static_cast<int>(a.Format);
    const int fb = static_cast<int>(b.Format);
    return fa == fb ? 0 : (fa < fb ? -1 : 1);
}

UINT GetFormatBitsPerPixel(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
        return 16;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------- enumeration

HRESULT CSettingsDlg::FillMonitorsAndModes()
{
    IDirect3D9* direct3D = SettingsSystem().CreateDirect3D();
    if (!direct3D)
        return E_FAIL;
    DisplayTables& tables = *m_displays;
    direct3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &tables.adapter0Caps);
    tables.adapterCount = 0;
    tables.monitorCount = 0;
    const UINT count = direct3D->GetAdapterCount();
    // The counts grow only after an adapter was accepted, so a rejected one leaves no gap: with
    // ordinal 1 of three unusable, ordinals 0 and 2 get the indices 0 and 1. Both helpers take the
    // count as the index of the record to fill, which is why it is raised last.
    for (UINT ordinal = 0; ordinal < count && tables.adapterCount < kMaxMonitorEntries; ++ordinal)
    {
        if (!EnumerateAdapter(direct3D, ordinal))
            continue;
        MakeMonitorRecord(direct3D, ordinal);
        ++tables.adapterCount;
        ++tables.monitorCount;
    }
    direct3D->Release();
    if (tables.adapterCount == 0)
        return E_FAIL;

    // Shown as monitor 0, but stored as it is until the user picks one: the
    // monitor may only be unplugged for now.
    if (static_cast<UINT>(ReadSetting("CurMonitor")) >= tables.monitorCount)
        SetSetting("CurMonitor", 0);
    StartUsageReport();
    return S_OK;
}

bool CSettingsDlg::EnumerateAdapter(IDirect3D9* direct3D, UINT ordinal)
{
    DisplayTables& tables = *m_displays;
    const UINT index = tables.adapterCount;
    AdapterRecord& record = tables.adapters[index];
    record = AdapterRecord{};
    direct3D->GetAdapterIdentifier(ordinal, 0, &record.identifier);
    direct3D->GetAdapterDisplayMode(ordinal, &record.desktopMode);
    const std::vector<D3DDISPLAYMODE> modes = CollectModes(direct3D, ordinal);
    const std::vector<D3DFORMAT> formats = AdapterFormats(record.desktopMode, modes);

    for (D3DDEVTYPE type : kDeviceTypes)
    {
        // The slot isn't counted until the device type has a mode, so a failed HAL leaves its slot
        // to the reference device. Hence devices[0] of a kept adapter is the first type in
        // kDeviceTypes that has a mode, and the lists can rely on it.
        DeviceRecord& device = record.devices[record.deviceCount];
        device = DeviceRecord{};
        device.deviceType = type;
        if (FAILED(direct3D->GetDeviceCaps(ordinal, type, &device.caps)))
            continue;

        // The formats this device type can use are settled first and the modes matched against
        // them below, so the device is asked once per format and not once per mode.
        std::vector<AcceptedFormat> accepted;
        for (D3DFORMAT format : formats)
        {
            // The same format serves as display and back buffer, and FALSE asks about full screen,
            // not a window.
            if (FAILED(direct3D->CheckDeviceType(ordinal, type, format, format, FALSE)))
                continue;
            DWORD behavior = 0;
            // Hardware vertex processing needs both the capability bit and ConfirmDevice's
            // consent; otherwise software is tried, and a format for which that is refused as well
            // is dropped.
            if ((device.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) &&
                SUCCEEDED(ConfirmDevice(device.caps, D3DCREATE_HARDWARE_VERTEXPROCESSING, format)))
                behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
            else if (SUCCEEDED(ConfirmDevice(device.caps, D3DCREATE_SOFTWARE_VERTEXPROCESSING, format)))
                behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
            else
                continue;
            D3DFORMAT depth = D3DFMT_UNKNOWN;
            if (!FindDepthStencilFormat(direct3D, ordinal, type, format, depth))
                continue;
            accepted.push_back({format, behavior, depth});
        }

        // Walking the modes and not the formats keeps the sorted order. A mode is left out when
        // its format wasn't accepted or the record is full.
        for (const D3DDISPLAYMODE& mode : modes)
        {
            auto usable = std::find_if(accepted.begin(), accepted.end(),
                                       [&](const AcceptedFormat& a) { return a.format == mode.Format; });
            if (usable == accepted.end() || device.modeCount >= kMaxDisplayModes)
                continue;
            device.modes[device.modeCount++] = {mode.Width, mode.Height, mode.Format, usable->behavior, usable->depth};
        }
        if (device.modeCount == 0)
            continue;
        // Raised before the search below, because FindModeIndex looks only at counted devices.
        ++record.deviceCount;
        // The saved mode of this adapter's own monitor, in this adapter's own
        // list: an index into another adapter's list would select a mode the
        // user never chose.
        const int monitor = static_cast<int>(index);
        device.currentMode = FindModeIndex(index, static_cast<UINT>(ReadMonitorSetting("ModeWidth", monitor)),
                                           static_cast<UINT>(ReadMonitorSetting("ModeHeight", monitor)),
                                           static_cast<D3DFORMAT>(ReadMonitorSetting("ModeFormat", monitor)));
    }
    return record.deviceCount > 0;
}

void CSettingsDlg::MakeMonitorRecord(IDirect3D9* direct3D, UINT ordinal)
{
    DisplayTables& tables = *m_displays;
    const UINT index = tables.adapterCount;
    MonitorRecord& record = tables.monitors[index];
    record = MonitorRecord{};
    record.adapterOrdinal = ordinal;
    record.adapterIndex = static_cast<int>(index);
    record.monitor = direct3D->GetAdapterMonitor(ordinal);
    CopyText(record.adapterDescription, sizeof(record.adapterDescription),
             tables.adapters[index].identifier.Description);

    // The display name is found in steps, each replacing the one before: blank, then the GDI
    // device name, then the first active monitor's friendly name or, when that is empty, its
    // device string. A return on the way keeps what was found so far.
    CSettingsSystem& system = SettingsSystem();
    MONITORINFOEXA info{};
    info.cbSize = sizeof(info);
    if (!system.QueryMonitorInfo(record.monitor, info))
        return;
    record.rect = info.rcMonitor;
    CopyText(record.displayName, sizeof(record.displayName), info.szDevice);
    if (!info.szDevice[0])
        return;

    DISPLAY_DEVICEA monitor{};
    monitor.cb = sizeof(monitor);
    for (DWORD i = 0; system.ListDisplayDevice(info.szDevice, i, &monitor); ++i)
    {
        if (monitor.StateFlags & DISPLAY_DEVICE_ACTIVE)
        {
            const std::string friendly = system.MonitorFriendlyName(monitor);
            CopyText(record.displayName, sizeof(record.displayName),
                     friendly.empty() ? monitor.DeviceString : friendly.c_str());
            return;
        }
        monitor = DISPLAY_DEVICEA{};
        monitor.cb = sizeof(monitor);
    }
}

// This version accepts everything, so the choice in EnumerateAdapter rests on the device's
// capability bit alone; an override returns a failure code to turn down a combination.
HRESULT CSettingsDlg::ConfirmDevice(const D3DCAPS9&, DWORD, D3DFORMAT)
{
    return S_OK;
}

bool CSettingsDlg::FindDepthStencilFormat(IDirect3D9* direct3D, UINT adapter, D3DDEVTYPE type,
                                          D3DFORMAT adapterFormat, D3DFORMAT& depthFormat)
{
    for (D3DFORMAT candidate : kDepthFormats)
    {
        // Both tests are needed: the first asks whether the format can be a depth surface at all,
        // the second whether it works with a render target of the adapter's format. depthFormat is
        // left alone when no candidate passes.
        if (SUCCEEDED(direct3D->CheckDeviceFormat(adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                                  D3DRTYPE_SURFACE, candidate)) &&
            SUCCEEDED(direct3D->CheckDepthStencilMatch(adapter, type, adapterFormat, adapterFormat, candidate)))
        {
            depthFormat = candidate;
            return true;
        }
    }
    return false;
}

UINT CSettingsDlg::FindModeIndex(UINT monitor, UINT width, UINT height, D3DFORMAT format) const
{
    // Guards the array, not the adapter count: a rejected record or one never filled has no
    // counted devices, so the loops find nothing and the answer is 0.
    if (monitor >= kMaxAdapterRecords)
        return 0;
    const AdapterRecord& record = m_displays->adapters[monitor];
    for (UINT d = 0; d < record.deviceCount; ++d)
    {
        const DeviceRecord& device = record.devices[d];
        for (UINT m = 0; m < device.modeCount; ++m)
        {
            const DisplayModeRecord& mode = device.modes[m];
            if (mode.width == width && mode.height == height && mode.format == format)
                return m;
        }
    }
    // 0 can also mean a match in first place, so a caller can't tell the two apart and simply
    // selects the first mode.
    return 0;
}

void CSettingsDlg::EnumerateDisplayDevices()
{
    CSettingsSystem& system = SettingsSystem();
    DisplayTables& tables = *m_displays;
    tables.monitorCount = 0;
    DISPLAY_DEVICEA device{};
    device.cb = sizeof(device);
    // The step sits in the loop header, so a skipped mirroring driver still moves on to the next
    // device, and the structure is fresh for each call.
    for (DWORD i = 0; tables.monitorCount < kMaxMonitorEntries && system.ListDisplayDevice(nullptr, i, &device);
         ++i, device = DISPLAY_DEVICEA{}, device.cb = sizeof(device))
    {
        if (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER)
            continue;
        MonitorRecord& record = tables.monitors[tables.monitorCount];
        record = MonitorRecord{};
        DISPLAY_DEVICEA monitor{};
        monitor.cb = sizeof(monitor);
        if (system.ListDisplayDevice(device.DeviceName, 0, &monitor))
            CopyText(record.displayName, sizeof(record.displayName), monitor.DeviceString);
        CopyText(record.adapterDescription, sizeof(record.adapterDescription), device.DeviceString);
        // In this list a monitor's index needn't be that of its adapter record, since only the
        // monitors are rebuilt; adapterIndex makes the link between them.
        record.adapterIndex = FindAdapterByDeviceName(device.DeviceName);
        if (device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)
        {
            record.rect = DisplayDeviceRect(system, device);
            record.monitor = system.MonitorFromRect(record.rect);
        }
        ++tables.monitorCount;
    }
}

int CSettingsDlg::FindAdapterByDeviceName(const char* deviceName) const
{
    for (UINT a = 0; a < m_displays->adapterCount; ++a)
        if (std::strcmp(m_displays->adapters[a].identifier.DeviceName, deviceName) == 0)
            return static_cast<int>(a);
    return -1;
}

UINT AdapterOfSavedMonitor(const std::string& raw, UINT adapterCount)
{
    // Keeps the pointer below inside the text: with two characters it stands on the terminator and
    // strtol gives 0. From "2: 1" strtol reads " 1", which is adapter 1 if the count is at least
    // 2.
    if (raw.size() < 2)
        return 0;
    const long adapter = std::strtol(raw.c_str() + 2, nullptr, 10);
    return adapter >= 0 && static_cast<unsigned long>(adapter) < adapterCount ? static_cast<UINT>(adapter) : 0;
}

DWORD GetCurrentAdapterVideoMemory()
{
    CSettingsSystem& system = SettingsSystem();
    HMONITOR monitor = nullptr;
    if (IDirect3D9* direct3D = system.CreateDirect3D())
    {
        // Uses the registry's value and a Direct3D object of its own, so unsaved changes in an
        // open dialog play no part. Without Direct3D the monitor stays null.
        monitor = direct3D->GetAdapterMonitor(
            AdapterOfSavedMonitor(ReadSettingsValue("CurMonitor"), direct3D->GetAdapterCount()));
        direct3D->Release();
    }
    DWORD bytes = 0;
    if (FAILED(system.QueryVideoMemory(monitor, bytes)))
        bytes = 0;
    return ResolveVideoMemory(bytes);
}

// ---------------------------------------------------------------- lists

void CSettingsDlg::FillAspectRatioCombo(HWND combo)
{
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    const int wanted = ReadSetting("MonitorAspectRatio");
    // Stays on the first item when the setting matches none of the values.
    int selection = 0;
    for (const AspectRatioItem& item : kAspectRatios)
    {
        const int index = AddTranslatedComboItem(combo, TranslateString(item.text), item.data);
        if (item.data == wanted)
            selection = index;
    }
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
}

void CSettingsDlg::FillMonitorCombo()
{
    const DisplayTables& tables = *m_displays;
    HWND combo = Control(IDC_MONITOR);
    HWND blankScreens = Control(IDC_BLANK_SCREENS);
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    SetCheck(blankScreens, ReadSetting("ShowBlackScreens") != 0);
    EnableControl(blankScreens, tables.monitorCount > 1);
    EnableControl(combo, tables.monitorCount > 1);

    const UINT current = static_cast<UINT>(ReadSetting("CurMonitor"));
    // Remembers which monitors got an item, so that the multi-monitor items below cover the same
    // ones.
    std::vector<UINT> listed;
    for (UINT i = 0; i < tables.monitorCount; ++i)
    {
        if (tables.adapters[i].devices[0].modeCount == 0)
            continue;
        const int index = AddComboItem(combo, tables.monitors[i].displayName, static_cast<LPARAM>(i));
        listed.push_back(i);
        if (i == current)
            SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    if (tables.monitorCount < 2 || tables.adapter0Caps.NumberOfAdaptersInGroup <= 1)
        return;
    const bool multiMonitor = ReadSetting("EnableMultiMonitorMode") != 0;
    const std::string format = TranslateString("Multi-monitor: %s master");
    const unsigned codepage = CLocalization::Instance().GetCodepage();
    for (UINT d : listed)
    {
        // The name is the system's text; the format is in the language's
        // code page.
        const std::string name = Utf8ToCodepage(AnsiToUtf8(tables.monitors[d].displayName), codepage);
        const std::string text = FormatString(format.c_str(), name.c_str());
        // 1000 tells these items from the plain ones: monitor 1 has the data 1 and 1001.
        // OnMonitorChanged takes it off again.
        const int index = AddTranslatedComboItem(combo, text, static_cast<LPARAM>(d + 1000));
        // Takes over from the plain item selected above, and greys the blank-screens box as
        // OnMonitorChanged does in this mode.
        if (multiMonitor && d == current)
        {
            SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
            EnableControl(blankScreens, false);
        }
    }
}

void CSettingsDlg::FillVideoModeCombo()
{
    HWND combo = Control(IDC_VIDEO_MODE);
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    const UINT monitor = CurrentMonitor();
    const int m = static_cast<int>(monitor);
    const int useDesktop = ReadMonitorSetting("UseDesktopRes", m);
    D3DDISPLAYMODE wanted{static_cast<UINT>(ReadMonitorSetting("ModeWidth", m)),
                          static_cast<UINT>(ReadMonitorSetting("ModeHeight", m)), 0,
                          static_cast<D3DFORMAT>(ReadMonitorSetting("ModeFormat", m))};
    // With the desktop's resolution in use, the list points at the current desktop mode, but the
    // saved mode in the settings is left as it is.
    if (useDesktop != 0)
        wanted = CurrentDesktopMode(m_displays->monitors[monitor].adapterOrdinal);
    const UINT selection = FindModeIndex(monitor, wanted.Width, wanted.Height, wanted.Format);

    SetCheck(Control(IDC_USE_DESKTOP), useDesktop != 0);
    EnableControl(combo, useDesktop == 0);
    // The box and the list's enabled state are set before this, so they are right even when there
    // is no adapter record and the list stays empty.
    if (monitor >= m_displays->adapterCount)
        return;
    const DeviceRecord& device = m_displays->adapters[monitor].devices[0];
    for (UINT i = 0; i < device.modeCount; ++i)
    {
        // Two 32-bit numbers of at most 11 characters, the 3 characters between them and the
        // terminator make 26, which fits.
        char text[64];
        wsprintfA(text, "%ld x %ld", static_cast<long>(device.modes[i].width), static_cast<long>(device.modes[i].height));
        const int index = AddComboItem(combo, text, static_cast<LPARAM>(i));
        if (i == selection)
            SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
}

// ---------------------------------------------------------------- handlers

void CSettingsDlg::OnAspectRatioChanged()
{
    WriteSetting("MonitorAspectRatio", static_cast<int>(SelectedComboData(Control(IDC_ASPECT_RATIO))));
}

void CSettingsDlg::OnMonitorChanged()
{
    const LPARAM data = SelectedComboData(Control(IDC_MONITOR));
    if (data < 0)
        return;
    const bool multiMonitor = data >= 1000;
    WriteSetting("EnableMultiMonitorMode", multiMonitor ? 1 : 0);
    WriteSetting("CurMonitor", static_cast<int>(multiMonitor ? data - 1000 : data));
    // Follows the write of CurMonitor, because the mode list is built for the monitor that setting
    // names.
    FillVideoModeCombo();
    EnableControl(Control(IDC_BLANK_SCREENS), ReadSetting("EnableMultiMonitorMode") == 0);
}

void CSettingsDlg::OnVideoModeChanged()
{
    const LPARAM data = SelectedComboData(Control(IDC_VIDEO_MODE));
    const UINT monitor = CurrentMonitor();
    if (data < 0 || monitor >= m_displays->adapterCount)
        return;
    DeviceRecord& device = m_displays->adapters[monitor].devices[0];
    const UINT i = static_cast<UINT>(data);
    if (i >= device.modeCount)
        return;
    // Remembered so that OnUseDesktopSettings can select it again when its box is cleared.
    device.currentMode = i;
    const int m = static_cast<int>(monitor);
    // Stored as size and format, not as an index, so the choice can be found again after the mode
    // list has changed.
    WriteMonitorSetting("ModeWidth", m, static_cast<int>(device.modes[i].width));
    WriteMonitorSetting("ModeHeight", m, static_cast<int>(device.modes[i].height));
    WriteMonitorSetting("ModeFormat", m, static_cast<int>(device.modes[i].format));
}

void CSettingsDlg::OnUseDesktopSettings()
{
    HWND box = Control(IDC_USE_DESKTOP);
    const bool useDesktop = IsChecked(box);
    const UINT monitor = CurrentMonitor();
    WriteMonitorSetting("UseDesktopRes", static_cast<int>(monitor), useDesktop ? 1 : 0);
    SetCheck(box, useDesktop);
    HWND combo = Control(IDC_VIDEO_MODE);
    EnableControl(combo, !useDesktop);
    if (monitor >= m_displays->adapterCount)
        return;
    const AdapterRecord& record = m_displays->adapters[monitor];
    // A ticked box shows the desktop's mode, a cleared one the mode last chosen. CB_SETCURSEL
    // sends no notification, so OnVideoModeChanged doesn't run and the saved mode isn't
    // overwritten.
    const UINT selection = useDesktop ? FindModeIndex(monitor, record.desktopMode.Width, record.desktopMode.Height,
                                                      record.desktopMode.Format)
                                      : record.devices[0].currentMode;
    SendMessageA(combo, CB_SETCURSEL, selection, 0);
}

UINT CSettingsDlg::CurrentMonitor()
{
    // Kept below the monitor count once the displays are known; without any
    // (no Direct3D) the tables are empty and no index may reach past them.
    const UINT monitor = static_cast<UINT>(ReadSetting("CurMonitor"));
    // The cast turns a negative setting into a large number, so this one test also sends -1 to
    // monitor 0.
    return monitor < kMaxMonitorEntries ? monitor : 0;
}
