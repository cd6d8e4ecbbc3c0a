// Order of the render queue: priority, then the key each part computes.
#include "Scene/RenderQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A part with a fixed priority and key that writes its name when drawn.
class RecordingPart : public RenderQueueObjectPart
{
public:
    // The log is borrowed, so it has to outlive every Draw call on the part.
    RecordingPart(std::string name, int32_t priority, float key, std::vector<std::string>* log)
        : m_name(std::move(name)), m_key(key), m_log(log)
    {
        m_priority = priority;
    }
    void Draw() override { m_log->push_back(m_name); }
    void UpdateSortKey() override
    {
        // The key reaches m_sortKey only here. Tests that call a comparison directly must
        // therefore call UpdateSortKey first, while Render is expected to do it for them.
        m_sortKey = m_key;
        ++m_updates;
    }
    int Updates() const { return m_updates; }

private:
    std::string m_name;
    float m_key;
    std::vector<std::string>* m_log;
    int m_updates = 0;
};

class PartList : public RenderQueueObject
{
public:
    // The list owns its parts and the queue hands out plain pointers to them, so a PartList has to
    // stay alive while its parts are queued.
    std::vector<std::unique_ptr<RecordingPart>> parts;
    unsigned GetPartCount() override { return static_cast<unsigned>(parts.size()); }
    RenderQueueObjectPart* GetPart(unsigned index) override { return parts.at(index).get(); }
};

// Part priorities and keys as the scene's parts compute them.
constexpr int32_t kOpaque = 100000;
// The scene's transparent keys are negated distances, so an ascending sort draws the farthest
// first: -8 comes before -3. The wide gap to kOpaque leaves room for adding a pool number to the
// opaque priority.
constexpr int32_t kTransparent = 200000;
}

TEST(RenderQueue, DrawsInPriorityThenKeyOrder)
{
    // The first case shows that priority wins over key: by key alone -5 would be drawn before 10,
    // but 100000 sorts before 200000. In the pool case, kOpaque + 1 puts a part at distance 1
    // behind one at distance 9 for the same reason.
    const struct
    {
        const char* what;
        std::vector<std::tuple<std::string, int32_t, float>> parts;
        std::vector<std::string> order;
    } cases[] = {
        {"opaque at 10 before transparent at 5",
         {{"transparent5", kTransparent, -5.0f}, {"opaque10", kOpaque, 10.0f}},
         {"opaque10", "transparent5"}},
        {"transparent far to near",
         {{"at3", kTransparent, -3.0f}, {"at8", kTransparent, -8.0f}},
         {"at8", "at3"}},
        {"a shadow at 4 between transparent parts at 6 and 2",
         {{"transparent2", kTransparent, -2.0f}, {"shadow4", kTransparent, -4.0f}, {"transparent6", kTransparent, -6.0f}},
         {"transparent6", "shadow4", "transparent2"}},
        {"opaque groups by pool, near to far inside a group",
         {{"pool1near", kOpaque + 1, 1.0f}, {"pool0far", kOpaque, 9.0f}, {"pool0near", kOpaque, 2.0f}},
         {"pool0near", "pool0far", "pool1near"}},
        {"mesh index breaks a tie of distance",
         {{"mesh1", kOpaque, 5.0001f}, {"mesh0", kOpaque, 5.0f}},
         {"mesh0", "mesh1"}},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> drawn;
        PartList object;
        for (const auto& [name, priority, key] : c.parts)
            object.parts.push_back(std::make_unique<RecordingPart>(name, priority, key, &drawn));
        RenderQueue queue;
        queue.Add(&object);
        queue.Render();
        EXPECT_EQ(drawn, c.order) << c.what;
        // One Render must compute each key exactly once. Recomputing keys inside the comparison
        // would raise the count and could change the order in the middle of a sort.
        for (const auto& part : object.parts)
            EXPECT_EQ(part->Updates(), 1) << c.what;
    }
}

TEST(RenderQueue, RemoveTakesOneOccurrenceOfEachPart)
{
    std::vector<std::string> drawn;
    PartList twice, other;
    twice.parts.push_back(std::make_unique<RecordingPart>("a", kOpaque, 1, &drawn));
    twice.parts.push_back(std::make_unique<RecordingPart>("b", kOpaque, 2, &drawn));
    other.parts.push_back(std::make_unique<RecordingPart>("c", kOpaque, 3, &drawn));
    RenderQueue queue;
    // Adding the same object twice gives the list a, b, c, a, b. Removing every match would leave
    // only c, while removing one occurrence of each part leaves three entries.
    queue.Add(&twice);
    queue.Add(&other);
    queue.Add(&twice);
    ASSERT_EQ(queue.GetParts().size(), 5u);
    queue.Remove(&twice);
    // The remaining parts keep their order: c, then the second a and b.
    EXPECT_EQ(queue.GetParts(),
              (std::vector<RenderQueueObjectPart*>{other.parts[0].get(), twice.parts[0].get(), twice.parts[1].get()}));
    PartList never;
    never.parts.push_back(std::make_unique<RecordingPart>("d", kOpaque, 4, &drawn));
    // Removing an object that was never added, or a null pointer, must leave the list as it is.
    queue.Remove(&never);
    queue.Remove(nullptr);
    EXPECT_EQ(queue.GetParts().size(), 3u);
}

