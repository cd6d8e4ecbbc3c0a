// The playlist dialog run modally on its own thread: what it shows of the
// stored list, how chosen files and playlist files are added, removing by
// selection, and what OK and Cancel leave in the registry.
#include <windows.h>

#include <commctrl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DialogDriver.h"
#include "Dialogs/PlaylistDlg.h"
#include "Dialogs/SettingsDlg.h"
#include "SettingsTestSupport.h"
#include "TestPaths.h"
#include "Utils/Localization.h"
#include "resource.h"

using namespace SettingsTest;
using testing::ElementsAre;
using testing::Optional;

namespace
{
std::string Buffer(std::initializer_list<const char*> parts)
{
    std::string text;
    for (const char* part : parts)
        text.append(part).push_back('\0');
    text.push_back('\0');
    return text;
}

TEST(ChosenFiles, AreTheFolderJoinedWithEachName)
{
    struct Case
    {
        std::string buffer;
        WORD offset;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {Buffer({"C:\\Music\\a.mp3"}), 9, {"C:\\Music\\a.mp3"}},
        {Buffer({"C:\\Music", "a.mp3", "b.ogg", "c.wav"}), 9, {"C:\\Music\\a.mp3", "C:\\Music\\b.ogg", "C:\\Music\\c.wav"}},
        // A drive's root already ends in a backslash.
        {Buffer({"C:\\", "a.mp3", "b.mp3"}), 4, {"C:\\a.mp3", "C:\\b.mp3"}},
        {Buffer({"C:\\a.mp3"}), 3, {"C:\\a.mp3"}},
        {std::string(4, '\0'), 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitChosenFiles(c.buffer.data(), c.buffer.size(), c.offset), c.files) << c.buffer.c_str();
}

class PlaylistDialog : public testing::Test
{
protected:
    void SetUp() override { CLocalization::Instance().SelectLanguage("en"); }

    HWND Open() { return m_runner.Open([this] { m_dialog.DoModal(IDD_PLAYLIST, nullptr); }); }
    void Close(HWND window, int button) { m_runner.Close(window, button); }

    static std::vector<std::string> Items(HWND window)
    {
        HWND list = GetDlgItem(window, IDC_PLAYLIST);
        std::vector<std::string> items;
        const int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i)
        {
            char text[1024] = {};
            LVITEMA item{};
            item.iSubItem = 0;
            item.pszText = text;
            item.cchTextMax = sizeof(text);
            SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            items.push_back(text);
        }
        return items;
    }

    static void Select(HWND window, std::initializer_list<int> indexes)
    {
        for (int index : indexes)
        {
            LVITEMA item{};
            item.stateMask = LVIS_SELECTED;
            item.state = LVIS_SELECTED;
            SendMessageA(GetDlgItem(window, IDC_PLAYLIST), LVM_SETITEMSTATE, static_cast<WPARAM>(index),
                         reinterpret_cast<LPARAM>(&item));
        }
    }

    // The next file dialog answers with these files of one folder.
    void Choose(const std::string& folder, const std::vector<std::string>& names)
    {
        system.fileDialog = [folder, names](OPENFILENAMEA& request) {
            std::string text = folder;
            text.push_back('\0');
            WORD offset = static_cast<WORD>(text.size());
            if (names.size() == 1)
            {
                text = folder + (folder.back() == '\\' ? "" : "\\") + names[0];
                offset = static_cast<WORD>(text.size() - names[0].size());
            }
            else
                for (const std::string& name : names)
                    text.append(name).push_back('\0');
            text.push_back('\0');
            if (text.size() > request.nMaxFile)
                return FALSE;
            std::copy(text.begin(), text.end(), request.lpstrFile);
            request.nFileOffset = offset;
            return TRUE;
        };
    }

    std::string File(const std::string& name) { return MakeFile(folder.File(name)); }

    ScratchSettingsRegistry registry;
    CFakeSettingsSystem system;
    TestSupport::ScopedTempDir folder;

private:
    CPlaylistDlg m_dialog{"Gallowmere"};
    ModalDialogRunner m_runner;
};

TEST_F(PlaylistDialog, ShowsTheStoredFilesThatStillExist)
{
    const std::string a = File("a.ogg");
    const std::string b = File("b.mp3");
    registry.SetSetting("PlayList", a + "\n#comment\n\n" + folder.File("deleted.mp3") + "\n" + b + "\n");
    HWND window = Open();
    EXPECT_EQ(WindowText(window), "Playlist");
    EXPECT_THAT(Items(window), ElementsAre(a, b));
    // OK writes the list without the file that is gone.
    Close(window, IDOK);
    EXPECT_THAT(registry.Setting("PlayList"), Optional(a + "\n" + b + "\n"));
}

TEST_F(PlaylistDialog, AddsSeveralFilesOfOneFolderInTheDialogsOrder)
{
    HWND window = Open();
    Choose(folder.Path(), {"c.ogg", "a.mp3", "b.wav"});
    Click(window, IDC_ADD);
    const std::string base = folder.Path();
    EXPECT_THAT(Items(window), ElementsAre(base + "c.ogg", base + "a.mp3", base + "b.wav"));
    // No test for duplicates.
    Choose(folder.Path(), {"a.mp3"});
    Click(window, IDC_ADD);
    Close(window, IDOK);
    EXPECT_THAT(registry.Setting("PlayList"),
                Optional(base + "c.ogg\n" + base + "a.mp3\n" + base + "b.wav\n" + base + "a.mp3\n"));
}

TEST_F(PlaylistDialog, APlaylistFileEndingInM3uAddsTheFilesItLists)
{
    const std::string song = File("song.mp3");
    File("other.ogg");
    MakeFile(folder.File("party.m3u"), "#EXTM3U\n#EXTINF:123,Artist - Song\nsong.mp3\nmissing.mp3\nother.ogg\n");
    MakeFile(folder.File("LOUD.M3U"), "song.mp3\n");
    MakeFile(folder.File("radio.pls"), "[playlist]\nFile1=song.mp3\n");
    HWND window = Open();
    for (const char* name : {"party.m3u", "LOUD.M3U", "radio.pls"})
    {
        Choose(folder.Path(), {name});
        Click(window, IDC_ADD);
    }
    // Only a name ending in lower-case "m3u" is expanded.
    EXPECT_THAT(Items(window), ElementsAre(song, folder.File("other.ogg"), folder.File("LOUD.M3U"),
                                           folder.File("radio.pls")));
    Close(window, IDCANCEL);
}

TEST_F(PlaylistDialog, RemovesEverySelectedFileAndNothingWithoutSelection)
{
    const std::string files[] = {File("1.ogg"), File("2.ogg"), File("3.ogg"), File("4.ogg")};
    registry.SetSetting("PlayList", files[0] + "\n" + files[1] + "\n" + files[2] + "\n" + files[3] + "\n");
    HWND window = Open();
    Click(window, IDC_REMOVE);
    EXPECT_EQ(Items(window).size(), 4u);
    Select(window, {0, 2, 3});
    Click(window, IDC_REMOVE);
    EXPECT_THAT(Items(window), ElementsAre(files[1]));
    Close(window, IDOK);
    EXPECT_THAT(registry.Setting("PlayList"), Optional(files[1] + "\n"));
}

TEST_F(PlaylistDialog, OkAfterRemovingEverythingWritesAnEmptyList)
{
    registry.SetSetting("PlayList", File("1.ogg") + "\n");
    HWND window = Open();
    Select(window, {0});
    Click(window, IDC_REMOVE);
    Close(window, IDOK);
    EXPECT_THAT(registry.Setting("PlayList"), Optional(std::string()));
}

TEST_F(PlaylistDialog, CancelAndClosingTheWindowWriteNothing)
{
    const std::string stored = File("kept.ogg") + "\n";
    registry.SetSetting("PlayList", stored);
    for (int button : {IDCANCEL, 0})
    {
        HWND window = Open();
        Choose(folder.Path(), {"new.mp3"});
        Click(window, IDC_ADD);
        Close(window, button);
        EXPECT_THAT(registry.Setting("PlayList"), Optional(stored));
    }
}

TEST_F(PlaylistDialog, ACancelledFileDialogChangesNothing)
{
    system.realFileDialog = true;
    const std::string stored = File("kept.ogg");
    registry.SetSetting("PlayList", stored + "\n");
    HWND window = Open();
    PostClick(window, IDC_ADD);
    HWND files = WaitForWindow([&] { return FindOwnedDialog(window); });
    ASSERT_NE(files, nullptr);
    PostMessageA(files, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(WaitUntilGone(files));
    EXPECT_THAT(Items(window), ElementsAre(stored));
    Close(window, IDOK);
    EXPECT_THAT(registry.Setting("PlayList"), Optional(stored + "\n"));
}

TEST_F(PlaylistDialog, AWriteThatFailsIsReported)
{
    registry.RefuseSettingsWrites();
    HWND window = Open();
    Close(window, IDOK);
    const auto boxes = system.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, window);
    EXPECT_EQ(boxes[0].caption, "Error!");
    EXPECT_EQ(boxes[0].type, UINT(MB_ICONERROR));
}

TEST_F(PlaylistDialog, ComesUpInTheSettingsLanguage)
{
    CLocalization::Instance().SelectLanguage("de");
    HWND window = Open();
    EXPECT_EQ(WindowText(window), "Wiedergabeliste");
    EXPECT_EQ(ItemText(window, IDC_ADD), "Hinzuf\xFCgen...");
    EXPECT_EQ(ItemText(window, IDCANCEL), "Abbrechen");
    Close(window, IDCANCEL);
}

TEST_F(PlaylistDialog, ItsOkOutlivesTheSettingsDialogsCancel)
{
    system.UseDirect3D(FakeAdapters(1), FakeMonitors(1));
    CSettingsDlg settings;
    DialogThread thread([&] { settings.DoModal(IDD_SETTINGS, nullptr); });
    HWND window = thread.WaitForDialog();
    ASSERT_NE(window, nullptr);
    PostClick(window, IDC_EDIT_PLAYLIST);
    HWND playlist = WaitForWindow([&] { return FindOwnedDialog(window); });
    ASSERT_NE(playlist, nullptr);
    // At the top-left corner of the settings dialog (Windows takes its client
    // area's corner, Wine its frame's), not centred over it.
    POINT corner{0, 0};
    ClientToScreen(window, &corner);
    RECT placed{};
    GetWindowRect(playlist, &placed);
    EXPECT_NEAR(placed.left, corner.x, 30);
    EXPECT_NEAR(placed.top, corner.y, 30);

    Choose(folder.Path(), {"tune.ogg"});
    Click(playlist, IDC_ADD);
    Click(playlist, IDOK);
    ASSERT_TRUE(WaitUntilGone(playlist));
    ASSERT_TRUE(thread.End(window, IDCANCEL));
    EXPECT_THAT(registry.Setting("PlayList"), Optional(folder.File("tune.ogg") + "\n"));
    EXPECT_EQ(registry.Setting("GammaControl"), std::nullopt);
}
}  // namespace
