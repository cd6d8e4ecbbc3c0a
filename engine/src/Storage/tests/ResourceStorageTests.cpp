/*
 * Checks the resource storage against resources built into the test program, so the expected names
 * and contents depend on what is linked into it. Opening serves only raw data resources, while
 * listing covers names of every type, so a listed name need not open. Mapped views point straight
 * into the loaded image, and each open file keeps its own position in it.
 */
#include "Storage/ResourceStorage.h"

#include "StorageTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using Storage::CResourceStorage;
using Storage::IStorageFile;
using StorageTest::ReadAll;

namespace
{
// Takes the storage by reference because the same storage that opened a file has to close it.
std::string OpenAndRead(CResourceStorage& storage, const char* name)
{
    IStorageFile* file = storage.Open(name);
    if (!file)
        return "<null>";
    const std::string bytes = ReadAll(*file);
    storage.Close(file);
    return bytes;
}

struct TOpenCase
{
    // Besides plain names this can be "#" and a number, which picks a resource by its integer id.
    const char* name;
    const char* content;
};

class ResourceStorageOpen : public testing::TestWithParam<TOpenCase>
{
};

TEST_P(ResourceStorageOpen, ServesRawDataResources)
{
    CResourceStorage storage;
    EXPECT_EQ(OpenAndRead(storage, GetParam().name), GetParam().content);
}

// The three spellings of "Diffuse.xml" show that case does not matter in opening. "Twice.bin"
// exists under two types, and the raw data one is served.
INSTANTIATE_TEST_SUITE_P(
    Names, ResourceStorageOpen,
    testing::Values(TOpenCase{"Diffuse.xml", "<diffuse/>"}, TOpenCase{"DIFFUSE.XML", "<diffuse/>"},
                    TOpenCase{"diffuse.xml", "<diffuse/>"}, TOpenCase{"#106", "numbered"},
                    TOpenCase{"Twice.bin", "raw"},
                    // "106" without "#" is a name, not the id.
                    TOpenCase{"106", "<null>"},
                    // Listed under another type, but not raw data.
                    TOpenCase{"Notes.xml", "<null>"}, TOpenCase{"Missing.xml", "<null>"}));

TEST(ResourceStorage, ListsNamesOfEveryTypeAsTheImageStoresThem)
{
    CResourceStorage storage;
    std::vector<std::string> names;
    EXPECT_TRUE(storage.List(".*\\.xml", &names));
    // Sorted first because the order in which the image lists its resources is not part of what is
    // tested.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"DIFFUSE.XML", "NOTES.XML", "SHARED.XML"}));

    names.clear();
    // A numbered resource is listed as bare digits, although opening it takes "#106".
    EXPECT_TRUE(storage.List("106", &names));
    EXPECT_EQ(names, std::vector<std::string>{"106"});

    names.clear();
    EXPECT_TRUE(storage.List("twice\\.bin", &names));
    EXPECT_EQ(names, (std::vector<std::string>{"TWICE.BIN", "TWICE.BIN"})) << "one name under two types";
}

TEST(ResourceStorage, ListWithoutNamesSaysWhetherAnythingMatches)
{
    CResourceStorage storage;
    EXPECT_TRUE(storage.List("diffuse\\.xml", nullptr));
    EXPECT_FALSE(storage.List("nothing-matches", nullptr));
    std::vector<std::string> names;
    // The pattern lacks only the first letter of a name that exists, so a partial search would
    // have found it.
    EXPECT_FALSE(storage.List("iffuse\\.xml", &names)) << "patterns match whole names only";
    EXPECT_TRUE(names.empty());
}

TEST(ResourceStorage, HasNoModificationTimes)
{
    CResourceStorage storage;
    // Zero stands for no known time, so an existing resource and a missing one give the same
    // answer.
    EXPECT_EQ(storage.GetModificationTime("Diffuse.xml"), 0);
    EXPECT_EQ(storage.GetModificationTime("Missing.xml"), 0);
}

TEST(ResourceStorage, MapPointsIntoTheImageAtThePosition)
{
    CResourceStorage storage;
    IStorageFile* file = storage.Open("Digits.bin");
    ASSERT_NE(file, nullptr);
    const char* start = static_cast<const char*>(file->Map(10));
    ASSERT_NE(start, nullptr);
    file->Seek(3);
    // The view starts at the position whatever length is asked for. Seven bytes from 3 end exactly
    // at 10, the longest view that still fits.
    EXPECT_EQ(file->Map(2), start + 3);
    EXPECT_EQ(file->Map(7), start + 3);
    EXPECT_EQ(file->Tell(), 3u);
    file->Unmap();

    // The same bytes again: the view is the image, not a copy.
    IStorageFile* again = storage.Open("Digits.bin");
    ASSERT_NE(again, nullptr);
    // The first file is still open at position 3, yet this view begins at the start: the bytes are
    // shared but the position is not.
    EXPECT_EQ(again->Map(10), start);
    storage.Close(again);
    storage.Close(file);
}
}
