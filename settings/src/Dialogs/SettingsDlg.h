#pragma once

#include <windows.h>

#include <d3d9.h>

#include <array>
#include <memory>
#include <set>
#include <string>

#include "D3DApplication/D3DAppRecords.h"
#include "Dialogs/DialogFrame.h"
#include "Utils/Node.h"

// One monitor of the settings dialog's list: the monitor of the adapter with
// the same index in DisplayTables::adapters.
struct MonitorRecord
{
    char adapterDescription[128] = {};
    char displayName[128] = {};
    HMONITOR monitor = nullptr;
    // Virtual-desktop coordinates.
    RECT rect{};
    // The Direct3D ordinal of the adapter: the index of a kept adapter differs
    // from it once an adapter without usable modes was left out.
    UINT adapterOrdinal = 0;
    // The adapter record of the same display device; -1 when none is kept.
    int adapterIndex = -1;
};

// What the dialog learns of the displays once, while it opens. A monitor
// index (the setting "CurMonitor") indexes adapters and monitors at once.
struct DisplayTables
{
    std::array<AdapterRecord, kMaxAdapterRecords> adapters{};
    UINT adapterCount = 0;
    std::array<MonitorRecord, kMaxMonitorEntries> monitors{};
    UINT monitorCount = 0;
    // The primary adapter's hardware capabilities: full-screen gamma and the
    // adapter group size decide about the gamma slider and the multi-monitor
    // items.
    D3DCAPS9 adapter0Caps{};
};

// Width descending, then height descending, then format ascending, so that
// X8R8G8B8 comes before R5G6B5 at the same size. Negative when a sorts first.
int CompareDisplayModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b);

// 32 for the 32-bit display formats, 16 for the 16-bit ones, else 0.
UINT GetFormatBitsPerPixel(D3DFORMAT format);

// The maker's web site in the interface language ("de", "fr", "ru", else the
// international edition), with the page's origin as its query.
std::string WebSiteAddress(const std::string& language);

// A slider's label for a value, in the current language: "Gamma control:
// 1.00", "Music volume: 50%", ...
std::string SliderLabelText(int sliderId, int value);

// The adapter that the raw registry text of "CurMonitor" names, read from its
// third character on ("2: 1" names adapter 1); adapter 0 when the text is
// shorter than two characters or names none below the count.
UINT AdapterOfSavedMonitor(const std::string& raw, UINT adapterCount);
// The video memory of the saved monitor's adapter in bytes: WMI's figure for
// its video controller, else DirectDraw's total; 0 when neither tells.
// Nothing in the settings depends on it.
DWORD GetCurrentAdapterVideoMemory();

// The settings dialog (template 2003) that the screensaver file shows for
// "/c": video mode and monitor, options, sounds and music, the playlist, the
// wallpaper's autostart and the maker's web site. It edits a settings tree of
// its own and writes what the user changed to the registry only on OK, then
// tells a running renderer to read it again. The autostart value and the playlist are written
// as soon as they are changed.
class CSettingsDlg : public CModalDialog
{
public:
    CSettingsDlg();
    ~CSettingsDlg() override;

    // ---- Settings store ---------------------------------------------------
    // The primary adapter's identity and caps, the defaults, then the
    // registry's values over them, read as the renderer reads them (a value
    // the tree refuses leaves the default the renderer would use as well).
    void LoadDialogSettings();
    void SetDefaultSettings();
    // Writes what the user changed (WriteSetting) and the defaults the
    // registry does not hold yet, so that a first OK writes what the
    // renderer would have used anyway; every other stored value stays as it
    // is, in whatever form it has. On failure an error box owned by the
    // dialog. Always 0.
    LRESULT SaveSettings();
    Node& Settings() { return m_settings; }

    // ---- Displays ---------------------------------------------------------
    // Adapters, their modes and monitors; keeps "CurMonitor" below the
    // monitor count and starts the usage report. E_FAIL without Direct3D or
    // without a usable adapter.
    HRESULT FillMonitorsAndModes();
    // May refuse a vertex-processing choice for a device; this dialog takes
    // every device.
    virtual HRESULT ConfirmDevice(const D3DCAPS9& caps, DWORD behavior, D3DFORMAT adapterFormat);
    bool FindDepthStencilFormat(IDirect3D9* direct3D, UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                D3DFORMAT& depthFormat);
    // The index of the mode within the first device type of adapter record
    // monitor that has it; 0 when none has it.
    UINT FindModeIndex(UINT monitor, UINT width, UINT height, D3DFORMAT format) const;
    // The monitors over the GDI display devices instead of Direct3D: the
    // attached ones with their desktop rectangles, named after their first
    // monitor device; mirroring drivers are left out. At most 9.
    void EnumerateDisplayDevices();
    // The adapter record whose device name equals the text, or -1.
    int FindAdapterByDeviceName(const char* deviceName) const;
    const DisplayTables& Displays() const { return *m_displays; }

    void FillMonitorCombo();
    void FillVideoModeCombo();
    void FillAspectRatioCombo(HWND combo);

    // ---- Usage report -------------------------------------------------------
    void StartUsageReport();

    // ---- Per-monitor settings -----------------------------------------------
    // Read under the name with the monitor's index, else the plain name;
    // written under the plain name for monitor 0, indexed for the others.
    int ReadMonitorSetting(const char* name, int monitor);
    void WriteMonitorSetting(const char* name, int monitor, int value);
    int ReadSetting(const char* name);
    // A change the user made: written by the next save.
    void WriteSetting(const char* name, int value);

protected:
    bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    LRESULT OnInitDialog();
    void OnOK();
    void OnHScroll(HWND trackbar);
    void OnUseDesktopSettings();
    void OnVideoModeChanged();
    void OnMonitorChanged();
    void OnAspectRatioChanged();
    void OnShowBlankScreens();
    void OnHighQualityTextures();
    void OnExitOnMouseMove();
    void OnDisableMonitorSleep();
    void OnEnableTickTock();
    void OnEnableChimes();
    void OnEnableMusic();
    void OnShowFps();
    void OnRunAtStartup();
    void OnEditPlaylist();
    void OnVisitWebsite();

    bool RouteCommand(UINT message, WPARAM wParam);
    void SetUpSlider(int sliderId);
    void UpdateSliderLabel(int sliderId);
    void SetUpSoundRow(int boxId);
    void UpdateSoundRow(int boxId, bool fromBox);
    void SetUpAutostartBox();
    bool EnumerateAdapter(IDirect3D9* direct3D, UINT ordinal);
    void MakeMonitorRecord(IDirect3D9* direct3D, UINT ordinal);
    UINT CurrentMonitor();
    HWND Control(int id) const;
    // A value the dialog holds without the user having chosen it: written
    // only if the user changes it later.
    void SetSetting(const char* name, int value);
    // Whether the settings key holds the value in any form.
    static bool IsStored(const char* name);

    Node m_settings;
    // The settings a save writes.
    std::set<std::string> m_changed;
    std::unique_ptr<DisplayTables> m_displays;
    HICON m_bigIcon = nullptr;
};
