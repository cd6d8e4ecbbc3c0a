#include "Scene/StorageFileInputStream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
constexpr std::align_val_t kBufferAlignment{32};
}

void StorageFileInputStream::AlignedFree::operator()(uint8_t* bytes) const
{
    ::operator delete(bytes, kBufferAlignment);
}

StorageFileInputStream::StorageFileInputStream(Storage::IStorageFile* file, uint32_t bufferSize)
    : m_file(file),
      m_remaining(file->GetSize())
{
    // A file smaller than the buffer needs no more than its own size: a small
    // pack took ten megabytes, each of them zeroed, for every load.
    m_bufferSize = std::max<uint32_t>(std::min(bufferSize, m_remaining), 1);
    m_buffer.reset(static_cast<uint8_t*>(::operator new(m_bufferSize, kBufferAlignment)));
    std::memset(m_buffer.get(), 0, m_bufferSize);
}

StorageFileInputStream::~StorageFileInputStream() = default;

bool StorageFileInputStream::Next(const void** data, int* size)
{
    if (m_remaining == 0)
        return false;
    const uint32_t wanted = std::min(m_bufferSize, m_remaining);
    const uint32_t before = m_file->Tell();
    m_file->Read(m_buffer.get(), wanted);
    // A file that shrank after it was opened reads short: only the bytes that
    // arrived are handed out, never what the buffer held before, and the
    // stream ends there.
    const uint32_t n = std::min(wanted, m_file->Tell() - before);
    if (n < wanted)
        m_remaining = n;
    if (n == 0)
        return false;
    *data = m_buffer.get();
    *size = static_cast<int>(n);
    m_consumed += n;
    m_remaining -= n;
    return true;
}

void StorageFileInputStream::BackUp(int count)
{
    if (count <= 0 || static_cast<uint32_t>(count) > m_consumed)
        return;
    m_file->Seek(m_file->Tell() - static_cast<uint32_t>(count));
    m_consumed -= static_cast<uint32_t>(count);
    m_remaining += static_cast<uint32_t>(count);
}

bool StorageFileInputStream::Skip(int count)
{
    if (count < 0 || static_cast<uint32_t>(count) >= m_remaining)
        return false;
    m_file->Seek(m_file->Tell() + static_cast<uint32_t>(count));
    m_consumed += static_cast<uint32_t>(count);
    m_remaining -= static_cast<uint32_t>(count);
    return true;
}
