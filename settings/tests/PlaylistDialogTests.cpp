// The playlist dialog run modally on its own thread: what it shows of the
// stored list, how chosen files and playlist files are added, removing by
// selection, and what OK and Cancel leave in the registry.
#include <windows.h>

#include <commctrl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "DialogDriver.h"
#include "Dialogs/PlaylistDlg.h"
#include "Dialogs/SettingsDlg.h"
#include "SettingsTestSupport.h"
#include "System/StoredPlaylistForms.h"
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
    // The zeros are pushed as characters and count in size(), so the buffer's full length reaches
    // the code under test. {"C:\\Music", "a.mp3"} gives 8 + 1 + 5 + 1 + 1 = 16 characters.
    std::wstring text;
    for (const char* part : parts)
        text.append(Utf8ToWide(part)).push_back(L'\0');
    text.push_back(L'\0');
    return text;
}

TEST(ChosenFiles, AreTheFolderJoinedWithEachName)
{
    // The offset is where the first file name begins, as the file dialog reports it.
    // "C:\Music\a.mp3" and "C:\Music", zero, "a.mp3" both give 9; what tells one path from a
    // folder with names is character 8, a backslash or a zero. It counts UTF-16 units, not UTF-8
    // bytes: "C:\Музыка" has 9, so its first name starts at 10.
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
    // The buffer of zeros alone must give no files at all. The streamed number is how many files
    // the case expects, which helps to tell a failing case from the others.
    for (const Case& c : cases)
        EXPECT_EQ(SplitChosenFiles(c.buffer.data(), c.buffer.size(), c.offset), c.files) << c.files.size();
}

// Each test stores a list, opens the dialog on the runner's thread, drives it with window messages
// from the test's thread, closes it and compares the registry. One dialog object serves all
// openings within a test, so opening must load the list afresh.
class PlaylistDialog : public testing::Test
{
protected:
    // The language is kept in a singleton and outlives a test. Without this, the test that selects
    // German would change the texts that later tests compare.
    void SetUp() override { CLocalization::Instance().SelectLanguage("en"); }

    // DoModal holds the runner's thread until the dialog ends, while the test gets the window's
    // handle and goes on.
    HWND Open() { return m_runner.Open([this] { m_dialog.DoModal(IDD_PLAYLIST, nullptr); }); }
    void Close(HWND window, int button) { m_runner.Close(window, button); }

