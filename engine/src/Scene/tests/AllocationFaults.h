#pragma once

// Memory that a test can make the program go without: the nothrow,
// over-aligned array allocations, which is how the pooled buffers make their
// memory copies.
#include <cstddef>

namespace TestSupport
{
// While it lives, every such allocation of exactly `size` bytes gives null.
class RefusedAlignedAllocation
{
public:
    explicit RefusedAlignedAllocation(std::size_t size);
    ~RefusedAlignedAllocation();
    RefusedAlignedAllocation(const RefusedAlignedAllocation&) = delete;
    RefusedAlignedAllocation& operator=(const RefusedAlignedAllocation&) = delete;
};
}
