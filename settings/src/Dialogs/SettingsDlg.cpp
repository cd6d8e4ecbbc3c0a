// The settings dialog: start-up, message routing, sliders, check boxes,
// autostart, playlist, web site and OK. Displays, the store and the usage
// report are in SettingsDlgDisplays.cpp, SettingsDlgStore.cpp and
// ../UsageReport.cpp.
#include "Dialogs/SettingsDlg.h"

#include <commctrl.h>

#include "Dialogs/PlaylistDlg.h"
#include "ReloadMessage.h"
#include "RendererLaunch.h"
#include "SettingsRegistry.h"
#include "SettingsSystem.h"
#include "UsageReport.h"
#include "Utils/Autostart.h"
#include "Utils/Localization.h"
#include "Utils/Log.h"
#include "resource.h"

namespace
{
// Drives a modal settings dialog. OnInitDialog loads the settings and the displays and sets the
// controls from them; ProcessWindowMessage and RouteCommand then pass later messages to small
// handlers. A handler changes the settings tree the dialog holds, and labels and enabled states
// are set again from that tree, so the look of a control follows the stored value. OnOK saves the
// tree before it tells the renderer to reload, while cancel and close end the dialog without
// saving. Static tables tie a control to its setting, its label and the controls it governs.
const char kTextBlock[] = "Screensaver Settings Dialog";
const char kVersionText[] = "1.4";

// The kind must match the conversion in the slider's format string, since FormatLabel passes the
// value as a variable argument: an unsigned for %u, an int for %i, a double for %f.
enum class LabelKind
{
    Unsigned,
    Integer,
    Gamma,
};

struct Slider
{
    int sliderId;
    int labelId;
    // Also the text handed to TranslateString, so a translation has to keep the same conversion.
    const char* format;
    const char* setting;
    LabelKind kind;
};

constexpr Slider kSliders[] = {
    {IDC_TICK_TOCK_VOLUME, IDC_TICK_TOCK_LABEL, "Tick-tock volume: %u%%", "TickingVolumePercentage",
     LabelKind::Unsigned},
    {IDC_CHIMES_VOLUME, IDC_CHIMES_LABEL, "Chimes volume: %u%%", "ChimesVolumePercentage", LabelKind::Unsigned},
    {IDC_MUSIC_VOLUME, IDC_MUSIC_LABEL, "Music volume: %.01i%%", "MusicVolumePercentage", LabelKind::Integer},
    {IDC_GAMMA, IDC_GAMMA_LABEL, "Gamma control: %.2f", "GammaControl", LabelKind::Gamma},
};

// Null for an unknown id. SliderLabelText turns that into an empty text, while SetUpSlider and
// UpdateSliderLabel use the row untested and so need an id from kSliders.
const Slider* FindSlider(int sliderId)
{
    for (const Slider& slider : kSliders)
        if (slider.sliderId == sliderId)
            return &slider;
    return nullptr;
}

// A sound switch: the box says "enable", the setting "disable"; the controls
// it governs are enabled while the sound is.
struct SoundRow
{
    int boxId;
    const char* disableSetting;
    // The slider comes first, because SetUpSoundRow passes entry 0 to SetUpSlider. A 0 fills an
    // unused place and UpdateSoundRow skips it.
    int governed[3];
};

constexpr SoundRow kSoundRows[] = {
    {IDC_TICK_TOCK, "DisableTicking", {IDC_TICK_TOCK_VOLUME, IDC_TICK_TOCK_LABEL, 0}},
    {IDC_CHIMES, "DisableChimes", {IDC_CHIMES_VOLUME, IDC_CHIMES_LABEL, 0}},
    {IDC_MUSIC, "DisableMusic", {IDC_MUSIC_VOLUME, IDC_MUSIC_LABEL, IDC_EDIT_PLAYLIST}},
};

const SoundRow* FindSoundRow(int boxId)
{
    for (const SoundRow& row : kSoundRows)
        if (row.boxId == boxId)
            return &row;
    return nullptr;
}

// Check boxes whose setting is the check state itself.
struct PlainBox
{
    int boxId;
    const char* setting;
};

constexpr PlainBox kPlainBoxes[] = {
    {IDC_BLANK_SCREENS, "ShowBlackScreens"},
    {IDC_HIGH_QUALITY, "HighQualityTextures"},
    {IDC_NO_MONITOR_SLEEP, "DisableMonitorSleep"},
    {IDC_SHOW_FPS, "ShowFPS"},
};

std::string FormatLabel(const Slider& slider, int value)
{
    const std::string format = TranslateString(slider.format);
    switch (slider.kind)
    {
    case LabelKind::Unsigned:
        return FormatString(format.c_str(), static_cast<unsigned>(value));
    case LabelKind::Integer:
        return FormatString(format.c_str(), value);
    case LabelKind::Gamma:
        // Maps the trackbar's 0 to 100 onto a gamma of 0.50 to 1.50: position 50 gives 50 / 100 +
        // 0.5 = 1.00. The setting itself keeps the position.
        return FormatString(format.c_str(), static_cast<double>(static_cast<float>(value) / 100.0f + 0.5f));
    }
    return std::string();
}

// The command that starts the wallpaper with Windows: the renderer the
// screensaver would start, by the renderer's own rule.
std::string CurrentAutostartCommand()
{
    return BuildAutostartCommand(FindRuntimeExecutable(kRendererFileName));
}
}  // namespace

