/*
 * Lets the settings code run under test without the real settings keys, display hardware or a user
 * at the screen. The scratch registry and the fake system install themselves on construction and
 * are withdrawn on destruction, so they must live as long as the code that uses them. Registry
 * access goes through one pair of functions that handle raw bytes, with text helpers layered on
 * top. The fake system answers display queries from a list of monitors and records message boxes,
 * addresses and posted messages, with a mutex between the dialog's thread and the test's. Dialogs
 * run on a thread of their own, so that the test can find the window, press a button and wait for
 * the end.
 */
#include "SettingsTestSupport.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "Devices/TestDirect3D.h"
#include "DialogDriver.h"
#include "System/WineWindows.h"
#include "TestPaths.h"
#include "Utils/Autostart.h"
#include "Utils/Localization.h"
#include "Utils/Registry.h"
#include "Utils/TextEncoding.h"
#include "Utils/TextSplit.h"

namespace SettingsTest
{
namespace
{
// Before main: the table is the settings program's resource, the trackbars
// and the list view are registered, and Wine hands no window to a window
// manager (which would hold every closed dialog for two seconds).
const bool g_setUp = [] {
    TestSupport::UnmanagedWindowsUnderWine();
    CLocalization::SetProcessResourceId(CLocalization::kSettingsResourceId);
    INITCOMMONCONTROLSEX controls{};
    // InitCommonControlsEx uses this size to recognise the structure, so it has to be filled in
    // before the call.
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES;
    InitCommonControlsEx(&controls);
    return true;
}();


// Gives nullopt for a missing key or value. The stored type is not checked, so data of another
// type is read as UTF-16 too.
std::optional<std::string> ReadRaw(HKEY hive, const std::string& key, const std::string& name)
{
    const std::optional<StoredValue> value = ReadStoredValue(hive, key, name);
    if (!value)
        return std::nullopt;
    // The division drops an odd last byte, and the copy below takes just the whole characters: 10
    // bytes give 5 characters, and so do 11. Copying avoids reading wchar_t through a pointer into
    // a byte string.
    std::wstring characters(value->bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(characters.data(), value->bytes.data(), characters.size() * sizeof(wchar_t));
    return TestSupport::TextWrittenWhole(characters);
}

void WriteRaw(HKEY hive, const std::string& key, const std::string& name, const std::string& text)
{
    // The added zero becomes part of the stored data, as is usual for REG_SZ: "2: 70" is stored as
    // 6 characters, 12 bytes.
    WriteStoredValue(hive, key, name, StoredText(REG_SZ, text + '\0'));
}
}  // namespace

// ---------------------------------------------------------------- registry

ScratchSettingsRegistry::ScratchSettingsRegistry()
{
    // One scratch hive stands in for both the machine and the user hive; the subkeys keep the
    // locations apart.
    m_location.machineHive = m_key.Hive();
    m_location.vendorKey = m_key.Sub("Quorvatek");
    m_location.settingsKey = m_key.Sub("Quorvatek\\Gallowmere");
    m_location.uninstallKey = m_key.Sub("Uninstall\\Gallowmere_is1");
    m_location.wallpaperUninstallKey = m_key.Sub("Uninstall\\Gallowmere and Animated Wallpaper_is1");
    m_location.userHive = m_key.Hive();
    m_location.runKey = m_key.Sub("Run");
    // The settings code gets the address of m_location, which is why RefuseSettingsWrites can
    // change its fields later without installing it again. The earlier location is kept for the
    // destructor.
    m_previous = SetSettingsRegistry(&m_location);
    // Must be read before the new report location is set below, or the earlier one would be lost.
    m_previousReport = GetReportRegistryLocation();
    const ReportRegistryLocation report{m_location.machineHive, m_location.vendorKey};
    SetReportRegistryLocation(&report);
}

ScratchSettingsRegistry::~ScratchSettingsRegistry()
{
    // Putting back the earlier locations, not a fixed default, lets instances nest as long as they
    // are destroyed in reverse order.
    SetSettingsRegistry(m_previous);
    SetReportRegistryLocation(&m_previousReport);
}

// Makes saves fail by a rule of the registry: an ordinary key cannot be created below a volatile
// one. The settings location moves to Volatile\Gallowmere, which does not exist, so creating it is
// refused. SetSetting fails its own assertion after this call for the same reason.
void ScratchSettingsRegistry::RefuseSettingsWrites()
{
    // The keys above are made first as ordinary keys: a volatile create makes
    // every missing key on its path volatile, and the scratch keys' common
    // parent must never be one, or no other test could write below it.
    HKEY handle = nullptr;
    RegCreateKeyExA(m_key.Hive(), m_key.Path().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                    &handle, nullptr);
    HKEY volatileHandle = nullptr;
    RegCreateKeyExA(handle, "Volatile", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &volatileHandle,
                    nullptr);
    RegCloseKey(volatileHandle);
    RegCloseKey(handle);
    const std::string volatileKey = m_key.Sub("Volatile");
    // The vendor key itself exists, so values directly in it can still be written; the refusal
    // starts one level below.
    m_location.vendorKey = volatileKey;
    m_location.settingsKey = volatileKey + "\\Gallowmere";
    // The report location holds its own vendor key, so it has to be set again after the move.
    const ReportRegistryLocation report{m_location.machineHive, m_location.vendorKey};
    SetReportRegistryLocation(&report);
}

void ScratchSettingsRegistry::SetSetting(const std::string& name, const std::string& text)
{
    WriteRaw(m_location.machineHive, m_location.settingsKey, name, text);
}

std::optional<std::string> ScratchSettingsRegistry::Setting(const std::string& name) const
{
    return ReadRaw(m_location.machineHive, m_location.settingsKey, name);
}

// A settings key that was not created gives an empty list, the same as a key without values.
std::vector<std::string> ScratchSettingsRegistry::SettingNames() const
{
    std::vector<std::string> names;
    HKEY handle = nullptr;
    if (RegOpenKeyExA(m_location.machineHive, m_location.settingsKey.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return names;
    char name[256];
    DWORD size = sizeof(name);
    // The size goes in as the room in the buffer and comes back as the length of the name, so it
    // is reset for each call. Without that, "ShowFPS" would leave 7, and the next longer name
    // would end the loop early.
    for (DWORD i = 0; RegEnumValueA(handle, i, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i, size = sizeof(name))
        names.push_back(name);
    RegCloseKey(handle);
    return names;
}

// GoogleTest finds this by its name and argument type and uses it in failure messages. It shows
// the bytes as numbers, so that terminating zeros can be seen.
void PrintTo(const StoredValue& value, std::ostream* out)
{
    *out << RegistryTypeName(value.type) << " of " << value.bytes.size() << " bytes:";
    // Taking each byte as unsigned prints 0xFF as 255 and not as a negative number.
    for (unsigned char c : value.bytes)
        *out << ' ' << static_cast<unsigned>(c);
}

// Adds no terminating zero, so a caller can build data with or without one: "de" gives 4 bytes,
// and "de" with a zero appended gives 6.
StoredValue StoredText(DWORD type, const std::string& text)
{
    const std::wstring wide = Utf8ToWide(text);
    return {type, std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t))};
}

StoredValue StoredNumber(DWORD type, uint64_t number)
{
    // Windows stores the low bytes first, so the first four bytes are the low half of the number.
    // A value above 32 bits is cut for types other than REG_QWORD: 0x100000005 is stored as 5.
    return {type, std::string(reinterpret_cast<const char*>(&number), type == REG_QWORD ? 8 : 4)};
}

// Creates the key and its missing parents. It returns void because ASSERT_EQ requires that; a
// failed assertion leaves this function but does not stop the calling test.
void WriteStoredValue(HKEY hive, const std::string& key, const std::string& name, const StoredValue& value)
{
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(hive, Utf8ToWide(key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    // A non-zero byte after the data keeps the stored size the data's own.
    const std::string data = value.bytes + "\x01\x01";
    // The size passed is that of the value alone, so the two added bytes are not stored.
    EXPECT_EQ(RegSetValueExW(handle, Utf8ToWide(name).c_str(), 0, value.type,
                             reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(value.bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(handle);
}

// Returns the bytes exactly as stored, without adding or trimming a zero. A value that exists but
// is empty comes back with empty bytes, while nullopt means that the key or value could not be
// read.
std::optional<StoredValue> ReadStoredValue(HKEY hive, const std::string& key, const std::string& name)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(hive, Utf8ToWide(key).c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return std::nullopt;
    const std::wstring wideName = Utf8ToWide(name);
    StoredValue value;
    DWORD size = 0;
    // The first query passes no buffer and asks for the type and the size; the second fills a
    // buffer of that size. Empty data needs no second query.
    LONG result = RegQueryValueExW(handle, wideName.c_str(), nullptr, &value.type, nullptr, &size);
    value.bytes.assign(size, '\0');
    if (result == ERROR_SUCCESS && size)
        result = RegQueryValueExW(handle, wideName.c_str(), nullptr, &value.type,
                                  reinterpret_cast<BYTE*>(value.bytes.data()), &size);
    // Closed before the result is checked, so that failure and success both release the key.
    RegCloseKey(handle);
    if (result != ERROR_SUCCESS)
        return std::nullopt;
    // The second query reports its own size, and that is the one that counts.
    value.bytes.resize(size);
    return value;
}

void ScratchSettingsRegistry::SetStoredSetting(const std::string& name, const StoredValue& value)
{
    WriteStoredValue(m_location.machineHive, m_location.settingsKey, name, value);
}

std::optional<StoredValue> ScratchSettingsRegistry::StoredSetting(const std::string& name) const
{
    return ReadStoredValue(m_location.machineHive, m_location.settingsKey, name);
}

// Writes one level above the settings, for values that belong to the vendor key itself. After
// RefuseSettingsWrites it goes to the volatile key.
void ScratchSettingsRegistry::SetVendorValue(const std::string& name, const std::string& text)
{
    WriteRaw(m_location.machineHive, m_location.vendorKey, name, text);
}

std::optional<std::string> ScratchSettingsRegistry::VendorValue(const std::string& name) const
{
    return ReadRaw(m_location.machineHive, m_location.vendorKey, name);
}

void ScratchSettingsRegistry::SetInstallLocation(const std::string& folder)
{
    WriteRaw(m_location.machineHive, m_location.uninstallKey, "InstallLocation", folder);
}

void ScratchSettingsRegistry::SetAutostart(const std::string& text)
{
    WriteRaw(m_location.userHive, m_location.runKey, kAutostartValueName, text);
}

std::optional<std::string> ScratchSettingsRegistry::Autostart() const
{
    return ReadRaw(m_location.userHive, m_location.runKey, kAutostartValueName);
}

// ---------------------------------------------------------------- system

CFakeSettingsSystem::CFakeSettingsSystem()
{
    // The settings code holds a plain pointer to this object, so the object has to stay in place
    // while dialogs run.
    SetSettingsSystem(this);
}

CFakeSettingsSystem::~CFakeSettingsSystem()
{
    // Clears the pointer and does not bring back an earlier fake, so two of these must not
    // overlap, unlike the scratch registries.
    SetSettingsSystem(nullptr);
}

HMONITOR CFakeSettingsSystem::FakeMonitorHandle(UINT ordinal)
{
    // An invented value that is compared and not passed to Windows: ordinal 2 gives 0x7F002. The
    // base keeps ordinal 0 from becoming null, which MonitorFromRect returns for no match.
    return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x7F000 + ordinal));
}

void CFakeSettingsSystem::UseDirect3D(TestSupport::FakeDirect3DOptions options, std::vector<FakeMonitor> monitors)
{
    // Adapter i and monitor i get the same handle, replacing what the caller set, so both lists
    // must be in the same order. An adapter beyond the last monitor gets a handle that the queries
    // below do not find.
    for (std::size_t i = 0; i < options.adapters.size(); ++i)
        options.adapters[i].monitor = FakeMonitorHandle(static_cast<UINT>(i));
    for (std::size_t i = 0; i < monitors.size(); ++i)
        monitors[i].handle = FakeMonitorHandle(static_cast<UINT>(i));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_direct3D = TestSupport::CTestDirect3D::CreateFake(std::move(options));
    m_monitors = std::move(monitors);
}

std::vector<CFakeSettingsSystem::MessageBoxRecord> CFakeSettingsSystem::Boxes() const
{
    // Returns a copy made under the lock, since the dialog's thread may add a box while the test
    // looks at the list.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_boxes;
}

std::vector<std::string> CFakeSettingsSystem::Addresses() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_addresses;
}

std::vector<CFakeSettingsSystem::PostedMessage> CFakeSettingsSystem::Posted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_posted;
}

int CFakeSettingsSystem::Direct3DCreations() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_creations;
}

IDirect3D9* CFakeSettingsSystem::CreateDirect3D()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counted before the check, so an attempt that gets no object counts too.
    ++m_creations;
    // The caller receives a reference of its own to release; the fake keeps the other for the next
    // call.
    if (m_direct3D)
        m_direct3D->AddRef();
    return m_direct3D.Get();
}

BOOL CFakeSettingsSystem::ListDisplayDevice(const char* device, DWORD index, DISPLAY_DEVICEA* out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Follows the two levels of EnumDisplayDevices: a null device lists the adapters, and an
    // adapter's name lists the monitors attached to it. FALSE for an index past the end is what
    // stops a caller's loop.
    if (!device)
    {
        if (index >= m_monitors.size())
            return FALSE;
        const FakeMonitor& monitor = m_monitors[index];
        CopyText(out->DeviceName, sizeof(out->DeviceName), monitor.gdiDevice);
        CopyText(out->DeviceString, sizeof(out->DeviceString), monitor.adapterString);
        out->StateFlags = monitor.adapterFlags;
        return TRUE;
    }
    for (const FakeMonitor& monitor : m_monitors)
    {
        if (!device || monitor.gdiDevice != device || index >= monitor.devices.size())
            continue;
        const FakeMonitorDevice& fake = monitor.devices[index];
        // The monitor's name extends that of its adapter, for example \\.\DISPLAY1\Monitor0.
        CopyText(out->DeviceName, sizeof(out->DeviceName), monitor.gdiDevice + "\\Monitor" + std::to_string(index));
        CopyText(out->DeviceString, sizeof(out->DeviceString), fake.deviceString);
        CopyText(out->DeviceID, sizeof(out->DeviceID), fake.deviceId);
        out->StateFlags = fake.stateFlags;
        return TRUE;
    }
    return FALSE;
}

BOOL CFakeSettingsSystem::EnumCurrentDisplaySettings(const char* device, DEVMODEA* out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const FakeMonitor& monitor : m_monitors)
    {
        if (monitor.gdiDevice != device)
            continue;
        // Position and size are derived from the monitor's rectangle: one from 1024 to 2048 gives
        // x 1024 and width 1024. The remaining fields stay as the caller left them.
        out->dmPosition.x = monitor.rect.left;
        out->dmPosition.y = monitor.rect.top;
        out->dmPelsWidth = static_cast<DWORD>(monitor.rect.right - monitor.rect.left);
        out->dmPelsHeight = static_cast<DWORD>(monitor.rect.bottom - monitor.rect.top);
        return TRUE;
    }
    return FALSE;
}

HMONITOR CFakeSettingsSystem::MonitorFromRect(const RECT& rect)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const FakeMonitor& monitor : m_monitors)
        if (EqualRect(&monitor.rect, &rect))
            return monitor.handle;
    return nullptr;
}

