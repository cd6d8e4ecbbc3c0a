#pragma once

// Lets the Protocol Buffers parser read a storage file in place: the file is
// read in blocks into one buffer that the parser reads directly, so the pack
// is never held twice in memory besides the parsed message.
#include "Storage/IStorage.h"

#include <google/protobuf/io/zero_copy_stream.h>

#include <cstdint>
#include <memory>

class StorageFileInputStream : public google::protobuf::io::ZeroCopyInputStream
{
public:
    static constexpr uint32_t kBufferSize = 0xA00000;  // 10 MiB

    // The file is not owned; the caller closes it after the stream is gone.
    // The buffer holds at most the file's size. Tests pass a smaller buffer to
    // see the blocks change.
    explicit StorageFileInputStream(Storage::IStorageFile* file, uint32_t bufferSize = kBufferSize);
    ~StorageFileInputStream() override;
    StorageFileInputStream(const StorageFileInputStream&) = delete;
    StorageFileInputStream& operator=(const StorageFileInputStream&) = delete;

    // The next block of at most the buffer size; false at the end of the file,
    // also when the file holds fewer bytes than it said when opened.
    bool Next(const void** data, int* size) override;
    // Gives back the last count bytes handed out; the next Next hands them out
    // again. A count beyond what was handed out is ignored.
    void BackUp(int count) override;
    // Moves forward by count bytes; false, without moving, when count is not
    // smaller than what remains.
    bool Skip(int count) override;
    int64_t ByteCount() const override { return m_consumed; }

    uint32_t GetRemaining() const { return m_remaining; }

private:
    struct AlignedFree
    {
        void operator()(uint8_t* bytes) const;
    };

    Storage::IStorageFile* m_file;
    uint32_t m_remaining;
    uint32_t m_bufferSize = 0;
    std::unique_ptr<uint8_t, AlignedFree> m_buffer;
    uint32_t m_consumed = 0;
};