TEST(RenderQueue, PartOrderingIsAStrictWeakOrderingEvenWithNaN)
{
    // std::sort needs a strict weak ordering, and plain < on floats does not give one when NaN is
    // present: NaN would be equivalent to both 1 and 2, although 1 and 2 are not equivalent. The
    // list also holds both zeros, both infinities and repeated NaNs.
    const float keys[] = {kNaN, -kNaN, -kInf, -1.0f, -0.0f, 0.0f, 1.0f, kInf, kNaN};
    std::vector<std::string> unused;
    std::vector<std::unique_ptr<RecordingPart>> parts;
    // Nine keys under two priorities make 18 parts, and the loops below try all 5832 ordered
    // triples of them.
    for (int32_t priority : {kOpaque, kTransparent})
        for (float key : keys)
        {
            parts.push_back(std::make_unique<RecordingPart>("", priority, key, &unused));
            parts.back()->UpdateSortKey();
        }
    auto less = RenderQueue::CompareParts;
    auto equivalent = [&](auto* a, auto* b) { return !less(a, b) && !less(b, a); };
    for (auto& a : parts)
    {
        // No part may sort before itself.
        EXPECT_FALSE(less(a.get(), a.get()));
        for (auto& b : parts)
        {
            // Two parts may not each sort before the other.
            EXPECT_FALSE(less(a.get(), b.get()) && less(b.get(), a.get()));
            for (auto& c : parts)
            {
                // Being less must carry over: a before b and b before c means a before c.
                EXPECT_FALSE(less(a.get(), b.get()) && less(b.get(), c.get()) && !less(a.get(), c.get()));
                // Being equivalent must carry over as well, which is the rule that a careless
                // treatment of NaN breaks.
                EXPECT_FALSE(equivalent(a.get(), b.get()) && equivalent(b.get(), c.get()) &&
                             !equivalent(a.get(), c.get()));
            }
        }
    }
}

TEST(RenderQueue, SortsManyNaNKeysAndKeepsTheNumbersInOrder)
{
    std::vector<std::string> drawn;
    PartList object;
    for (int i = 0; i < 300; ++i)
    {
        // Every third key is NaN, which makes 100 of them and 200 numbers. The numbers are
        // scattered remainders from 0 to 100, for example 41 for i = 1 and 82 for i = 2.
        const float key = (i % 3 == 0) ? kNaN : static_cast<float>((i * 7919) % 101);
        object.parts.push_back(std::make_unique<RecordingPart>(std::isnan(key) ? "nan" : std::to_string(int(key)),
                                                               kTransparent, key, &drawn));
    }
    RenderQueue queue;
    queue.Add(&object);
    queue.Render();
    ASSERT_EQ(drawn.size(), 300u);
    // Numbers ascending, then every NaN key last.
    size_t firstNaN = 0;
    while (firstNaN < drawn.size() && drawn[firstNaN] != "nan")
        ++firstNaN;
    // 300 parts less the 100 NaN keys puts the first "nan" at index 200.
    EXPECT_EQ(firstNaN, 200u);
    // 200 numbers drawn from 101 possible values must repeat, so neighbours may be equal.
    for (size_t i = 1; i < firstNaN; ++i)
        EXPECT_LE(std::stoi(drawn[i - 1]), std::stoi(drawn[i]));
    for (size_t i = firstNaN; i < drawn.size(); ++i)
        EXPECT_EQ(drawn[i], "nan");
}

TEST(RenderQueue, TheSpareComparisons)
{
    std::vector<std::string> unused;
    // Each call returns an owning pointer that lives to the end of the full expression, so the
    // get() calls below stay valid during the comparison.
    auto part = [&](int32_t priority, float key) {
        auto p = std::make_unique<RecordingPart>("", priority, key, &unused);
        p->UpdateSortKey();
        return p;
    };
    // Unsigned: a negative priority sorts after every positive one; key bits
    // order positive floats by size.
    EXPECT_TRUE(RenderQueue::ComparePartsUnsigned(part(5, 0).get(), part(-1, 0).get()));
    // 1.0f has the bits 0x3F800000 and 2.0f has 0x40000000, so comparing them as integers gives
    // the order of the floats.
    EXPECT_TRUE(RenderQueue::ComparePartsUnsigned(part(5, 1.0f).get(), part(5, 2.0f).get()));
    EXPECT_FALSE(RenderQueue::ComparePartsUnsigned(part(5, 2.0f).get(), part(5, 2.0f).get()));
    // Greater-than on keys, NaN first.
    EXPECT_TRUE(RenderQueue::CompareSortKeysGreater(part(0, 2.0f).get(), part(0, 1.0f).get()));
    // A plain > would be false here, since every ordered comparison with NaN is false. The
    // comparison has to handle NaN separately.
    EXPECT_TRUE(RenderQueue::CompareSortKeysGreater(part(0, kNaN).get(), part(0, kInf).get()));
    // Two NaN keys count as equal, so neither comes first.
    EXPECT_FALSE(RenderQueue::CompareSortKeysGreater(part(0, kNaN).get(), part(0, kNaN).get()));
}
