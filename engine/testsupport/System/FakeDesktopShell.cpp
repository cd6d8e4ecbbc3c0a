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

std::string HelperCommandLine(bool still, DWORD spawnDelayMs)
{
    std::string commandLine = "\"" + HelperPath() + "\"";
    if (still)
        commandLine += " /still";
    if (spawnDelayMs > 0)
        commandLine += " /delay=" + std::to_string(spawnDelayMs);
    return commandLine;
}

bool Answers(HWND progman)
{
    DWORD_PTR answer = 0;
    return SendMessageTimeoutA(progman, FakeDesktopShell::kQuerySpawnRequests, 0, 0, SMTO_NORMAL, kProgramStepMs,
                               &answer) != 0;
}
}  // namespace

CFakeDesktopShell::CFakeDesktopShell(bool still, DWORD spawnDelayMs)
    : m_process((PrepareHelper(), std::make_unique<CChildProcess>(HelperCommandLine(still, spawnDelayMs))))
{
    if (!m_process->Started())
        return;
    // The window is there before the shell's message loop runs: a request
    // sent in between waits for the rest of its start, which a busy machine
    // can make longer than the search's limit on a request.
    HWND progman = nullptr;
    if (WaitUntil([&] { return (progman = m_process->FindWindow("Progman")) != nullptr; }) && Answers(progman))
        m_progman = progman;
}

LRESULT CFakeDesktopShell::Ask(UINT question) const
{
    DWORD_PTR answer = 0;
    if (!m_progman || !SendMessageTimeoutA(m_progman, question, 0, 0, SMTO_NORMAL, kProgramStepMs, &answer))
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
