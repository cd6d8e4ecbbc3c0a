/*
 * Forwards the settings program's system calls to Windows through virtual methods, so that an
 * installed object can answer them instead. Callers reach the current object through
 * SettingsSystem().
 */
#include "SettingsSystem.h"

#include <shellapi.h>

#include "MonitorNames.h"
#include "Utils/Localization.h"
#include "Utils/SeamSlot.h"

bool CSettingsSystem::QueryMonitorInfo(HMONITOR monitor, MONITORINFOEXA& info)
{
    // GetMonitorInfoA tells from this size that the larger structure was passed and fills in the
    // device name too.
    info.cbSize = sizeof(info);
    return GetMonitorInfoA(monitor, &info) != FALSE;
}

std::string CSettingsSystem::MonitorFriendlyName(const DISPLAY_DEVICEA& monitor)
{
    return GetMonitorFriendlyNames(monitor);
}

int CSettingsSystem::ShowOwnedMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type)
{
    // The texts are in the interface language's code page.
    const CLocalization& table = CLocalization::Instance();
    // The temporary wide strings live until MessageBoxW returns.
    return MessageBoxW(owner, table.ToWide(text).c_str(), table.ToWide(caption).c_str(), type);
}

void CSettingsSystem::OpenAddress(const std::string& address)
{
    ShellExecuteA(nullptr, nullptr, address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CSettingsSystem::PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    PostMessageA(window, message, wParam, lParam);
}

BOOL CSettingsSystem::ShowOpenFileDialog(OPENFILENAMEW& request)
{
    return GetOpenFileNameW(&request);
}

DWORD CSettingsSystem::FileDialogError()
{
    // Zero after a failed dialog means the user cancelled or closed it; the value must be read
    // before another common dialog call.
    return CommDlgExtendedError();
}

CSettingsSystem& SettingsSystem()
{
    return CSeamSlot<CSettingsSystem>::Current();
}

void SetSettingsSystem(CSettingsSystem* system)
{
    CSeamSlot<CSettingsSystem>::Install(system);
}
