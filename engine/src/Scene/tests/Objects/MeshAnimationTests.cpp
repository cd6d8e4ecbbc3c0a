// The mesh-frame morph: finding the frames around a time, plays with loop
// counts and resets, time events across the wrap, blending into the vertex
// buffers, and frame lists that do not match the meshes.
#include "LogCapture.h"
#include "../PackBuilders.h"
#include "SceneObjectFixtures.h"
#include "Scene/Objects/GeomObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace PackBuilders;
using SceneObjectFixtures::BufferPositions;

namespace
{
// Three vertices; frame `shift` moves them along x by the shift.
ScenePack::Mesh FrameMesh(float shift)
{
    return Mesh112({{shift, 0, 0, 0, 0, 1, 0, 0}, {shift + 1, 0, 0, 0, 0, 1, 1, 0}, {shift, 1, 0, 0, 0, 1, 0, 1}},
                   {0, 1, 2});
}

// An object whose mesh frames sit at the given times (ms); frame i is the
// mesh shifted by 10 i.
ScenePack::GeomObject MorphObject(const std::string& name, std::initializer_list<int32_t> timesMs,
                                  int meshesPerFrame = 1)
{
    ScenePack::GeomObject object;
    *object.mutable_object() = Properties(name, {0});
    float shift = 0.0f;
    for (int32_t time : timesMs)
    {
        ScenePack::MeshFrame* frame = object.add_meshframe();
        frame->set_time(time);
        for (int m = 0; m < meshesPerFrame; ++m)
            *frame->add_mesh() = FrameMesh(shift + 100.0f * static_cast<float>(m));
        shift += 10.0f;
    }
    return object;
}

class MeshAnimationTest : public SceneObjectFixtures::FakeDeviceTest
{
protected:
    // The x of the first vertex in the buffer of mesh 0 (frame i puts it at
    // 10 i).
    static float FirstX(const GeomObject& object) { return BufferPositions(*object.GetMesh(0))[0].x; }
};

// ---------------------------------------------------------------- sampling

struct SampleCase
{
    const char* name;
    std::vector<float> times;
    float start;
    float end;
    float offset;  // with the clock standing still: the sampled time is start + offset
    int32_t loops;
    uint32_t frame;
    float fraction;
    float time;
};

class MeshFrameSampleTest : public MeshAnimationTest, public testing::WithParamInterface<SampleCase>
{
};

TEST_P(MeshFrameSampleTest, FindsTheFramesAroundTheTime)
{
    const SampleCase& c = GetParam();
    MeshAnimationState state;
    for (float time : c.times)
        state.AddFrameTime(time);
    state.Play(c.start, c.end, c.offset, 0.0f, c.loops, false);
    ASSERT_TRUE(state.IsPlaying());
    uint32_t frame = 99;
    float fraction = -1.0f, time = -1.0f;
    state.Sample(&frame, &fraction, &time);
    EXPECT_EQ(frame, c.frame);
    EXPECT_NEAR(fraction, c.fraction, 1e-5f);
    EXPECT_NEAR(time, c.time, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MeshFrameSampleTest,
    testing::Values(
        SampleCase{"EvenGuess", {0, 0.033f, 0.066f}, 0, 1, 0.05f, -1, 1, (0.05f - 0.033f) / 0.033f, 0.05f},
        // Loops 0 stops at once at the end of the range: the last frame.
        SampleCase{"LastFrameTime", {0, 0.033f, 0.066f}, 0, 0.066f, 0, 0, 1, 1.0f, 0.066f},
        SampleCase{"BeforeTheFirstFrame", {0, 0.033f, 0.066f}, -0.5f, 1, 0.2f, -1, 0, 0.0f, -0.3f},
        SampleCase{"AfterTheLastFrame", {0, 0.033f, 0.066f}, 0, 1, 0.5f, -1, 0, 0.0f, 0.5f},
        SampleCase{"UnevenWalkUp", {0, 0.1f, 0.9f, 1.0f}, 0, 2, 0.5f, -1, 1, 0.5f, 0.5f},
        SampleCase{"UnevenWalkUpToTheLastPair", {0, 0.1f, 0.9f, 1.0f}, 0, 2, 0.95f, -1, 2, 0.5f, 0.95f},
        SampleCase{"UnevenWalkDown", {0, 0.8f, 0.9f, 1.0f}, 0, 2, 0.5f, -1, 0, 0.625f, 0.5f},
        SampleCase{"EqualFirstAndLastTimes", {0.5f, 0.5f}, 0, 1, 0.5f, -1, 0, 0.0f, 0.5f}),
    [](const testing::TestParamInfo<SampleCase>& info) { return std::string(info.param.name); });

TEST_F(MeshAnimationTest, PlayRefusesWhatCannotBePlayed)
{
    GeomObject single(MorphObject("single", {0}), nullptr);
    single.PlayMeshAnimation(0, 1000, 0, 1.0f, -1, false);
    EXPECT_FALSE(single.IsMeshAnimationPlaying()) << "one mesh frame";

    GeomObject morph(MorphObject("morph", {0, 500, 1000}), nullptr);
    morph.PlayMeshAnimation(500, 500, 0, 1.0f, -1, false);
    morph.PlayMeshAnimation(700, 300, 0, 1.0f, -1, false);
    EXPECT_FALSE(morph.IsMeshAnimationPlaying()) << "an empty or reversed range";
    EXPECT_EQ(morph.GetMeshAnimationProgress(), 0.0f);

    MeshAnimationState state;
    state.AddFrameTime(0.0f);
    state.AddFrameTime(1.0f);
    state.Play(0.5f, 0.5f, 0.0f, 1.0f, -1, false);
    EXPECT_FALSE(state.IsPlaying());
}

// ---------------------------------------------------------------- plays

TEST_F(MeshAnimationTest, PlayMakesTheObjectDynamicAndBlendsBetweenFrames)
{
    GeomObject object(MorphObject("morph", {0, 500, 1000}), nullptr);
    EXPECT_EQ(object.GetMeshAnimationStart(), 0u);
    EXPECT_EQ(object.GetMeshAnimationEnd(), 1000u);
    object.SetStatic(true);
    object.PlayMeshAnimation(0, 1000, 250, 1.0f, -1, false);
    ASSERT_TRUE(object.IsMeshAnimationPlaying());
    EXPECT_FALSE(object.IsStatic());
    EXPECT_TRUE(object.GetMesh(0)->GetVertexBufferUsage() & D3DUSAGE_DYNAMIC);

    object.Animate();
    EXPECT_FLOAT_EQ(FirstX(object), 5.0f) << "halfway from frame 0 to frame 1";
    EXPECT_EQ(object.GetCurrentMeshFrameTime(), 0u);
    EXPECT_FLOAT_EQ(object.GetMeshAnimationProgress(), 0.25f);

    SetClock(100.5);
    object.Animate();
    EXPECT_FLOAT_EQ(FirstX(object), 15.0f);
    EXPECT_EQ(object.GetCurrentMeshFrameTime(), 500u);
    // Texture coordinates are left as they were.
    const auto* memory = static_cast<const float*>(object.GetMesh(0)->GetVertexBuffer()->Lock(false));
    EXPECT_EQ(memory[8 + 6], 1.0f);
}

TEST_F(MeshAnimationTest, TheLoopCountEndsThePlayOnTheEndOrTheStartPose)
{
    struct Case
    {
        bool reset;
        float pose;
    };
    for (const Case& c : {Case{false, 20.0f}, Case{true, 0.0f}})
    {
        GeomObject object(MorphObject("looping", {0, 500, 1000}), nullptr);
        SetClock(100.0);
        object.PlayMeshAnimation(0, 1000, 0, 1.0f, 2, c.reset);
        SetClock(101.75);
        object.Animate();
        EXPECT_FLOAT_EQ(FirstX(object), 15.0f) << "second pass";
        EXPECT_TRUE(object.IsMeshAnimationPlaying());

        SetClock(102.5);
        object.Animate();
        EXPECT_FALSE(object.IsMeshAnimationPlaying());
        EXPECT_FLOAT_EQ(FirstX(object), c.pose) << "the final pose is still blended";

        // Stopped: later frames change nothing.
        auto* memory = static_cast<float*>(object.GetMesh(0)->GetVertexBuffer()->Lock(true));
        memory[0] = -7.0f;
        SetClock(103.0);
        object.Animate();
        EXPECT_EQ(FirstX(object), -7.0f);
    }
}

// ---------------------------------------------------------------- time events

TEST_F(MeshAnimationTest, EventsFireOncePerPassAlsoWhenThePlayWraps)
{
    GeomObject object(MorphObject("events", {0, 500, 1000}), nullptr);
    std::vector<std::pair<int32_t, float>> fired;
    auto record = [&fired, &object](int32_t id, Object* node, float time) {
        EXPECT_EQ(node, &object);
        fired.emplace_back(id, time);
    };
    object.AddMeshTimeEvent(0.95f, record, 1);
    object.AddMeshTimeEvent(1.5f, record, 2);  // outside the range: never
    SetClock(100.0);
    object.PlayMeshAnimation(0, 1000, 0, 1.0f, -1, false);

    struct Step
    {
        double clock;
        bool fires;
    };
    for (const Step& s : {Step{100.2, false}, Step{100.5, false}, Step{100.9, false}, Step{101.1, true},
                          Step{101.5, false}, Step{101.96, true}, Step{102.3, false}, Step{102.6, false}})
    {
        const std::size_t before = fired.size();
        SetClock(s.clock);
        object.Animate();
        EXPECT_EQ(fired.size() - before, s.fires ? 1u : 0u) << "at " << s.clock;
    }
    for (const auto& [id, time] : fired)
        EXPECT_EQ(id, 1);
}

TEST_F(MeshAnimationTest, WhileTheTimeStandsStillAnEventAtThatTimeFiresEveryFrame)
{
    GeomObject object(MorphObject("still", {0, 500, 1000}), nullptr);
    int count = 0;
    object.AddMeshTimeEvent(0.25f, [&count](int32_t, Object*, float) { ++count; }, 7);
    object.PlayMeshAnimation(0, 1000, 250, 0.0f, -1, false);
    for (int frame = 0; frame < 3; ++frame)
        object.Animate();
    EXPECT_EQ(count, 3);
}

// ---------------------------------------------------------------- frames that do not match

TEST_F(MeshAnimationTest, BlendsOnlyAsFarAsTheObjectAndBothFramesHaveMeshes)
{
    GeomObject object(MorphObject("uneven", {0, 500}), nullptr);
    ASSERT_EQ(object.GetMeshCount(), 1u);
    // A third frame with two meshes where the object has one, and a frame
    // time with no frame behind it.
    std::vector<SoftwareMeshRef> two{SoftwareMeshRef(new SoftwareMesh(FrameMesh(40.0f))),
                                     SoftwareMeshRef(new SoftwareMesh(FrameMesh(50.0f)))};
    object.AddMeshFrame(1000, two);
    object.GetMeshAnimationState().AddFrameTime(1.0f);
    object.GetMeshAnimationState().AddFrameTime(1.5f);

    SetClock(100.0);
    object.PlayMeshAnimation(0, 1500, 750, 1.0f, -1, false);
    object.Animate();
    EXPECT_FLOAT_EQ(FirstX(object), 25.0f) << "between frame 1 (10) and the added frame (40)";

    SetClock(100.5);  // between frame times 1.0 and 1.5: no frame to blend toward
    object.Animate();
    EXPECT_FLOAT_EQ(FirstX(object), 25.0f);
}

TEST_F(MeshAnimationTest, AMeshLeftOutAtLoadingTakesItsFramesWithIt)
{
    ScenePack::GeomObject message = MorphObject("partly", {0, 500}, 2);
    // Mesh 0 of the first frame points beyond its vertices and is left out.
    ScenePack::Mesh* broken = message.mutable_meshframe(0)->mutable_mesh(0);
    uint16_t badIndices[3] = {0, 1, 9};
    broken->set_indices(std::string(reinterpret_cast<const char*>(badIndices), sizeof badIndices));
    TestSupport::LogCapture log;
    GeomObject object(message, nullptr);
    ASSERT_EQ(object.GetMeshCount(), 1u);
    ASSERT_EQ(object.GetMeshFrame(1).meshes.size(), 1u);

    object.PlayMeshAnimation(0, 500, 500, 0.0f, 0, false);
    object.Animate();
    // The remaining mesh (the pack's mesh 1, at 100) blends its own frames.
    EXPECT_FLOAT_EQ(FirstX(object), 110.0f);
}
}  // namespace
