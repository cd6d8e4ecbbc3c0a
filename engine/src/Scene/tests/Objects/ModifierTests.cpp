// Object modifiers: the noise displacement of vertices (weights, fading with
// the camera distance, drift, re-preparation), the random jitter, the noise
// source and the modifiers that shake a node's world matrix.
#include "../PackBuilders.h"
#include "SceneObjectFixtures.h"
#include "Scene/Objects/Camera.h"
#include "Scene/Objects/GeomObject.h"
#include "Scene/Objects/Modifiers/NoiseModifiers.h"
#include "Scene/Objects/Modifiers/VertexModifiers.h"
#include "Utils/Noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace PackBuilders;
using SceneObjectFixtures::BufferPositions;
using SceneObjectFixtures::DataPositions;

namespace
{
// A line of vertices along x at the given distances from the origin.
ScenePack::GeomObject LineObject(const std::string& name, std::initializer_list<float> xs)
{
    std::vector<Vertex112> vertices;
    std::vector<uint16_t> indices;
    for (float x : xs)
        vertices.push_back({x, 0, 0, 0, 0, 1, 0, 0});
    // Each three consecutive vertices make one triangle: four vertices give (0,1,2) and (1,2,3).
    // Writing the bound as i + 2u < size, and not i < size - 2, keeps it from wrapping around when
    // there are fewer than two vertices; such a list simply gets no indices.
    for (uint16_t i = 0; i + 2u < vertices.size(); ++i)
        indices.insert(indices.end(), {i, static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + 2)});
    return Geometry(name, {Mesh112(vertices, indices)});
}

// The object's local matrix as its one key.
void SetLocal(ScenePack::GeomObject* message, const D3DXMATRIX& matrix)
{
    // Keys already in the message are dropped first, so calling this on any message leaves exactly
    // one key, at time 0, and no earlier matrix can win over it.
    message->mutable_object()->clear_matrixframe();
    ScenePack::MatrixFrame* frame = message->mutable_object()->add_matrixframe();
    frame->set_time(0);
    SetMatrix(frame->mutable_matrix(), matrix);
}

class ModifierTest : public SceneObjectFixtures::FakeDeviceTest
{
protected:
    void TearDown() override
    {
        // Tests publish a camera that is a local of the test body, and that camera is already
        // destroyed when TearDown runs. Clearing the global pointer keeps the next test from
        // reading a dead object.
        CurrentCameraPointers::Instance().noiseModifier = nullptr;
        FakeDeviceTest::TearDown();
    }

    std::unique_ptr<GeomObject> Make(const ScenePack::GeomObject& message)
    {
        return std::make_unique<GeomObject>(message, nullptr);
    }
};

// ---------------------------------------------------------------- MaxNoiseModifier

// What the modifier writes for rest position r at noise time t with the
// vertex weight w: each axis the noise of the other two scaled coordinates.
D3DXVECTOR3 Displaced(const D3DXVECTOR3& r, float scale, float t, const D3DXVECTOR3& strength, float w)
{
    // Only the noise coordinates are scaled. The rest position itself enters the sum unscaled, so
    // zero strength or zero weight gives back r exactly.
    const D3DXVECTOR3 s = r * scale;
    return D3DXVECTOR3(r.x + PerlinNoise(s.y, s.z, t) * strength.x * w, r.y + PerlinNoise(s.x, s.z, t) * strength.y * w,
                       r.z + PerlinNoise(s.x, s.y, t) * strength.z * w);
}

// Compares axis by axis with an absolute tolerance of 1e-5. A NaN on any axis fails as well,
// because no comparison with NaN holds; the tests for zero weights rely on this.
void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

