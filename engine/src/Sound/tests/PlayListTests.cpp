#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "Sound/MusicPlayer.h"
#include "Sound/MusicTrack.h"
#include "Sound/PlayList.h"
#include "Sound/StoredPlaylist.h"
#include "SoundTestSupport.h"
#include "SteppedTimer.h"
#include "System/ScratchRegistryKey.h"
#include "System/StoredPlaylistForms.h"
#include "TestPaths.h"
#include "Utils/TextEncoding.h"

using namespace std::string_literals;

namespace
{
// Names in every script a playlist meets (the source is UTF-8, and so are its
// narrow literals).
const char* const kScriptNames[] = {"Déjà vu", "Кириллица", "日本語", "😀"};

std::vector<std::string> Entries(const CPlayList& list)
{
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < list.GetCount(); ++i)
        entries.push_back(list.GetEntry(i));
    return entries;
}

// Runs in a fresh folder that is also the current directory, as relative
// playlist entries are looked up there.
class PlayListTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char previous[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, previous);
        m_previous = previous;
        ASSERT_TRUE(SetCurrentDirectoryA(m_dir.Path().c_str()));
        CreateDirectoryA(m_dir.File("lists").c_str(), nullptr);
        for (const char* name : {"a.ogg", "b.mp3", "x.ogg", "lists\\song.mp3", "lists\\x.ogg"})
            TestSupport::WriteFileBytes(m_dir.File(name), "x");
        for (const char* name : kScriptNames)
            TestSupport::WriteFileBytes(m_dir.File(std::string(name) + ".ogg"), "x");
    }
    void TearDown() override { SetCurrentDirectoryA(m_previous.c_str()); }

    TestSupport::ScopedTempDir m_dir;
    std::string m_previous;
};

TEST_F(PlayListTest, ParseTextTable)
{
    const std::string lists = m_dir.File("lists\\");
    struct Case
    {
        const char* name;
        std::string directory;
        std::string text;
        std::vector<std::string> entries;
    } cases[] = {
        {"comments and empty lines", "", "a.ogg\n\n# a comment\nb.mp3\n", {"a.ogg", "b.mp3"}},
        {"the stored list keeps missing files", "", "gone.ogg\nQ:\\gone.ogg\na.ogg",
         {"gone.ogg", "Q:\\gone.ogg", "a.ogg"}},
        {"a playlist file's drops them", lists, "gone.ogg\nQ:\\gone.ogg\na.ogg", {"a.ogg"}},
        {"the folder is tried first", lists, "x.ogg\n", {lists + "x.ogg"}},
        {"then the entry as it stands", lists, "a.ogg\n", {"a.ogg"}},
        {"blanks are part of the name", "", " a.ogg\n", {" a.ogg"}},
        {"a folder is an entry", "", "lists\n", {"lists"}},
        {"nothing at all", "", "", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CPlayList list;
        EXPECT_EQ(list.ParseText(c.directory, c.text), !c.entries.empty());
        EXPECT_EQ(Entries(list), c.entries);
    }
}

// No Windows file name holds a CR: a CR ends a line as a LF does, alone or
// before a LF, in the registry's text and in playlist files alike.
TEST_F(PlayListTest, EveryLineEndGivesTheSameEntries)
{
    struct Case
    {
        const char* name;
        std::string text;
    } cases[] = {
        {"LF", "a.ogg\nb.mp3\n\n# note\nx.ogg\n"},
        {"CR LF", "a.ogg\r\nb.mp3\r\n\r\n# note\r\nx.ogg\r\n"},
        {"CR", "a.ogg\rb.mp3\r\r# note\rx.ogg\r"},
        {"a mix", "a.ogg\r\nb.mp3\r\n# note\nx.ogg"},
    };
    const std::vector<std::string> listed = {"a.ogg", "b.mp3", "x.ogg"};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CPlayList parsed;
        EXPECT_TRUE(parsed.ParseText("", c.text));
        EXPECT_EQ(Entries(parsed), listed);
        EXPECT_TRUE(parsed.GetSkipped().empty());

        const std::string path = m_dir.File("lists\\ends.m3u");
        ASSERT_TRUE(TestSupport::WriteFileBytes(path, c.text));
        CPlayList loaded;
        EXPECT_TRUE(loaded.LoadFromFile(path));
        EXPECT_EQ(Entries(loaded), (std::vector<std::string>{"a.ogg", "b.mp3", m_dir.File("lists\\x.ogg")}));
    }
}

