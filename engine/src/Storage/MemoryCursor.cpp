/*
 * Keeps a position that cannot pass m_size, so the unsigned subtraction in Remaining() does not
 * wrap.
 */
#include "Storage/MemoryCursor.h"

#include <algorithm>
#include <cstring>

namespace Storage
{
void CMemoryCursor::Seek(uint32_t position)
{
    m_position = std::min(position, m_size);
}

void CMemoryCursor::Read(void* buffer, uint32_t count)
{
    if (count == 0)
        return;
    const uint32_t copied = std::min(count, Remaining());
    auto* out = static_cast<uint8_t*>(buffer);
    if (copied)
        std::memcpy(out, m_data + m_position, copied);
    // With 3 bytes left and count 5, 3 are copied, 2 are zeroed and the position advances by 3.
    std::memset(out + copied, 0, count - copied);
    m_position += copied;
}

const void* CMemoryCursor::Map(uint32_t count)
{
    if (count > Remaining())
        return nullptr;
    return m_data + m_position;
}
}
