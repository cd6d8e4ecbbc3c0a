/*
 * Keeps a flat list of object parts and draws them by ascending priority, then ascending sort key.
 * Render refreshes the keys before sorting because the comparison only reads stored values.
 */
#include "Scene/RenderQueue.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{
// NaN counts as larger than every number and equal to itself.
bool KeyLess(float a, float b)
{
    // Plain less-than is no consistent order once NaN appears, and std::sort needs one: NaN, 2, 1
    // becomes 1, 2, NaN.
    return !std::isnan(a) && (std::isnan(b) || a < b);
}
}

void RenderQueue::Add(RenderQueueObject* object)
{
    if (!object)
        return;
    const unsigned count = object->GetPartCount();
    for (unsigned i = 0; i < count; ++i)
        if (RenderQueueObjectPart* part = object->GetPart(i))
            m_parts.push_back(part);
}

void RenderQueue::Remove(RenderQueueObject* object)
{
    if (!object)
        return;
    const unsigned count = object->GetPartCount();
    for (unsigned i = 0; i < count; ++i)
    {
        // Takes out one entry per part, so an object added twice remains queued once.
        auto found = std::find(m_parts.begin(), m_parts.end(), object->GetPart(i));
        if (found != m_parts.end())
            m_parts.erase(found);
    }
}

void RenderQueue::Render()
{
    UpdateSortKeys();
    Sort();
    for (RenderQueueObjectPart* part : m_parts)
        part->Draw();
}

void RenderQueue::UpdateSortKeys()
{
    for (RenderQueueObjectPart* part : m_parts)
        part->UpdateSortKey();
}

void RenderQueue::Sort()
{
    // Parts with equal priority and key may come out in either order.
    std::sort(m_parts.begin(), m_parts.end(), CompareParts);
}

bool RenderQueue::CompareParts(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b)
{
    if (a->GetPriority() != b->GetPriority())
        return a->GetPriority() < b->GetPriority();
    return KeyLess(a->GetSortKey(), b->GetSortKey());
}

bool RenderQueue::ComparePartsUnsigned(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b)
{
    const auto priorityA = static_cast<uint32_t>(a->GetPriority());
    const auto priorityB = static_cast<uint32_t>(b->GetPriority());
    if (priorityA != priorityB)
        return priorityA < priorityB;
    // Compares bit patterns: negative keys follow positive ones, and -1 precedes -2.
    return std::bit_cast<uint32_t>(a->GetSortKey()) < std::bit_cast<uint32_t>(b->GetSortKey());
}

bool RenderQueue::CompareSortKeysGreater(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b)
{
    // Swapped arguments give descending keys with NaN first; priority plays no part.
    return KeyLess(b->GetSortKey(), a->GetSortKey());
}