    // The texts the list shows, as UTF-8.
    static std::vector<std::string> Items(HWND window)
    {
        // The messages carry pointers to this function's stack. That works because the dialog's
        // thread is in the same process and SendMessage returns after the answer is written.
        HWND list = GetDlgItem(window, IDC_PLAYLIST);
        std::vector<std::string> items;
        const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i)
        {
            // A text of 1024 characters or more would come back cut short, so entries compared
            // through this function have to stay below that.
            wchar_t text[1024] = {};
            LVITEMW item{};
            item.iSubItem = 0;
            item.pszText = text;
            item.cchTextMax = static_cast<int>(std::size(text));
            // This message takes the row from its first parameter, unlike LVM_GETITEMW in
            // IsMarked, which takes it from iItem.
            SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            items.push_back(WideToUtf8(text));
        }
        return items;
    }

    // Whether the list marks the entry's file as missing.
    static bool IsMarked(HWND window, int index)
    {
        LVITEMW item{};
        item.mask = LVIF_IMAGE;
        item.iItem = index;
        SendMessageW(GetDlgItem(window, IDC_PLAYLIST), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        // Image 0 is the mark for a missing file; any other image counts as not marked. The mark
        // may appear some time after the dialog opens, so a test that expects one has to wait for
        // it.
        return item.iImage == 0;
    }

    // Asks for the number alone. Items sends a message per row, too much for the test with a
    // hundred thousand entries.
    static int ItemCount(HWND window)
    {
        return static_cast<int>(SendMessageW(GetDlgItem(window, IDC_PLAYLIST), LVM_GETITEMCOUNT, 0, 0));
    }

    // Adds the rows to the selection and leaves rows selected earlier as they are. The indexes
    // count shown entries from 0, so comment and blank lines of the stored text do not count.
    static void Select(HWND window, std::initializer_list<int> indexes)
    {
        for (int index : indexes)
        {
            LVITEMA item{};
            // The mask names the bits to change; the row's other state bits, such as focus, keep
            // their value.
            item.stateMask = LVIS_SELECTED;
            item.state = LVIS_SELECTED;
            SendMessageA(GetDlgItem(window, IDC_PLAYLIST), LVM_SETITEMSTATE, static_cast<WPARAM>(index),
                         reinterpret_cast<LPARAM>(&item));
        }
    }

    // The next file dialog answers with these files (UTF-8) of one folder.
    void Choose(const std::string& folder, const std::vector<std::string>& names)
    {
        // The folder and names are captured by value because the function runs later, when Add is
        // clicked, after the arguments may be gone. It stays in place until the next Choose. The
        // folder must not be empty, since its last character is read.
        system.fileDialog = [folder = Utf8ToWide(folder), names](OPENFILENAMEW& request) {
            std::wstring text = folder;
            text.push_back(L'\0');
            // With several names the folder ends in a zero and the first name follows it:
            // "C:\Music" gives 8 + 1 = 9.
            WORD offset = static_cast<WORD>(text.size());
            // For a single file the dialog returns one whole path, with no zero between folder and
            // name.
            if (names.size() == 1)
            {
                const std::wstring name = Utf8ToWide(names[0]);
                // The backslash is added just where the folder lacks one, as the scratch folder's
                // path already ends in it.
                text = folder + (folder.back() == L'\\' ? L"" : L"\\") + name;
                // Counted back from the end, so it holds with or without the added backslash:
                // "C:\Music\a.mp3" is 14 characters, less 5 for the name, which gives 9.
                offset = static_cast<WORD>(text.size() - name.size());
            }
            else
                for (const std::string& name : names)
                    text.append(Utf8ToWide(name)).push_back(L'\0');
            // After several names this is the second zero in a row, which ends the list; after a
            // single path it is the one that ends the text.
            text.push_back(L'\0');
            // nMaxFile counts characters, the zeros included. A buffer that is too small is left
            // untouched and the answer is the same as for a cancelled dialog.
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

    // Makes the file in the scratch folder and returns its path. Use folder.File instead for a
    // path whose file should not exist.
    std::string File(const std::string& name) { return MakeFile(folder.File(name)); }

    // Gives the value's type along with its data, so a comparison also notices a changed type or
    // an added final zero.
    std::optional<StoredValue> Stored() const { return registry.StoredSetting("PlayList"); }

    // These three are declared before the dialog and its runner and so are destroyed after them;
    // the dialog does not outlive the registry key, system and folder it works with.
    ScratchSettingsRegistry registry;
    CFakeSettingsSystem system;
    TestSupport::ScopedTempDir folder;

private:
    CPlaylistDlg m_dialog{"Gallowmere"};
    // Declared last and so destroyed first, before the dialog object that its thread uses.
    ModalDialogRunner m_runner;
};

// Every stored entry is listed; one whose file is not there is marked once
// the files were looked for, and an OK that changed nothing writes nothing.
TEST_F(PlaylistDialog, ListsEveryStoredEntryAndMarksTheMissingOnes)
{
    const std::string a = File("a.ogg");
    const std::string b = File("b.mp3");
    const std::string deleted = folder.File("deleted.mp3");
    // The comment and the blank line are stored but take no row, so the deleted file is row 1, the
    // missing drive row 2 and b.mp3 row 3.
    registry.SetSetting("PlayList", a + "\n#comment\n\n" + deleted + "\nQ:\\offline\\song.ogg\n" + b + "\n");
    HWND window = Open();
    EXPECT_EQ(WindowText(window), "Playlist");
    EXPECT_THAT(Items(window), ElementsAre(a, deleted, "Q:\\offline\\song.ogg", b));
    // The files are looked for off the dialog's thread, so the marks come some time after the
    // rows. Checking at once could fail by timing alone.
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return IsMarked(window, 1) && IsMarked(window, 2); }));
    EXPECT_FALSE(IsMarked(window, 0));
    EXPECT_FALSE(IsMarked(window, 3));
    Close(window, IDOK);
    EXPECT_THAT(registry.Setting("PlayList"),
                Optional(a + "\n#comment\n\n" + deleted + "\nQ:\\offline\\song.ogg\n" + b + "\n"));
}

// Every form the list may be stored in shows the entries the renderer plays
// (the forms' table is the renderer's tests' too), and an OK that changed
// nothing leaves it as it is.
TEST_F(PlaylistDialog, EveryStoredFormShowsTheEntriesTheRendererPlays)
{
    for (const TestSupport::StoredPlaylistForm& form : TestSupport::StoredPlaylistForms(folder.Path()))
    {
        SCOPED_TRACE(form.label);
        // The form's data is in wide characters and StoredValue holds bytes, so the length is
        // multiplied: 5 characters make 10 bytes.
        const StoredValue stored{form.type, std::string(reinterpret_cast<const char*>(form.data.data()),
                                                        form.data.size() * sizeof(wchar_t))};
        registry.SetStoredSetting("PlayList", stored);
        HWND window = Open();
        EXPECT_EQ(Items(window), form.entries);
        Close(window, IDOK);
        EXPECT_THAT(Stored(), Optional(stored));
    }
}