TEST_F(PlayListTest, NamesInAnyScriptAreKept)
{
    std::string text;
    std::vector<std::string> listed;
    for (const char* name : kScriptNames)
    {
        // As the dialog stores them, and relative to the current folder.
        listed.push_back(m_dir.File(std::string(name) + ".ogg"));
        listed.push_back(std::string(name) + ".ogg");
        text += listed[listed.size() - 2] + "\n" + listed.back() + "\n";
    }
    CPlayList list;
    ASSERT_TRUE(list.ParseText("", text));
    EXPECT_EQ(Entries(list), listed);
    EXPECT_TRUE(list.GetSkipped().empty());
    std::string saved;
    list.ToText(saved);
    EXPECT_EQ(saved, text);
}

// Each entry the parsing drops is kept with the reason; the entries kept
// stay in order around them. The stored list drops only what cannot be a
// file name (its missing files stay, and fail with their reason when they
// are about to play); a playlist file's entries are looked up as well.
TEST_F(PlayListTest, DroppedEntriesAreKeptWithTheirReason)
{
    const std::string text = "gone.ogg\nsong.mp3\nnot utf-8 \xFF.ogg\r\nwhat?.ogg\nnull\0.ogg\na.ogg\n"s;
    struct Case
    {
        const char* what;
        std::string directory;
        std::vector<std::string> entries;
        std::vector<std::pair<std::string, unsigned long>> skipped;
    } cases[] = {
        {"the stored list", "", {"gone.ogg", "song.mp3", "what?.ogg", "a.ogg"},
         {{"not utf-8 \xFF.ogg", ERROR_INVALID_NAME}, {"null\0.ogg"s, ERROR_INVALID_NAME}}},
        {"a playlist file's", m_dir.File("lists\\"), {m_dir.File("lists\\song.mp3"), "a.ogg"},
         {{"gone.ogg", ERROR_FILE_NOT_FOUND},
          {"not utf-8 \xFF.ogg", ERROR_INVALID_NAME},
          {"what?.ogg", ERROR_INVALID_NAME},
          {"null\0.ogg"s, ERROR_INVALID_NAME}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CPlayList list;
        list.ParseText(c.directory, text);
        EXPECT_EQ(Entries(list), c.entries);
        std::vector<std::pair<std::string, unsigned long>> skipped;
        for (const CPlayList::SkippedEntry& entry : list.GetSkipped())
            skipped.emplace_back(entry.entry, entry.error);
        EXPECT_EQ(skipped, c.skipped);
    }
}

// A text in the ANSI code page that the code page holds and that is not
// UTF-8 as it stands; empty when the code page holds none of the names.
std::string AnsiOnlyName()
{
    for (const char* name : kScriptNames)
    {
        const std::wstring wide = Utf8ToWide(name);
        const std::string ansi = WideToMultiByte(wide, CP_ACP);
        if (MultiByteToWide(ansi, CP_ACP) == wide && WideToUtf8(Utf8ToWide(ansi)) != ansi)
            return name;
    }
    return std::string();
}

std::string Utf16Bytes(const std::string& text, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const wchar_t c : Utf8ToWide(text))
    {
        const char low = static_cast<char>(c & 0xFF);
        const char high = static_cast<char>(c >> 8);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// A playlist file says its encoding by a byte-order mark; without one, text
// that is valid UTF-8 (a ".m3u8" file) is taken as UTF-8 and anything else as
// the ANSI code page, which older programs wrote.
TEST_F(PlayListTest, PlaylistFilesInEachEncodingGiveTheirNames)
{
    const std::string cyrillic = std::string(kScriptNames[1]) + ".ogg";
    const std::string japanese = std::string(kScriptNames[2]) + ".ogg";
    const std::string emoji = std::string(kScriptNames[3]) + ".ogg";
    // The lists lie beside the files, so each entry is taken in their folder.
    const auto here = [this](const std::string& name) { return m_dir.File(name); };
    struct Case
    {
        std::string file;
        std::string bytes;
        std::vector<std::string> names;
    };
    std::vector<Case> cases = {
        {"mark.m3u", "\xEF\xBB\xBF" + cyrillic + "\r\n" + japanese + "\r\n", {here(cyrillic), here(japanese)}},
        {"plain.m3u", "#EXTM3U\n" + emoji + "\n", {here(emoji)}},
        {"named.m3u8", japanese + "\n", {here(japanese)}},
        {"little.m3u", Utf16Bytes(cyrillic + "\r\n" + emoji + "\r\n", false), {here(cyrillic), here(emoji)}},
        {"big.m3u", Utf16Bytes(japanese + "\r\n", true), {here(japanese)}},
        // The list's own name in any script; its entry is not in its folder
        // and is taken from the current one.
        {"lists\\" + std::string(kScriptNames[1]) + ".m3u", emoji + "\n", {emoji}},
    };
    const std::string ansi = AnsiOnlyName();
    if (!ansi.empty())
    {
        const std::string bytes = WideToMultiByte(Utf8ToWide(ansi + ".ogg"), CP_ACP) + "\r\n";
        cases.push_back({"ansi.m3u", bytes, {here(ansi + ".ogg")}});
    }
    else
    {
        ADD_FAILURE() << "the ANSI code page " << GetACP() << " holds none of the names";
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string path = m_dir.File(c.file);
        ASSERT_TRUE(TestSupport::WriteFileBytes(path, c.bytes));
        CPlayList list;
        EXPECT_TRUE(list.LoadFromFile(path));
        EXPECT_EQ(Entries(list), c.names);
    }
}

TEST_F(PlayListTest, ParsingAppendsAndTextRoundTrips)
{
    CPlayList list;
    ASSERT_TRUE(list.ParseText("", "a.ogg\n"));
    ASSERT_TRUE(list.ParseText("", "b.mp3\ngone.ogg\n"));
    std::string text = "kept:";
    list.ToText(text);
    EXPECT_EQ(text, "kept:a.ogg\nb.mp3\ngone.ogg\n");
    std::string empty;
    CPlayList().ToText(empty);
    EXPECT_EQ(empty, "");
}

TEST_F(PlayListTest, PlaylistFileEntriesAreRelativeToItsFolder)
{
    const std::string path = m_dir.File("lists\\party.m3u");
    ASSERT_TRUE(TestSupport::WriteFileBytes(path, "#EXTM3U\r\n#EXTINF:123,Someone - Something\r\nsong.mp3\r\n"));
    CPlayList list;
    ASSERT_TRUE(list.LoadFromFile(path));
    EXPECT_EQ(Entries(list), std::vector<std::string>{m_dir.File("lists\\song.mp3")});
    EXPECT_FALSE(CPlayList().LoadFromFile(m_dir.File("none.m3u")));
}

// A line too long for the reader ends the reading; what came before stays.
TEST_F(PlayListTest, OverlongLineEndsTheFile)
{
    const std::string path = m_dir.File("long.m3u");
    ASSERT_TRUE(TestSupport::WriteFileBytes(path, "a.ogg\n" + std::string(2023, 'y') + "\nb.mp3\n"));
    CPlayList list;
    ASSERT_TRUE(list.LoadFromFile(path));
    EXPECT_EQ(Entries(list), std::vector<std::string>{m_dir.File("a.ogg")});

    // The longest line that fits is read whole.
    const std::string fits = m_dir.File("fits.m3u");
    ASSERT_TRUE(TestSupport::WriteFileBytes(fits, "#" + std::string(2021, 'c') + "\nb.mp3\n"));
    CPlayList second;
    ASSERT_TRUE(second.LoadFromFile(fits));
    EXPECT_EQ(Entries(second), std::vector<std::string>{m_dir.File("b.mp3")});

    // Lines that end in a CR alone are lines of their own, however many.
    std::string many;
    for (int i = 0; i < 500; ++i)
        many += "a.ogg\r";
    const std::string crs = m_dir.File("crs.m3u");
    ASSERT_TRUE(TestSupport::WriteFileBytes(crs, many));
    CPlayList third;
    ASSERT_TRUE(third.LoadFromFile(crs));
    EXPECT_EQ(third.GetCount(), 500u);
}

TEST_F(PlayListTest, EditingAndSaving)
{
    const std::string cyrillic = std::string(kScriptNames[1]) + ".ogg";
    CPlayList list;
    list.AddEntry("one");
    list.AddEntry("two");
    list.AddEntry(cyrillic);
    EXPECT_TRUE(list.RemoveEntry(1));
    EXPECT_FALSE(list.RemoveEntry(5));
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"one", cyrillic}));
    EXPECT_EQ(list.GetEntry(9), "");
    const std::string path = m_dir.File("saved.m3u");
    ASSERT_TRUE(list.SaveToFile(path));
    ASSERT_TRUE(TestSupport::WriteFileBytes(m_dir.File("one"), "x"));
    CPlayList loaded;
    ASSERT_TRUE(loaded.LoadFromFile(path));
    EXPECT_EQ(Entries(loaded), (std::vector<std::string>{m_dir.File("one"), m_dir.File(cyrillic)}));
}

