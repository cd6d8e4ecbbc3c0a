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
      m_bufferSize(std::max<uint32_t>(bufferSize, 1)),
      m_buffer(static_cast<uint8_t*>(::operator new(m_bufferSize, kBufferAlignment))),
      m_remaining(file->GetSize())
{
    std::memset(m_buffer.get(), 0, m_bufferSize);
}

StorageFileInputStream::~StorageFileInputStream() = default;

bool StorageFileInputStream::Next(const void** data, int* size)
{
    if (m_remaining == 0)
        return false;
    const uint32_t n = std::min(m_bufferSize, m_remaining);
    m_file->Read(m_buffer.get(), n);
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
