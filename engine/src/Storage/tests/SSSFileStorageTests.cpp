/*
 * Checks the pack storage with packs assembled byte by byte and served from a fake source. A pack
 * starts with a 32-bit block size, then a block with a 16-bit count and the entries; each entry's
 * offset, counted from the start of the pack, leads to a record of a 32-bit size and the content.
 * A directory that does not fit makes the whole pack serve nothing, while a bad record costs only
 * its own entry. Each group of malformed packs is paired with well-formed ones, so that a refusal
 * can be put down to the changed bytes.
 */
#include "Storage/SSSFileStorage.h"

#include "StorageTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using Storage::CSSSFileStorage;
using Storage::IStorageFile;
using StorageTest::BuildPack;
using StorageTest::CFakeStorage;
using StorageTest::EntryBytes;
using StorageTest::ReadAll;
using StorageTest::U16;
using StorageTest::U32;

namespace
{
class SSSFileStorageTest : public testing::Test
{
protected:
    // Expects Open to succeed for malformed packs too: a refused directory shows as a pack without
    // entries, not as a failed Open. An ASSERT here leaves only this helper, so the test body
    // would go on after a failure.
    void OpenPack(const std::string& bytes)
    {
        m_source.Put("Pack.sss", bytes);
        ASSERT_TRUE(m_pack.Open(&m_source, "Pack.sss"));
    }

    std::string OpenAndRead(const char* key)
    {
        IStorageFile* file = m_pack.Open(key);
        if (!file)
            return "<null>";
        const std::string bytes = ReadAll(*file);
        m_pack.Close(file);
        return bytes;
    }

    std::vector<std::string> AllKeys()
    {
        std::vector<std::string> keys;
        m_pack.List(".*", &keys);
        return keys;
    }

    // Declared before m_pack, so it is destroyed after it and can still take the pack file back.
    CFakeStorage m_source;
    CSSSFileStorage m_pack;
};

// The codes GO, C, L, M and Env add "+" and a word to the name. They are matched with their exact
// case, so "go" and "ENV", like the unknown "Tex" or an empty code, leave the name as it is.
TEST_F(SSSFileStorageTest, KeysCarryTheWordOfTheKindCode)
{
    OpenPack(BuildPack({{"Hand", "GO", "object bytes"},
                        {"View", "C", "camera bytes"},
                        {"Sun", "L", "light bytes"},
                        {"Steel", "M", "material bytes"},
                        {"Sky", "Env", "environment bytes"},
                        {"Lower", "go", "lower-case code"},
                        {"Upper", "ENV", "upper-case code"},
                        {"Plain", "", "no code"},
                        {"Texture.dds", "Tex", "other code"}}));

    EXPECT_EQ(AllKeys(), (std::vector<std::string>{"Hand+object", "Lower", "Plain", "Sky+environment",
                                                   "Steel+material", "Sun+light", "Texture.dds", "Upper",
                                                   "View+camera"}));
    EXPECT_EQ(OpenAndRead("Hand+object"), "object bytes");
    EXPECT_EQ(OpenAndRead("View+camera"), "camera bytes");
    EXPECT_EQ(OpenAndRead("Sun+light"), "light bytes");
    EXPECT_EQ(OpenAndRead("Steel+material"), "material bytes");
    EXPECT_EQ(OpenAndRead("Sky+environment"), "environment bytes");
    EXPECT_EQ(OpenAndRead("Lower"), "lower-case code");
    EXPECT_EQ(OpenAndRead("Upper"), "upper-case code");
    EXPECT_EQ(OpenAndRead("Texture.dds"), "other code");

    EXPECT_EQ(OpenAndRead("Hand"), "<null>") << "a kind word is part of the key";
    EXPECT_EQ(OpenAndRead("hand+object"), "<null>") << "keys are compared exactly";
}

TEST_F(SSSFileStorageTest, AnEmptyPackServesNothing)
{
    // The smallest directory that reads well: a block of two bytes holding a count of zero.
    OpenPack(U32(2) + U16(0));
    EXPECT_TRUE(AllKeys().empty());
    EXPECT_FALSE(m_pack.List(".*", nullptr));
    EXPECT_EQ(OpenAndRead(""), "<null>");
}

TEST_F(SSSFileStorageTest, TheLaterOfTwoEntriesWithOneKeyIsServed)
{
    // The first entry gets its "+object" from the kind code and the second has it in its name, so
    // both make the key "Hand+object". The later one replaces the earlier, and the key is listed
    // once.
    OpenPack(BuildPack({{"Hand", "GO", "earlier"}, {"Hand+object", "", "later"}, {"Dial", "M", "dial"}}));
    EXPECT_EQ(OpenAndRead("Hand+object"), "later");
    EXPECT_EQ(AllKeys(), (std::vector<std::string>{"Dial+material", "Hand+object"}));
}

TEST_F(SSSFileStorageTest, ListsKeysInByteOrder)
{
    OpenPack(BuildPack({{"b", "", "1"}, {"B", "", "2"}, {"a", "GO", "3"}, {"_x", "", "4"}}));
    // The entry already in the list has to survive, since List appends and does not clear.
    std::vector<std::string> names{"kept"};
    EXPECT_TRUE(m_pack.List(".*", &names));
    // Compared as bytes, 'B' (0x42) comes before '_' (0x5F), then 'a' (0x61) and 'b' (0x62),
    // whatever order the pack has them in.
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "B", "_x", "a+object", "b"}));

    names.clear();
    // The plus sign is escaped because it is an operator in a regular expression. Unlike Open,
    // which compares keys exactly, List ignores case.
    EXPECT_TRUE(m_pack.List("A\\+OBJECT", &names)) << "matching ignores case";
    EXPECT_EQ(names, std::vector<std::string>{"a+object"});
    EXPECT_TRUE(m_pack.List("b", nullptr));
    EXPECT_FALSE(m_pack.List("a", nullptr)) << "patterns match whole keys only";
}