TEST_F(ModifierTest, WeightedNoiseLeavesTheOriginAndMovesTheFarthestVertexByTheFullStrength)
{
    auto object = Make(LineObject("noisy", {0.0f, 1.0f, 2.0f}));
    MaxNoiseModifier noise;
    const D3DXVECTOR3 strength(2.0f, 3.0f, 4.0f);
    // The arguments used by the expectation below are the coordinate scale 0.7, the starting noise
    // time 0.3, the strength for each axis and, last, the switch for weighting by distance.
    noise.SetParameters(0.7f, 1.0f, 0.3f, strength, true);
    SetClock(101.0);  // the modifier's clock has moved; a frame is 0.25 s

    noise.Apply(object.get());
    ASSERT_TRUE(noise.IsPrepared());
    Mesh& mesh = *object->GetMesh(0);
    // The displaced positions are written again on later frames, so preparation has to leave the
    // mesh with a dynamic vertex buffer.
    EXPECT_TRUE(mesh.GetVertexBufferUsage() & D3DUSAGE_DYNAMIC);
    // The two helpers read different copies: the mesh's own data still holds the rest positions,
    // while the vertex buffer holds what the modifier wrote. Comparing them needs no snapshot from
    // before Apply.
    const std::vector<D3DXVECTOR3> rest = DataPositions(mesh);
    const std::vector<D3DXVECTOR3> moved = BufferPositions(mesh);
    ASSERT_EQ(moved.size(), 3u);
    // One application advances the noise time by one frame of 0.25 s, not by the distance the
    // clock was moved, so t is 0.3 + 0.25 = 0.55.
    const float t = 0.3f + 0.25f;
    for (std::size_t i = 0; i < rest.size(); ++i)
    {
        // Weight (length / largest)^2: 0, 1/4 and 1.
        const float w = (rest[i].x / 2.0f) * (rest[i].x / 2.0f);
        ExpectNear(moved[i], Displaced(rest[i], 0.7f, t, strength, w), "vertex");
    }
    // The origin vertex is searched for by its position, so the check does not depend on the order
    // in which the mesh stores its vertices.
    const auto origin = std::find_if(rest.begin(), rest.end(), [](const D3DXVECTOR3& p) { return p.x == 0.0f; });
    ExpectNear(moved[static_cast<std::size_t>(origin - rest.begin())], D3DXVECTOR3(0, 0, 0), "the origin stays");
}

// In the first case the largest vertex length is 0, so the weight formula (length / largest)^2
// would be 0 / 0. The expected result is the unchanged rest position and no NaN. The second case
// never sets a strength and relies on the default displacing nothing.
TEST_F(ModifierTest, NoiseWithNothingToWeighOrNoStrengthMovesNothing)
{
    struct Case
    {
        const char* name;
        std::initializer_list<float> xs;
        bool weighted;
        bool strength;
    };
    for (const Case& c : {Case{"every vertex at the origin, weighted", {0, 0, 0}, true, true},
                          Case{"no strength given", {0, 1, 2}, false, false}})
    {
        auto object = Make(LineObject("still", c.xs));
        MaxNoiseModifier noise;
        noise.SetWeighted(c.weighted);
        if (c.strength)
            noise.SetStrength(D3DXVECTOR3(5, 5, 5));
        SetClock(101.0);
        noise.Apply(object.get());
        const std::vector<D3DXVECTOR3> rest = DataPositions(*object->GetMesh(0));
        const std::vector<D3DXVECTOR3> after = BufferPositions(*object->GetMesh(0));
        for (std::size_t i = 0; i < rest.size(); ++i)
            ExpectNear(after[i], rest[i], c.name);
    }
}

// With a fade from 10 to 20 the factor is 1 up to the near distance, then falls linearly: at 15 it
// is (20 - 15) / (20 - 10) = 0.5. At 25 the modifier does not write zero displacement; it skips
// the write, so the buffer keeps the positions of the previous application.
TEST_F(ModifierTest, DistanceFadeScalesTheDisplacementAndStopsBeyondTheFarDistance)
{
    struct Case
    {
        float cameraDistance;
        float factor;  // negative: the last positions stay
    };
    Camera camera("eye");
    for (const Case& c : {Case{5.0f, 1.0f}, Case{15.0f, 0.5f}, Case{25.0f, -1.0f}})
    {
        auto object = Make(LineObject("faded", {1.0f, 2.0f, 3.0f}));
        MaxNoiseModifier noise;
        const D3DXVECTOR3 strength(1.0f, 1.0f, 1.0f);
        noise.SetParameters(0.5f, 1.0f, 0.0f, strength, false);
        SetClock(101.0);
        noise.Apply(object.get());  // no fade yet: the full displacement
        // Taken at noise time 0.25 with full displacement. Only the case beyond the far distance
        // compares against it, to prove that the second application wrote nothing.
        const std::vector<D3DXVECTOR3> before = BufferPositions(*object->GetMesh(0));

        noise.SetDistanceFade(true, 10.0f, 20.0f);
        // The node sits at the world origin, so the camera's y is its distance. The distance is
        // measured once for the node and not for each vertex: from the vertex at x = 3 a camera at
        // y = 15 is about 15.3 away, which would give a factor near 0.47 and fail the check.
        camera.SetWorldMatrix(Translation(0.0f, c.cameraDistance, 0.0f));
        CurrentCameraPointers::Instance().noiseModifier = &camera;
        SetClock(102.0);
        noise.Apply(object.get());
        const std::vector<D3DXVECTOR3> rest = DataPositions(*object->GetMesh(0));
        const std::vector<D3DXVECTOR3> after = BufferPositions(*object->GetMesh(0));
        for (std::size_t i = 0; i < rest.size(); ++i)
        {
            if (c.factor < 0.0f)
                ExpectNear(after[i], before[i], "beyond the far distance");
            else
                ExpectNear(after[i], Displaced(rest[i], 0.5f, 0.5f, strength, c.factor), "faded");
        }
    }
}