HRESULT CFakeSettingsSystem::QueryVideoMemory(HMONITOR handle, DWORD& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared first, so a failed query does not leave an old amount behind. A monitor whose
    // videoMemory is 0 fails as well, which lets a test play a failing query.
    bytes = 0;
    for (const FakeMonitor& monitor : m_monitors)
        if (monitor.handle == handle && monitor.videoMemory)
        {
            bytes = monitor.videoMemory;
            return S_OK;
        }
    return E_FAIL;
}

bool CFakeSettingsSystem::QueryMonitorInfo(HMONITOR handle, MONITORINFOEXA& info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const FakeMonitor& monitor : m_monitors)
    {
        // A monitor not marked as known stays in the other lists but fails here, as if its handle
        // were no longer valid.
        if (monitor.handle != handle || !monitor.known)
            continue;
        info.rcMonitor = monitor.rect;
        // The work area equals the whole monitor, so no taskbar takes space in the fake.
        info.rcWork = monitor.rect;
        CopyText(info.szDevice, sizeof(info.szDevice), monitor.gdiDevice);
        return true;
    }
    return false;
}

// Searches by device ID alone, so IDs have to differ between monitors or the first match answers
// for both. No match gives an empty name.
std::string CFakeSettingsSystem::MonitorFriendlyName(const DISPLAY_DEVICEA& device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const FakeMonitor& monitor : m_monitors)
        for (const FakeMonitorDevice& fake : monitor.devices)
            if (fake.deviceId == device.DeviceID)
                return fake.friendlyName;
    return std::string();
}