TEST_F(SSSFileStorageTest, EveryOpenGetsItsOwnCopy)
{
    OpenPack(BuildPack({{"Dial", "M", "dial"}}));
    IStorageFile* first = m_pack.Open("Dial+material");
    IStorageFile* second = m_pack.Open("Dial+material");
    ASSERT_TRUE(first && second);
    first->Seek(2);
    EXPECT_NE(first->Map(2), second->Map(2));
    // Only the first file was moved, so it has "al" left while the second still reads from its
    // start.
    EXPECT_EQ(ReadAll(*first), "al");
    EXPECT_EQ(ReadAll(*second), "dial");
    m_pack.Close(first);
    m_pack.Close(second);
}

TEST_F(SSSFileStorageTest, HandsThePackFileBackToItsSource)
{
    OpenPack(BuildPack({{"Dial", "M", "dial"}}));
    // The pack file stays open at its source for as long as the pack is in use.
    EXPECT_EQ(m_source.OpenCount(), 1u);

    // Opening another pack lets go of the first.
    m_source.Put("Other.sss", BuildPack({{"Hand", "GO", "hand"}}));
    ASSERT_TRUE(m_pack.Open(&m_source, "Other.sss"));
    // Still one: the file of the first pack went back and the new one took its place.
    EXPECT_EQ(m_source.OpenCount(), 1u);
    EXPECT_EQ(AllKeys(), std::vector<std::string>{"Hand+object"});

    {
        CSSSFileStorage pack;
        ASSERT_TRUE(pack.Open(&m_source, "Pack.sss"));
        EXPECT_EQ(m_source.OpenCount(), 2u);
    }
    // The inner pack went out of scope, and its destructor handed back the second file.
    EXPECT_EQ(m_source.OpenCount(), 1u);
}

TEST_F(SSSFileStorageTest, AMissingPackDoesNotOpen)
{
    EXPECT_FALSE(m_pack.Open(&m_source, "Missing.sss"));
    // A null source is refused just like a missing name, and the storage then behaves like an
    // empty pack.
    EXPECT_FALSE(m_pack.Open(nullptr, "Missing.sss"));
    EXPECT_EQ(OpenAndRead("Anything"), "<null>");
    EXPECT_FALSE(m_pack.List(".*", nullptr));
}

