// A pattern that is not a valid regular expression lists nothing on every
// kind of storage; nothing is thrown to the caller.
#include "Storage/Storage.h"

#include "StorageTestSupport.h"
#include "TestPaths.h"

#include <gtest/gtest.h>


namespace
{
class InvalidPattern : public testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestSupport::WriteFileBytes(m_dir.File("Pack.sss"), StorageTest::BuildPack({{"A", "", "a"}})));
        m_folder.SetRoot(m_dir.Path().c_str());
        ASSERT_TRUE(m_pack.Open(&m_folder, "Pack.sss"));
        m_main.Mount(&m_folder, false);
        // The main storage is tested over its own resources, the folder and the pack together, so
        // a refusal must hold in each of them for its own result to be false.
        m_main.Mount(&m_pack, false);
    }
    void TearDown() override
    {
        m_main.Unmount(&m_pack);
        m_main.Unmount(&m_folder);
    }

    TestSupport::ScopedTempDir m_dir;
    Storage::CDiskStorage m_folder;
    // Declared after m_folder and so destroyed before it, because the pack hands its file back to
    // that storage on destruction.
    Storage::CSSSFileStorage m_pack;
    Storage::CResourceStorage m_resources;
    Storage::CMainStorage m_main;
};

TEST_P(InvalidPattern, ListsNothingAnywhere)
{
    Storage::IStorage* storages[] = {&m_folder, &m_pack, &m_resources, &m_main};
    for (Storage::IStorage* storage : storages)
    {
        std::vector<std::string> names{"kept"};
        EXPECT_FALSE(storage->List(GetParam(), &names));
        EXPECT_FALSE(storage->List(GetParam(), nullptr));
        // The earlier entry must survive alone: a refused pattern neither adds names nor clears
        // the list.
        EXPECT_EQ(names, std::vector<std::string>{"kept"});
    }
}

// In order: an unclosed bracket, an unclosed group, a repeat with nothing before it, a range whose
// minimum exceeds its maximum, and a lone escape.
INSTANTIATE_TEST_SUITE_P(Patterns, InvalidPattern, testing::Values("[", "(.*", "*.xml", "a{2,1}", "\\"));
}