int CFakeSettingsSystem::ShowOwnedMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns at once without showing a window, so the dialog's thread does not wait for anyone to
    // press OK.
    m_boxes.push_back({owner, text, caption, type});
    return IDOK;
}

void CFakeSettingsSystem::OpenAddress(const std::string& address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_addresses.push_back(address);
}

void CFakeSettingsSystem::PostToWindow(HWND window, UINT message, WPARAM, LPARAM)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Nothing reaches the window; the two parameters of the message are not recorded.
    m_posted.push_back({window, message});
}

BOOL CFakeSettingsSystem::ShowOpenFileDialog(OPENFILENAMEW& request)
{
    // The mutex is not held here, so the test's callback may call the other methods, which lock
    // it. Set the flag and the callback before the dialog's thread starts. Without a callback the
    // answer is FALSE, as after Cancel.
    if (realFileDialog)
        return CSettingsSystem::ShowOpenFileDialog(request);
    return fileDialog ? fileDialog(request) : FALSE;
}

DWORD CFakeSettingsSystem::FileDialogError()
{
    // Zero is what Windows reports after a cancelled file dialog, so a FALSE from the fake reads
    // as a cancel and not as an error.
    return realFileDialog ? CSettingsSystem::FileDialogError() : 0;
}

TestSupport::FakeDirect3DOptions FakeAdapters(UINT count)
{
    TestSupport::FakeDirect3DOptions options;
    options.adapters.assign(count, TestSupport::FakeAdapter{});
    for (UINT i = 0; i < count; ++i)
    {
        // Numbered from 1 like the monitors from FakeMonitors, so that adapter i and monitor i
        // share a device name.
        const std::string name = "\\\\.\\DISPLAY" + std::to_string(i + 1);
        CopyText(options.adapters[i].identifier.DeviceName, sizeof(options.adapters[i].identifier.DeviceName), name);
        const std::string description = "Fake adapter " + std::to_string(i + 1);
        CopyText(options.adapters[i].identifier.Description, sizeof(options.adapters[i].identifier.Description),
                 description);
        // Direct3D 9 takes a group of one as a card with a single head, so each adapter stands
        // alone.
        options.adapters[i].caps.NumberOfAdaptersInGroup = 1;
    }
    return options;
}