// Directories that do not fit their block or the file: nothing is served, not
// even the entries read before the fault.
struct TBadDirectory
{
    // Also used as the test's name, so it may hold only letters and digits.
    const char* what;
    std::string bytes;
};

std::string GoodEntry()
{
    // Takes 2 + 4 + 2 + 0 + 8 = 16 bytes, the 16 in the block sizes below. The offset can be 0
    // because these directories are refused before a record matters.
    return EntryBytes("Good", "", 0);
}

class SSSFileStorageBadDirectory : public SSSFileStorageTest, public testing::WithParamInterface<TBadDirectory>
{
};

// The packs with a good entry in front show that it is dropped too when a later one does not fit.
TEST_P(SSSFileStorageBadDirectory, IsRefusedWhole)
{
    OpenPack(GetParam().bytes);
    EXPECT_TRUE(AllKeys().empty());
    EXPECT_EQ(OpenAndRead("Good"), "<null>");
}

// One entry, "Good", whose record "good" follows the block.
const std::string kOneEntryBlock = U16(1) + EntryBytes("Good", "", 4 + 2 + 16);

// The counterpart to the bad sizes: the block is 2 + 16 = 18 bytes and the record starts at 4 + 18
// = 22. With the right size the entry opens, so below it is the size alone that spoils it.
TEST_F(SSSFileStorageTest, TheOneEntryBlockIsServedWithItsRightSize)
{
    OpenPack(U32(uint32_t(kOneEntryBlock.size())) + kOneEntryBlock + U32(4) + "good");
    EXPECT_EQ(OpenAndRead("Good"), "good");
}

// BlockLargerThanFile claims 18 + 9 = 27 bytes where 26 follow. In 32 bits 0xFFFFFFFD + 4 wraps to
// 1, which a plain sum would accept. The 64 zero bytes behind the later blocks keep the file long
// enough, so only the block's end is crossed: a third entry read from those zeros would look
// valid, and the name of 50 bytes, with 4 inside the block, would still fit the file.
INSTANTIATE_TEST_SUITE_P(
    Packs, SSSFileStorageBadDirectory,
    testing::Values(TBadDirectory{"EmptyFile", ""}, TBadDirectory{"SizeCutShort", std::string("\x02\x00\x00", 3)},
                    TBadDirectory{"BlockLargerThanFile", U32(uint32_t(kOneEntryBlock.size() + 9)) + kOneEntryBlock +
                                                             U32(4) + "good"},
                    TBadDirectory{"BlockSizeAtLimit", U32(0xFFFFFFFFu) + kOneEntryBlock},
                    TBadDirectory{"BlockSizeWrapsWithHeader", U32(0xFFFFFFFDu) + kOneEntryBlock},
                    TBadDirectory{"EmptyBlock", U32(0) + U32(4) + "good"},
                    TBadDirectory{"CountCutShort", U32(1) + std::string(1, '\x01')},
                    TBadDirectory{"MoreEntriesThanTheBlockHolds",
                                  U32(2 + 2 * 16) + U16(3) + GoodEntry() + GoodEntry() + std::string(64, '\0')},
                    TBadDirectory{"NameRunsPastTheBlock",
                                  U32(2 + 16 + 6) + U16(2) + GoodEntry() + U16(50) + "Name" + std::string(64, '\0')},
                    TBadDirectory{"KindRunsPastTheBlock", U32(2 + 16 + 9) + U16(2) + GoodEntry() + U16(1) + "K" + U16(20) +
                                                              "Kind" + std::string(64, '\0')},
                    TBadDirectory{"OffsetCutShort", U32(2 + 16 + 9) + U16(2) + GoodEntry() + U16(1) + "K" + U16(0) +
                                                        U32(0) + std::string(64, '\0')}),
    [](const testing::TestParamInfo<TBadDirectory>& info) { return std::string(info.param.what); });

