// Keyframe animation of scene nodes: tick tables built from pack key times,
// playing, looping, blending, time events, and pack data that cannot be
// played.
#include "LogCapture.h"
#include "../PackBuilders.h"
#include "Scene/Objects/Object.h"
#include "Utils/Timer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace PackBuilders;
using TestSupport::LogCapture;
using testing::FloatNear;
using testing::Pointwise;
using testing::ElementsAreArray;
using testing::HasSubstr;

namespace
{
// Fixture that puts the global clock under the tests' control. Animated nodes take their time from
// that clock, so a test sets it by hand and gets the same pose on each run.
class KeyframeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnableFixedStepTime();
        // The 100 s set here is also the default `playStartedAt` of SampleAt. The two must change
        // together, or samples land at the wrong play time.
        GetGlobalTimer()->SetTime(100.0f);
    }

    // Moves the global clock so that a play started at `playStartedAt`
    // has run `seconds`, then samples the node.
    static void SampleAt(Object& node, float seconds, float playStartedAt = 100.0f)
    {
        GetGlobalTimer()->SetTime(playStartedAt + seconds);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // The update is what samples the animation into the local matrix, which PoseX then reads.
        // The identity parent adds no offset.
        node.UpdateWorldMatrix(identity);
    }

    // D3DX matrices keep the x translation in _41, and the keys in these tests put their pack time
    // in ms there, so a sampled pose reads back as a time.
    static float PoseX(const Object& node) { return node.GetLocalMatrix()._41; }
};

// ---------------------------------------------------------------- tick tables

struct TickCase
{
    const char* name;
    // `times`, `end` and `tick` are in milliseconds, while `keyTimes` is in seconds.
    std::vector<int32_t> times;
    int32_t end;
    float tick;
    // One entry per tick, holding the index of the key in force there. In {0, 1, 1, 2} tick 2
    // still belongs to key 1, and key 2 begins at tick 3.
    std::vector<int32_t> table;
    std::vector<float> keyTimes;
};

class TickTableTest : public KeyframeTest, public testing::WithParamInterface<TickCase>
{
};

TEST_P(TickTableTest, BuildsTicksAndKeyTimes)
{
    const TickCase& c = GetParam();
    ScenePack::ObjectProperties p = Properties("node", {}, c.end);
    for (int32_t time : c.times)
    {
        ScenePack::MatrixFrame* frame = p.add_matrixframe();
        frame->set_time(time);
        SetMatrix(frame->mutable_matrix(), Translation(static_cast<float>(time), 0, 0));
    }
    Object node(p);
    EXPECT_FLOAT_EQ(node.GetTick(), c.tick);
    EXPECT_THAT(node.GetTickTable(), ElementsAreArray(c.table));
    // The sizes must agree before the loop indexes both lists, so a mismatch ends the test here.
    ASSERT_EQ(node.GetKeyTimes().size(), c.keyTimes.size());
    // Key times lie on the tick grid, rounded to whole milliseconds: in Gap33 tick 2 is 66.667 ms
    // and gives 0.067 s, not the packed 0.066 s. The tolerance of 1e-6 is tight enough to tell
    // these apart.
    for (std::size_t i = 0; i < c.keyTimes.size(); ++i)
        EXPECT_NEAR(node.GetKeyTimes()[i], c.keyTimes[i], 1e-6) << "key " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TickTableTest,
    testing::Values(
        // Exactly 33 ms: the 30 Hz grid, keys at 33, 67, 100 ms.
        TickCase{"Gap33", {0, 33, 66, 99}, 99, 33.333332f, {0, 1, 2, 3}, {0.0f, 0.033f, 0.067f, 0.100f}},
        // 32 ms counts on the 30 Hz grid, but the tick length comes from the end.
        TickCase{"Gap32", {0, 32, 64}, 64, 32.0f, {0, 1, 2}, {0.0f, 0.032f, 0.064f}},
        TickCase{"Gap34", {0, 34, 68}, 68, 34.0f, {0, 1, 2}, {0.0f, 0.034f, 0.068f}},
        // A gap of two ticks: the tick between keys belongs to the earlier key.
        TickCase{"TwoTickGap", {0, 33, 100}, 100, 33.333332f, {0, 1, 1, 2}, {0.0f, 0.033f, 0.100f}},
        // Sparse keys count in their own smallest gap.
        TickCase{"Gap1000", {0, 1000, 3000}, 3000, 1000.0f, {0, 1, 1, 2}, {0.0f, 1.0f, 3.0f}}),
    [](const testing::TestParamInfo<TickCase>& info) { return info.param.name; });

