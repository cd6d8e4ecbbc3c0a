// The main storage over the test program's own resources and disk folders.
#include "Storage/DiskStorage.h"
#include "Storage/MetaStorage.h"

#include "StorageTestSupport.h"
#include "TestPaths.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

using Storage::CDiskStorage;
using Storage::CMainStorage;
using Storage::CResourceStorage;
using Storage::IStorageFile;
using StorageTest::ReadAll;
using TestSupport::ScopedTempDir;
using TestSupport::WriteFileBytes;

namespace
{
// SetUp prepares the folder but does not mount it, so a test chooses for itself at which end of
// the search list the folder goes. Members are destroyed in reverse order, so m_main goes before
// the folder that may be mounted in it.
class MainStorageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // "Shared.xml" is also a resource, with the text "from resources".
        ASSERT_TRUE(WriteFileBytes(m_dir.File("Shared.xml"), "from folder"));
        ASSERT_TRUE(WriteFileBytes(m_dir.File("Folder.xml"), "folder only"));
        ASSERT_TRUE(WriteFileBytes(m_dir.File("Readme.txt"), "text"));
        m_folder.SetRoot(m_dir.Path().c_str());
    }

    // Gives "<null>" when the name cannot be opened, which keeps a missing file apart from an
    // empty one in a single comparison. The bytes are copied out before Close, since the file must
    // not be used after it.
    std::string OpenAndRead(const char* name)
    {
        IStorageFile* file = m_main.Open(name);
        if (!file)
            return "<null>";
        const std::string bytes = ReadAll(*file);
        m_main.Close(file);
        return bytes;
    }

    ScopedTempDir m_dir;
    CDiskStorage m_folder;
    CMainStorage m_main;
};

TEST_F(MainStorageTest, StartsWithTheProgramsResources)
{
    ASSERT_EQ(m_main.GetSearchList().size(), 1u);
    EXPECT_EQ(OpenAndRead("Diffuse.xml"), "<diffuse/>");
    EXPECT_EQ(OpenAndRead("Folder.xml"), "<null>");
}

TEST_F(MainStorageTest, AFolderMountedAtTheEndOnlyFillsGaps)
{
    // With false the folder goes behind the resources. "Shared.xml" exists in both, so the
    // resource answers first; "Folder.xml" is not a resource, so the search goes on to the folder.
    m_main.Mount(&m_folder, false);
    EXPECT_EQ(OpenAndRead("Shared.xml"), "from resources");
    EXPECT_EQ(OpenAndRead("Folder.xml"), "folder only");
    m_main.Unmount(&m_folder);
}

TEST_F(MainStorageTest, AFolderMountedAtTheFrontOverridesResources)
{
    // With true the folder is asked first and wins "Shared.xml", while "Diffuse.xml", which it
    // lacks, still falls through to the resources.
    m_main.Mount(&m_folder, true);
    EXPECT_EQ(OpenAndRead("Shared.xml"), "from folder");
    EXPECT_EQ(OpenAndRead("Diffuse.xml"), "<diffuse/>");
    m_main.Unmount(&m_folder);
}

TEST_F(MainStorageTest, CloseOfAFileOpenedElsewhereLeavesItOpen)
{
    IStorageFile* foreign = m_folder.Open("Readme.txt");
    ASSERT_NE(foreign, nullptr);
    // The folder was never mounted here and the file came straight from it, so the main storage
    // has no record of the file. It must leave it alone, and the folder closes it afterwards.
    m_main.Close(foreign);
    EXPECT_EQ(ReadAll(*foreign), "text");
    m_folder.Close(foreign);
}