// Whatever form the list is stored in, an OK that changed nothing leaves it
// as it is (the source is UTF-8, and so are its narrow literals).
TEST_F(PlaylistDialog, OkWithNothingChangedLeavesTheStoredListAsItIs)
{
    const std::string a = File("a.ogg");
    const std::string cyrillic = File("Кириллица.ogg");
    const std::string offline = "Q:\\offline\\Песня.ogg";
    struct Case
    {
        const char* label;
        StoredValue stored;
        std::vector<std::string> shown;
    };
    // Zeros are joined on as characters. In a string literal they would end the text and be lost,
    // and the cases with text behind a zero would test nothing.
    const Case cases[] = {
        {"missing drive", StoredText(REG_SZ, offline + "\n" + a + "\n"), {offline, a}},
        {"CR LF and comments, no final line end",
         StoredText(REG_SZ, "#EXTM3U\r\n" + a + "\r\n\r\n# note\r\n" + offline), {a, offline}},
        {"CR", StoredText(REG_SZ, a + "\r" + cyrillic + "\r"), {a, cyrillic}},
        {"multi-string", StoredText(REG_MULTI_SZ, a + '\0' + offline + '\0' + '\0'), {a, offline}},
        {"name in Cyrillic", StoredText(REG_SZ, cyrillic + "\n"), {cyrillic}},
        {"text after a zero", StoredText(REG_SZ, a + "\n" + '\0' + offline + "\n"), {a, offline}},
        {"text only after a zero", StoredText(REG_SZ, std::string(1, '\0') + a + "\n"), {a}},
        {"empty", StoredText(REG_SZ, ""), {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        registry.SetStoredSetting("PlayList", c.stored);
        HWND window = Open();
        EXPECT_EQ(Items(window), c.shown);
        Close(window, IDOK);
        // The REG_SZ cases are stored without a final zero, while a written text ends in one, as
        // the next test shows. Even writing the same entries again would therefore fail here.
        EXPECT_THAT(Stored(), Optional(c.stored));
    }
}

// A changed list keeps its form: comment lines and line ends stay, new
// entries take the text's line end, a multi-string stays one, and entries on
// missing drives stay unless removed.
TEST_F(PlaylistDialog, OkAfterAChangeWritesTheEntriesLeftInTheStoredForm)
{
    const std::string a = File("a.ogg");
    const std::string c = File("c.ogg");
    const std::string offline = "Q:\\offline\\Песня.ogg";
    struct Case
    {
        // Each case starts from the stored value, removes at most one row, adds c.ogg and presses
        // OK.
        const char* label;
        StoredValue stored;
        // -1: none.
        int removed;
        // The exact value expected, down to the closing zero that writing adds to a text.
        StoredValue written;
    };
    const std::string variable = "%GALLOWMERE_PLAYLIST_TEST%";
    // The value is the scratch folder with its final backslash, so the variable followed by
    // "a.ogg" names the file made above. The entry that stays must keep the variable in its stored
    // text, while the new one is written with its full path.
    SetEnvironmentVariableA("GALLOWMERE_PLAYLIST_TEST", folder.Path().c_str());
    // In the first case row 0 is a.ogg, as "#EXTM3U" takes no row; removing it takes its CR LF
    // along, and c.ogg is added with CR LF too. A last entry without a line end gets one before
    // c.ogg follows. A zero inside a text parts entries like a line end, but is not written back.
    // A multi-string's string holding several lines is written as one string for each entry left.
    const Case cases[] = {
        {"CR LF and comments", StoredText(REG_SZ, "#EXTM3U\r\n" + a + "\r\n# note\r\n" + offline + "\r\n"), 0,
         StoredText(REG_SZ, "#EXTM3U\r\n# note\r\n" + offline + "\r\n" + c + "\r\n" + '\0')},
        {"no final line end", StoredText(REG_SZ, a + "\n" + offline), -1,
         StoredText(REG_SZ, a + "\n" + offline + "\n" + c + "\n" + '\0')},
        {"multi-string", StoredText(REG_MULTI_SZ, a + '\0' + offline + '\0' + '\0'), 0,
         StoredText(REG_MULTI_SZ, offline + '\0' + c + '\0' + '\0')},
        {"line ends inside a multi-string's string", StoredText(REG_MULTI_SZ, a + "\r\n" + offline + '\0' + '\0'), 0,
         StoredText(REG_MULTI_SZ, offline + '\0' + c + '\0' + '\0')},
        {"expandable", StoredText(REG_EXPAND_SZ, variable + "a.ogg\r\n" + offline + "\r\n" + '\0'), 1,
         StoredText(REG_EXPAND_SZ, variable + "a.ogg\r\n" + c + "\r\n" + '\0')},
        {"no value", StoredValue{}, -1, StoredText(REG_SZ, c + "\n" + '\0')},
        {"text after a zero", StoredText(REG_SZ, a + '\0' + offline + "\r\n"), 0,
         StoredText(REG_SZ, offline + "\r\n" + c + "\r\n" + '\0')},
        {"text after a zero and a line end", StoredText(REG_SZ, a + "\n" + '\0' + offline), -1,
         StoredText(REG_SZ, a + "\n" + offline + "\n" + c + "\n" + '\0')},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.label);
        // The value written by the case before must go, or the "no value" case would start from
        // it.
        RegDeleteKeyValueA(registry.Location().machineHive, registry.Location().settingsKey.c_str(), "PlayList");
        if (test.stored.type != REG_NONE)
            registry.SetStoredSetting("PlayList", test.stored);
        HWND window = Open();
        if (test.removed >= 0)
        {
            // Removing comes before adding, so the index refers to the rows as stored.
            Select(window, {test.removed});
            Click(window, IDC_REMOVE);
        }
        Choose(folder.Path(), {"c.ogg"});
        Click(window, IDC_ADD);
        Close(window, IDOK);
        EXPECT_THAT(Stored(), Optional(test.written));
    }
    // The environment belongs to the whole process, so the variable would otherwise still be there
    // for later tests.
    SetEnvironmentVariableA("GALLOWMERE_PLAYLIST_TEST", nullptr);
}

// A long list opens whole: the list view holds no copy of it, and the files
// are looked for off the dialog's thread.
TEST_F(PlaylistDialog, AHundredThousandEntriesOpenAndStayAsStored)
{
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "Q:\\offline\\song" + std::to_string(i) + ".ogg\r\n";
    registry.SetSetting("PlayList", text);
    HWND window = Open();
    ASSERT_EQ(ItemCount(window), 100000);
    // The songs are numbered from 0, so row 50000 is song50000.ogg.
    Select(window, {50000});
    Click(window, IDC_REMOVE);
    EXPECT_EQ(ItemCount(window), 99999);
    Close(window, IDOK);
    // With "\song" before the number and the line end after it, the search finds just this entry.
    // The other 99999 lines must come back byte for byte, CR LF included.
    const std::string removed = "Q:\\offline\\song50000.ogg\r\n";
    EXPECT_THAT(registry.Setting("PlayList"), Optional(text.erase(text.find(removed), removed.size())));
}

// Names in any script, chosen in the file dialog or listed in a playlist
// file, are shown as they are, written whole, and shown again the next time.
TEST_F(PlaylistDialog, NamesInAnyScriptSurviveAddingAndOk)
{
    // The source is UTF-8, and so are its narrow literals.
    const std::vector<std::string> names = {"ascii.ogg", "Déjà vu.mp3", "Кириллица.ogg", "日本語.wav", "😀.ogg"};
    for (const std::string& name : names)
        File(name);
    // The playlist file starts with the UTF-8 byte order mark and gives bare names, which are
    // taken from its own folder. Its order, emoji before Cyrillic, differs from that of the chosen
    // files, so a sorted result would show.
    MakeFile(folder.File("Список.m3u8"), "\xEF\xBB\xBF#EXTM3U\r\n" + names[4] + "\r\n" + names[2] + "\r\n");
    std::vector<std::string> expected;
    for (const std::string& name : names)
        expected.push_back(folder.File(name));
    // The playlist's two files come after the five chosen ones, although they are already listed;
    // the .m3u8 file itself gets no row.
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
    // The entries form one text with "\n" after each, the line end used when no list was stored
    // before.
    EXPECT_EQ(StoredTexts(), std::vector<std::string>{text});

    // This time the rows come from the registry, which shows that the written names can be read
    // back unchanged.
    window = Open();
    EXPECT_EQ(Items(window), expected);
    Close(window, IDCANCEL);
}

TEST_F(PlaylistDialog, AddsSeveralFilesOfOneFolderInTheDialogsOrder)
{
    HWND window = Open();
    // The names are out of alphabetical order, so sorting would show. None of these files is made:
    // files chosen directly are added whether they exist or not.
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
    // The names are relative to the playlist's folder. missing.mp3 was not made and must be left
    // out, unlike a missing file that is chosen directly.
    MakeFile(folder.File("party.m3u"), "#EXTM3U\n#EXTINF:123,Artist - Song\nsong.mp3\nmissing.mp3\nother.ogg\n");
    // It lists a file that exists, so expanding it would show as a second song.mp3 instead of the
    // playlist's own name.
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
    // The rows are not all adjacent. Once row 0 is gone, the old row 2 is row 1, so removing by
    // stale indexes would take the wrong files.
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
    // The value must still exist with an empty text; a deleted value would be no match for
    // Optional.
    EXPECT_THAT(registry.Setting("PlayList"), Optional(std::string()));
}

TEST_F(PlaylistDialog, CancelAndClosingTheWindowWriteNothing)
{
    const std::string stored = File("kept.ogg") + "\n";
    registry.SetSetting("PlayList", stored);
    // A file is added before each way out, so there is a change that could be written. The second
    // round also opens the same dialog object after a cancelled change.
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
    // Posted, so that the test goes on while the button's handler waits in the modal file dialog.
    PostClick(window, IDC_ADD);
    HWND files = WaitForWindow([&] { return FindOwnedDialog(window); });
    ASSERT_NE(files, nullptr);
    PostMessageA(files, WM_COMMAND, IDCANCEL, 0);
    // The playlist dialog takes up its work again after the file dialog has gone, so its list is
    // read after that.
    ASSERT_TRUE(WaitUntilGone(files));
    EXPECT_THAT(Items(window), ElementsAre(stored));
    Close(window, IDOK);
    EXPECT_THAT(registry.Setting("PlayList"), Optional(stored + "\n"));
}

TEST_F(PlaylistDialog, AWriteThatFailsIsReported)
{
    registry.RefuseSettingsWrites();
    HWND window = Open();
    // With nothing changed, OK must not even try to write, or the refused write would bring up a
    // box here.
    Close(window, IDOK);
    EXPECT_TRUE(system.Boxes().empty()) << "nothing to write";
    window = Open();
    Choose(folder.Path(), {"new.mp3"});
    Click(window, IDC_ADD);
    Close(window, IDOK);
    const auto boxes = system.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The window is gone by now; its handle is merely compared as a value.
    EXPECT_EQ(boxes[0].owner, window);
    EXPECT_EQ(boxes[0].caption, "Error!");
    EXPECT_EQ(boxes[0].type, UINT(MB_ICONERROR));
}

TEST_F(PlaylistDialog, ComesUpInTheSettingsLanguage)
{
    // Selected before opening, since the dialog takes its texts as it comes up.
    CLocalization::Instance().SelectLanguage("de");
    HWND window = Open();
    EXPECT_EQ(WindowText(window), "Wiedergabeliste");
    // \xFC is the u with umlaut in the Windows-1252 code page; the escape ends there because "g"
    // is no hexadecimal digit.
    EXPECT_EQ(ItemText(window, IDC_ADD), "Hinzuf\xFCgen...");
    EXPECT_EQ(ItemText(window, IDCANCEL), "Abbrechen");
    Close(window, IDCANCEL);
}

TEST_F(PlaylistDialog, ItsOkOutlivesTheSettingsDialogsCancel)
{
    system.UseDirect3D(FakeAdapters(1), FakeMonitors(1));
    CSettingsDlg settings;
    // The settings dialog runs on a thread of its own, and the playlist dialog is opened through
    // its button instead of the fixture's Open.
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
    // The 30 pixels leave room for a frame and a caption between the two corners.
    EXPECT_NEAR(placed.left, corner.x, 30);
    EXPECT_NEAR(placed.top, corner.y, 30);

    Choose(folder.Path(), {"tune.ogg"});
    Click(playlist, IDC_ADD);
    Click(playlist, IDOK);
    ASSERT_TRUE(WaitUntilGone(playlist));
    ASSERT_TRUE(thread.End(window, IDCANCEL));
    // The playlist's own OK wrote the list, and cancelling the settings dialog must not take it
    // back. GammaControl stays absent because the settings' own values were not written.
    EXPECT_THAT(registry.Setting("PlayList"), Optional(folder.File("tune.ogg") + "\n"));
    EXPECT_EQ(registry.Setting("GammaControl"), std::nullopt);
}
}  // namespace
