#pragma once

#include <windows.h>

#include <d3d9.h>
#include "D3DApplication/PowerProfile.h"

#include <string>
#include <vector>

#include "Graphics/DXUtil.h"

// The operating-system calls of the application frame and the screensaver
// shell that a test must be able to answer itself: display enumeration, power
// management, clocks, sleeping and waiting, message boxes, other processes, the gamma ramp
// and process exit. The program uses the real calls; a test
// installs its own object (SetD3DAppSystem) so that no test turns a monitor
// off, suspends the machine, blocks on a message box or ends its process.
//
// Error-reporting calls return ERROR_SUCCESS or the system error code.
class CD3DAppSystem
{
public:
    virtual ~CD3DAppSystem() = default;

    // ---- Direct3D and start-up -------------------------------------------
    virtual IDirect3D9* CreateDirect3D();
    virtual void LogSystemInformation();
    // The adapter memory of the video controller driving the monitor.
    virtual HRESULT QueryVideoMemory(HMONITOR monitor, DWORD& bytes);
    // Windows 7 or later with desktop composition on.
    virtual bool CanAttachToDesktop();

    // ---- Displays ---------------------------------------------------------
    virtual BOOL ListDisplayDevice(const char* device, DWORD index, DISPLAY_DEVICEA* out);
    virtual BOOL EnumCurrentDisplaySettings(const char* device, DEVMODEA* out);
    virtual HMONITOR MonitorFromRect(const RECT& rect);

    // ---- Clocks and waiting -----------------------------------------------
    virtual DWORD TickCount();
    virtual DWORD LastInputTick(DWORD& tick);
    // Smallest multimedia timer period; false when the timer cannot say.
    virtual bool MinimumTimerPeriod(UINT& period);
    virtual DWORD TimeGetTime();
    virtual void BeginTimerPeriod(UINT period);
    virtual void EndTimerPeriod(UINT period);
    virtual void Sleep(DWORD milliseconds);
    // Waits until a message for this thread is waiting (also one an earlier
    // peek already saw) or the time is up; true when a message ended it.
    virtual bool WaitForMessage(DWORD milliseconds);
    // The pausable application clock: seconds, start, stop.
    virtual float ApplicationTime();
    virtual void StartApplicationTimer();
    virtual void StopApplicationTimer();

    // ---- Power ------------------------------------------------------------
    virtual BOOL SystemParameters(UINT action, UINT param, void* value, UINT winIni);
    virtual DWORD GetPowerPolicy(POWER_POLICY& policy);
    virtual DWORD GetPowerStatus(SYSTEM_POWER_STATUS& status);
    virtual DWORD SuspendSystem();
    virtual DWORD HibernateSystem();
    virtual HPOWERNOTIFY RegisterMonitorPowerNotification(HWND window);
    virtual bool UnregisterPowerNotification(HPOWERNOTIFY notification);
    // INVALID_HANDLE_VALUE when the monitor device cannot be opened.
    virtual HANDLE OpenMonitorDevice();
    virtual bool GetDevicePowerState(HANDLE device, BOOL& on);
    virtual void CloseMonitorDevice(HANDLE device);
    // Asks every top-level window to power the monitor off.
    virtual void BroadcastMonitorOff();

    // ---- User interface and process ---------------------------------------
    virtual int ShowMessageBox(const char* text, const char* caption, UINT type);
    // GetSystemMetrics.
    virtual int SystemMetric(int index);
    // Whether the key is held down now (GetKeyState of this thread).
    virtual bool IsKeyDown(int virtualKey);
    // The device's gamma ramp, derived from the one saved at the first call.
    virtual void SetGammaRamp(IDirect3DDevice9* device, DXUtil::GammaFunction function, double factor);

    // ---- Other processes (the shell) ---------------------------------------
    struct ProcessEntry
    {
        DWORD id = 0;
        DWORD parentId = 0;
        // The executable's file name, as the process list gives it.
        std::string exeName;
    };
    // Every process of a toolhelp snapshot, in snapshot order.
    virtual std::vector<ProcessEntry> ListProcesses();
    virtual bool TerminateProcessById(DWORD id, UINT exitCode);
    // Starts the command line (CreateProcessA, no inheritance, shown normally)
    // and waits up to the given time for its primary thread; ERROR_SUCCESS or
    // the error of the start.
    virtual DWORD StartProcess(const std::string& commandLine, DWORD waitMilliseconds);
    // ShellExecuteA "open" on the file, owned by the desktop window.
    virtual void OpenWithShell(const std::string& file, const char* parameters);
    // Ends the process; a test's replacement records the code and returns, and
    // the caller then returns a failure.
    virtual void ExitProcess(UINT code);

    // ---- Crash reports --------------------------------------------------------
    // Keeps the system's fault box away and makes the minidump writer the
    // process's unhandled-exception filter.
    virtual void InstallCrashFilter();
    // Offers the report of the files (dialog 199, then the mail) and ends the
    // process with exit code 1; a test's replacement records and returns.
    virtual void SendCrashReport(const std::vector<std::string>& files, const std::string& senderName);
};

// GUID_MONITOR_POWER_ON, spelled out so that no GUID library is needed: the
// power setting whose changes wallpaper mode follows.
extern const GUID kMonitorPowerOn;

// Where a display device attached to the desktop sits, from its current
// settings (the primary device at the origin); settings, when given, receive
// those settings for their other fields.
RECT DisplayDeviceRect(CD3DAppSystem& system, const DISPLAY_DEVICEA& device, DEVMODEA* settings = nullptr);

// The system the frame uses: the one installed, else the real one.
CD3DAppSystem& D3DAppSystem();
// Installs a replacement (not owned); null puts the real system back.
void SetD3DAppSystem(CD3DAppSystem* system);