TEST_F(MainStorageTest, ListsResourceNamesThenFolderNames)
{
    m_main.Mount(&m_folder, false);
    std::vector<std::string> resourceNames;
    CResourceStorage().List(".*\\.xml", &resourceNames);
    std::vector<std::string> folderNames;
    m_folder.List(".*\\.xml", &folderNames);

    std::vector<std::string> names;
    EXPECT_TRUE(m_main.List(".*\\.xml", &names));
    // The expected list is built from what each storage lists alone, so the test fixes the order
    // between the storages without assuming one inside them.
    std::vector<std::string> expected = resourceNames;
    expected.insert(expected.end(), folderNames.begin(), folderNames.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(std::count(names.begin(), names.end(), "DIFFUSE.XML"), 1);
    // Resource names are listed in upper case and disk names as written, so the two entries for
    // the shared file differ in case and count as one each.
    EXPECT_EQ(std::count(names.begin(), names.end(), "SHARED.XML"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Shared.xml"), 1) << "listed once by each storage";
    EXPECT_EQ(std::count(names.begin(), names.end(), "Folder.xml"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Readme.txt"), 0);
    m_main.Unmount(&m_folder);
}

TEST_F(MainStorageTest, ListWithoutNamesIsTrueWhenAFolderCanBeSearched)
{
    EXPECT_FALSE(m_main.List("nothing-matches", nullptr)) << "the resources list nothing";
    m_main.Mount(&m_folder, false);
    // The same pattern still matches no name; the mounted folder alone turns the answer to true
    // when no list is passed.
    EXPECT_TRUE(m_main.List("nothing-matches", nullptr));
    m_main.Unmount(&m_folder);
}

TEST_F(MainStorageTest, ModificationTimesComeFromFolders)
{
    m_main.Mount(&m_folder, false);
    // The resources report 0 for a time they do not know and the folder has no such file, so the
    // result stays 0.
    EXPECT_EQ(m_main.GetModificationTime("Diffuse.xml"), 0);
    // Written moments ago: later than 2020, whatever the clock says exactly.
    EXPECT_GT(m_main.GetModificationTime("Folder.xml"), 1577836800);
    m_main.Unmount(&m_folder);
}

TEST_F(MainStorageTest, UnmountClosesTheFolderFilesStillOpen)
{
    StorageTest::CFakeStorage fake{{{"Fake.txt", "fake"}}};
    m_main.Mount(&fake, true);
    IStorageFile* fromFake = m_main.Open("Fake.txt");
    IStorageFile* fromResources = m_main.Open("Diffuse.xml");
    ASSERT_TRUE(fromFake && fromResources);
    // Unmount closes fromFake, so that pointer is dead from here on. The resource file belongs to
    // another storage and stays readable until its own Close.
    m_main.Unmount(&fake);
    EXPECT_EQ(fake.OpenCount(), 0u);
    EXPECT_EQ(ReadAll(*fromResources), "<diffuse/>");
    m_main.Close(fromResources);
}

// Tells when a main storage is deleted.
class CTrackedMainStorage : public CMainStorage
{
public:
    explicit CTrackedMainStorage(bool& deleted) : m_deleted(deleted) {}
    ~CTrackedMainStorage() override { m_deleted = true; }

private:
    // Refers to a flag in the test body, which has to outlive the storage because the destructor
    // writes to it.
    bool& m_deleted;
};

TEST(MainStorageInstance, IsMadeOnFirstUseAndReplacedBySetInstance)
{
    // Clears whatever instance an earlier test may have left, so that the first call to Instance
    // has to make one.
    CMainStorage::SetInstance(nullptr);
    EXPECT_EQ(CMainStorage::PeekInstance(), nullptr);
    CMainStorage* made = CMainStorage::Instance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(CMainStorage::Instance(), made);
    EXPECT_EQ(CMainStorage::PeekInstance(), made);
    IStorageFile* file = made->Open("Diffuse.xml");
    ASSERT_NE(file, nullptr);
    made->Close(file);

    bool firstDeleted = false;
    auto* first = new CTrackedMainStorage(firstDeleted);
    // SetInstance takes ownership: the storage passed in is deleted when another one, or null,
    // replaces it. The test therefore never deletes first or second itself.
    CMainStorage::SetInstance(first);
    EXPECT_EQ(CMainStorage::Instance(), first);

    CMainStorage::SetInstance(first);
    EXPECT_FALSE(firstDeleted) << "making the current storage current again keeps it";

    bool secondDeleted = false;
    auto* second = new CTrackedMainStorage(secondDeleted);
    CMainStorage::SetInstance(second);
    EXPECT_TRUE(firstDeleted);
    EXPECT_EQ(CMainStorage::PeekInstance(), second);

    // Deletes the second storage while its flag is still in scope and leaves no instance behind
    // for later tests.
    CMainStorage::SetInstance(nullptr);
    EXPECT_TRUE(secondDeleted);
    EXPECT_EQ(CMainStorage::PeekInstance(), nullptr);
}
}