TEST_F(ModifierTest, NoiseWaitsForItsClockAndForAPublishedCamera)
{
    auto object = Make(LineObject("waiting", {1.0f, 2.0f, 3.0f}));
    MaxNoiseModifier noise;
    noise.SetStrength(D3DXVECTOR3(1, 1, 1));
    SetClock(101.0);
    noise.Apply(object.get());
    const std::vector<D3DXVECTOR3> first = BufferPositions(*object->GetMesh(0));

    // The clock has not moved: nothing is written.
    noise.SetStrength(D3DXVECTOR3(9, 9, 9));
    noise.Apply(object.get());
    // Exact equality is right here, since an untouched buffer holds the very same bits.
    EXPECT_EQ(BufferPositions(*object->GetMesh(0))[2].x, first[2].x);

    // Fading without a published camera: nothing is written.
    noise.SetDistanceFade(true, 10.0f, 20.0f);
    SetClock(102.0);
    noise.Apply(object.get());
    EXPECT_EQ(BufferPositions(*object->GetMesh(0))[2].x, first[2].x);

    // A plain node is no geometry: left alone.
    Object plain("plain");
    // There is nothing to compare for a node without meshes; the call only has to return normally.
    noise.Apply(&plain);
}

TEST_F(ModifierTest, DriftMovesTheNoiseFieldAndANewPhasePreparesFromTheFirstRest)
{
    auto object = Make(LineObject("drifting", {1.0f, 2.0f, 3.0f}));
    MaxNoiseModifier noise;
    const D3DXVECTOR3 strength(1.0f, 2.0f, 0.5f);
    noise.SetParameters(1.0f, 1.0f, 0.0f, strength, false);
    // The direction is multiplied by the step 0.1 on each application, and the steps add up in the
    // noise coordinates, not in the vertex positions.
    noise.SetDrift(D3DXVECTOR3(0.0f, 1.0f, 0.0f), 0.1f);
    SetClock(101.0);
    noise.Apply(object.get());
    SetClock(102.0);
    noise.Apply(object.get());
    const std::vector<D3DXVECTOR3> rest = DataPositions(*object->GetMesh(0));
    std::vector<D3DXVECTOR3> after = BufferPositions(*object->GetMesh(0));
    for (std::size_t i = 0; i < rest.size(); ++i)
    {
        // Two applications: the field moved by 0.2 along y.
        const D3DXVECTOR3 s = rest[i] + D3DXVECTOR3(0.0f, 0.2f, 0.0f);
        const float t = 0.5f;
        ExpectNear(after[i],
                   D3DXVECTOR3(rest[i].x + PerlinNoise(s.y, s.z, t) * strength.x,
                               rest[i].y + PerlinNoise(s.x, s.z, t) * strength.y,
                               rest[i].z + PerlinNoise(s.x, s.y, t) * strength.z),
                   "drifted");
    }

    // A new phase offset prepares again, from the positions first captured
    // and not from the displaced ones in the buffer.
    noise.SetDrift(D3DXVECTOR3(0, 0, 0), 0.0f);
    noise.SetParameters(1.0f, 1.0f, 2.0f, strength, false);
    EXPECT_FALSE(noise.IsPrepared());
    SetClock(103.0);
    noise.Apply(object.get());
    after = BufferPositions(*object->GetMesh(0));
    for (std::size_t i = 0; i < rest.size(); ++i)
    {
        const D3DXVECTOR3 s = rest[i] + D3DXVECTOR3(0.0f, 0.2f, 0.0f);
        // Preparing again does not restart the elapsed time. Three applications have added 3 *
        // 0.25 = 0.75 to it, and the new phase 2.0 comes on top.
        const float t = 2.0f + 0.75f;
        ExpectNear(after[i],
                   D3DXVECTOR3(rest[i].x + PerlinNoise(s.y, s.z, t) * strength.x,
                               rest[i].y + PerlinNoise(s.x, s.z, t) * strength.y,
                               rest[i].z + PerlinNoise(s.x, s.y, t) * strength.z),
                   "from the first rest");
    }
    EXPECT_EQ(noise.GetName(), "Undefined");
}