TEST_F(KeyframeTest, HundredAndOneFrames34MsApartGiveOneTickEach)
{
    Object node(EvenKeys("node", 101, 34));
    // 101 keys have 100 gaps of one tick each, and the table also holds tick 0. The last key
    // therefore sits at 100 * 34 = 3400 ms.
    EXPECT_EQ(node.GetTickTable().size(), 101u);
    EXPECT_FLOAT_EQ(node.GetTick(), 34.0f);
    EXPECT_NEAR(node.GetKeyTimes()[100], 3.4f, 1e-6);
}

TEST_F(KeyframeTest, FirstKeyIsTheInitialPose)
{
    Object node(Properties("node", {500, 1000}, 1000));
    // No play or update has run yet: construction alone puts the first key's matrix in place.
    EXPECT_FLOAT_EQ(PoseX(node), 500.0f);
    // The first key time is 0 even though its frame is packed at 500 ms.
    EXPECT_EQ(node.GetKeyTimes()[0], 0.0f);
}

// ---------------------------------------------------------------- pack data that cannot be played

struct HostileKeysCase
{
    const char* name;
    ScenePack::ObjectProperties properties;
    // Keys left after the rejection. Bad data behind a whole first frame leaves 1, that first key,
    // while a pack without frames leaves 0.
    uint32_t expectedKeys;
    // An empty text means that the case checks no log line.
    const char* logText;
};

ScenePack::ObjectProperties ShortMatrix()
{
    ScenePack::ObjectProperties p = Properties("node", {0, 33, 66}, 66);
    // Frame 1 is left with 15 of its 16 values. Frame 0 stays whole and still counts as a key.
    p.mutable_matrixframe(1)->mutable_matrix()->mutable_values()->RemoveLast();
    return p;
}

class HostileKeysTest : public KeyframeTest, public testing::WithParamInterface<HostileKeysCase>
{
};

TEST_P(HostileKeysTest, IsRejectedWithALogLineAndPlaysNothing)
{
    // The capture must exist before the node, because the messages are written while the node is
    // constructed.
    LogCapture log;
    auto node = std::make_unique<Object>(GetParam().properties);
    EXPECT_EQ(node->GetKeyframeCount(), GetParam().expectedKeys);
    EXPECT_FALSE(node->HasAnimation());
    if (GetParam().logText[0])
    {
        EXPECT_THAT(log.Text(), HasSubstr(GetParam().logText));
    }
    node->PlayAnimation(0, 1000, 1.0f, 0.0f, -1, false, false);
    EXPECT_FALSE(node->IsAnimationPlaying());
    // This sample has no expectation of its own: it only has to get through an update of a node
    // that has nothing to play.
    SampleAt(*node, 0.5f);
}

// In HugeTickCount the smallest gap of 1 ms becomes the tick, so the last key at 2000000000 ms
// would need a table of about two billion entries.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileKeysTest,
    testing::Values(HostileKeysCase{"NoFrames", Properties("node"), 0, ""},
                    HostileKeysCase{"EqualTimes", Properties("node", {0, 33, 33, 66}, 66), 1, "do not increase"},
                    HostileKeysCase{"FallingTimes", Properties("node", {0, 66, 33}, 66), 1, "do not increase"},
                    HostileKeysCase{"FifteenValues", ShortMatrix(), 1, "16 values"},
                    HostileKeysCase{"HugeTickCount", Properties("node", {0, 1, 2000000000}, 2000000000), 1,
                                "too many"},
                    // The last gap is 2^31 - 2 ticks of 1 ms: more than an int32 holds once rounded.
                    HostileKeysCase{"TicksPastInt32", Properties("node", {0, 1, 2147483647}, 2147483647), 1,
                                "too many"}),
    [](const testing::TestParamInfo<HostileKeysCase>& info) { return info.param.name; });

TEST_F(KeyframeTest, AFirstMatrixThatIsNotWholeLeavesIdentity)
{
    ScenePack::ObjectProperties p = Properties("node", {0, 33}, 33);
    // The second frame is whole but does not step in for the first: the key count is 0, against 1
    // when only a later frame is short.
    p.mutable_matrixframe(0)->mutable_matrix()->clear_values();
    Object node(p);
    EXPECT_EQ(node.GetKeyframeCount(), 0u);
    EXPECT_TRUE(IsIdentity(node.GetLocalMatrix()));
}

