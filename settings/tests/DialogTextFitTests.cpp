// Every text of the settings dialog and of the playlist dialog fits its
// control in every language of the translation table. Each text is measured
// with its control's own font against the room the control leaves it, the
// slider labels with every value they can show: the layout is fixed, the
// translations change, and a text that does not fit is cut off on screen.
#include <windows.h>

#include <commctrl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DialogDriver.h"
#include "Dialogs/PlaylistDlg.h"
#include "Dialogs/SettingsDlg.h"
#include "SettingsTestSupport.h"
#include "Utils/Localization.h"
#include "resource.h"

using namespace SettingsTest;

namespace
{
const char* const kLanguages[] = {"en", "de", "fr", "ru"};

// The labels that show a slider's value, and their slider.
const std::pair<int, int> kSliderLabels[] = {
    {IDC_GAMMA_LABEL, IDC_GAMMA},
    {IDC_TICK_TOCK_LABEL, IDC_TICK_TOCK_VOLUME},
    {IDC_CHIMES_LABEL, IDC_CHIMES_VOLUME},
    {IDC_MUSIC_LABEL, IDC_MUSIC_VOLUME},
};

// One line (check boxes, buttons, group boxes, combo items, the caption), or
// broken into lines at the room's width (static texts).
enum class Layout
{
    Line,
    Wrapped,
};

// The room a control leaves its texts, in pixels, and how it lays them out.
struct Room
{
    HFONT font = nullptr;
    Layout layout = Layout::Line;
    SIZE size{};
};

std::wstring ClassName(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

int Dpi()
{
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// The text's extent in the font: one line, or broken at the room's width.
SIZE Extent(const std::wstring& text, const Room& room)
{
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, room.font);
    RECT rect{0, 0, room.layout == Layout::Wrapped ? room.size.cx : 0, 0};
    const UINT format = room.layout == Layout::Wrapped ? DT_WORDBREAK | DT_EXPANDTABS : DT_SINGLELINE;
    DrawTextW(dc, text.c_str(), -1, &rect, DT_CALCRECT | format);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

// Half the width of a digit in the font: the gap between a check box's box
// and its text.
int HalfDigit(HFONT font)
{
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    INT width = 0;
    GetCharWidth32W(dc, L'0', L'0', &width);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return width / 2;
}

// What a control's own parts leave its text: a check box's box (13 pixels
// at 96 DPI) and gap, a push button's edges, a group box's frame corners,
// a combo box's arrow; static texts have their whole client area.
Room ControlRoom(HWND control)
{
    Room room;
    room.font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    RECT client{};
    GetClientRect(control, &client);
    room.size = {client.right, client.bottom};
    const std::wstring name = ClassName(control);
    const LONG type = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
    if (name == L"Static")
    {
        room.layout = Layout::Wrapped;
    }
    else if (name == L"ComboBox")
    {
        COMBOBOXINFO info{};
        info.cbSize = sizeof(info);
        GetComboBoxInfo(control, &info);
        room.size.cx = info.rcItem.right - info.rcItem.left - 4;
    }
    else if (type == BS_GROUPBOX)
    {
        room.size.cx -= 2 * MulDiv(8, Dpi(), 96);
    }
    else if (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX)
    {
        room.size.cx -= MulDiv(13, Dpi(), 96) + HalfDigit(room.font);
    }
    else
    {
        room.size.cx -= 2 * MulDiv(3, Dpi(), 96);
    }
    return room;
}

// The caption's room: the title bar less its frame, icon and two buttons.
class CaptionRoom
{
public:
    explicit CaptionRoom(HWND dialog)
    {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof(metrics);
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
        const bool tool = (GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
        m_font = CreateFontIndirectW(tool ? &metrics.lfSmCaptionFont : &metrics.lfCaptionFont);
        RECT window{};
        GetWindowRect(dialog, &window);
        m_room.font = m_font;
        m_room.size = {window.right - window.left - 2 * GetSystemMetrics(SM_CXFIXEDFRAME) -
                           GetSystemMetrics(SM_CXSMICON) - 2 * GetSystemMetrics(tool ? SM_CXSMSIZE : SM_CXSIZE),
                       0};
    }
    ~CaptionRoom() { DeleteObject(m_font); }
    CaptionRoom(const CaptionRoom&) = delete;
    CaptionRoom& operator=(const CaptionRoom&) = delete;

    const Room& Get() const { return m_room; }

private:
    HFONT m_font = nullptr;
    Room m_room;
};

std::vector<std::wstring> ComboTexts(HWND combo)
{
    std::vector<std::wstring> texts;
    const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
    {
        std::wstring text(static_cast<std::size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
        SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        text.resize(wcslen(text.c_str()));
        texts.push_back(text);
    }
    return texts;
}

// A slider label with the value of its slider's range that makes it widest.
std::wstring WidestLabel(int slider, const Room& room)
{
    const Room line{room.font, Layout::Line, room.size};
    std::wstring widest;
    LONG widestExtent = -1;
    for (int value = 0; value <= 100; ++value)
    {
        const std::wstring text = CLocalization::Instance().ToWide(SliderLabelText(slider, value));
        const LONG extent = Extent(text, line).cx;
        if (extent > widestExtent)
        {
            widest = text;
            widestExtent = extent;
        }
    }
    return widest;
}

// The texts a control can show: a combo box's items, a slider label with its
// widest value, else its window text.
std::vector<std::wstring> ShownTexts(HWND control, const Room& room)
{
    if (ClassName(control) == L"ComboBox")
        return ComboTexts(control);
    const int id = GetDlgCtrlID(control);
    for (const auto& [label, slider] : kSliderLabels)
        if (label == id)
            return {WidestLabel(slider, room)};
    return {WideWindowText(control)};
}

// Records every text that does not fit its room, with where and by how much.
class FitCheck
{
public:
    explicit FitCheck(std::string language) : m_language(std::move(language)) {}

    void Check(const std::string& where, const std::wstring& text, const Room& room)
    {
        if (text.empty())
            return;
        const SIZE extent = Extent(text, room);
        const bool fits = extent.cx <= room.size.cx && (room.layout == Layout::Line || extent.cy <= room.size.cy);
        if (!fits)
            misfits.push_back(m_language + " " + where + " \"" + WideToUtf8(text) + "\": " +
                              std::to_string(extent.cx) + "x" + std::to_string(extent.cy) + " in " +
                              std::to_string(room.size.cx) + "x" + std::to_string(room.size.cy));
    }

    // The caption and every child control of a dialog.
    void CheckDialog(HWND dialog)
    {
        const CaptionRoom caption(dialog);
        Check("caption", WideWindowText(dialog), caption.Get());
        for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        {
            const Room room = ControlRoom(child);
            for (const std::wstring& text : ShownTexts(child, room))
                Check(std::to_string(GetDlgCtrlID(child)), text, room);
        }
    }

    std::vector<std::string> misfits;

private:
    std::string m_language;
};

TEST(DialogTexts, FitTheSettingsDialogInEveryLanguage)
{
    // Two monitors of one adapter group: the monitor list shows the
    // multi-monitor items too.
    CFakeSettingsSystem system;
    TestSupport::FakeDirect3DOptions options = FakeAdapters(2);
    options.adapters[0].caps.NumberOfAdaptersInGroup = 2;
    system.UseDirect3D(options, FakeMonitors(2));
    for (const char* language : kLanguages)
    {
        FreshDialog fresh("Language", (std::string("3: ") + language).c_str());
        ASSERT_NE(fresh.window, nullptr) << language;
        ASSERT_EQ(CLocalization::Instance().GetLanguageTag(), language);
        FitCheck fit(language);
        fit.CheckDialog(fresh.window);
        EXPECT_THAT(fit.misfits, testing::IsEmpty());
        ASSERT_TRUE(fresh.thread->End(fresh.window, IDCANCEL));
    }
}

TEST(DialogTexts, FitThePlaylistDialogInEveryLanguage)
{
    ScratchSettingsRegistry registry;
    for (const char* language : kLanguages)
    {
        CLocalization::Instance().SelectLanguage(language);
        CPlaylistDlg dialog("Gallowmere");
        ModalDialogRunner runner;
        HWND window = runner.Open([&] { dialog.DoModal(IDD_PLAYLIST, nullptr); });
        ASSERT_NE(window, nullptr) << language;
        FitCheck fit(language);
        fit.CheckDialog(window);
        EXPECT_THAT(fit.misfits, testing::IsEmpty());
        runner.Close(window, IDCANCEL);
    }
    CLocalization::Instance().SelectLanguage("en");
}
}  // namespace