// ---------------------------------------------------------------- VertexJitterModifier

TEST_F(ModifierTest, JitterStaysWithinEachVertexsWeightedAmplitude)
{
    // A fixed seed makes std::rand deliver the same sequence on each run, so a failing step can be
    // reproduced.
    std::srand(7);
    auto object = Make(LineObject("jittery", {0.0f, 1.0f, 2.0f, 4.0f}));
    VertexJitterModifier::Parameters parameters;
    // Only x is enabled, so y and z must stay bit for bit at rest, which the loop checks with
    // exact equality.
    parameters.enable[0] = true;
    parameters.maxAmplitude[0] = 0.5f;
    parameters.minSpeed[0] = 0.001f;
    parameters.maxSpeed[0] = 0.004f;
    VertexJitterModifier jitter(parameters);
    const std::vector<D3DXVECTOR3> rest = DataPositions(*object->GetMesh(0));

    // Holds the largest offset each vertex has reached over the whole run. The upper bound alone
    // would also pass for a modifier that never moves anything.
    std::vector<float> travelled(rest.size(), 0.0f);
    for (int step = 0; step < 400; ++step)
    {
        SetClock(100.0 + step * 0.01);
        jitter.Apply(object.get());
        const std::vector<D3DXVECTOR3> now = BufferPositions(*object->GetMesh(0));
        for (std::size_t i = 0; i < rest.size(); ++i)
        {
            // Jitter weights are linear in the distance, unlike the squared weights of the noise.
            // For x = 0, 1, 2 and 4 they are 0, 0.25, 0.5 and 1, so the bounds on the offset are
            // 0, 0.125, 0.25 and 0.5.
            const float weight = rest[i].x / 4.0f;
            EXPECT_LE(std::fabs(now[i].x - rest[i].x), 0.5f * weight + 1e-5f) << "vertex " << i << " step " << step;
            EXPECT_EQ(now[i].y, rest[i].y);
            EXPECT_EQ(now[i].z, rest[i].z);
            travelled[i] = std::max(travelled[i], std::fabs(now[i].x - rest[i].x));
        }
    }
    for (std::size_t i = 0; i < rest.size(); ++i)
    {
        if (rest[i].x == 0.0f)
        {
            EXPECT_EQ(travelled[i], 0.0f) << "the vertex at the node's origin keeps still";
        }
        else if (rest[i].x == 4.0f)
        {
            EXPECT_GT(travelled[i], 0.1f) << "the farthest vertex moves";
        }
    }
}

TEST_F(ModifierTest, JitterOfVerticesAllAtTheNodesOriginMovesNothing)
{
    ScenePack::GeomObject message = LineObject("point", {3.0f, 3.0f, 3.0f});
    // The node's translation coincides with the vertices at x = 3. Distances are taken from the
    // node's position, so each one is 0, and so is the largest distance the weights are divided
    // by. Measured from the mesh origin they would all be 3, and the vertices would move.
    SetLocal(&message, Translation(3.0f, 0.0f, 0.0f));
    auto object = Make(message);
    VertexJitterModifier jitter(1.0f, 1.0f, 1.0f, 0.001f, 0.002f);
    // This constructor takes plain amplitudes and no enable flags; a nonzero amplitude for z has
    // to turn that axis on by itself.
    EXPECT_TRUE(jitter.GetParameters().enable[2]);
    for (int step = 0; step < 20; ++step)
    {
        SetClock(100.0 + step * 0.05);
        jitter.Apply(object.get());
    }
    for (const D3DXVECTOR3& p : BufferPositions(*object->GetMesh(0)))
        ExpectNear(p, D3DXVECTOR3(3.0f, 0.0f, 0.0f), "no weight, no motion");
}

