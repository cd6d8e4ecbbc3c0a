/*
 * Lets one copy per mode run, using named kernel objects, and hands over from an older copy to a
 * newer one. Acquire drives this: it takes the mode's mutex or signals the running copy's close
 * event, waits, and ends a copy that keeps the mutex, then records its own process id and creates
 * its events. In the older copy IsCloseRequested consumes the signal and remembers it, so that
 * Release can close the log while the mutex is still held. Existence of the mutex name, not its
 * ownership, decides whether another copy counts as running.
 */
#include "D3DApplication/Shell/InstanceControl.h"

#include <cstring>

#include "D3DApplication/D3DAppSystem.h"
#include "Report/CrashCapture.h"
#include "Utils/Log.h"

namespace
{
// Resetting the handle to null lets Release run repeatedly, from Acquire and again from the
// destructor, without closing a handle twice.
void CloseIfOpen(HANDLE& handle)
{
    if (handle)
        CloseHandle(handle);
    handle = nullptr;
}

void SignalNamedEvent(const char* name)
{
    // The event is opened, not created, so with no copy listening the signal is simply dropped.
    if (HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, name))
    {
        SetEvent(event);
        CloseHandle(event);
    }
}

bool IsSignalled(HANDLE event)
{
    // A wait of 0 ms only polls. On an auto-reset event a successful poll also clears the signal.
    return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

void SleepWithResolution(DWORD milliseconds, UINT resolution)
{
    CD3DAppSystem& system = D3DAppSystem();
    system.BeginTimerPeriod(resolution);
    system.Sleep(milliseconds);
    system.EndTimerPeriod(resolution);
}

// The process id a copy recorded for its mode; 0 when no copy did.
DWORD RecordedProcessId(const char* name)
{
    // The record exists only while some process holds a handle to it, so a copy that has ended
    // leaves no stale id behind.
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
    if (!mapping)
        return 0;
    DWORD id = 0;
    if (const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(DWORD)))
    {
        std::memcpy(&id, view, sizeof(id));
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return id;
}
}  // namespace

const CInstanceControl::Names& CInstanceControl::NamesOf(bool wallpaperMode)
{
    static const Names screensaver{"Quorvatek Screensaver mutex", "Quorvatek Screensaver event",
                                   "Quorvatek Screensaver process"};
    static const Names wallpaper{"Quorvatek Animated Wallpaper mutex", "Quorvatek Animated Wallpaper event",
                                 "Quorvatek Animated Wallpaper process"};
    return wallpaperMode ? wallpaper : screensaver;
}

CInstanceControl::~CInstanceControl()
{
    Release();
}

bool CInstanceControl::CreateMutexOwned(const char* name, DWORD& error)
{
    m_hMutex = CreateMutexA(nullptr, TRUE, name);
    // Read at once, before another call can overwrite it: CreateMutexA also returns a valid handle
    // for an existing name, and only ERROR_ALREADY_EXISTS tells the two cases apart.
    error = GetLastError();
    return m_hMutex != nullptr;
}

HRESULT CInstanceControl::Acquire(bool wallpaperMode, UINT timerResolution)
{
    Release();
    m_bWallpaperMode = wallpaperMode;
    const Names& names = NamesOf(wallpaperMode);
    DWORD error = ERROR_SUCCESS;
    CreateMutexOwned(names.mutex, error);
    if (m_hMutex && error == ERROR_ALREADY_EXISTS)
    {
        LogPrintf(GetMainLog(), "Another copy is running: asking it to close\n");
        SignalNamedEvent(names.closeEvent);
        // WAIT_ABANDONED grants ownership too; it means the older copy's thread ended without
        // releasing the mutex.
        const DWORD wait = WaitForSingleObject(m_hMutex, kCloseWaitMs);
        const bool letGo = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
        if (letGo)
            ReleaseMutex(m_hMutex);
        // Our own handle would keep the name alive, so it is closed before the name is created
        // afresh to see whether anyone else still holds it.
        CloseIfOpen(m_hMutex);
        CreateMutexOwned(names.mutex, error);
        if (error == ERROR_ALREADY_EXISTS)
        {
            CloseIfOpen(m_hMutex);
            // A copy that let go of the mutex is closing and may just not
            // have closed its handle yet: only a copy that kept the mutex
            // past the wait is ended.
            if (!letGo)
                TerminateOtherScreensaverProcesses(wallpaperMode);
            // Ten tries with 500 ms after each give the other copy about five seconds to
            // disappear.
            for (int attempt = 0; attempt < kCreateTries; ++attempt)
            {
                if (CreateMutexOwned(names.mutex, error) && error != ERROR_ALREADY_EXISTS)
                    break;
                CloseIfOpen(m_hMutex);
                SleepWithResolution(kRetryDelayMs, timerResolution);
            }
        }
    }
    if (!m_hMutex || error == ERROR_ALREADY_EXISTS)
    {
        LogPrintf(GetMainLog(), "The other copy did not close: exiting\n");
        CloseIfOpen(m_hMutex);
        return E_FAIL;
    }
    RecordThisProcess(names.processRecord);

    // Auto-reset and initially unsignalled, so one signal from a newer copy is seen by one poll.
    m_hCloseEvent = CreateEventA(nullptr, FALSE, FALSE, names.closeEvent);
    if (wallpaperMode)
        m_hPauseEvent = CreateEventA(nullptr, FALSE, FALSE, kPauseEventName);
    else
        SignalNamedEvent(kPauseEventName);
    return S_OK;
}

