/*
 * Checks the disk storage against real files in temporary folders. The main fixture writes a
 * ten-byte file in which each digit equals its own offset, so the text a test reads also shows
 * where the position stood. A second fixture switches the process's current folder to cover a
 * storage without a root. A parameterised suite checks how a root is completed, and a helper sets
 * file times to known values.
 */
#include "Storage/DiskStorage.h"

#include "StorageTestSupport.h"
#include "TestPaths.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using Storage::CDiskStorage;
using Storage::IStorageFile;
using StorageTest::ReadAll;
using TestSupport::ScopedTempDir;
using TestSupport::WriteFileBytes;

namespace
{
struct TRootCase
{
    const char* folder;
    const char* root;
};

class DiskStorageRoot : public testing::TestWithParam<TRootCase>
{
};

// Runs once per pair below: "Tangents" gains a backslash, while a folder that already ends in one
// keeps just that one. The dot in "Clock.textures" does not make it a file name.
TEST_P(DiskStorageRoot, EndsWithOneBackslash)
{
    CDiskStorage storage;
    storage.SetRoot(GetParam().folder);
    EXPECT_EQ(storage.GetRoot(), GetParam().root);
}

INSTANTIATE_TEST_SUITE_P(Folders, DiskStorageRoot,
                         testing::Values(TRootCase{"Tangents", "Tangents\\"}, TRootCase{"C:\\data\\", "C:\\data\\"},
                                         TRootCase{"Clock.textures", "Clock.textures\\"}, TRootCase{"", "\\"}));

// The file system promises no listing order, so results are sorted before comparison. The argument
// is a copy, which leaves the caller's list untouched.
std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// Sets a file's last-write time to a count of seconds since 1970 (UTC).
bool SetWriteTime(const std::string& path, int64_t unixSeconds)
{
    // OPEN_EXISTING makes a missing file an error instead of creating it, and the attribute right
    // is all that SetFileTime needs.
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // FILETIME counts 100-nanosecond steps from 1601, so the seconds between 1601 and 1970 are
    // added first. For 1600000000 the sum is 13244473600 seconds, or 132444736000000000 steps.
    const uint64_t ticks = uint64_t(unixSeconds + 11644473600LL) * 10000000ULL;
    // The low 32 bits come first in FILETIME, then the high ones.
    FILETIME time{DWORD(ticks), DWORD(ticks >> 32)};
    const bool ok = SetFileTime(file, nullptr, nullptr, &time) != 0;
    CloseHandle(file);
    return ok;
}

class DiskStorageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion here makes googletest skip the test body, so tests can rely on the
        // file being there.
        ASSERT_TRUE(WriteFileBytes(m_dir.File("Digits.bin"), "0123456789"));
        // The root is given without its trailing backslash, as callers do.
        m_storage.SetRoot(m_dir.Path().substr(0, m_dir.Path().size() - 1).c_str());
    }

    ScopedTempDir m_dir;
    CDiskStorage m_storage;
};

TEST_F(DiskStorageTest, OpensNamesBelowTheRoot)
{
    IStorageFile* file = m_storage.Open("Digits.bin");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(*file), "0123456789");
    m_storage.Close(file);

    EXPECT_EQ(m_storage.Open("Missing.bin"), nullptr);
}

TEST_F(DiskStorageTest, ReadTellSeekAndSizeShareOnePosition)
{
    IStorageFile* file = m_storage.Open("Digits.bin");
    ASSERT_NE(file, nullptr);
    char bytes[4] = {};
    file->Read(bytes, 3);
    EXPECT_EQ(std::string(bytes, 3), "012");
    EXPECT_EQ(file->GetSize(), 10u);
    EXPECT_EQ(file->Tell(), 3u) << "GetSize must leave the position where it was";

    file->Seek(8);
    // Overwrites what the first read left behind, so "89" can only come from the second read.
    std::memset(bytes, 'x', sizeof(bytes));
    file->Read(bytes, 4);
    EXPECT_EQ(std::string(bytes, 2), "89") << "a read at the end copies what remains";
    m_storage.Close(file);
}

TEST_F(DiskStorageTest, MapCopiesFromThePositionWithoutMovingIt)
{
    IStorageFile* file = m_storage.Open("Digits.bin");
    ASSERT_NE(file, nullptr);
    file->Seek(2);
    const char* first = static_cast<const char*>(file->Map(3));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first, 3), "234");
    EXPECT_EQ(file->Tell(), 2u);

    // The second view replaces the first, which the file frees itself.
    file->Seek(6);
    const char* second = static_cast<const char*>(file->Map(4));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::string(second, 4), "6789");
    EXPECT_EQ(file->Tell(), 6u);

    file->Unmap();
    // Reading on from 6 after two views shows that neither Map nor Unmap disturbed the position.
    EXPECT_EQ(ReadAll(*file), "6789");
    m_storage.Close(file);
}

