#pragma once

#include <windows.h>

#include <d3d9.h>
#include <powrprof.h>

// The operating-system calls of the application frame that a test must be able
// to answer itself: display enumeration, power management, clocks, sleeping,
// message boxes and process exit. The program uses the real calls; a test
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
    // Ends the process; a test's replacement records the code and returns, and
    // the caller then returns a failure.
    virtual void ExitProcess(UINT code);
};

// GUID_MONITOR_POWER_ON, spelled out so that no GUID library is needed: the
// power setting whose changes wallpaper mode follows.
extern const GUID kMonitorPowerOn;

// The system the frame uses: the one installed, else the real one.
CD3DAppSystem& D3DAppSystem();
// Installs a replacement (not owned); null puts the real system back.
void SetD3DAppSystem(CD3DAppSystem* system);
