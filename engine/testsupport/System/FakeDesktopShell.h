#pragma once

#include <windows.h>

#include <memory>

#include "System/ChildProcess.h"

namespace TestSupport
{
// The fake desktop shell (helpers/FakeDesktopShell.cpp) running beside the
// test: a "Progman" window that makes the worker windows behind the desktop
// icons on request. Ended when the object goes.
class CFakeDesktopShell
{
public:
    // A still shell never makes worker windows; a slow one takes that long
    // to make them, as a shell on a busy machine may.
    explicit CFakeDesktopShell(bool still = false, DWORD spawnDelayMs = 0);

    // Its "Progman" window appeared and answers messages.
    bool Ready() const { return m_progman != nullptr; }
    HWND Progman() const { return m_progman; }
    // Null until the first request for the worker windows.
    HWND IconWorker() const;
    HWND HostWorker() const;
    HWND IconView() const;
    // The 0x52C messages it received, and those with lParam 1.
    LRESULT SpawnRequests() const;
    LRESULT ResetRequests() const;

private:
    LRESULT Ask(UINT question) const;

    std::unique_ptr<CChildProcess> m_process;
    HWND m_progman = nullptr;
};
}  // namespace TestSupport