TEST_F(DiskStorageTest, MapPastTheEndShowsZerosNotHeapBytes)
{
    IStorageFile* file = m_storage.Open("Digits.bin");
    ASSERT_NE(file, nullptr);
    file->Seek(8);
    const char* view = static_cast<const char*>(file->Map(6));
    ASSERT_NE(view, nullptr);
    // The explicit length keeps the zeros in the expected text; without it the string would stop
    // after "89".
    EXPECT_EQ(std::string(view, 6), std::string("89\0\0\0\0", 6));
    EXPECT_EQ(file->Tell(), 8u);
    m_storage.Close(file);
}

TEST_F(DiskStorageTest, ListsWholeNameMatchesOfFilesAndFolders)
{
    // The names differ in case, in what follows ".xml" and in being a file or a folder. Only
    // "notes.xml.txt" must be left out, because the match has to cover the whole name.
    ASSERT_TRUE(WriteFileBytes(m_dir.File("Diffuse.xml"), "x"));
    ASSERT_TRUE(WriteFileBytes(m_dir.File("SPECULAR.XML"), "x"));
    ASSERT_TRUE(WriteFileBytes(m_dir.File("notes.xml.txt"), "x"));
    ASSERT_TRUE(CreateDirectoryA(m_dir.File("Folder.xml").c_str(), nullptr));

    // The entry already present shows that List appends. It sorts last because upper-case letters
    // come before lower-case ones.
    std::vector<std::string> names{"kept"};
    EXPECT_TRUE(m_storage.List(".*\\.xml", &names));
    EXPECT_EQ(Sorted(names), (std::vector<std::string>{"Diffuse.xml", "Folder.xml", "SPECULAR.XML", "kept"}));

    names.clear();
    EXPECT_TRUE(m_storage.List(".*", &names));
    EXPECT_EQ(std::count(names.begin(), names.end(), "."), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), ".."), 1);
    // Five entries were created, Digits.bin in SetUp and four here; "." and ".." make seven.
    EXPECT_EQ(names.size(), 7u);

    names.clear();
    // Unlike the pack and resource storages, which report whether a name matched, the disk storage
    // reports whether the search could run.
    EXPECT_TRUE(m_storage.List("iffuse\\.xml", &names)) << "a folder that can be searched lists true";
    EXPECT_TRUE(names.empty()) << "patterns match whole names only";
}

TEST_F(DiskStorageTest, ListIsFalseOnlyWhenTheFolderCannotBeSearched)
{
    EXPECT_TRUE(m_storage.List("nothing-matches", nullptr));

    CDiskStorage missing;
    // This folder is never created, so the search itself fails, with or without a list to fill.
    missing.SetRoot(m_dir.File("NoSuchFolder").c_str());
    std::vector<std::string> names;
    EXPECT_FALSE(missing.List(".*", &names));
    EXPECT_FALSE(missing.List(".*", nullptr));
    EXPECT_TRUE(names.empty());
}

TEST_F(DiskStorageTest, ModificationTimeIsTheLastWriteTime)
{
    // A time well before the file was made, so returning its creation time would not pass.
    const int64_t written = 1600000000; // 2020-09-13
    ASSERT_TRUE(SetWriteTime(m_dir.File("Digits.bin"), written));
    EXPECT_EQ(m_storage.GetModificationTime("Digits.bin"), written);
    EXPECT_EQ(m_storage.GetModificationTime("Missing.bin"), 0);
}

// A storage with no root works in the current folder, for Open and List alike.
class DiskStorageWithoutRoot : public testing::Test
{
protected:
    void SetUp() override
    {
        // The current folder belongs to the whole process, so it is saved here and restored in
        // TearDown for later tests. Restoring it also comes before m_dir is destroyed, as Windows
        // will not remove a folder that is some process's current one.
        GetCurrentDirectoryA(MAX_PATH, m_previous);
        ASSERT_TRUE(WriteFileBytes(m_dir.File("Bare.txt"), "bare"));
        ASSERT_TRUE(SetCurrentDirectoryA(m_dir.Path().c_str()));
    }
    void TearDown() override { SetCurrentDirectoryA(m_previous); }

    char m_previous[MAX_PATH] = {};
    ScopedTempDir m_dir;
    CDiskStorage m_storage;
};

TEST_F(DiskStorageWithoutRoot, OpensABareNameFromTheCurrentFolder)
{
    IStorageFile* file = m_storage.Open("Bare.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(*file), "bare");
    m_storage.Close(file);
}

TEST_F(DiskStorageWithoutRoot, ListsTheCurrentFolder)
{
    std::vector<std::string> names;
    // The lower-case pattern still matches, and the name comes back spelled as it is on disk.
    EXPECT_TRUE(m_storage.List("bare\\.txt", &names));
    EXPECT_EQ(names, std::vector<std::string>{"Bare.txt"});
}
}
