#pragma once

#include <windows.h>

#include <string>

// The named kernel objects that keep one screensaver and one wallpaper
// running at a time and let a screensaver pause a running wallpaper.
//
// A starting copy asks the running copy of its own mode to close (its close
// event) and waits for the mode's mutex. A copy that does not let go in time
// is ended, but only that copy: each copy records its process id in a small
// named record of its mode, and only a process of that id whose program file
// name equals ours is ended. A screensaver therefore never ends a wallpaper,
// nor the reverse, and no other program is touched.
class CInstanceControl
{
public:
    struct Names
    {
        const char* mutex;
        const char* closeEvent;
        const char* processRecord;
    };
    static constexpr const char* kPauseEventName = "Quorvatek Animated Wallpaper pause event";
    static const Names& NamesOf(bool wallpaperMode);

    // How long a running copy has to close, how often the mutex is tried after
    // the other copy was ended, and the wait between tries.
    static constexpr DWORD kCloseWaitMs = 1000;
    static constexpr int kCreateTries = 10;
    static constexpr DWORD kRetryDelayMs = 500;

    CInstanceControl() = default;
    ~CInstanceControl();
    CInstanceControl(const CInstanceControl&) = delete;
    CInstanceControl& operator=(const CInstanceControl&) = delete;

    // Takes the mode's mutex (taking over from a running copy), creates the
    // close event and, in wallpaper mode, the pause event; a screensaver
    // signals a running wallpaper's pause event. E_FAIL when the mutex stays
    // taken. Sleeps go through the frame's system with this timer period.
    HRESULT Acquire(bool wallpaperMode, UINT timerResolution);
    // Closes every handle (the mutex is released with it). A copy that was
    // asked to close first closes its log file: the copy taking over empties
    // that file as soon as it holds the mutex, and a line written after that
    // would stand among the new copy's lines.
    void Release();

    // Each signal is seen by one call (auto-reset events).
    bool IsCloseRequested() const;
    bool IsPauseRequested() const;
    bool HoldsMutex() const { return m_hMutex != nullptr; }

    // Whether a screensaver copy runs now (its mutex exists).
    static bool IsScreensaverRunning();

    // Ends the copy recorded for the mode, when it is another process running
    // this program's file; false when there was none to end.
    static bool TerminateOtherScreensaverProcesses(bool wallpaperMode);
    // The program file name of this process ("Gallowmere.exe").
    static std::string OwnProgramFileName();

private:
    bool CreateMutexOwned(const char* name, DWORD& error);
    void RecordThisProcess(const char* name);

    bool m_bWallpaperMode = false;
    HANDLE m_hMutex = nullptr;
    HANDLE m_hCloseEvent = nullptr;
    HANDLE m_hPauseEvent = nullptr;
    HANDLE m_hProcessRecord = nullptr;
    // Another copy asked this one to close (it takes over).
    mutable bool m_bCloseRequested = false;
};