TEST_F(KeyframeTest, ATimePastTheTickTableHoldsTheLastKey)
{
    // The end lies far beyond the last key on the 30 Hz grid: the tick index
    // of 0.5 s runs past the three-entry table.
    Object node(Properties("node", {0, 33, 66}, 1000));
    node.PlayAnimation(0, 1000, 1.0f, 0.0f, -1, false, false);
    SampleAt(node, 0.5f);
    EXPECT_FLOAT_EQ(PoseX(node), 66.0f);
}

TEST_F(KeyframeTest, ARangeThatWrapsPastTheLastKeyToNothingIsRefused)
{
    LogCapture log;
    Object node(Properties("node", {0, 1000, 2000}, 2000));
    node.PlayAnimation(3000, 500, 1.0f, 0.0f, -1, false, false);  // 2 - 2.5 s: negative length
    EXPECT_FALSE(node.IsAnimationPlaying());
    EXPECT_THAT(log.Text(), HasSubstr("nothing to play"));
}

// ---------------------------------------------------------------- playing

// Keys at 0, 1 and 2 s whose pose x equals the key time in ms, so the
// sampled x is the local animation time in ms.
class PlayTest : public KeyframeTest
{
protected:
    // The node is built with the fixture, before SetUp sets the clock. That does no harm, since
    // play time counts from the PlayAnimation call and not from construction.
    Object node{Properties("node", {0, 1000, 2000}, 2000)};
};

struct PlayCase
{
    const char* name;
    // Local animation times in ms, unlike `seconds`, which is clock time since the PlayAnimation
    // call and is not wrapped into the range.
    uint32_t start, end;
    // -1 repeats without end; a positive count stops the play after that many passes.
    int32_t loops;
    // Chooses the pose that remains after the last pass: the start of the range if true, its end
    // if false.
    bool stopOnFirstKey;
    float seconds;
    float expectedX;
    bool stillPlaying;
};

class PlayCaseTest : public PlayTest, public testing::WithParamInterface<PlayCase>
{
};

TEST_P(PlayCaseTest, SamplesTheExpectedPose)
{
    const PlayCase& c = GetParam();
    node.PlayAnimation(c.start, c.end, 1.0f, 0.0f, c.loops, false, c.stopOnFirstKey);
    SampleAt(node, c.seconds);
    EXPECT_NEAR(PoseX(node), c.expectedX, 0.1f);
    EXPECT_EQ(node.IsAnimationPlaying(), c.stillPlaying);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayCaseTest,
    testing::Values(PlayCase{"Middle", 0, 2000, -1, false, 0.25f, 250.0f, true},
                    PlayCase{"EndlessWraps", 0, 1000, -1, false, 2.25f, 250.0f, true},
                    PlayCase{"OneLoopStopsOnItsEnd", 0, 1000, 1, false, 1.5f, 1000.0f, false},
                    PlayCase{"OneLoopStopsOnItsStart", 0, 1000, 1, true, 1.5f, 0.0f, false},
                    // An end before the start plays from the start over the last key:
                    // 2 - 0.5 = 1.5 s starting at 1 s.
                    PlayCase{"WrappingRange", 1000, 500, -1, false, 0.25f, 1250.0f, true},
                    PlayCase{"WrappingRangeHoldsTheLastKeyAtTheEnd", 1000, 500, -1, false, 1.2f, 2000.0f, true}),
    [](const testing::TestParamInfo<PlayCase>& info) { return info.param.name; });

TEST_F(PlayTest, TimerSpeedZeroFreezesThePoseAndFiresNoEvent)
{
    int fired = 0;
    // Event times are seconds of local animation time, while PlayAnimation takes ms. By the clock
    // the two samples below lie on either side of 0.5 s, so a running animation would fire here.
    node.AddTimeEvent(0.5f, [&](int32_t, Object*, float) { ++fired; }, 1);
    node.PlayAnimation(0, 2000, 0.0f, 0.0f, -1, false, false);
    SampleAt(node, 0.1f);
    SampleAt(node, 0.9f);
    EXPECT_NEAR(PoseX(node), 0.0f, 0.1f);  // never sampled: the pose stays on key 0
    EXPECT_EQ(fired, 0);
}

