/*
 * Chooses the shell window that the wallpaper is placed in, so that it shows behind the desktop
 * icons. Progman is asked to create its worker windows, then the top-level WorkerW windows are
 * polled for the one holding the icon view and the one after it. The outcome depends on the
 * Windows version, with Progman as the fallback. The application object stores the window and
 * whether Progman was forced, and that flag steers its next search.
 */
#include "D3DApplication/Wallpaper/DesktopHost.h"

#include "D3DApplication/D3DAppSystem.h"
#include "D3DApplication/Wallpaper/DesktopSystem.h"
#include "D3DApplication/d3dapp.h"
#include "Utils/Log.h"

namespace
{
constexpr WPARAM kWorkerRequest = 13;
constexpr UINT kProgmanTimeoutMs = 1000;
constexpr DWORD kPollStepMs = 10;

// What polling has learnt so far; the two flags let the caller log which stage was not reached.
struct WorkerSearch
{
    bool iconViewSeen = false;
    // The empty worker after the one with the icon view (the usual host).
    bool workerBehindFound = false;
    HWND candidate = nullptr;
};

HWND NextWorker(CDesktopSystem& desktop, HWND after)
{
    HWND worker = desktop.NextTopLevelWindow(after, "WorkerW");
    // Past the last one the walk starts at the top again.
    return worker ? worker : desktop.NextTopLevelWindow(nullptr, "WorkerW");
}

// The shell makes its worker windows some time after the request: polled.
WorkerSearch PollForWorker(CDesktopSystem& desktop, UINT timerResolution)
{
    CD3DAppSystem& system = D3DAppSystem();
    WorkerSearch search;
    // Kept across rounds: each round sleeps, then looks at just one more worker, wrapping round at
    // the end.
    HWND examined = nullptr;
    const DWORD start = system.TickCount();
    while (system.TickCount() - start < kWorkerPollMs)
    {
        // The finer timer resolution is held only around the sleep, and each begin is paired with
        // an end for the same value.
        system.BeginTimerPeriod(timerResolution);
        system.Sleep(kPollStepMs);
        system.EndTimerPeriod(timerResolution);
        examined = NextWorker(desktop, examined);
        if (!examined || !desktop.FindChildWindow(examined, "SHELLDLL_DefView"))
            continue;
        search.iconViewSeen = true;
        if (HWND behind = desktop.NextTopLevelWindow(examined, "WorkerW"))
        {
            search.candidate = behind;
            search.workerBehindFound = true;
            return search;
        }
    }
    if (search.iconViewSeen)
        search.candidate = examined;
    return search;
}
}  // namespace

// With forceProgman the search is skipped and Progman is returned at once. A null window in the
// result means that there is no Progman.
DesktopHost FindDesktopHost(bool forceProgman, UINT timerResolution)
{
    CDesktopSystem& desktop = DesktopSystem();
    DesktopHost host;
    host.useProgman = forceProgman;
    HWND progman = desktop.FindProgman();
    if (!progman)
    {
        // No shell of this kind at all (plain Wine, another desktop shell).
        LogPrintf(GetMainLog(), "Wallpaper: no window of class \"Progman\" titled \"Program Manager\": "
                                "nothing to put the wallpaper behind the desktop icons\n");
        return host;
    }
    // Both requests go out before any polling, since the worker windows appear only in response.
    desktop.SendToProgman(progman, kShellWorkerMessage, kWorkerRequest, 0, kProgmanTimeoutMs);
    desktop.SendToProgman(progman, kShellWorkerMessage, kWorkerRequest, 1, kProgmanTimeoutMs);
    if (forceProgman)
    {
        host.window = progman;
        return host;
    }

    const WorkerSearch search = PollForWorker(desktop, timerResolution);
    // What the search did not find is logged: newer desktop layouts keep
    // their windows elsewhere, and the fall-backs below may not show there.
    if (!search.iconViewSeen)
    {
        LogPrintf(GetMainLog(),
                  "Wallpaper: no top-level \"WorkerW\" window holding the icon view \"SHELLDLL_DefView\" within %u "
                  "ms: Progman becomes the host\n",
                  static_cast<unsigned>(kWorkerPollMs));
    }
    else if (!search.workerBehindFound)
    {
        LogPrintf(GetMainLog(),
                  "Wallpaper: no \"WorkerW\" window after the one holding the icon view within %u ms: that one "
                  "becomes the host\n",
                  static_cast<unsigned>(kWorkerPollMs));
    }
    if (search.iconViewSeen && search.candidate)
    {
        if (desktop.IsWindows8OrLater())
        {
            host.window = search.candidate;
        }
        else
        {
            // Before Windows 8 the worker is hidden and Progman hosts the wallpaper, yet
            // useProgman stays false here, unlike in the forced case.
            desktop.HideWindow(search.candidate);
            host.window = progman;
        }
    }
    // Starts over with Progman forced; that call returns before this point, so the recursion is
    // one level deep.
    if (!host.window)
        return FindDesktopHost(true, timerResolution);
    return host;
}

// Sends only the second of the two requests, and does nothing without a Progman window.
void ResetShellDesktop()
{
    CDesktopSystem& desktop = DesktopSystem();
    if (HWND progman = desktop.FindProgman())
        desktop.SendToProgman(progman, kShellWorkerMessage, kWorkerRequest, 1, 0);
}

// The flag m_bLayeredChild is both input and output: once a search has ended in forced Progman,
// later calls force it too, even with force false.
void CD3DApplication::FindDesktopWindow(bool force)
{
    const DesktopHost host = FindDesktopHost(m_bLayeredChild || force, m_timerResolution);
    m_hDesktopHost = host.window;
    m_bLayeredChild = host.useProgman;
}
