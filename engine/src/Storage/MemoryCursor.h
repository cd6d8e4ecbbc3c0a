#pragma once

#include "Storage/IStorage.h"

#include <cstdint>

namespace Storage
{
// An open file over bytes held in memory, the base of resource and pack files.
// Every access is kept inside the bytes: a read past the end copies what
// remains and zero-fills the rest of the caller's buffer, a seek past the end
// stops at the end, and a view longer than what remains is refused.
class CMemoryCursor : public IStorageFile
{
public:
    CMemoryCursor(const uint8_t* data, uint32_t size) : m_data(data), m_size(size) {}

    uint32_t GetSize() override { return m_size; }
    uint32_t Tell() override { return m_position; }
    void Seek(uint32_t position) override;
    void Read(void* buffer, uint32_t count) override;
    // The bytes at the current position, or null when fewer than count remain.
    const void* Map(uint32_t count) override;
    // Views point into the bytes themselves: nothing to release.
    void Unmap() override {}

private:
    uint32_t Remaining() const { return m_size - m_position; }

    const uint8_t* m_data;
    uint32_t m_size;
    uint32_t m_position = 0;
};
}