TEST_F(PlayTest, StartingPlaysChildrenThatPlayWithTheirParent)
{
    // The parent has no keys and could not play alone. It counts as playing below because the
    // recursive start reaches a child that plays.
    Object parent(Properties("parent"));
    Object follower(Properties("follower", {0, 1000, 2000}, 2000));
    Object loner(Properties("loner", {0, 1000, 2000}, 2000));
    parent.AddChild(&follower);
    parent.AddChild(&loner);
    // The follower makes no such call, which shows that playing along with the parent is the
    // default.
    loner.SetPlayWithParent(false, false);
    parent.PlayAnimation(0, 2000, 1.0f, 0.0f, -1, true, false);
    EXPECT_TRUE(parent.IsAnimationPlaying());
    EXPECT_TRUE(follower.IsAnimationPlaying());
    EXPECT_FALSE(loner.IsAnimationPlaying());
    parent.StopAnimation(true, false);
    EXPECT_FALSE(parent.IsAnimationPlaying());
}

TEST_F(PlayTest, StopWithResetReturnsToTheFirstKey)
{
    node.PlayAnimation(0, 2000, 1.0f, 0.0f, -1, false, false);
    SampleAt(node, 0.7f);
    // The second argument asks for the reset. It acts at once: the pose is read below with no
    // update in between.
    node.StopAnimation(false, true);
    EXPECT_FLOAT_EQ(PoseX(node), 0.0f);
    EXPECT_FALSE(node.IsAnimationPlaying());
}

TEST_F(PlayTest, StopOnANodeWithOneKeyChangesNothing)
{
    Object single(Properties("single", {500}, 0));
    single.SetLocalPosition(7, 0, 0);
    // A reset to the only key would move x from 7 to 500. With a single key there is no animation
    // to stop, so the pose set by hand stays.
    single.StopAnimation(false, true);
    EXPECT_FLOAT_EQ(PoseX(single), 7.0f);
}

TEST_F(PlayTest, PlayingMakesAStaticNodeDynamic)
{
    node.SetStatic(true);
    node.PlayAnimation(0, 2000, 1.0f, 0.0f, -1, false, false);
    EXPECT_FALSE(node.IsStatic());
}

TEST_F(PlayTest, ProgressAndTimeFollowThePlay)
{
    EXPECT_EQ(node.GetAnimationProgress(), 0.0f);  // before any play
    node.PlayAnimation(0, 2000, 1.0f, 0.0f, -1, false, false);
    // Only the clock moves and the node is not updated, so both values must be worked out from the
    // clock when asked. 0.5 s of a 2 s range is a progress of 0.25, and the time comes back in ms.
    GetGlobalTimer()->SetTime(100.5f);
    EXPECT_NEAR(node.GetAnimationProgress(), 0.25f, 1e-4);
    EXPECT_NEAR(node.GetAnimationTime(), 500.0f, 0.1f);
}

// ---------------------------------------------------------------- blending

TEST_F(PlayTest, BlendedStartCrossFadesFromTheCurrentPose)
{
    node.SetLocalPosition(-100, 0, 0);
    node.PlayAnimationBlended(0, 2000, 1.0f, 0.5f, -1, false, false, 0.0f);
    // At 0.25 s the 0.5 s blend is at weight 0.5: -100 + 0.5 * (1000 + 100) = 450.
    SampleAt(node, 0.25f);
    // Half way from the old pose toward the key after the start (1000).
    EXPECT_NEAR(PoseX(node), 450.0f, 0.1f);
    // The animation's own time starts after the blend and not with it: 0.75 - 0.5 = 0.25 s, hence
    // 250.
    SampleAt(node, 0.75f);
    // The blend is over: the timer restarted at the time past the blend.
    EXPECT_NEAR(PoseX(node), 250.0f, 0.1f);
}

TEST_F(PlayTest, AVeryShortBlendIsAPlainStart)
{
    node.SetLocalPosition(-100, 0, 0);
    // A blend of 4 ms counts as none. Had it been run, 0.25 - 0.004 = 0.246 s would remain and x
    // would be 246, well outside the tolerance.
    node.PlayAnimationBlended(0, 2000, 1.0f, 0.004f, -1, false, false, 0.0f);
    SampleAt(node, 0.25f);
    EXPECT_NEAR(PoseX(node), 250.0f, 0.1f);
}

// ---------------------------------------------------------------- time events

