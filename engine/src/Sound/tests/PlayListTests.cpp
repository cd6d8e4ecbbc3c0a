#include <gtest/gtest.h>

#include <windows.h>

#include "Sound/PlayList.h"
#include "TestPaths.h"

namespace
{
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
    }
    void TearDown() override { SetCurrentDirectoryA(m_previous.c_str()); }

    std::vector<std::string> Entries(const CPlayList& list)
    {
        std::vector<std::string> entries;
        for (std::size_t i = 0; i < list.GetCount(); ++i)
            entries.push_back(list.GetEntry(i));
        return entries;
    }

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
        {"missing files are dropped", "", "gone.ogg\na.ogg", {"a.ogg"}},
        {"the folder is tried first", lists, "x.ogg\n", {lists + "x.ogg"}},
        {"then the entry as it stands", lists, "a.ogg\n", {"a.ogg"}},
        {"a carriage return is part of the name", "", "a.ogg\r\n", {}},
        {"blanks are part of the name", "", " a.ogg\n", {}},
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

TEST_F(PlayListTest, ParsingAppendsAndTextRoundTrips)
{
    CPlayList list;
    ASSERT_TRUE(list.ParseText("", "a.ogg\n"));
    ASSERT_TRUE(list.ParseText("", "b.mp3\ngone.ogg\n"));
    std::string text = "kept:";
    list.ToText(text);
    EXPECT_EQ(text, "kept:a.ogg\nb.mp3\n");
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
}

TEST_F(PlayListTest, EditingAndSaving)
{
    CPlayList list;
    list.AddEntry("one");
    list.AddEntry("two");
    list.AddEntry("three");
    EXPECT_TRUE(list.RemoveEntry(1));
    EXPECT_FALSE(list.RemoveEntry(5));
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(list.GetEntry(9), "");
    const std::string path = m_dir.File("saved.m3u");
    ASSERT_TRUE(list.SaveToFile(path));
    ASSERT_TRUE(TestSupport::WriteFileBytes(m_dir.File("one"), "x"));
    CPlayList loaded;
    ASSERT_TRUE(loaded.LoadFromFile(path));
    EXPECT_EQ(Entries(loaded), std::vector<std::string>{m_dir.File("one")});
}
}
