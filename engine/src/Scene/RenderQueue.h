#pragma once

// The scene's flat list of things to draw, re-sorted every frame by priority
// and by a key each part computes for itself: opaque parts first (grouped by
// vertex-buffer pool, near to far), then transparent parts and shadows from
// far to near.
#include <cstdint>
#include <vector>

// One drawable piece of a render-queue object.
class RenderQueueObjectPart
{
public:
    virtual ~RenderQueueObjectPart() = default;

    virtual void Draw() = 0;
    // Recomputes the sort key and, if the part likes, its priority, for the
    // frame about to be drawn.
    virtual void UpdateSortKey() = 0;

    int32_t GetPriority() const { return m_priority; }
    float GetSortKey() const { return m_sortKey; }

protected:
    int32_t m_priority = 0;
    float m_sortKey = 0.0f;
};

// Anything that contributes parts to the queue; it owns its parts and keeps
// them alive while they are queued.
class RenderQueueObject
{
public:
    virtual ~RenderQueueObject() = default;

    virtual unsigned GetPartCount() = 0;
    virtual RenderQueueObjectPart* GetPart(unsigned index) = 0;
};

class RenderQueue
{
public:
    // Appends parts 0 .. count - 1 of the object; a part added twice is
    // queued twice.
    void Add(RenderQueueObject* object);
    // Erases the first occurrence of each of the object's parts; the other
    // parts keep their order.
    void Remove(RenderQueueObject* object);

    // Updates every key, sorts, then draws in the new order. The order is
    // kept between frames, so each sort starts from the last one.
    void Render();
    void UpdateSortKeys();
    void Sort();

    const std::vector<RenderQueueObjectPart*>& GetParts() const { return m_parts; }

    // The sort's ordering: smaller priority first, then smaller key. A key
    // that is not a number sorts after every number (and NaN keys are equal
    // among themselves), so the ordering stays a strict weak ordering.
    static bool CompareParts(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b);
    // The same rule with priority and key bits taken as unsigned integers.
    static bool ComparePartsUnsigned(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b);
    // Larger key first, NaN keys first of all.
    static bool CompareSortKeysGreater(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b);

private:
    std::vector<RenderQueueObjectPart*> m_parts;
};
