#pragma once

#include <windows.h>

#include <d3d9.h>
#include <wrl/client.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Devices/FakeDirect3D.h"
#include "Dialogs/SettingsDlg.h"
#include "Report/ReportSettings.h"
#include "SettingsRegistry.h"
#include "SettingsSystem.h"
#include "System/ChildProcess.h"
#include "System/ScratchRegistryKey.h"
#include "resource.h"

namespace SettingsTest
{
// A value exactly as the registry holds it: its type and the bytes of its
// data (texts as UTF-16, with only the zeros they were given).
struct StoredValue
{
    DWORD type = REG_NONE;
    std::string bytes;
    bool operator==(const StoredValue&) const = default;
};
void PrintTo(const StoredValue& value, std::ostream* out);
// Text data from UTF-8 (multi-strings carry their zeros in the text).
StoredValue StoredText(DWORD type, const std::string& text);
// A REG_DWORD of four bytes or a REG_QWORD of eight.
StoredValue StoredNumber(DWORD type, uint64_t number);
// A value of a key (created when missing), exactly; names are UTF-8.
void WriteStoredValue(HKEY hive, const std::string& key, const std::string& name, const StoredValue& value);
std::optional<StoredValue> ReadStoredValue(HKEY hive, const std::string& key, const std::string& name);

// The settings program's registry places under a scratch key of the test,
// installed while the object lives (the places installed before come back
// after it): the settings key, the vendor key (also where the usage
// statistics keep their identity), the uninstall keys and the Run key.
class ScratchSettingsRegistry
{
public:
    ScratchSettingsRegistry();
    ~ScratchSettingsRegistry();
    ScratchSettingsRegistry(const ScratchSettingsRegistry&) = delete;
    ScratchSettingsRegistry& operator=(const ScratchSettingsRegistry&) = delete;

    const SettingsRegistryLocation& Location() const { return m_location; }
    // Moves the settings key below a volatile key, where Windows refuses to
    // create the (non-volatile) settings key: every write to it fails.
    void RefuseSettingsWrites();

    // Raw REG_SZ values (UTF-8), stored whole: with their terminating zero,
    // which a read value must end with (in its place a mark
    // "<no terminating zero>" follows the text).
    void SetSetting(const std::string& name, const std::string& text);
    std::optional<std::string> Setting(const std::string& name) const;
    std::vector<std::string> SettingNames() const;
    // Values of the settings key in any form.
    void SetStoredSetting(const std::string& name, const StoredValue& value);
    std::optional<StoredValue> StoredSetting(const std::string& name) const;
    void SetVendorValue(const std::string& name, const std::string& text);
    std::optional<std::string> VendorValue(const std::string& name) const;
    void SetInstallLocation(const std::string& folder);
    void SetAutostart(const std::string& text);
    std::optional<std::string> Autostart() const;

private:
    TestSupport::ScratchRegistryKey m_key;
    SettingsRegistryLocation m_location;
    const SettingsRegistryLocation* m_previous = nullptr;
    ReportRegistryLocation m_previousReport;
};

// One display device as EnumDisplayDevicesA reports the monitors of an
// adapter's GDI device.
struct FakeMonitorDevice
{
    std::string deviceString = "Generic Monitor";
    std::string deviceId = "MONITOR\\GEN0001\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0000";
    DWORD stateFlags = DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED;
    // What WMI names it; empty: no name.
    std::string friendlyName;
};

// The monitor of a fake adapter: its handle, rectangle, GDI device and the
// monitor devices on it.
struct FakeMonitor
{
    HMONITOR handle = nullptr;
    RECT rect{0, 0, 1024, 768};
    std::string gdiDevice = "\\\\.\\DISPLAY1";
    std::vector<FakeMonitorDevice> devices{FakeMonitorDevice{}};
    // False: GetMonitorInfo fails for it.
    bool known = true;
    // The GDI display device itself, as the list of all devices gives it.
    std::string adapterString = "Fake display adapter";
    DWORD adapterFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
    // What WMI says of its video controller; 0: nothing.
    DWORD videoMemory = 0;
};

// The settings program's system as a test scripts it, installed while the
// object lives. Direct3D is a fake over the options; message boxes, web
// addresses and file dialogs are recorded and answered from the script.
class CFakeSettingsSystem : public CSettingsSystem
{
public:
    struct MessageBoxRecord
    {
        HWND owner;
        std::string text;
        std::string caption;
        UINT type;
    };

