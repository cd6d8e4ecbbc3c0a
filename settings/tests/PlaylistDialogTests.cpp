// The playlist dialog run modally on its own thread: what it shows of the
// stored list, how chosen files and playlist files are added, removing by
// selection, and what OK and Cancel leave in the registry.
#include <windows.h>

#include <commctrl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "DialogDriver.h"
#include "Dialogs/PlaylistDlg.h"
#include "Dialogs/SettingsDlg.h"
#include "SettingsTestSupport.h"
#include "TestPaths.h"
#include "Utils/Localization.h"
#include "Utils/Registry.h"
#include "Utils/TextEncoding.h"
#include "resource.h"

using namespace SettingsTest;
using testing::ElementsAre;
using testing::Optional;

namespace
{
// The file dialog's buffer: each part (UTF-8) ended by a zero, then a zero.
std::wstring Buffer(std::initializer_list<const char*> parts)
{
    std::wstring text;
    for (const char* part : parts)
        text.append(Utf8ToWide(part)).push_back(L'\0');
    text.push_back(L'\0');
    return text;
}

TEST(ChosenFiles, AreTheFolderJoinedWithEachName)
{
    struct Case
    {
        std::wstring buffer;
        WORD offset;  // in characters
        std::vector<std::string> files;
    };
    // The source is UTF-8, and so are its narrow literals.
    const Case cases[] = {
        {Buffer({"C:\\Music\\a.mp3"}), 9, {"C:\\Music\\a.mp3"}},
        {Buffer({"C:\\Music", "a.mp3", "b.ogg", "c.wav"}), 9, {"C:\\Music\\a.mp3", "C:\\Music\\b.ogg", "C:\\Music\\c.wav"}},
        // A drive's root already ends in a backslash.
        {Buffer({"C:\\", "a.mp3", "b.mp3"}), 4, {"C:\\a.mp3", "C:\\b.mp3"}},
        {Buffer({"C:\\a.mp3"}), 3, {"C:\\a.mp3"}},
        {Buffer({"C:\\Музыка", "日本語.ogg", "😀.mp3"}), 10, {"C:\\Музыка\\日本語.ogg", "C:\\Музыка\\😀.mp3"}},
        {Buffer({"C:\\Музыка\\Кириллица.ogg"}), 10, {"C:\\Музыка\\Кириллица.ogg"}},
        {std::wstring(4, L'\0'), 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitChosenFiles(c.buffer.data(), c.buffer.size(), c.offset), c.files) << c.files.size();
}

class PlaylistDialog : public testing::Test
{
protected:
    void SetUp() override { CLocalization::Instance().SelectLanguage("en"); }

    HWND Open() { return m_runner.Open([this] { m_dialog.DoModal(IDD_PLAYLIST, nullptr); }); }
    void Close(HWND window, int button) { m_runner.Close(window, button); }

    // The texts the list shows, as UTF-8.
    static std::vector<std::string> Items(HWND window)
    {
        HWND list = GetDlgItem(window, IDC_PLAYLIST);
        std::vector<std::string> items;
        const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i)
        {
            wchar_t text[1024] = {};
            LVITEMW item{};
            item.iSubItem = 0;
            item.pszText = text;
            item.cchTextMax = static_cast<int>(std::size(text));
            SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            items.push_back(WideToUtf8(text));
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

    // The next file dialog answers with these files (UTF-8) of one folder.
    void Choose(const std::string& folder, const std::vector<std::string>& names)
    {
        system.fileDialog = [folder = Utf8ToWide(folder), names](OPENFILENAMEW& request) {
            std::wstring text = folder;
            text.push_back(L'\0');
            WORD offset = static_cast<WORD>(text.size());
            if (names.size() == 1)
            {
                const std::wstring name = Utf8ToWide(names[0]);
                text = folder + (folder.back() == L'\\' ? L"" : L"\\") + name;
                offset = static_cast<WORD>(text.size() - name.size());
            }
            else
                for (const std::string& name : names)
                    text.append(Utf8ToWide(name)).push_back(L'\0');
            text.push_back(L'\0');
            if (text.size() > request.nMaxFile)
                return FALSE;
            std::copy(text.begin(), text.end(), request.lpstrFile);
            request.nFileOffset = offset;
            return TRUE;
        };
    }

    // "PlayList" as the renderer reads it: wide, as UTF-8.
    std::vector<std::string> StoredTexts() const
    {
        std::vector<std::string> texts;
        ReadRegistryUtf8Strings(registry.Location().machineHive, registry.Location().settingsKey.c_str(), "PlayList",
                                texts, true);
        return texts;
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

// Names in any script, chosen in the file dialog or listed in a playlist
// file, are shown as they are, written whole, and shown again the next time.
TEST_F(PlaylistDialog, NamesInAnyScriptSurviveAddingAndOk)
{
    // The source is UTF-8, and so are its narrow literals.
    const std::vector<std::string> names = {"ascii.ogg", "Déjà vu.mp3", "Кириллица.ogg", "日本語.wav", "😀.ogg"};
    for (const std::string& name : names)
        File(name);
    MakeFile(folder.File("Список.m3u8"), "\xEF\xBB\xBF#EXTM3U\r\n" + names[4] + "\r\n" + names[2] + "\r\n");
    std::vector<std::string> expected;
    for (const std::string& name : names)
        expected.push_back(folder.File(name));
    expected.push_back(folder.File(names[4]));
    expected.push_back(folder.File(names[2]));

    HWND window = Open();
    Choose(folder.Path(), names);
    Click(window, IDC_ADD);
    Choose(folder.Path(), {"Список.m3u8"});
    Click(window, IDC_ADD);
    EXPECT_EQ(Items(window), expected);
    Close(window, IDOK);
    std::string text;
    for (const std::string& path : expected)
        text += path + "\n";
    EXPECT_EQ(StoredTexts(), std::vector<std::string>{text});

    window = Open();
    EXPECT_EQ(Items(window), expected);
    Close(window, IDCANCEL);
}

// A value stored as a multi-string shows one entry a string; OK writes it
// back in the text form every renderer reads.
TEST_F(PlaylistDialog, AMultiStringValueShowsItsStringsAndOkWritesText)
{
    const std::string a = File("a.ogg");
    const std::string b = File("Кириллица.mp3");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(registry.Location().machineHive, registry.Location().settingsKey.c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring strings = Utf8ToWide(a) + L'\0' + Utf8ToWide(b) + L'\0' + L'\0';
    ASSERT_EQ(RegSetValueExW(key, L"PlayList", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(strings.data()),
                             static_cast<DWORD>(strings.size() * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
    HWND window = Open();
    EXPECT_THAT(Items(window), ElementsAre(a, b));
    Close(window, IDOK);
    EXPECT_EQ(StoredTexts(), std::vector<std::string>{a + "\n" + b + "\n"});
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
