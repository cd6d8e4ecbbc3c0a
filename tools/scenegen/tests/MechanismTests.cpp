// The gear trains: tooth counts against the control file's speeds, teeth
// that mesh without running into each other as the clock turns them, and
// wheels of one layer that stay clear of each other.
#include "Clock/ClockContract.h"
#include "Clock/ClockPose.h"
#include "Shapes/Gear.h"
#include "TestScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace SceneGen;
using SceneGenTest::Clock;
using SceneGenTest::Scene;

namespace
{
float Speed(const std::string& wheel)
{
    const Contract::WheelTuning* t = Contract::FindWheelTuning(wheel);
    // A wheel without tuning counts as standing still, which the test of opposite turning then
    // reports, because the product of the speeds is 0.
    return t ? t->speed : 0.0f;
}

Vec2 Flat(Vec3 p)
{
    return {p.x, p.z};
}

// Deepest penetration of a's outline into b's teeth at run time t, and how
// far a's tips reach into b's tip circle (positive when they engage).
struct Contact
{
    float penetration = 0;
    float engagement = -1e9f;
};

Contact Measure(const std::string& a, const std::string& b, double t)
{
    std::map<std::string, Mat4> worlds = PoseWorlds(Scene(), PoseLocals(Scene(), ClockMoment{0, 0, 0.0f, t}));
    Gear ga(Clock().gears.at(a)), gb(Clock().gears.at(b));
    // Takes a point from a's own space to the world and on into b's, so the run-time turn of both
    // wheels is included.
    Mat4 toB = worlds.at(a) * Inverse(worlds.at(b));
    Contact c;
    for (Vec2 p : ga.Outline())
    {
        Vec2 q = Flat(TransformPoint({p.x, 0, p.y}, toB));
        float r = Length(q);
        // Say b's tip radius is 10 and a point of a lies at 9.5: the engagement is 0.5. Over a gap
        // where b's outline is at 9 the penetration stays 0; over a tooth at 9.8 it becomes 0.3.
        c.engagement = std::max(c.engagement, gb.Form().TipRadius() - r);
        if (r < gb.Form().TipRadius())
            c.penetration = std::max(c.penetration, gb.OutlineRadius(std::atan2(q.y, q.x)) - r);
    }
    return c;
}
}

TEST(Mechanism, ToothCountsFollowTheSpeedsAlongEveryMesh)
{
    for (const auto& [a, b] : MeshingPairs())
    {
        float va = Speed(a), vb = Speed(b);
        int na = Clock().gears.at(a).teeth, nb = Clock().gears.at(b).teeth;
        EXPECT_LT(va * vb, 0.0f) << a << " and " << b << " must turn opposite ways";
        // Meshing teeth pass at the same rate, so speed times tooth count must agree: 8 teeth at
        // speed 5 run with 40 teeth at -1.
        EXPECT_NEAR(std::fabs(va) * na, std::fabs(vb) * nb, 1e-4f) << a << " and " << b;
        EXPECT_FLOAT_EQ(Clock().gears.at(a).module, Clock().gears.at(b).module) << a << " and " << b;
    }
}

TEST(Mechanism, WheelsOnOneArborTurnTogether)
{
    for (const auto& [a, b] : SharedArbors())
    {
        // The small wheel's tuning is stored under a prefix that differs from its node name. Just
        // the second name is translated, so that wheel has to stand second in its pair.
        std::string pb = b == Contract::kSmallWheel ? Contract::kSmallWheelPrefix : b;
        EXPECT_EQ(Speed(a), Speed(pb)) << a << " and " << b;
        Vec3 ca = Scene().FindNode(a)->Rest().GetTranslation(), cb = Scene().FindNode(b)->Rest().GetTranslation();
        // Depth is left out of the comparison, since wheels on one arbor may sit one behind the
        // other.
        EXPECT_NEAR(ca.x, cb.x, 1e-4f);
        EXPECT_NEAR(ca.z, cb.z, 1e-4f);
    }
}

TEST(Mechanism, MeshingTeethEngageWithoutCollidingAtAnyTime)
{
    // The late times matter most: a small mismatch of speeds adds up, and the last one lies just
    // past twelve hours.
    for (double t : {0.0, 0.37, 1.3, 100.25, 3599.9, 43200.6})
        for (const auto& [a, b] : MeshingPairs())
        {
            Contact c = Measure(a, b, t);
            EXPECT_LT(c.penetration, 0.03f) << a << " into " << b << " at " << t << " s";
            EXPECT_GT(c.engagement, 0.2f) << a << " and " << b << " do not reach each other at " << t << " s";
        }
}

TEST(Mechanism, OtherWheelsOfALayerStayClear)
{
    std::map<std::string, Mat4> worlds = PoseWorlds(Scene(), PoseLocals(Scene(), ClockMoment{}));
    std::set<std::pair<std::string, std::string>> allowed;
    for (const auto& p : MeshingPairs())
    {
        allowed.insert(p);
        // Stored in both orders, because the loops below may meet a pair either way round.
        allowed.insert({p.second, p.first});
    }
    const auto& gears = Clock().gears;
    for (auto a = gears.begin(); a != gears.end(); ++a)
        for (auto b = std::next(a); b != gears.end(); ++b)
        {
            if (allowed.count({a->first, b->first}))
                continue;
            Vec3 pa = worlds.at(a->first).GetTranslation(), pb = worlds.at(b->first).GetTranslation();
            // The two depth ranges must overlap: with thickness 0.4, wheels at y = 0 and 0.3 share
            // a layer, while at 0 and 0.4 they merely touch and do not.
            bool sameLayer = pa.y < pb.y + b->second.thickness && pb.y < pa.y + a->second.thickness;
            if (!sameLayer)
                continue;
            // Compares tip circles, not teeth, so the result does not depend on how far the wheels
            // have turned.
            float gap = Length(Flat(pa) - Flat(pb)) - a->second.TipRadius() - b->second.TipRadius();
            EXPECT_GT(gap, 0.05f) << a->first << " runs into " << b->first;
        }
}

TEST(Mechanism, ArborsPassNoWheelBehindThem)
{
    std::map<std::string, Mat4> worlds = PoseWorlds(Scene(), PoseLocals(Scene(), ClockMoment{}));
    std::set<std::pair<std::string, std::string>> sameArbor;
    for (const auto& p : SharedArbors())
    {
        sameArbor.insert(p);
        sameArbor.insert({p.second, p.first});
    }
    for (const auto& [name, form] : Clock().gears)
    {
        if (form.arborRadius <= 0)
            continue;
        Vec3 p = worlds.at(name).GetTranslation();
        // Depth grows away from the viewer, so the arbor ends arborBack behind the wheel's rear
        // face.
        float back = p.y + form.thickness + form.arborBack;
        for (const auto& [other, os] : Clock().gears)
        {
            if (other == name || sameArbor.count({name, other}))
                continue;
            Vec3 q = worlds.at(other).GetTranslation();
            // A wheel counts as crossed when its front face lies between the rear face and the
            // arbor's end; its tip circle must then clear the arbor's full radius.
            bool crossed = q.y > p.y + form.thickness && q.y < back;
            if (crossed)
            {
                EXPECT_GT(Length(Flat(p) - Flat(q)), os.TipRadius() + form.arborRadius)
                    << name << "'s arbor runs through " << other;
            }
        }
    }
}