TEST_F(PlayTest, EventsFireOncePerPassAlsoAcrossTheWrap)
{
    std::vector<float> fired;
    // The callback receives the id given at registration, the playing node, and the local time of
    // the sample that found the event, not the event's own time. That is why the first firing
    // reports 0.1 and not 0.95.
    node.AddTimeEvent(0.95f, [&](int32_t id, Object* n, float t) {
        EXPECT_EQ(id, 7);
        EXPECT_EQ(n, &node);
        fired.push_back(t);
    }, 7);
    node.PlayAnimation(0, 1000, 1.0f, 0.0f, -1, false, false);
    // Wrapped into the 1 s range, these clock times are 0.5, 0.9, 0.1, 0.5, 0.97 and 0.3.
    for (float t : {0.5f, 0.9f, 1.1f, 1.5f, 1.97f, 2.3f})
        SampleAt(node, t);
    // 0.9 -> 0.1 wraps past 0.95 and 0.5 -> 0.97 crosses it; 0.97 -> 0.3
    // wraps without passing it again.
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_NEAR(fired[0], 0.1f, 1e-4);
}

TEST_F(PlayTest, AnEventAtThePlayStartFiresOnTheFirstWrap)
{
    int fired = 0;
    node.AddTimeEvent(0.0f, [&](int32_t, Object*, float) { ++fired; }, 0);
    node.PlayAnimation(0, 1000, 1.0f, 0.0f, -1, false, false);
    SampleAt(node, 0.5f);
    EXPECT_EQ(fired, 0);
    // 1.2 s wraps to 0.2 s, and passing the range start on the way fires the event. The start of
    // the play itself does not count as passing it.
    SampleAt(node, 1.2f);
    EXPECT_EQ(fired, 1);
}

TEST_F(PlayTest, EventsOutsideThePlayedRangeNeverFire)
{
    int fired = 0;
    node.AddTimeEvent(1.5f, [&](int32_t, Object*, float) { ++fired; }, 0);
    node.PlayAnimation(0, 1000, 1.0f, 0.0f, -1, false, false);
    // By the clock, 1.4 and 1.6 lie on either side of the event at 1.5 s, but their local times
    // are 0.4 and 0.6, so it is not reached.
    for (float t : {0.5f, 0.9f, 1.4f, 1.6f})
        SampleAt(node, t);
    EXPECT_EQ(fired, 0);
}

// ---------------------------------------------------------------- key data

TEST_F(KeyframeTest, CopiesShareKeysUntilDetached)
{
    Object parent("parent");
    auto source = std::make_unique<Object>(Properties("source", {0, 1000}, 1000));
    parent.AddChild(source.get());
    Object copy(*source, "copy");
    // Addresses are compared, not contents: one container serves both nodes until the copy
    // detaches and gets its own two keys.
    EXPECT_EQ(&copy.GetKeyMatrices(), &source->GetKeyMatrices());
    copy.DetachAnimationData();
    EXPECT_NE(&copy.GetKeyMatrices(), &source->GetKeyMatrices());
    EXPECT_EQ(copy.GetKeyMatrices().size(), 2u);
}

TEST_F(KeyframeTest, ReversingMirrorsKeysAndTimes)
{
    Object node(Properties("node", {0, 1000, 3000}, 3000));
    // Each time becomes the length minus the time, in opposite order: 3 - 3, 3 - 1 and 3 - 0 give
    // 0, 2 and 3. The matrices change order along with the times.
    node.SetReversed(true);
    EXPECT_THAT(node.GetKeyTimes(), Pointwise(FloatNear(1e-6f), {0.0f, 2.0f, 3.0f}));
    EXPECT_FLOAT_EQ(node.GetKeyMatrices()[0]._41, 3000.0f);
    EXPECT_FLOAT_EQ(node.GetFirstKeyframe().matrix._41, 3000.0f);
    node.SetReversed(false);
    EXPECT_THAT(node.GetKeyTimes(), Pointwise(FloatNear(1e-6f), {0.0f, 1.0f, 3.0f}));
}

TEST_F(KeyframeTest, ClearedKeysStopAPlayingNodeInsteadOfReadingThem)
{
    Object node(Properties("node", {0, 1000}, 1000));
    node.PlayAnimation(0, 1000, 1.0f, 0.0f, -1, false, false);
    // The keys go while the play is still running, so the next update has to notice that and stop.
    // The first keyframe then reads as identity.
    node.ClearKeyframes();
    SampleAt(node, 0.5f);
    EXPECT_FALSE(node.IsAnimationPlaying());
    EXPECT_TRUE(IsIdentity(node.GetFirstKeyframe().matrix));
}
}  // namespace