std::vector<FakeMonitor> FakeMonitors(UINT count)
{
    std::vector<FakeMonitor> monitors(count);
    for (UINT i = 0; i < count; ++i)
    {
        monitors[i].gdiDevice = "\\\\.\\DISPLAY" + std::to_string(i + 1);
        // The monitors stand side by side without a gap: the second covers x from 1024 to 2048.
        // Distinct rectangles are what lets MonitorFromRect tell them apart.
        monitors[i].rect = RECT{static_cast<LONG>(1024 * i), 0, static_cast<LONG>(1024 * (i + 1)), 768};
        // Relies on a new FakeMonitor already holding one device.
        monitors[i].devices[0].deviceString = "Fake monitor " + std::to_string(i + 1);
        monitors[i].adapterString = "Fake display adapter " + std::to_string(i + 1);
        // The first monitor starts at the origin, where Windows places the primary one.
        if (i == 0)
            monitors[i].adapterFlags |= DISPLAY_DEVICE_PRIMARY_DEVICE;
        // The number makes the ID unique, which MonitorFriendlyName needs.
        monitors[i].devices[0].deviceId =
            "MONITOR\\FAK000" + std::to_string(i + 1) + "\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0000";
    }
    return monitors;
}

// ---------------------------------------------------------------- dialogs