// ---------------------------------------------------------------- the stored list

std::vector<std::string> Entries(const CStoredPlaylist& stored)
{
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < stored.EntryCount(); ++i)
        entries.push_back(stored.Entry(i));
    return entries;
}

// Every form "PlayList" may be stored in gives the same entries to the
// playlist dialog (the stored list) and to the renderer (its playlist made
// from it); nothing is looked up on disk.
TEST(StoredPlaylist, EveryStoredFormGivesBothProgramsTheSameEntries)
{
    TestSupport::ScratchRegistryKey key;
    for (const TestSupport::StoredPlaylistForm& form : TestSupport::StoredPlaylistForms("Q:\\offline\\"))
    {
        SCOPED_TRACE(form.label);
        ASSERT_TRUE(key.SetStored("PlayList", form.type, form.data));
        const CStoredPlaylist stored = CStoredPlaylist::Read(key.Hive(), key.Path());
        EXPECT_EQ(Entries(stored), form.entries);
        CPlayList played;
        EXPECT_EQ(played.AddStoredEntries(stored), !form.entries.empty());
        EXPECT_EQ(Entries(played), form.entries);
        EXPECT_TRUE(played.GetSkipped().empty());
        const bool isList = form.type == REG_SZ || form.type == REG_EXPAND_SZ || form.type == REG_MULTI_SZ;
        EXPECT_EQ(stored.RefusedType(), isList ? DWORD(REG_NONE) : form.type);
        EXPECT_EQ(stored.HasTextAfterZero(), std::string(form.label).find("after a zero") != std::string::npos);
    }
    RegDeleteKeyValueA(key.Hive(), key.Path().c_str(), "PlayList");
    const CStoredPlaylist missing = CStoredPlaylist::Read(key.Hive(), key.Path());
    EXPECT_EQ(missing.EntryCount(), 0u);
    EXPECT_EQ(missing.RefusedType(), DWORD(REG_NONE));
}

