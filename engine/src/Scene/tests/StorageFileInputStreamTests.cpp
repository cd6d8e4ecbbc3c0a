// The parser's input stream over a storage file.
#include "Scene/Scene.pb.h"
#include "Scene/StorageFileInputStream.h"
#include "Storage/MemoryCursor.h"
#include "Storage/Storage.h"

#include <google/protobuf/io/coded_stream.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <numeric>
#include <string>
#include <vector>

namespace
{
// Checks a block-wise input stream over a storage file, mostly with 25 bytes read in blocks of 10.
// Each byte's value is its own offset there, so a lost, repeated or misplaced byte shows up in the
// comparison. The memory-backed tests call Next, BackUp and Skip directly and compare ByteCount
// with the bytes handed out. The last test runs a real pack through the protobuf parser and
// compares the result with a parse of the same bytes from one string.
std::vector<uint8_t> Counting(size_t size)
{
    std::vector<uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    return bytes;
}

std::string Text(const void* data, int size)
{
    return std::string(static_cast<const char*>(data), static_cast<size_t>(size));
}

// A file that shrank after it was opened: it still reports the size it had,
// and a read stops at the bytes it holds now.
class ShrunkFile : public Storage::CMemoryCursor
{
public:
    // The base gets the real size, so reads end there; only GetSize tells the larger reported one.
    ShrunkFile(const std::vector<uint8_t>& held, uint32_t reported)
        : CMemoryCursor(held.data(), static_cast<uint32_t>(held.size())), m_reported(reported)
    {
    }
    uint32_t GetSize() override { return m_reported; }

private:
    uint32_t m_reported;
};
}

TEST(StorageFileInputStream, HandsOutTheFileInBufferSizedBlocks)
{
    const std::vector<uint8_t> bytes = Counting(25);
    Storage::CMemoryCursor file(bytes.data(), static_cast<uint32_t>(bytes.size()));
    StorageFileInputStream stream(&file, 10);
    std::vector<int> sizes;
    std::string seen;
    const void* data;
    int size;
    while (stream.Next(&data, &size))
    {
        sizes.push_back(size);
        seen += Text(data, size);
        // Holds after each block, not just at the end: 10 + 15, 20 + 5, then 25 + 0.
        EXPECT_EQ(stream.ByteCount() + stream.GetRemaining(), 25);
    }
    EXPECT_EQ(sizes, (std::vector<int>{10, 10, 5}));
    EXPECT_EQ(seen, Text(bytes.data(), 25));
    EXPECT_EQ(stream.ByteCount(), 25);
    EXPECT_FALSE(stream.Next(&data, &size));
}

TEST(StorageFileInputStream, AShortReadHandsOutOnlyTheBytesThatArrivedAndEnds)
{
    const struct
    {
        size_t held;
        std::vector<int> sizes;
    } cases[] = {
        {15, {10, 5}},  // short inside a block
        {10, {10}},     // short at a block's end
        {0, {}},
    };
    const std::vector<uint8_t> bytes = Counting(25);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.held);
        const std::vector<uint8_t> held(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.held));
        ShrunkFile file(held, 25);
        StorageFileInputStream stream(&file, 10);
        std::vector<int> sizes;
        std::string seen;
        const void* data;
        int size;
        // The bound of five keeps a stream that never ends from hanging the test; the longest case
        // needs two blocks.
        while (stream.Next(&data, &size) && sizes.size() < 5)
        {
            sizes.push_back(size);
            seen += Text(data, size);
        }
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(seen, Text(held.data(), static_cast<int>(held.size())));
        // The count follows the bytes that arrived, 15 in the first case, not the 25 the file
        // reports.
        EXPECT_EQ(stream.ByteCount(), static_cast<int64_t>(c.held));
        EXPECT_FALSE(stream.Next(&data, &size));
    }
}