void CInstanceControl::RecordThisProcess(const char* name)
{
    // Backed by the page file. The handle stays open in the member because closing it would remove
    // the record; without a record a later copy reads id 0 and ends nobody.
    m_hProcessRecord = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD), name);
    if (!m_hProcessRecord)
        return;
    if (void* view = MapViewOfFile(m_hProcessRecord, FILE_MAP_WRITE, 0, 0, sizeof(DWORD)))
    {
        const DWORD id = GetCurrentProcessId();
        std::memcpy(view, &id, sizeof(id));
        UnmapViewOfFile(view);
    }
}

void CInstanceControl::Release()
{
    // This has to come before ReleaseMutex, which wakes the waiting copy.
    if (m_hMutex && m_bCloseRequested)
    {
        LogPrintf(GetMainLog(), "Another copy takes over: the log file is left to it\n");
        GetMainLog().Close();
        SetCrashNoteFile(std::string());
    }
    m_bCloseRequested = false;
    if (m_hMutex)
        ReleaseMutex(m_hMutex);
    CloseIfOpen(m_hMutex);
    CloseIfOpen(m_hCloseEvent);
    CloseIfOpen(m_hPauseEvent);
    CloseIfOpen(m_hProcessRecord);
}

bool CInstanceControl::IsCloseRequested() const
{
    if (!IsSignalled(m_hCloseEvent))
        return false;
    m_bCloseRequested = true;
    return true;
}

bool CInstanceControl::IsPauseRequested() const
{
    return IsSignalled(m_hPauseEvent);
}

bool CInstanceControl::IsScreensaverRunning()
{
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, NamesOf(false).mutex);
    if (!mutex)
        return false;
    CloseHandle(mutex);
    return true;
}

std::string CInstanceControl::OwnProgramFileName()
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    // A return value equal to the buffer size means the path was cut off. The empty name returned
    // then stops TerminateOtherScreensaverProcesses from ending anything.
    if (length == 0 || length >= sizeof(path))
        return std::string();
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

bool CInstanceControl::TerminateOtherScreensaverProcesses(bool wallpaperMode)
{
    const DWORD id = RecordedProcessId(NamesOf(wallpaperMode).processRecord);
    if (id == 0 || id == GetCurrentProcessId())
        return false;
    const std::string ownName = OwnProgramFileName();
    if (ownName.empty())
        return false;
    CD3DAppSystem& system = D3DAppSystem();
    // The id alone is not enough, since Windows reuses process ids.
    for (const CD3DAppSystem::ProcessEntry& entry : system.ListProcesses())
    {
        // Program file names compare without regard to case, as the file
        // system does.
        if (entry.id != id || lstrcmpiA(entry.exeName.c_str(), ownName.c_str()) != 0)
            continue;
        const bool ended = system.TerminateProcessById(id, 9);
        LogPrintf(GetMainLog(), "%s the copy that did not close (process %u)\n", ended ? "Ended" : "Could not end",
                  static_cast<unsigned>(id));
        return ended;
    }
    return false;
}
