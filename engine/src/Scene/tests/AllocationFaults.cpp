#include "AllocationFaults.h"

#include <atomic>
#include <new>

namespace
{
// 0: nothing is refused (no allocation asks for 0 bytes here).
std::atomic<std::size_t> g_refusedSize{0};
}

// Replaces the library's version for the whole test program. The memory
// still comes from the throwing form, so the library's deletes free it.
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    if (size != 0 && size == g_refusedSize.load())
        return nullptr;
    try
    {
        return ::operator new[](size, alignment);
    }
    catch (...)
    {
        return nullptr;
    }
}

namespace TestSupport
{
RefusedAlignedAllocation::RefusedAlignedAllocation(std::size_t size)
{
    g_refusedSize = size;
}

RefusedAlignedAllocation::~RefusedAlignedAllocation()
{
    g_refusedSize = 0;
}
}