    CFakeSettingsSystem();
    ~CFakeSettingsSystem() override;

    // Builds the fake Direct3D; without a call CreateDirect3D fails. Each
    // adapter's monitor handle is given by FakeMonitorHandle(ordinal).
    void UseDirect3D(TestSupport::FakeDirect3DOptions options, std::vector<FakeMonitor> monitors);
    static HMONITOR FakeMonitorHandle(UINT ordinal);

    // The file dialog's answer: fills the request's buffer, or returns FALSE.
    std::function<BOOL(OPENFILENAMEW&)> fileDialog;
    bool realFileDialog = false;

    std::vector<MessageBoxRecord> Boxes() const;
    std::vector<std::string> Addresses() const;
    // The messages posted to other programs' windows.
    struct PostedMessage
    {
        HWND window;
        UINT message;
    };
    std::vector<PostedMessage> Posted() const;
    int Direct3DCreations() const;

    IDirect3D9* CreateDirect3D() override;
    BOOL ListDisplayDevice(const char* device, DWORD index, DISPLAY_DEVICEA* out) override;
    BOOL EnumCurrentDisplaySettings(const char* device, DEVMODEA* out) override;
    HMONITOR MonitorFromRect(const RECT& rect) override;
    HRESULT QueryVideoMemory(HMONITOR monitor, DWORD& bytes) override;
    bool QueryMonitorInfo(HMONITOR monitor, MONITORINFOEXA& info) override;
    std::string MonitorFriendlyName(const DISPLAY_DEVICEA& monitor) override;
    int ShowOwnedMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override;
    void OpenAddress(const std::string& address) override;
    void PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL ShowOpenFileDialog(OPENFILENAMEW& request) override;
    DWORD FileDialogError() override;

private:
    mutable std::mutex m_mutex;
    Microsoft::WRL::ComPtr<IDirect3D9> m_direct3D;
    std::vector<FakeMonitor> m_monitors;
    std::vector<MessageBoxRecord> m_boxes;
    std::vector<std::string> m_addresses;
    std::vector<PostedMessage> m_posted;
    int m_creations = 0;
};

// Options for n fake adapters, each with the usual modes and its own device
// name and monitor handle.
TestSupport::FakeDirect3DOptions FakeAdapters(UINT count);
std::vector<FakeMonitor> FakeMonitors(UINT count);

// Runs a modal dialog on a thread of its own, as the program's one thread
// runs it, so that the test's thread can drive it.
class DialogThread
{
public:
    explicit DialogThread(std::function<void()> run);
    ~DialogThread();
    DialogThread(const DialogThread&) = delete;
    DialogThread& operator=(const DialogThread&) = delete;

    // The first visible dialog of the thread; null when none comes up.
    HWND WaitForDialog();
    // Whether the modal run ended within the time.
    bool WaitForEnd(DWORD timeoutMs = TestSupport::kProgramStepMs);
    // Ends the dialog with a button, or closes its window for button 0, and
    // waits as WaitForEnd does.
    bool End(HWND dialog, int button);

private:
    std::thread m_thread;
    DWORD m_threadId = 0;
    HANDLE m_started = nullptr;
    HANDLE m_ended = nullptr;
};

// For fixtures that open their dialog again and again: one run at a time.
// Declare it after the dialog object, so that a run left open by a failed
// test ends before the dialog goes.
class ModalDialogRunner
{
public:
    // Starts the run and waits for its dialog; a failure, and null, when
    // none comes up.
    HWND Open(std::function<void()> run);
    // Ends the open run as DialogThread::End does; a failure when it does
    // not end in time.
    void Close(HWND dialog, int button);

private:
    std::unique_ptr<DialogThread> m_thread;
};

// A settings dialog object of its own over a registry of its own that holds
// one setting (none for a null text), up on a thread of its own: each case of
// a table starts afresh.
struct FreshDialog
{
    FreshDialog(const char* name, const char* text)
    {
        if (text)
            registry.SetSetting(name, text);
        thread.emplace([this] { dialog.DoModal(IDD_SETTINGS, nullptr); });
        window = thread->WaitForDialog();
    }

    ScratchSettingsRegistry registry;
    CSettingsDlg dialog;
    std::optional<DialogThread> thread;
    HWND window = nullptr;
};

// A folder of files for one test, removed at its end.
std::string MakeFile(const std::string& path, const std::string& text = "x");
}  // namespace SettingsTest
