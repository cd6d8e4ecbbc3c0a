// The notification-area icon: its record, the balloon, its return after the
// taskbar is rebuilt, the menu's entries and states, and the menu thread on a
// right click (a dismissed menu changes nothing; other clicks show no menu).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "D3DApplication/Wallpaper/TrayIcon.h"
#include "D3DApplication/Wallpaper/TrayMenu.h"
#include "WallpaperTestSupport.h"

using testing::ElementsAre;

namespace WallpaperTest
{
namespace
{
constexpr UINT kGetMenu = 0x01E1;  // MN_GETHMENU

class TrayIcon : public WallpaperFixture
{
protected:
    void SetUp() override
    {
        WallpaperFixture::SetUp();
        // Keeps the set-up on the fake renderer's path, so the icon is tested without a window
        // behind the icons.
        m_system.canAttachToDesktop = false;
    }

    CWallpaperTestApp& Running()
    {
        CWallpaperTestApp& app = Wallpaper();
        // Set before the wallpaper is created, because the icon is added during that call and
        // takes its tip from the title.
        app.m_strWallpaperTitle = "Demo Animated Wallpaper";
        EXPECT_EQ(CreateWallpaper(), S_OK);
        return app;
    }

    // The popup menu window of this process, once it is up.
    static HWND WaitForMenuWindow(DWORD timeoutMs)
    {
        HWND found = nullptr;
        TestSupport::WaitUntil(
            [&] {
                // #32768 is the system's window class for menus. The search covers the windows of
                // other processes too, hence the owner check; owner starts at 0 so that a failed
                // lookup cannot match this process.
                found = FindWindowA("#32768", nullptr);
                DWORD owner = 0;
                GetWindowThreadProcessId(found, &owner);
                return found && IsWindowVisible(found) && owner == GetCurrentProcessId();
            },
            timeoutMs);
        return found;
    }