std::string WebSiteAddress(const std::string& language)
{
    const char* site = "https://www.quorvatek.example/";
    // The language must match exactly; any other text keeps the international address. The query
    // is added to whichever address was chosen.
    if (language == "de")
        site = "https://de.quorvatek.example/";
    else if (language == "fr")
        site = "https://fr.quorvatek.example/";
    else if (language == "ru")
        site = "https://ru.quorvatek.example/";
    return std::string(site) + "?source=clock&url=settings_more";
}

std::string SliderLabelText(int sliderId, int value)
{
    const Slider* slider = FindSlider(sliderId);
    return slider ? FormatLabel(*slider, value) : std::string();
}

// The tables exist from the start with zero counts, so code that reads them before
// FillMonitorsAndModes has run finds empty lists instead of a null pointer.
CSettingsDlg::CSettingsDlg() : m_displays(std::make_unique<DisplayTables>()) {}

CSettingsDlg::~CSettingsDlg() = default;

HWND CSettingsDlg::Control(int id) const
{
    return m_hWnd ? ::GetDlgItem(m_hWnd, id) : nullptr;
}

// ---------------------------------------------------------------- messages

bool CSettingsDlg::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // True means handled. Of the cases here only WM_INITDIALOG sets the result; the others leave
    // it as the caller passed it.
    switch (message)
    {
    case WM_INITDIALOG:
        result = OnInitDialog();
        return true;
    case WM_CLOSE:
        EndDialog(0);
        return true;
    case WM_DESTROY:
        if (m_bigIcon)
            DestroyIcon(m_bigIcon);
        m_bigIcon = nullptr;
        PostQuitMessage(0);
        return true;
    case WM_HSCROLL:
        OnHScroll(reinterpret_cast<HWND>(lParam));
        return true;
    case WM_COMMAND:
        return RouteCommand(message, wParam);
    default:
        return false;
    }
}

bool CSettingsDlg::RouteCommand(UINT message, WPARAM wParam)
{
    // The low word names the control, the high word the notification. The combo box codes are
    // tested first, so after the BN_CLICKED test the id alone picks the handler. False leaves the
    // command to the caller, for example when a combo box merely opens its list.
    const int id = LOWORD(wParam);
    const WORD code = HIWORD(wParam);
    if (code == CBN_SELENDOK && id == IDC_VIDEO_MODE)
        OnVideoModeChanged();
    else if (code == CBN_SELENDOK && id == IDC_MONITOR)
        OnMonitorChanged();
    else if (code == CBN_SELCHANGE && id == IDC_ASPECT_RATIO)
        OnAspectRatioChanged();
    else if (code != BN_CLICKED)
        return false;
    else if (id == IDOK)
        OnOK();
    else if (id == IDCANCEL)
        EndDialog(0);
    else if (id == IDC_USE_DESKTOP)
        OnUseDesktopSettings();
    else if (id == IDC_BLANK_SCREENS)
        OnShowBlankScreens();
    else if (id == IDC_HIGH_QUALITY)
        OnHighQualityTextures();
    else if (id == IDC_EXIT_ON_MOUSE)
        OnExitOnMouseMove();
    else if (id == IDC_NO_MONITOR_SLEEP)
        OnDisableMonitorSleep();
    else if (id == IDC_TICK_TOCK)
        OnEnableTickTock();
    else if (id == IDC_CHIMES)
        OnEnableChimes();
    else if (id == IDC_MUSIC)
        OnEnableMusic();
    else if (id == IDC_RUN_AT_STARTUP)
        OnRunAtStartup();
    else if (id == IDC_EDIT_PLAYLIST)
        OnEditPlaylist();
    else if (id == IDC_VISIT)
        OnVisitWebsite();
    else if (id == IDC_SHOW_FPS)
        OnShowFps();
    else
        return false;
    return true;
}