TEST(StorageFileInputStream, BackUpHandsTheSameBytesOutAgain)
{
    const std::vector<uint8_t> bytes = Counting(25);
    Storage::CMemoryCursor file(bytes.data(), static_cast<uint32_t>(bytes.size()));
    StorageFileInputStream stream(&file, 10);
    const void* data;
    int size;
    ASSERT_TRUE(stream.Next(&data, &size));
    ASSERT_TRUE(stream.Next(&data, &size));
    // Copied before BackUp, since a later Next may reuse the block's memory. The second block
    // holds bytes 10 to 19, so these are 16 to 19.
    const std::string tail = Text(static_cast<const uint8_t*>(data) + 6, 4);
    stream.BackUp(4);
    EXPECT_EQ(stream.ByteCount(), 16);
    EXPECT_EQ(stream.GetRemaining(), 9u);
    ASSERT_TRUE(stream.Next(&data, &size));
    // The 4 bytes given back and the 5 not yet read arrive together as one block.
    EXPECT_EQ(size, 9);
    EXPECT_EQ(Text(data, 4), tail);
    // Giving back more than was handed out is ignored.
    stream.BackUp(1000);
    EXPECT_EQ(stream.ByteCount(), 25);
}

TEST(StorageFileInputStream, SkipStopsShortOfTheEnd)
{
    const std::vector<uint8_t> bytes = Counting(25);
    const struct
    {
        int skip;
        bool moved;
        int64_t consumed;
    } cases[] = {
        {0, true, 0},
        {24, true, 24},
        {25, false, 0},  // exactly what remains
        {26, false, 0},
        {-1, false, 0},
    };
    for (const auto& c : cases)
    {
        Storage::CMemoryCursor file(bytes.data(), static_cast<uint32_t>(bytes.size()));
        StorageFileInputStream stream(&file, 10);
        // A skip succeeds only when it leaves at least one byte; a refused one leaves the position
        // where it was.
        EXPECT_EQ(stream.Skip(c.skip), c.moved) << c.skip;
        EXPECT_EQ(stream.ByteCount(), c.consumed) << c.skip;
        EXPECT_EQ(stream.ByteCount() + stream.GetRemaining(), 25) << c.skip;
        const void* data;
        int size;
        if (c.consumed < 25)
        {
            ASSERT_TRUE(stream.Next(&data, &size));
            // The next block must start exactly at the new position: after a skip of 24 that is
            // the last byte, after a refused skip the first.
            EXPECT_EQ(*static_cast<const uint8_t*>(data), bytes[static_cast<size_t>(c.consumed)]) << c.skip;
        }
    }
}

TEST(StorageFileInputStream, ParsesTheShippedPackAcrossManySmallBlocks)
{
    Storage::CMainStorage* storage = Storage::CMainStorage::Instance();
    Storage::IStorageFile* file = storage->Open("Clock.SSS");
    ASSERT_NE(file, nullptr);
    std::string whole(file->GetSize(), '\0');
    file->Read(whole.data(), file->GetSize());
    // Reading the whole file moved its position, and the stream has to start from the first byte
    // again.
    file->Seek(0);

    ScenePack::Scene direct;
    ASSERT_TRUE(direct.ParseFromString(whole));
    ScenePack::Scene streamed;
    {
        // An odd block size puts block ends inside fields of every kind.
        StorageFileInputStream stream(file, 4093);
        // Declared after the stream so that it is destroyed first: its destructor backs unread
        // bytes up into the stream. The enclosing scope ends both before the file is closed.
        google::protobuf::io::CodedInputStream coded(&stream);
        // Has to be set before parsing; it allows up to 640 MiB.
        coded.SetTotalBytesLimit(0x28000000);
        EXPECT_TRUE(streamed.ParseFromCodedStream(&coded));
    }
    storage->Close(file);
    EXPECT_EQ(streamed.SerializeAsString(), direct.SerializeAsString());
    EXPECT_EQ(streamed.geomobject_size(), direct.geomobject_size());
}