// A change writes back the stored form: its type, comment lines, empty
// lines, line ends and unexpanded variables stay, the entries removed go
// with their line ends, and every text is written whole.
TEST(StoredPlaylist, AChangeKeepsTheStoredFormAndEveryOtherByte)
{
    const std::wstring a = L"Q:\\a.ogg";
    const std::wstring b = L"Q:\\b.ogg";
    const std::wstring added = Utf8ToWide("Q:\\Кириллица.ogg");
    const std::wstring zero(1, L'\0');
    struct Case
    {
        const char* label;
        DWORD type;  // REG_NONE: no value
        std::wstring data;
        std::vector<std::size_t> removed;
        DWORD writtenType;
        std::wstring written;
    };
    const Case cases[] = {
        {"CR LF and comments", REG_SZ, L"#EXTM3U\r\n" + a + L"\r\n\r\n# note\r\n" + b + L"\r\n", {0}, REG_SZ,
         L"#EXTM3U\r\n\r\n# note\r\n" + b + L"\r\n" + added + L"\r\n" + zero},
        {"no final line end", REG_SZ, a + L"\n" + b, {}, REG_SZ, a + L"\n" + b + L"\n" + added + L"\n" + zero},
        {"the last line without an end removed", REG_SZ, a + L"\r" + b, {1}, REG_SZ,
         a + L"\r" + added + L"\r" + zero},
        {"text after a zero", REG_SZ, a + zero + b + L"\r\n", {0}, REG_SZ,
         b + L"\r\n" + added + L"\r\n" + zero},
        {"expandable", REG_EXPAND_SZ, L"%SystemDrive%\\a.ogg\r\n%SystemDrive%\\b.ogg\r\n", {1}, REG_EXPAND_SZ,
         L"%SystemDrive%\\a.ogg\r\n" + added + L"\r\n" + zero},
        {"multi-string", REG_MULTI_SZ, a + zero + b + zero + zero, {0}, REG_MULTI_SZ,
         b + zero + added + zero + zero},
        {"line ends inside a multi-string's strings", REG_MULTI_SZ,
         a + L"\r\n" + b + zero + L"#note\n" + b + L"\n" + zero + zero, {1, 2}, REG_MULTI_SZ,
         a + L"\r\n" + zero + L"#note\n" + zero + added + zero + zero},
        {"a multi-string's whole string removed", REG_MULTI_SZ, a + L"\n" + b + zero + a + zero + zero, {0, 1},
         REG_MULTI_SZ, a + zero + added + zero + zero},
        {"no value", REG_NONE, {}, {}, REG_SZ, added + L"\n" + zero},
        {"a number", REG_DWORD, std::wstring(2, L'\x01'), {}, REG_SZ, added + L"\n" + zero},
    };
    TestSupport::ScratchRegistryKey key;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        RegDeleteKeyValueA(key.Hive(), key.Path().c_str(), "PlayList");
        if (c.type != REG_NONE)
        {
            ASSERT_TRUE(key.SetStored("PlayList", c.type, c.data));
        }
        CStoredPlaylist stored = CStoredPlaylist::Read(key.Hive(), key.Path());
        stored.RemoveEntries(c.removed);
        stored.AddEntry(WideToUtf8(added));
        ASSERT_EQ(stored.Write(key.Hive(), key.Path()), S_OK);
        std::wstring written;
        DWORD type = REG_NONE;
        ASSERT_TRUE(key.GetStored("PlayList", written, &type));
        EXPECT_EQ(type, c.writtenType);
        EXPECT_EQ(written, c.written);
    }
}

