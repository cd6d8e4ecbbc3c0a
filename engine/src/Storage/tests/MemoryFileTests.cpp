// Resource and pack files read from bytes in memory; every access past the end
// stays inside those bytes.
#include "Storage/DiskStorage.h"
#include "Storage/ResourceStorage.h"
#include "Storage/SSSFileStorage.h"

#include "StorageTestSupport.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <functional>

using Storage::IStorageFile;

namespace
{
// Each source offers the ten bytes "0123456789".
class CDigitsSource
{
public:
    // Virtual because the fixture deletes the sources through a pointer to this base.
    virtual ~CDigitsSource() = default;
    virtual Storage::IStorage& Storage() = 0;
    virtual const char* Name() const = 0;
};

class CResourceDigits : public CDigitsSource
{
public:
    Storage::IStorage& Storage() override { return m_storage; }
    const char* Name() const override { return "Digits.bin"; }

private:
    Storage::CResourceStorage m_storage;
};

// "Lead" comes first so that the digits do not sit in the first record. The two entries take 17
// and 19 bytes, the block 2 + 17 + 19 = 38, so "Lead" has its record at 42 and "Digits" at 42 + 4
// + 2 = 48.
class CPackDigits : public CDigitsSource
{
public:
    CPackDigits()
    {
        // The pack is read from disk so that its directory goes through a
        // real file's Read and Seek.
        TestSupport::WriteFileBytes(m_dir.File("Digits.sss"),
                                    StorageTest::BuildPack({{"Lead", "X", "ab"}, {"Digits", "M", "0123456789"}}));
        m_folder.SetRoot(m_dir.Path().c_str());
        m_pack.Open(&m_folder, "Digits.sss");
    }
    Storage::IStorage& Storage() override { return m_pack; }
    // Kind code "M" adds "+material" to the entry's name to form its key.
    const char* Name() const override { return "Digits+material"; }

private:
    // The order matters: the pack is destroyed first, while the folder it was opened from still
    // exists, and the directory goes last.
    TestSupport::ScopedTempDir m_dir;
    Storage::CDiskStorage m_folder;
    Storage::CSSSFileStorage m_pack;
};

using TSourceFactory = std::function<std::unique_ptr<CDigitsSource>()>;

// The parameter is a factory rather than a source, so every test builds its own source and pack
// file when it runs.
class MemoryFile : public testing::TestWithParam<TSourceFactory>
{
protected:
    void SetUp() override
    {
        m_source = GetParam()();
        m_file = m_source->Storage().Open(m_source->Name());
        ASSERT_NE(m_file, nullptr);
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp failed, so m_file may be null. The file is closed here
        // because m_source, destroyed later with the fixture, must still be there to take it back.
        if (m_file)
            m_source->Storage().Close(m_file);
    }

    std::string ReadString(uint32_t count)
    {
        // Filled with 'x' so that a byte Read leaves untouched cannot pass for a zero.
        std::string bytes(count, 'x');
        m_file->Read(bytes.data(), count);
        return bytes;
    }

    std::unique_ptr<CDigitsSource> m_source;
    IStorageFile* m_file = nullptr;
};

TEST_P(MemoryFile, ReadsAndSeeksWithinTheBytes)
{
    EXPECT_EQ(m_file->GetSize(), 10u);
    EXPECT_EQ(m_file->Tell(), 0u);
    EXPECT_EQ(ReadString(4), "0123");
    EXPECT_EQ(m_file->Tell(), 4u);
    m_file->Seek(9);
    EXPECT_EQ(ReadString(1), "9");
    m_file->Seek(0);
    EXPECT_EQ(ReadString(10), "0123456789");
}

TEST_P(MemoryFile, ReadPastTheEndCopiesWhatRemainsAndZeroFills)
{
    m_file->Seek(7);
    // Three bytes remain at position 7, so a read of five gives "789" and two zeros, and the
    // position stops at 10 instead of 12. The explicit length keeps the zeros in the expected
    // string.
    EXPECT_EQ(ReadString(5), std::string("789\0\0", 5));
    EXPECT_EQ(m_file->Tell(), 10u);
    EXPECT_EQ(ReadString(3), std::string(3, '\0'));
    EXPECT_EQ(m_file->Tell(), 10u);
}

TEST_P(MemoryFile, SeekPastTheEndStopsAtTheEnd)
{
    m_file->Seek(11);
    EXPECT_EQ(m_file->Tell(), 10u);
    m_file->Seek(0xFFFFFFFFu);
    EXPECT_EQ(m_file->Tell(), 10u);
    EXPECT_EQ(ReadString(2), std::string(2, '\0'));
}

TEST_P(MemoryFile, MapGivesTheBytesAtThePositionOnlyWhenTheyAllRemain)
{
    m_file->Seek(4);
    // From position 4, six bytes end exactly at 10 and seven would end at 11. For 0xFFFFFFFF a
    // 32-bit sum would wrap round to 3 and look as if it fitted, so that request has to fail as
    // well.
    const char* view = static_cast<const char*>(m_file->Map(6));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::string(view, 6), "456789");
    EXPECT_EQ(m_file->Tell(), 4u);
    EXPECT_EQ(m_file->Map(7), nullptr);
    EXPECT_EQ(m_file->Map(0xFFFFFFFFu), nullptr);
    m_file->Unmap();
    EXPECT_EQ(ReadString(6), "456789");
}

INSTANTIATE_TEST_SUITE_P(Sources, MemoryFile,
                         testing::Values(TSourceFactory([] { return std::make_unique<CResourceDigits>(); }),
                                         TSourceFactory([] { return std::make_unique<CPackDigits>(); })),
                         [](const testing::TestParamInfo<TSourceFactory>& info) {
                             return info.index == 0 ? std::string("Resource") : std::string("Pack");
                         });
}