LRESULT CSettingsDlg::OnInitDialog()
{
    // Language and text block are chosen before the first translation, because TranslateWindow
    // here and TranslateString below work with the current ones.
    CLocalization& table = CLocalization::Instance();
    table.SelectLanguage(GetUiLanguage());
    table.SelectTextBlock(kTextBlock);
    table.TranslateWindow(m_hWnd);

    // The settings come first: FillMonitorsAndModes reads the saved modes from them and corrects
    // CurMonitor, and the controls below show the outcome. If it fails the dialog still opens,
    // with empty monitor and mode lists.
    LoadDialogSettings();
    FillMonitorsAndModes();

    SetCheck(Control(IDC_SHOW_FPS), ReadSetting("ShowFPS") != 0);
    SetCheck(Control(IDC_EXIT_ON_MOUSE), ReadSetting("DisableOnMouseActivate") == 0);
    SetCheck(Control(IDC_NO_MONITOR_SLEEP), ReadSetting("DisableMonitorSleep") != 0);

    // The caps stay zero when Direct3D can't be created, which disables the slider as well. It is
    // set up all the same, so that it shows the saved value while disabled.
    const bool gamma = (Displays().adapter0Caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA) != 0;
    EnableControl(Control(IDC_GAMMA), gamma);
    EnableControl(Control(IDC_GAMMA_LABEL), gamma);
    SetUpSlider(IDC_GAMMA);

    FillAspectRatioCombo(Control(IDC_ASPECT_RATIO));
    SetUpSoundRow(IDC_TICK_TOCK);
    SetUpSoundRow(IDC_CHIMES);
    SetUpAutostartBox();
    SetUpSoundRow(IDC_MUSIC);
    SetCheck(Control(IDC_HIGH_QUALITY), ReadSetting("HighQualityTextures") != 0);
    FillMonitorCombo();
    FillVideoModeCombo();

    const std::string title = FormatString(TranslateString("%s %s Configuration").c_str(), kProductName, kVersionText);
    SetTranslatedText(m_hWnd, title);
    ShowWindow(m_hWnd, SW_SHOWNORMAL);
    m_bigIcon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_SETTINGS));
    SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_bigIcon));
    return 1;
}

void CSettingsDlg::OnOK()
{
    // The reload message and the close follow whatever the save's outcome:
    // the error box has told the user.
    SaveSettings();
    // Comes after the save, because the renderer reads the registry again when it gets the
    // message.
    PostReloadSettingsMessage();
    EndDialog(0);
}

// ---------------------------------------------------------------- sliders