// ---------------------------------------------------------------- NoiseAnimator

TEST_F(ModifierTest, AnimatorTakesItsPhaseOnceAndMapsRanges)
{
    NoiseAnimator animator;
    animator.SetPosition(D3DXVECTOR3(0.3f, 0.6f, 0.9f));
    animator.SetFrequency(1.5f);
    animator.SetAmplitude(2.0f);
    animator.SetPhase(0.25f);
    const D3DXVECTOR3 first = animator.Compute();
    // The clock is not moved between the two computations, so a difference could only come from
    // the new phase.
    animator.SetPhase(7.0f);
    const D3DXVECTOR3 again = animator.Compute();
    ExpectNear(again, first, "the phase is taken at the first computation");
    // x is the noise of the other two coordinates times the frequency: 0.6 * 1.5 = 0.9 and 0.9 *
    // 1.5 = 1.35, at the phase 0.25, multiplied by the amplitude 2.
    EXPECT_NEAR(first.x, 2.0f * PerlinNoise(0.9f, 1.35f, 0.25f), 1e-5f);

    NoiseAnimator ranged;
    ranged.SetPosition(D3DXVECTOR3(0.3f, 0.6f, 0.9f));
    ranged.SetFrequency(1.0f);
    // The maximum comes first and the minimum second. Only x has differing bounds, so only x is
    // turned on; the axes left off yield a constant 0.5 here, not 0.
    ranged.SetRange(D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(1, 0, 0));
    EXPECT_TRUE(ranged.IsAxisOn(0));
    EXPECT_FALSE(ranged.IsAxisOn(1));
    EXPECT_FALSE(ranged.IsAxisOn(2));
    for (int step = 0; step < 20; ++step)
    {
        SetClock(100.0 + step * 0.37);
        const D3DXVECTOR3 r = ranged.Compute();
        EXPECT_GE(r.x, 1.0f);
        EXPECT_LE(r.x, 2.0f);
        EXPECT_EQ(r.y, 0.5f);
        EXPECT_EQ(r.z, 0.5f);
    }
    // Axes are turned on, never off.
    ranged.SetAmplitude(D3DXVECTOR3(0, 3, 0));
    EXPECT_TRUE(ranged.IsAxisOn(0));
    EXPECT_TRUE(ranged.IsAxisOn(1));
}

TEST_F(ModifierTest, AnimatorScaleFadesLinearlyOverTheGlobalClock)
{
    NoiseAnimator animator;
    animator.SetPosition(D3DXVECTOR3(0.3f, 0.6f, 0.9f));
    animator.SetFrequency(1.0f);
    animator.SetAmplitude(1.0f);
    // With speed 0 the noise value stays the same at any clock time, so each change seen below
    // comes from the scale alone.
    animator.SetSpeed(0.0f);  // the noise itself stands still
    const D3DXVECTOR3 full = animator.Compute();
    // If the noise were about 0 at this position, the products below would match for any scale and
    // prove nothing.
    ASSERT_GT(std::fabs(full.x), 0.01f);

    // The fade counts from the clock at the time of this call, which is 100. With a duration of 2
    // s the scale is 0.5 at 101 and 0.25 at 101.5, and after 102 it stays at the target and does
    // not run below 0.
    animator.FadeScaleTo(0.0f, 2.0f);
    struct Step
    {
        double at;
        float scale;
    };
    for (const Step& s : {Step{100.0, 1.0f}, Step{101.0, 0.5f}, Step{101.5, 0.25f}, Step{102.0, 0.0f},
                          Step{110.0, 0.0f}})
    {
        SetClock(s.at);
        const D3DXVECTOR3 r = animator.Compute();
        EXPECT_NEAR(r.x, full.x * s.scale, 1e-5f) << s.at;
        EXPECT_NEAR(animator.GetScale(), s.scale, 1e-5f) << s.at;
    }
    // A duration of zero cannot be divided by, so the scale jumps to the target immediately and is
    // readable without another Compute.
    animator.FadeScaleTo(3.0f, 0.0f);
    EXPECT_EQ(animator.GetScale(), 3.0f) << "no time given: at once";
}