// A directory that reads well, with one entry whose record is checked against
// the end of the pack. "Good" always opens.
struct TRecordCase
{
    const char* what;
    std::string tail;                                        // bytes after "Good"'s record
    // A function because the tail start and pack size are only worked out in the test. It returns
    // 64 bits, the width of the offset field, so that a case can also set the upper half.
    std::function<uint64_t(uint32_t, uint32_t)> badOffset;   // from (tail start, pack size)
    const char* served;                                      // "Bad"'s content, or "<null>"
};

class SSSFileStorageRecord : public SSSFileStorageTest, public testing::WithParamInterface<TRecordCase>
{
};

TEST_P(SSSFileStorageRecord, IsServedOnlyInsideThePack)
{
    // The size field, the count and the two entries make 37 bytes, which is where the record of
    // "Good" begins. That record takes 4 + 4 bytes, so the tail starts at 45.
    const uint32_t header = 4 + 2 + 16 + 15; // the entries of "Good" and "Bad"
    const uint32_t tailStart = header + 4 + 4;
    const uint32_t packSize = tailStart + uint32_t(GetParam().tail.size());
    const std::string block = U16(2) + EntryBytes("Good", "", header) +
                              EntryBytes("Bad", "", GetParam().badOffset(tailStart, packSize));
    // Guards the lengths added up by hand above; if the entry layout changed, all offsets in the
    // cases would be off.
    ASSERT_EQ(4 + block.size(), header);
    OpenPack(U32(uint32_t(block.size())) + block + U32(4) + "good" + GetParam().tail);

    EXPECT_EQ(OpenAndRead("Bad"), GetParam().served);
    // A bad record must not affect its neighbour, unlike a bad directory.
    EXPECT_EQ(OpenAndRead("Good"), "good");
}

// With the tail at 45 its content starts at 49. Size 3 ends at 52, the end of the pack, and is
// served; size 4 would end at 53 and is not. In 32 bits 0xFFFFFFFE + 4 wraps to 2 and 49 +
// 0xFFFFFFFF to 48, so neither sum may be trusted as it stands. Setting bits above the low 32 of
// the offset changes nothing, and 45 - 8 = 37 points at the record of "Good", which two entries
// may share.
INSTANTIATE_TEST_SUITE_P(
    Packs, SSSFileStorageRecord,
    testing::Values(
        TRecordCase{"OffsetPastTheEnd", "", [](uint32_t, uint32_t size) { return uint64_t(size) + 10; }, "<null>"},
        TRecordCase{"OffsetAtTheEnd", "", [](uint32_t, uint32_t size) { return uint64_t(size); }, "<null>"},
        TRecordCase{"SizeFieldCutShort", std::string("\x01\x00", 2), [](uint32_t tail, uint32_t) { return tail; },
                    "<null>"},
        TRecordCase{"ContentRunsPastTheEnd", U32(1000) + "abc", [](uint32_t tail, uint32_t) { return tail; },
                    "<null>"},
        TRecordCase{"ContentOneByteTooLong", U32(4) + "abc", [](uint32_t tail, uint32_t) { return tail; },
                    "<null>"},
        TRecordCase{"OffsetWrapsWithSizeField", "", [](uint32_t, uint32_t) { return uint64_t(0xFFFFFFFEu); },
                    "<null>"},
        TRecordCase{"SizeWrapsWithOffset", U32(0xFFFFFFFFu) + "abc", [](uint32_t tail, uint32_t) { return tail; },
                    "<null>"},
        TRecordCase{"ContentEndsAtTheEnd", U32(3) + "abc", [](uint32_t tail, uint32_t) { return tail; }, "abc"},
        TRecordCase{"EmptyContent", U32(0), [](uint32_t tail, uint32_t) { return tail; }, ""},
        TRecordCase{"HighOffsetBitsIgnored", U32(3) + "abc",
                    [](uint32_t tail, uint32_t) { return uint64_t(tail) | (uint64_t(7) << 32); }, "abc"},
        TRecordCase{"RecordSharedWithGood", "", [](uint32_t tail, uint32_t) { return uint64_t(tail - 8); },
                    "good"}),
    [](const testing::TestParamInfo<TRecordCase>& info) { return std::string(info.param.what); });
}
