#include "ScrWinMain.h"

#include <commctrl.h>
#include <objbase.h>

#include <memory>

#include "PreviewWindow.h"
#include "RendererLaunch.h"
#include "ScreensaverCommand.h"
#include "Dialogs/SettingsDlg.h"
#include "Utils/DynamicCalls/DynamicCalls.h"
#include "Utils/Localization.h"
#include "resource.h"

namespace
{
// COM, its process security and the common controls, for the modes that show
// windows (the dialogs need WMI and the file dialog, the preview OLE).
class WindowModeSetUp
{
public:
    WindowModeSetUp() : m_comInitialized(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
    {
        CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                             nullptr, EOAC_NONE, nullptr);
        // Trackbars for the settings, the list view for the playlist.
        INITCOMMONCONTROLSEX controls{};
        controls.dwSize = sizeof(controls);
        controls.dwICC = ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES;
        InitCommonControlsEx(&controls);
    }
    ~WindowModeSetUp()
    {
        if (m_comInitialized)
            CoUninitialize();
    }
    WindowModeSetUp(const WindowModeSetUp&) = delete;
    WindowModeSetUp& operator=(const WindowModeSetUp&) = delete;

private:
    bool m_comInitialized;
};
}  // namespace

void ChangeScreensaverPassword()
{
    if (const auto change = DynamicCalls::PwdChangePasswordA())
        change("SCRSAVE", nullptr, 0, nullptr);
}

int ScrWinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // The settings program's translation table is its own resource.
    CLocalization::SetProcessResourceId(CLocalization::kSettingsResourceId);
    const ScreensaverCommand command = ParseScreensaverCommandLine(GetCommandLineA());
    switch (command.mode)
    {
    case ScreensaverMode::Settings: {
        WindowModeSetUp setUp;
        auto dialog = std::make_unique<CSettingsDlg>();
        dialog->DoModal(IDD_SETTINGS, command.Window());
        break;
    }
    case ScreensaverMode::Preview: {
        WindowModeSetUp setUp;
        RunPreview(command.Window());
        break;
    }
    case ScreensaverMode::Run:
        RunRenderer();
        break;
    case ScreensaverMode::ChangePassword:
        ChangeScreensaverPassword();
        break;
    case ScreensaverMode::Nothing:
        break;
    }
    return 0;
}