DialogThread::DialogThread(std::function<void()> run)
    : m_started(CreateEventA(nullptr, TRUE, FALSE, nullptr)), m_ended(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
    // Started in the body, once both events exist. The thread holds a pointer to this object, so
    // the object must not move.
    m_thread = std::thread([this, run = std::move(run)] {
        m_threadId = GetCurrentThreadId();
        // The program's apartment.
        const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        // Signalled after the thread ID is stored: the constructor waits for this, so later
        // searches for the dialog have a valid ID.
        SetEvent(m_started);
        run();
        // Only a successful initialisation may be balanced by CoUninitialize.
        if (com)
            CoUninitialize();
        // This is a manual-reset event and stays signalled, so WaitForEnd and the destructor can
        // both wait on it.
        SetEvent(m_ended);
    });
    WaitForSingleObject(m_started, INFINITE);
}

DialogThread::~DialogThread()
{
    // A test that failed half-way leaves its dialog open: close every window
    // of the thread so that the run can end.
    while (WaitForSingleObject(m_ended, 50) == WAIT_TIMEOUT)
    {
        // Posted and not sent, so this loop is not held up by a window that is slow to answer. It
        // tries again every 50 ms, as closing one dialog may uncover another.
        if (HWND dialog = FindThreadDialog(m_threadId))
            PostMessageA(dialog, WM_CLOSE, 0, 0);
    }
    // The thread may still be returning from SetEvent, so the handles are closed after the join.
    m_thread.join();
    CloseHandle(m_started);
    CloseHandle(m_ended);
}

