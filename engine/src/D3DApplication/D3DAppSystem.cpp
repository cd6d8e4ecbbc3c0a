/*
 * Carries out the operating-system calls that the application frame makes through CD3DAppSystem.
 * Callers get the current object from D3DAppSystem and call its virtual methods, so an object
 * installed with SetD3DAppSystem can answer in place of Windows. Most methods are thin wrappers
 * that fix the flags and turn Windows results into simpler ones. Those that report an error code
 * pass the result through ErrorOf, so zero means success.
 */
#include "D3DApplication/D3DAppSystem.h"

#include <dwmapi.h>
#include <mmsystem.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include "D3DApplication/SystemInfo.h"
#include "D3DApplication/VideoMemory.h"
#include "Graphics/DXUtil.h"
#include "Report/CrashCapture.h"
#include "Report/CrashReport.h"
#include "Utils/SeamSlot.h"

// The extern declaration in the header gives this constant external linkage; a plain const at this
// level would be visible in this file only.
const GUID kMonitorPowerOn = {0x02731015, 0x4510, 0x4526, {0x99, 0xe6, 0xe5, 0xa1, 0x7e, 0xbd, 0x1a, 0xea}};

namespace
{

// Has to receive the result of the system call directly, before another call can change the last
// error. A failure that left no error code becomes ERROR_GEN_FAILURE, so it can't be mistaken for
// success.
DWORD ErrorOf(BOOL succeeded)
{
    if (succeeded)
        return ERROR_SUCCESS;
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}
}  // namespace

CD3DAppSystem& D3DAppSystem()
{
    return CSeamSlot<CD3DAppSystem>::Current();
}

void SetD3DAppSystem(CD3DAppSystem* system)
{
    CSeamSlot<CD3DAppSystem>::Install(system);
}

// Gives null on failure; otherwise the caller owns the reference.
IDirect3D9* CD3DAppSystem::CreateDirect3D()
{
    return Direct3DCreate9(D3D_SDK_VERSION);
}

void CD3DAppSystem::LogSystemInformation()
{
    ::LogSystemInformation();
}

HRESULT CD3DAppSystem::QueryVideoMemory(HMONITOR monitor, DWORD& bytes)
{
    return QueryVideoMemoryWmi(monitor, bytes);
}

bool CD3DAppSystem::CanAttachToDesktop()
{
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExA(&version))
        return false;
#pragma GCC diagnostic pop
    // Major and minor version are joined into one number: Windows 7 is 6.1 and gives 601, Vista is
    // 6.0 and gives 600, which is refused, and 10.0 gives 1000.
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT || version.dwMajorVersion * 100 + version.dwMinorVersion < 601)
        return false;
    BOOL composition = FALSE;
    // Both the query and its answer count; a failed query means no.
    return SUCCEEDED(DwmIsCompositionEnabled(&composition)) && composition;
}

BOOL CD3DAppSystem::ListDisplayDevice(const char* device, DWORD index, DISPLAY_DEVICEA* out)
{
    return EnumDisplayDevicesA(device, index, out, 0);
}

BOOL CD3DAppSystem::EnumCurrentDisplaySettings(const char* device, DEVMODEA* out)
{
    return EnumDisplaySettingsA(device, ENUM_CURRENT_SETTINGS, out);
}

RECT DisplayDeviceRect(CD3DAppSystem& system, const DISPLAY_DEVICEA& device, DEVMODEA* settings)
{
    DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    // The result is not checked. If the call writes nothing, the zeroed settings make an empty
    // rectangle.
    system.EnumCurrentDisplaySettings(device.DeviceName, &mode);
    const bool primary = (device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) != 0;
    RECT rect{};
    // Positions are relative to the primary device and may be negative: a 1920 pixel wide monitor
    // to its left at -1920 gets left -1920 and right 0.
    rect.left = primary ? 0 : mode.dmPosition.x;
    rect.top = primary ? 0 : mode.dmPosition.y;
    rect.right = rect.left + static_cast<LONG>(mode.dmPelsWidth);
    rect.bottom = rect.top + static_cast<LONG>(mode.dmPelsHeight);
    if (settings)
        *settings = mode;
    return rect;
}

HMONITOR CD3DAppSystem::MonitorFromRect(const RECT& rect)
{
    // Null when the rectangle touches no monitor, rather than the nearest one.
    return ::MonitorFromRect(&rect, MONITOR_DEFAULTTONULL);
}

DWORD CD3DAppSystem::TickCount()
{
    return GetTickCount();
}

// The tick is on the same clock as TickCount, so the two can be subtracted to get the idle time.
DWORD CD3DAppSystem::LastInputTick(DWORD& tick)
{
    LASTINPUTINFO info{};
    info.cbSize = sizeof(info);
    const DWORD error = ErrorOf(GetLastInputInfo(&info));
    tick = info.dwTime;
    return error;
}

bool CD3DAppSystem::MinimumTimerPeriod(UINT& period)
{
    TIMECAPS caps{};
    // On failure the caller's period is left untouched.
    if (timeGetDevCaps(&caps, sizeof(caps)) != TIMERR_NOERROR)
        return false;
    period = caps.wPeriodMin;
    return true;
}

DWORD CD3DAppSystem::TimeGetTime()
{
    return timeGetTime();
}

// Each call needs a matching EndTimerPeriod with the same period.
void CD3DAppSystem::BeginTimerPeriod(UINT period)
{
    timeBeginPeriod(period);
}

void CD3DAppSystem::EndTimerPeriod(UINT period)
{
    timeEndPeriod(period);
}

void CD3DAppSystem::Sleep(DWORD milliseconds)
{
    ::Sleep(milliseconds);
}

