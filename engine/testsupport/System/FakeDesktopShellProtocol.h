#pragma once

#include <windows.h>

// The questions a test asks the fake desktop shell (helpers/FakeDesktopShell.cpp)
// by sending them to its "Progman" window.
namespace FakeDesktopShell
{
// How many 0x52C messages came, and how many of them with lParam 1.
constexpr UINT kQuerySpawnRequests = WM_APP + 1;
constexpr UINT kQueryResetRequests = WM_APP + 2;
// The "WorkerW" holding the icon view and the empty one behind it (null
// before the first 0x52C), and the icon view ("SHELLDLL_DefView").
constexpr UINT kQueryIconWorker = WM_APP + 3;
constexpr UINT kQueryHostWorker = WM_APP + 4;
constexpr UINT kQueryIconView = WM_APP + 5;
}  // namespace FakeDesktopShell
