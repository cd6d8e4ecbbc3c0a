/*
 * Checks how a meta storage combines several mounted storages, with in-memory fakes that record
 * what is opened, closed and listed. A name is looked up along the search list from front to back,
 * and a file handed out must return to the storage that opened it. The tests therefore compare the
 * fakes' accounts with the calls made through the meta storage. Unmounting is covered too: it
 * closes the files opened through that storage and leaves the others open.
 */
#include "Storage/MetaStorage.h"

#include "StorageTestSupport.h"

#include <gtest/gtest.h>

using Storage::CMetaStorage;
using Storage::IStorageFile;
using StorageTest::CFakeStorage;
using StorageTest::ReadAll;

namespace
{
class MetaStorageTest : public testing::Test
{
protected:
    // Returns "<null>" when no mounted storage has the name. Each file is closed again, so the
    // helper leaves the fakes' open counts as they were, though it does add to their closed lists.
    std::string OpenAndRead(const char* name)
    {
        IStorageFile* file = m_meta.Open(name);
        if (!file)
            return "<null>";
        const std::string bytes = ReadAll(*file);
        m_meta.Close(file);
        return bytes;
    }

    // Both fakes hold "Both.txt" with different content, so the text read back tells which one
    // served it.
    CFakeStorage m_first{{{"Both.txt", "first"}, {"First.txt", "only first"}}};
    CFakeStorage m_second{{{"Both.txt", "second"}, {"Second.txt", "only second"}}};
    CMetaStorage m_meta;
};

TEST_F(MetaStorageTest, EarlierStoragesServeSharedNames)
{
    m_meta.Mount(&m_first, false);
    m_meta.Mount(&m_second, false);
    EXPECT_EQ(OpenAndRead("Both.txt"), "first");
    EXPECT_EQ(OpenAndRead("Second.txt"), "only second");
    EXPECT_EQ(OpenAndRead("Missing.txt"), "<null>");

    CFakeStorage front{{{"Both.txt", "front"}}};
    m_meta.Mount(&front, true);
    EXPECT_EQ(OpenAndRead("Both.txt"), "front");
    // front lives only in this test body while m_meta outlives it, so it has to be unmounted
    // before it is destroyed.
    m_meta.Unmount(&front);
    EXPECT_EQ(OpenAndRead("Both.txt"), "first");
}

TEST_F(MetaStorageTest, CloseHandsEachFileBackToItsOpener)
{
    m_meta.Mount(&m_first, false);
    m_meta.Mount(&m_second, false);
    IStorageFile* fromFirst = m_meta.Open("First.txt");
    IStorageFile* fromSecond = m_meta.Open("Second.txt");
    ASSERT_NE(fromFirst, nullptr);
    ASSERT_NE(fromSecond, nullptr);

    // Closed in the opposite order to the opening, so the owner cannot be found by simply taking
    // the oldest open file.
    m_meta.Close(fromSecond);
    EXPECT_EQ(m_second.closed, std::vector<IStorageFile*>{fromSecond});
    EXPECT_TRUE(m_first.closed.empty());
    m_meta.Close(fromFirst);
    EXPECT_EQ(m_first.closed, std::vector<IStorageFile*>{fromFirst});
}

TEST_F(MetaStorageTest, CloseOfAForeignFileLeavesItOpen)
{
    m_meta.Mount(&m_first, false);
    // Opened on the fake directly. Even though that storage is mounted, m_meta did not hand the
    // file out and so must not close it.
    IStorageFile* foreign = m_first.Open("First.txt");
    ASSERT_NE(foreign, nullptr);
    m_meta.Close(foreign);
    m_meta.Close(nullptr);
    EXPECT_TRUE(m_first.IsOpen(foreign));
    EXPECT_EQ(ReadAll(*foreign), "only first");
    m_first.Close(foreign);
}

TEST_F(MetaStorageTest, ListAsksEveryStorageInOrder)
{
    m_meta.Mount(&m_first, false);
    m_meta.Mount(&m_second, false);
    std::vector<std::string> names;
    EXPECT_TRUE(m_meta.List("both\\.txt|first\\.txt|second\\.txt", &names));
    // "Both.txt" appears twice because the storages' lists are joined without removing duplicates.
    EXPECT_EQ(names, (std::vector<std::string>{"Both.txt", "First.txt", "Both.txt", "Second.txt"}));

    EXPECT_TRUE(m_meta.List("second\\.txt", nullptr)) << "true when any storage lists";
    // The call with a list and the one without make two for each fake; the search for a missing
    // name comes only after these counts.
    EXPECT_EQ(m_first.listCalls, 2);
    EXPECT_EQ(m_second.listCalls, 2) << "a null list is passed on to every storage";
    EXPECT_FALSE(m_meta.List("missing\\.txt", nullptr));

    CMetaStorage empty;
    EXPECT_FALSE(empty.List(".*", nullptr));
}

TEST_F(MetaStorageTest, ModificationTimeIsTheFirstKnownOne)
{
    // m_first has "Both.txt" but no time for it and so answers 0. The search moves on to m_second
    // and finds 200.
    m_first.SetTime("First.txt", 100);
    m_second.SetTime("Both.txt", 200);
    m_meta.Mount(&m_first, false);
    m_meta.Mount(&m_second, false);
    EXPECT_EQ(m_meta.GetModificationTime("First.txt"), 100);
    EXPECT_EQ(m_meta.GetModificationTime("Both.txt"), 200) << "a storage without a time is passed over";
    EXPECT_EQ(m_meta.GetModificationTime("Missing.txt"), 0);
}

TEST_F(MetaStorageTest, UnmountClosesOnlyFilesOpenedThroughThatStorage)
{
    m_meta.Mount(&m_first, false);
    m_meta.Mount(&m_second, false);
    // The same name is opened twice to show that the files are tracked one by one: both must be
    // closed by the unmount.
    IStorageFile* a = m_meta.Open("Second.txt");
    IStorageFile* b = m_meta.Open("Second.txt");
    IStorageFile* kept = m_meta.Open("First.txt");
    ASSERT_TRUE(a && b && kept);

    m_meta.Unmount(&m_second);
    EXPECT_EQ(m_second.OpenCount(), 0u);
    EXPECT_EQ(m_second.closed.size(), 2u);
    EXPECT_EQ(m_meta.GetSearchList(), std::vector<Storage::IStorage*>{&m_first});
    EXPECT_EQ(OpenAndRead("Second.txt"), "<null>");

    EXPECT_TRUE(m_first.IsOpen(kept));
    m_meta.Close(kept);
    // Only pointer values are compared here; the file itself is already deleted.
    EXPECT_EQ(m_first.closed, std::vector<IStorageFile*>{kept}) << "the main storage still knows its other files";
}

TEST_F(MetaStorageTest, UnmountOfAStorageMountedTwiceRemovesOneOccurrence)
{
    m_meta.Mount(&m_first, false);
    m_meta.Mount(&m_second, false);
    m_meta.Mount(&m_first, false);
    std::vector<std::string> names;
    m_meta.List("first\\.txt", &names);
    EXPECT_EQ(names.size(), 2u);

    m_meta.Unmount(&m_first);
    // The list was first, second, first. The occurrence nearest the front is removed, which leaves
    // second, first.
    EXPECT_EQ(m_meta.GetSearchList(), (std::vector<Storage::IStorage*>{&m_second, &m_first}));
}

TEST_F(MetaStorageTest, UnmountOfAStorageNotMountedDoesNothing)
{
    m_meta.Mount(&m_first, false);
    IStorageFile* file = m_meta.Open("First.txt");
    ASSERT_NE(file, nullptr);
    // m_second was never mounted, so neither the search list nor the file opened through m_first
    // may change; a null storage is ignored in the same way.
    m_meta.Unmount(&m_second);
    m_meta.Unmount(nullptr);
    EXPECT_EQ(m_meta.GetSearchList(), std::vector<Storage::IStorage*>{&m_first});
    EXPECT_TRUE(m_first.IsOpen(file));
    m_meta.Close(file);
    EXPECT_FALSE(m_first.IsOpen(file));
}
}