bool CD3DAppSystem::WaitForMessage(DWORD milliseconds)
{
    // With no handles in the list, a waiting message is reported as WAIT_OBJECT_0 itself; a
    // timeout gives another value. MWMO_INPUTAVAILABLE also counts messages that were seen but not
    // removed.
    return MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE) == WAIT_OBJECT_0;
}

float CD3DAppSystem::ApplicationTime()
{
    return DXUtil::Timer(DXUtil::TIMER_GETAPPTIME);
}

void CD3DAppSystem::StartApplicationTimer()
{
    DXUtil::Timer(DXUtil::TIMER_START);
}

void CD3DAppSystem::StopApplicationTimer()
{
    DXUtil::Timer(DXUtil::TIMER_STOP);
}

BOOL CD3DAppSystem::SystemParameters(UINT action, UINT param, void* value, UINT winIni)
{
    return SystemParametersInfoA(action, param, value, winIni);
}

DWORD CD3DAppSystem::GetPowerPolicy(POWER_POLICY& policy)
{
    // The call fills both structures, but only the user and machine policy of the active scheme is
    // passed on.
    GLOBAL_POWER_POLICY global{};
    return ErrorOf(GetCurrentPowerPolicies(&global, &policy));
}

DWORD CD3DAppSystem::GetPowerStatus(SYSTEM_POWER_STATUS& status)
{
    return ErrorOf(GetSystemPowerStatus(&status));
}

DWORD CD3DAppSystem::SuspendSystem()
{
    // The first FALSE asks for sleep rather than hibernation.
    return ErrorOf(SetSuspendState(FALSE, FALSE, FALSE));
}

DWORD CD3DAppSystem::HibernateSystem()
{
    // Here the first FALSE means hibernation, which makes this the second choice of
    // SystemSleepStep.
    return ErrorOf(SetSystemPowerState(FALSE, FALSE));
}

HPOWERNOTIFY CD3DAppSystem::RegisterMonitorPowerNotification(HWND window)
{
    // The window handle flag makes the changes arrive at this window as WM_POWERBROADCAST.
    return RegisterPowerSettingNotification(window, &kMonitorPowerOn, DEVICE_NOTIFY_WINDOW_HANDLE);
}

bool CD3DAppSystem::UnregisterPowerNotification(HPOWERNOTIFY notification)
{
    return UnregisterPowerSettingNotification(notification) != FALSE;
}

HANDLE CD3DAppSystem::OpenMonitorDevice()
{
    return CreateFileA("\\\\.\\LCD", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool CD3DAppSystem::GetDevicePowerState(HANDLE device, BOOL& on)
{
    return ::GetDevicePowerState(device, &on) != FALSE;
}

void CD3DAppSystem::CloseMonitorDevice(HANDLE device)
{
    CloseHandle(device);
}

void CD3DAppSystem::BroadcastMonitorOff()
{
    // The 2 means power off. SendNotifyMessageA doesn't wait for windows of other threads, so a
    // hung program can't block the caller.
    SendNotifyMessageA(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
}

int CD3DAppSystem::ShowMessageBox(const char* text, const char* caption, UINT type)
{
    // Has no owner window, so it also works before the main window exists.
    return MessageBoxA(nullptr, text, caption, type);
}

int CD3DAppSystem::SystemMetric(int index)
{
    return GetSystemMetrics(index);
}

bool CD3DAppSystem::IsKeyDown(int virtualKey)
{
    // The high bit of the result marks a key that is down, which makes the signed value negative.
    return GetKeyState(virtualKey) < 0;
}

void CD3DAppSystem::SetGammaRamp(IDirect3DDevice9* device, DXUtil::GammaFunction function, double factor)
{
    DXUtil::SetGammaRamp(device, function, factor);
}

std::vector<CD3DAppSystem::ProcessEntry> CD3DAppSystem::ListProcesses()
{
    std::vector<ProcessEntry> entries;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return entries;
    PROCESSENTRY32 entry{};
    // Process32First fails unless the size is set.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        entries.push_back({entry.th32ProcessID, entry.th32ParentProcessID, entry.szExeFile});
    CloseHandle(snapshot);
    return entries;
}

bool CD3DAppSystem::TerminateProcessById(DWORD id, UINT exitCode)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id);
    // Fails if the process has already gone or may not be terminated by this user.
    if (!process)
        return false;
    const bool terminated = TerminateProcess(process, exitCode) != FALSE;
    CloseHandle(process);
    return terminated;
}

DWORD CD3DAppSystem::StartProcess(const std::string& commandLine, DWORD waitMilliseconds)
{
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    // CreateProcessA takes a writable buffer, so it gets a copy of the command line.
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return ErrorOf(FALSE);
    // Zero skips the wait. Running out of time is not an error: the start succeeded and the
    // process goes on running.
    if (waitMilliseconds)
        WaitForSingleObject(process.hThread, waitMilliseconds);
    // Closing the handles doesn't end the process; it only gives up this side's hold on it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ERROR_SUCCESS;
}

void CD3DAppSystem::OpenWithShell(const std::string& file, const char* parameters)
{
    ShellExecuteA(GetDesktopWindow(), "open", file.c_str(), parameters, nullptr, SW_SHOWNORMAL);
}

void CD3DAppSystem::ExitProcess(UINT code)
{
    ::ExitProcess(code);
}

void CD3DAppSystem::InstallCrashFilter()
{
    // Child processes inherit this error mode by default, including those begun with StartProcess.
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    // Loaded now, so that a crash need not load a library in a damaged process.
    PrepareMiniDump();
    SetUnhandledExceptionFilter(&WriteMiniDump);
}

void CD3DAppSystem::SendCrashReport(const std::vector<std::string>& files, const std::string& senderName)
{
    ::SendCrashReport(files, senderName);
}
