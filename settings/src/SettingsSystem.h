#pragma once

#include <windows.h>

#include <commdlg.h>

#include <string>

#include "D3DApplication/D3DAppSystem.h"

// The operating-system calls of the settings program that a test must answer
// itself, on top of the frame's (Direct3D, display devices): monitor details,
// monitor names from WMI, message boxes, the web browser and the file-open
// dialog, and messages to other programs' windows. The program uses the real
// calls; a test installs its own object (SetSettingsSystem) so that no test
// blocks on a box or a file dialog, opens a web page or disturbs another
// program.
class CSettingsSystem : public CD3DAppSystem
{
public:
    // GetMonitorInfoA with a MONITORINFOEXA.
    virtual bool QueryMonitorInfo(HMONITOR monitor, MONITORINFOEXA& info);
    // The name WMI knows for a monitor display device; empty when none.
    virtual std::string MonitorFriendlyName(const DISPLAY_DEVICEA& monitor);
    // Texts in the interface language's code page (what TranslateString gives).
    virtual int ShowOwnedMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type);
    // Hands a web address to the shell's default browser.
    virtual void OpenAddress(const std::string& address);
    // PostMessageA: the reload message reaches every program's windows.
    virtual void PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // GetOpenFileNameW (the names chosen may be in any script), and
    // CommDlgExtendedError after it failed.
    virtual BOOL ShowOpenFileDialog(OPENFILENAMEW& request);
    virtual DWORD FileDialogError();
};

CSettingsSystem& SettingsSystem();
// Installs a replacement (not owned); null puts the real system back.
void SetSettingsSystem(CSettingsSystem* system);