    FakeRendererFactory m_factory;
};

TEST_F(TrayIcon, IsAddedWithTheWholeRecord)
{
    CWallpaperTestApp& app = Running();
    // Also guards the index below: without a recorded call there is no record to look at.
    ASSERT_THAT(m_desktop.IconMessages(), ElementsAre(static_cast<DWORD>(NIM_ADD)));
    const NOTIFYICONDATAA& record = m_desktop.iconCalls[0].record;
    EXPECT_EQ(record.cbSize, sizeof(NOTIFYICONDATAA)) << "the structure's own size on this build";
    EXPECT_EQ(record.hWnd, app.m_hWnd);
    // The shell sends this id back as wParam of the callback message, which is why the click tests
    // pass 15 there.
    EXPECT_EQ(record.uID, 15u);
    EXPECT_EQ(record.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(record.uCallbackMessage, 2024u);
    EXPECT_STREQ(record.szTip, "Demo Animated Wallpaper");
    EXPECT_EQ(record.uVersion, 3u);

    app.DestroyEnvironment();
    EXPECT_THAT(m_desktop.IconMessages(), ElementsAre(static_cast<DWORD>(NIM_ADD), static_cast<DWORD>(NIM_DELETE)));
}

TEST_F(TrayIcon, TheBalloonModifiesACopyOfTheRecord)
{
    CWallpaperTestApp& app = Running();
    app.ShowBalloon("Wallpaper has been stopped.", 3);
    ASSERT_EQ(m_desktop.iconCalls.size(), 2u);
    EXPECT_EQ(m_desktop.iconCalls[1].message, static_cast<DWORD>(NIM_MODIFY));
    const NOTIFYICONDATAA& balloon = m_desktop.iconCalls[1].record;
    // NIF_INFO alone tells the shell to take just the balloon fields and leave the icon, tip and
    // callback message it already has.
    EXPECT_EQ(balloon.uFlags, static_cast<UINT>(NIF_INFO));
    EXPECT_EQ(balloon.dwInfoFlags, static_cast<DWORD>(NIIF_INFO));
    // ShowBalloon takes seconds and the record holds milliseconds: 3 becomes 3000.
    EXPECT_EQ(balloon.uTimeout, 3000u);
    EXPECT_STREQ(balloon.szInfoTitle, "Demo Animated Wallpaper");
    EXPECT_STREQ(balloon.szInfo, "Wallpaper has been stopped.");
    EXPECT_EQ(app.m_TrayIcon.Record().uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP))
        << "the stored record stays";
}

TEST(TrayIconRecord, TextsLongerThanTheirFieldsAreCut)
{
    // 400 characters exceed all three fields. One place in each is kept for the terminating zero,
    // so fields of 128, 64 and 256 hold 127, 63 and 255 characters.
    const std::string longText(400, 'x');
    const NOTIFYICONDATAA icon = MakeTrayIconRecord(nullptr, nullptr, longText);
    EXPECT_EQ(std::string(icon.szTip), longText.substr(0, 127));
    const NOTIFYICONDATAA balloon = MakeBalloonRecord(icon, longText, longText, 1);
    EXPECT_EQ(std::string(balloon.szInfoTitle), longText.substr(0, 63));
    EXPECT_EQ(std::string(balloon.szInfo), longText.substr(0, 255));
}

TEST_F(TrayIcon, ComesBackWhenTheTaskbarIsRebuilt)
{
    struct Case
    {
        const char* name;
        // What the fake shell answers to the icon calls, in order. A refused NIM_MODIFY means that
        // the icon is unknown, and NIM_ADD has to follow.
        std::vector<bool> answers;
        std::vector<DWORD> calls;
    };
    const Case cases[] = {
        {"the shell still knows it", {true}, {NIM_MODIFY}},
        {"the shell forgot it", {false, true}, {NIM_MODIFY, NIM_ADD}},
    };
    CWallpaperTestApp& app = Running();
    // The system gives the same number to everyone who registers this text, so the message sent
    // below is the one the program listens for.
    const UINT taskbarCreated = RegisterWindowMessageA("TaskbarCreated");
    for (const Case& c : cases)
    {
        // Drops the calls of the set-up or of the round before, so that just the answer to this
        // message is compared.
        m_desktop.iconCalls.clear();
        m_desktop.iconAnswers = c.answers;
        SendMessageA(app.m_hWnd, taskbarCreated, 0, 0);
        EXPECT_EQ(m_desktop.IconMessages(), c.calls) << c.name;
        // A repeated record must still carry the tip, for the modify as well as for the add.
        for (const CRecordingDesktop::IconCall& call : m_desktop.iconCalls)
            EXPECT_STREQ(call.record.szTip, "Demo Animated Wallpaper") << c.name;
    }
}

// ---------------------------------------------------------------- the menu

struct MenuEntry
{
    UINT id;
    // The MF_ flags as GetMenuState reports them.
    UINT state;
};

std::vector<MenuEntry> Entries(HMENU menu)
{
    std::vector<MenuEntry> entries;
    const int count = GetMenuItemCount(menu);
    // Read by position, since the separators share the id 0 and could not be told apart by
    // command.
    for (int i = 0; i < count; ++i)
        entries.push_back({GetMenuItemID(menu, i), GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION)});
    return entries;
}

// GoogleTest finds this by the type's namespace and uses it in failure messages. std::dec follows
// because std::hex stays set on the stream.
void PrintTo(const MenuEntry& entry, std::ostream* out)
{
    *out << "{id " << entry.id << ", state 0x" << std::hex << entry.state << std::dec << "}";
}

MATCHER_P2(Entry, id, state, "")
{
    // The state has to match exactly, so an unexpected check mark or grey flag fails the entry.
    return arg.id == static_cast<UINT>(id) && arg.state == static_cast<UINT>(state);
}

// Some systems report separators greyed as well.
MATCHER(Separator, "")
{
    return arg.id == 0 && (arg.state & MF_SEPARATOR) != 0;
}

constexpr UINT kGrey = MF_GRAYED | MF_DISABLED;

TEST(TrayMenuEntries, FollowTheStateTheyAreBuiltFrom)
{
    struct Case
    {
        const char* name;
        // Filled by position. The first flag decides whether start or stop is grey, the second and
        // third are both off where the sound entries are gone, and the last three are the marks
        // for sounds, music and autostart.
        TrayMenuState state;
        std::vector<testing::Matcher<MenuEntry>> entries;
    };
    const auto separator = Separator();
    const auto unchecked = [](UINT id) { return Entry(id, 0); };
    const Case cases[] = {
        {"running, nothing checked",
         {true, true, true, false, false, false},
         {Entry(kTrayStart, kGrey), unchecked(kTrayStop), separator, unchecked(kTrayRestart), separator,
          unchecked(kTraySounds), unchecked(kTrayMusic), separator, unchecked(kTraySettings), separator,
          unchecked(kTrayAutostart), separator, unchecked(kTrayExit)}},
        {"stopped, everything checked",
         {false, true, true, true, true, true},
         {unchecked(kTrayStart), Entry(kTrayStop, kGrey), separator, unchecked(kTrayRestart), separator,
          Entry(kTraySounds, MF_CHECKED), Entry(kTrayMusic, MF_CHECKED), separator, unchecked(kTraySettings),
          separator, Entry(kTrayAutostart, MF_CHECKED), separator, unchecked(kTrayExit)}},
        {"without the sound entries",
         {true, false, false, true, true, false},
         {Entry(kTrayStart, kGrey), unchecked(kTrayStop), separator, unchecked(kTrayRestart), separator, separator,
          unchecked(kTraySettings), separator, unchecked(kTrayAutostart), separator, unchecked(kTrayExit)}},
    };
    for (const Case& c : cases)
    {
        HMENU menu = BuildTrayMenu(c.state, TrayMenuTexts{});
        ASSERT_NE(menu, nullptr);
        // Order and number count too: 13 entries with the sounds, 11 without. Leaving them out
        // keeps both neighbouring separators, and their marks, though set in that row, show
        // nowhere.
        EXPECT_THAT(Entries(menu), testing::ElementsAreArray(c.entries)) << c.name;
        // A menu that belongs to no window is not freed with one, so the test has to destroy it.
        DestroyMenu(menu);
    }
}

TEST(TrayMenuEntries, ShowTheirTexts)
{
    TrayMenuTexts texts;
    // One text is replaced and the others keep their defaults, which the second check relies on.
    texts.exit = "Beenden";
    HMENU menu = BuildTrayMenu(TrayMenuState{}, texts);
    char text[64] = {};
    GetMenuStringA(menu, kTrayExit, text, sizeof(text), MF_BYCOMMAND);
    EXPECT_STREQ(text, "Beenden");
    GetMenuStringA(menu, kTrayAutostart, text, sizeof(text), MF_BYCOMMAND);
    EXPECT_STREQ(text, "Run at Windows startup");
    DestroyMenu(menu);
}

TEST_F(TrayIcon, ARightClickShowsTheMenuAndDismissingItChangesNothing)
{
    // Written before the wallpaper starts, so that the sounds entry comes up checked.
    SetSetting("SoundsInWallpaper", "2: 1");
    CWallpaperTestApp& app = Running();
    // This returns while the menu is still open, because the menu runs on a thread of its own; the
    // test can then look for its window.
    SendMessageA(app.m_hWnd, CTrayIcon::kCallbackMessage, 15, WM_RBUTTONUP);
    HWND menuWindow = WaitForMenuWindow(10000);
    ASSERT_NE(menuWindow, nullptr);
    // Asks the menu window for its menu handle, so the entries are those really shown and not a
    // menu built by the test.
    HMENU menu = reinterpret_cast<HMENU>(SendMessageA(menuWindow, kGetMenu, 0, 0));
    ASSERT_NE(menu, nullptr);
    const std::vector<MenuEntry> entries = Entries(menu);
    // Both sound entries are there, which puts sounds at position 5, after start, stop, separator,
    // restart and separator.
    ASSERT_EQ(entries.size(), 13u);
    EXPECT_THAT(entries[0], Entry(kTrayStart, kGrey)) << "running";
    EXPECT_THAT(entries[5], Entry(kTraySounds, MF_CHECKED));

    PostMessageA(menuWindow, WM_KEYDOWN, VK_ESCAPE, 0);
    MSG msg{};
    // The menu's outcome arrives as a posted WM_COMMAND. The filter takes that message alone and
    // leaves the rest of the queue for the check at the end.
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return PeekMessageA(&msg, app.m_hWnd, WM_COMMAND, WM_COMMAND, PM_REMOVE) != FALSE; }, 10000));
    EXPECT_EQ(msg.wParam, 0u) << "dismissed";
    // Dispatched so that the program really handles the empty choice before its state is checked.
    DispatchMessageA(&msg);
    EXPECT_TRUE(app.IsRenderingActive());
    EXPECT_FALSE(PeekMessageA(&msg, app.m_hWnd, WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
}

TEST_F(TrayIcon, OtherClicksShowNoMenu)
{
    CWallpaperTestApp& app = Running();
    // The press of the right button is among them: the menu belongs to the release.
    for (LPARAM click : {WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_MOUSEMOVE, WM_RBUTTONDOWN})
        EXPECT_EQ(SendMessageA(app.m_hWnd, CTrayIcon::kCallbackMessage, 15, click), 0);
    // Absence can be shown only by waiting, so the time is kept short.
    EXPECT_EQ(WaitForMenuWindow(300), nullptr);
}
}  // namespace
}  // namespace WallpaperTest
