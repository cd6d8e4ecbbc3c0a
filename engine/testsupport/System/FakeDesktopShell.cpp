#include "System/FakeDesktopShell.h"

#include <string>

#include "System/FakeDesktopShellProtocol.h"
#include "System/WineWindows.h"
#include "TestPaths.h"

namespace TestSupport
{
namespace
{
std::string HelperPath()
{
    return TestProgramFolder() + "FakeDesktopShell.exe";
}

// Hiding a shell window would otherwise wait for a window manager that the
// test display does not have.
bool PrepareHelper()
{
    if (RunsUnderWine())
        WriteUnmanagedWindowsSetting("FakeDesktopShell.exe");
    return true;
}
}  // namespace

CFakeDesktopShell::CFakeDesktopShell(bool still)
    : m_process((PrepareHelper(), std::make_unique<CChildProcess>("\"" + HelperPath() + "\"" + (still ? " /still" : ""))))
{
    if (!m_process->Started())
        return;
    WaitUntil([this] { return (m_progman = m_process->FindWindow("Progman")) != nullptr; }, 20000);
}

LRESULT CFakeDesktopShell::Ask(UINT question) const
{
    DWORD_PTR answer = 0;
    if (!m_progman || !SendMessageTimeoutA(m_progman, question, 0, 0, SMTO_NORMAL, 5000, &answer))
        return 0;
    return static_cast<LRESULT>(answer);
}

HWND CFakeDesktopShell::IconWorker() const
{
    return reinterpret_cast<HWND>(Ask(FakeDesktopShell::kQueryIconWorker));
}

HWND CFakeDesktopShell::HostWorker() const
{
    return reinterpret_cast<HWND>(Ask(FakeDesktopShell::kQueryHostWorker));
}

HWND CFakeDesktopShell::IconView() const
{
    return reinterpret_cast<HWND>(Ask(FakeDesktopShell::kQueryIconView));
}

LRESULT CFakeDesktopShell::SpawnRequests() const
{
    return Ask(FakeDesktopShell::kQuerySpawnRequests);
}

LRESULT CFakeDesktopShell::ResetRequests() const
{
    return Ask(FakeDesktopShell::kQueryResetRequests);
}
}  // namespace TestSupport