// ---------------------------------------------------------------- matrix modifiers

TEST_F(ModifierTest, MatrixModifiersShakeTheWorldMatrixWithoutAccumulating)
{
    GeomObject root("root");
    ScenePack::GeomObject message = LineObject("shaken", {0, 1, 2});
    SetLocal(&message, Translation(1.0f, 2.0f, 3.0f));
    auto object = Make(message);
    root.AddChild(object.get());

    NoiseTranslationModifier translation;
    translation.GetAnimator().SetPosition(D3DXVECTOR3(0.2f, 0.4f, 0.6f));
    translation.GetAnimator().SetFrequency(1.0f);
    translation.GetAnimator().SetAmplitude(D3DXVECTOR3(0.0f, 0.0f, 3.0f));
    translation.GetAnimator().SetSpeed(0.0f);
    object->AddModifier(&translation);
    // A node that is not static gets its world matrix rebuilt from the local one on each walk. The
    // shake is therefore added to a fresh z of 3 each time; kept from frame to frame, it would
    // grow to 3 + 2 * r.z.
    object->SetStatic(false);

    // The expected offset is computed on a copy, which leaves the modifier's own animator
    // untouched. Speed 0 makes both give the same value whatever the time.
    NoiseAnimator probe = translation.GetAnimator();
    const D3DXVECTOR3 r = probe.Compute();
    ASSERT_NE(r.z, 0.0f);
    for (int frame = 0; frame < 2; ++frame)
    {
        root.UpdateHierarchy();
        const D3DXMATRIX& world = object->GetWorldMatrix();
        EXPECT_FLOAT_EQ(world._41, 1.0f);
        EXPECT_FLOAT_EQ(world._42, 2.0f);
        EXPECT_FLOAT_EQ(world._43, 3.0f + r.z) << "frame " << frame;
    }
    // The node holds a bare pointer to the modifier. From here on modifiers are applied directly,
    // without a walk, so only one acts on the matrix at a time.
    object->RemoveModifier(&translation);

    // Rotation turns about the node's own z; its position stays.
    NoiseRotationModifier rotation;
    rotation.GetAnimator().SetFrequency(0.5f);
    rotation.GetAnimator().SetAmplitude(D3DXVECTOR3(0.0f, 0.0f, 1.0f));
    rotation.GetAnimator().SetSpeed(0.0f);
    object->SetWorldMatrix(Translation(1.0f, 2.0f, 3.0f));
    object->SetStatic(true);
    rotation.Apply(object.get());
    EXPECT_FALSE(object->IsStatic()) << "a shaken node is no longer static";
    NoiseAnimator rotationProbe = rotation.GetAnimator();
    const float angle = rotationProbe.Compute().z;
    // Vectors are rows, so a turn about z puts cos in _11 and sin in _12, and the position is in
    // the fourth row. Had the rotation been multiplied on the other side, the position (1, 2)
    // would swing around the world origin.
    const D3DXMATRIX& turned = object->GetWorldMatrix();
    EXPECT_NEAR(turned._11, std::cos(angle), 1e-5f);
    EXPECT_NEAR(turned._12, std::sin(angle), 1e-5f);
    EXPECT_FLOAT_EQ(turned._41, 1.0f);
    EXPECT_FLOAT_EQ(turned._43, 3.0f);

    // Scaling along the node's own axes, within the range given.
    NoiseScalingModifier scaling;
    scaling.GetAnimator().SetRange(D3DXVECTOR3(2, 2, 2), D3DXVECTOR3(1, 1, 1));
    object->SetWorldMatrix(Translation(1.0f, 2.0f, 3.0f));
    scaling.Apply(object.get());
    const D3DXMATRIX& scaled = object->GetWorldMatrix();
    for (float s : {scaled._11, scaled._22, scaled._33})
    {
        EXPECT_GE(s, 1.0f);
        EXPECT_LE(s, 2.0f);
    }
    EXPECT_FLOAT_EQ(scaled._41, 1.0f);
    // The child is destroyed before root, as locals go in reverse order, so it is detached first
    // to leave no dangling pointer in root.
    root.RemoveChild(object.get());
}
}  // namespace