void CSettingsDlg::SetUpSlider(int sliderId)
{
    const Slider* slider = FindSlider(sliderId);
    HWND control = Control(sliderId);
    // The range is set before the position, since a trackbar limits the position to its current
    // range.
    SendMessageA(control, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    SendMessageA(control, TBM_SETPOS, TRUE, ReadSetting(slider->setting));
    UpdateSliderLabel(sliderId);
}

void CSettingsDlg::UpdateSliderLabel(int sliderId)
{
    const Slider* slider = FindSlider(sliderId);
    // Built from the setting, not from the thumb, so a caller that follows the thumb has to write
    // the setting first, as OnHScroll does.
    SetTranslatedText(Control(slider->labelId), FormatLabel(*slider, ReadSetting(slider->setting)));
}

void CSettingsDlg::OnHScroll(HWND trackbar)
{
    for (const Slider& slider : kSliders)
    {
        // A null handle is ruled out first: Control returns null for a missing slider, and the two
        // would otherwise match.
        if (!trackbar || Control(slider.sliderId) != trackbar)
            continue;
        // TBM_GETPOS gives the position for keys and clicks too, whereas the message itself
        // carries one only for thumb movements.
        WriteSetting(slider.setting, static_cast<int>(SendMessageA(trackbar, TBM_GETPOS, 0, 0)));
        UpdateSliderLabel(slider.sliderId);
        return;
    }
}

// ---------------------------------------------------------------- check boxes

void CSettingsDlg::SetUpSoundRow(int boxId)
{
    const SoundRow* row = FindSoundRow(boxId);
    // Ticked while the disable setting is 0. The slider is set up even for a disabled sound;
    // UpdateSoundRow then greys it without writing anything.
    SetCheck(Control(boxId), ReadSetting(row->disableSetting) == 0);
    SetUpSlider(row->governed[0]);
    UpdateSoundRow(boxId, false);
}

void CSettingsDlg::UpdateSoundRow(int boxId, bool fromBox)
{
    const SoundRow* row = FindSoundRow(boxId);
    // fromBox tells a click from the set-up. The setting is written before it is read back, so one
    // path sets the enabled states in both cases: ticking the music box writes DisableMusic 0 and
    // enables the volume, its label and the playlist button.
    if (fromBox)
        WriteSetting(row->disableSetting, IsChecked(Control(boxId)) ? 0 : 1);
    const bool enabled = ReadSetting(row->disableSetting) == 0;
    for (int id : row->governed)
        if (id != 0)
            EnableControl(Control(id), enabled);
}

void CSettingsDlg::OnShowBlankScreens()
{
    WriteSetting("ShowBlackScreens", IsChecked(Control(IDC_BLANK_SCREENS)) ? 1 : 0);
}

void CSettingsDlg::OnHighQualityTextures()
{
    WriteSetting("HighQualityTextures", IsChecked(Control(IDC_HIGH_QUALITY)) ? 1 : 0);
}

void CSettingsDlg::OnDisableMonitorSleep()
{
    WriteSetting("DisableMonitorSleep", IsChecked(Control(IDC_NO_MONITOR_SLEEP)) ? 1 : 0);
}

void CSettingsDlg::OnShowFps()
{
    WriteSetting("ShowFPS", IsChecked(Control(IDC_SHOW_FPS)) ? 1 : 0);
}

void CSettingsDlg::OnExitOnMouseMove()
{
    WriteSetting("DisableOnMouseActivate", IsChecked(Control(IDC_EXIT_ON_MOUSE)) ? 0 : 1);
}

void CSettingsDlg::OnEnableTickTock()
{
    UpdateSoundRow(IDC_TICK_TOCK, true);
}

void CSettingsDlg::OnEnableChimes()
{
    UpdateSoundRow(IDC_CHIMES, true);
}

void CSettingsDlg::OnEnableMusic()
{
    UpdateSoundRow(IDC_MUSIC, true);
}

// ---------------------------------------------------------------- autostart, playlist, web site

void CSettingsDlg::SetUpAutostartBox()
{
    // Ticked only when the stored command matches the one that would be written now; a command for
    // another program leaves the box clear.
    SetCheck(Control(IDC_RUN_AT_STARTUP), IsSameAutostartCommand(ReadAutostartValue(), CurrentAutostartCommand()));
}

void CSettingsDlg::OnRunAtStartup()
{
    // Goes straight to the autostart value and not through WriteSetting, so cancelling the dialog
    // doesn't undo it.
    WriteAutostartValue(IsChecked(Control(IDC_RUN_AT_STARTUP)) ? CurrentAutostartCommand() : std::string());
}

void CSettingsDlg::OnEditPlaylist()
{
    // Owned by this dialog itself: the thread's active window is this dialog
    // only while the program has the focus, and an unowned playlist would
    // leave the settings usable underneath.
    CPlaylistDlg playlist(kProductName);
    playlist.DoModal(IDD_PLAYLIST, m_hWnd);
}

void CSettingsDlg::OnVisitWebsite()
{
    // The sender may be null, and then no event is sent; the page is opened in both cases.
    if (const std::shared_ptr<GoogleAnalytics4>& sender = SettingsUsageSender())
        sender->SendEvent("VisitWebsiteClicked");
    SettingsSystem().OpenAddress(WebSiteAddress(CLocalization::Instance().GetLanguage()));
}