// A multi-string left without entries is the list's closing zero alone.
TEST(StoredPlaylist, AMultiStringOfNoEntriesIsItsClosingZero)
{
    TestSupport::ScratchRegistryKey key;
    ASSERT_TRUE(key.SetStored("PlayList", REG_MULTI_SZ, std::wstring(L"Q:\\a.ogg") + L'\0' + L'\0'));
    CStoredPlaylist stored = CStoredPlaylist::Read(key.Hive(), key.Path());
    stored.RemoveEntries({0});
    EXPECT_TRUE(stored.IsChanged());
    ASSERT_EQ(stored.Write(key.Hive(), key.Path()), S_OK);
    std::wstring written;
    ASSERT_TRUE(key.GetStored("PlayList", written));
    EXPECT_EQ(written, std::wstring(1, L'\0'));
}

// Through the machine's own DirectSound (under Wine the test session's null
// device, faster than real time), a playlist file naming an Ogg file and a
// WAV file in each script plays every one of them in order: the Ogg files
// through the player's own stream, the WAV files through DirectShow. Only
// which tracks sound is watched, with a generous bound on the waiting.
using PlayListOnTheSystemDevice = SoundTest::RealSoundFixture;

TEST_F(PlayListOnTheSystemDevice, NamesInAnyScriptPlay)
{
    TestSupport::ScopedTempDir dir;
    const std::string ogg = SoundTest::ResourceBytes("TONE_MONO");
    const std::string wave = SoundTest::MakeWave(SoundTest::PcmFormat(1, 22050, 16), {}, 8820);
    std::string list;
    std::vector<std::string> expected;
    for (const char* name : kScriptNames)
        for (const auto& [ending, bytes] : {std::pair{".ogg", &ogg}, std::pair{".wav", &wave}})
        {
            const std::string file = std::string(name) + ending;
            ASSERT_TRUE(TestSupport::WriteFileBytes(dir.File(file), *bytes));
            list += file + "\n";
            expected.push_back(dir.File(file));
        }
    ASSERT_TRUE(TestSupport::WriteFileBytes(dir.File("list.m3u8"), list));

    TestSupport::CSteppedTimer timer;
    CMusicPlayer player(&timer);
    ASSERT_TRUE(player.AddTracksFromPlaylistFile(dir.File("list.m3u8"), 0, 100));
    std::vector<std::string> queued;
    for (std::size_t i = 0; i < player.GetTrackCount(); ++i)
        queued.push_back(player.GetTrack(i)->GetEntry().name);
    ASSERT_EQ(queued, expected);

    player.SetVolume(80);
    player.Play(false, false);
    std::vector<std::string> played;
    const ULONGLONG deadline = GetTickCount64() + 120000;
    while (played.size() < expected.size() && GetTickCount64() < deadline)
    {
        player.Update();
        const int index = player.GetPlayingIndex();
        CMusicTrack* track = index >= 0 ? player.GetTrack(static_cast<std::size_t>(index)) : nullptr;
        if (track && track->IsPlaying() && (played.empty() || played.back() != track->GetEntry().name))
            played.push_back(track->GetEntry().name);
        Sleep(5);
    }
    EXPECT_EQ(played, expected);
}
}  // namespace