HWND DialogThread::WaitForDialog()
{
    return WaitForWindow([this] { return FindThreadDialog(m_threadId); });
}

bool DialogThread::WaitForEnd(DWORD timeoutMs)
{
    // A timeout gives false and leaves the thread running; the destructor then deals with its
    // windows.
    return WaitForSingleObject(m_ended, timeoutMs) == WAIT_OBJECT_0;
}

bool DialogThread::End(HWND dialog, int button)
{
    // Button 0 stands for closing the window without pressing a button. The result is true once
    // the run has ended, not merely when the dialog has gone.
    if (button)
        Click(dialog, button);
    else
        SendMessageA(dialog, WM_CLOSE, 0, 0);
    return WaitForEnd();
}

HWND ModalDialogRunner::Open(std::function<void()> run)
{
    // Opening again replaces the earlier thread: the new one starts first, then the old one's
    // destructor closes its windows and joins it.
    m_thread = std::make_unique<DialogThread>(std::move(run));
    HWND window = m_thread->WaitForDialog();
    // ASSERT_NE cannot be used in a function that returns a value, so the caller still gets a null
    // window after the failure.
    EXPECT_NE(window, nullptr);
    return window;
}

void ModalDialogRunner::Close(HWND dialog, int button)
{
    // Open has to come first, since it creates the thread used here.
    ASSERT_TRUE(m_thread->End(dialog, button));
}

std::string MakeFile(const std::string& path, const std::string& text)
{
    std::error_code ec;
    // An error here is not reported, and a folder that already exists is no error. The path is
    // returned so that a caller can use the call inside an expression.
    std::filesystem::create_directories(TestSupport::Utf8Path(path).parent_path(), ec);
    TestSupport::WriteFileBytes(path, text);
    return path;
}
}  // namespace SettingsTest
