// How the scene looks through its cameras with the renderer's conventions:
// which way the hands and wheels turn on the screen, which faces are front
// faces, and whether the clock stays in the picture at every screen shape.
#include "Clock/ClockContract.h"
#include "Clock/ClockLayout.h"
#include "Clock/ClockPose.h"
#include "Output/Preview.h"
#include "TestScene.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace SceneGen;
using SceneGenTest::Scene;

namespace
{
struct ScreenPoint
{
    float x, y;  // normalised device coordinates, y up
};

class CameraView
{
public:
    // The view matrix stands left of the projection because points are row vectors here, so the
    // leftmost matrix applies first. The tests below compose node matrices in the same order. The
    // name must be that of a camera in the scene.
    CameraView(const std::string& camera, float aspect)
    {
        const CameraDef* c = Scene().FindCamera(camera);
        m_viewProj = ViewFromCameraWorld(c->node.Rest()) * ProjectionForAspect(c->projection, aspect);
    }
    // The division by h[3] gives the perspective and puts the visible picture between -1 and 1 on
    // both axes.
    ScreenPoint Project(Vec3 world) const
    {
        auto h = TransformHomogeneous(world, m_viewProj);
        return {h[0] / h[3], h[1] / h[3]};
    }

private:
    Mat4 m_viewProj;
};

// Positive when a turns counter-clockwise about c to reach b on the screen.
float Turn(ScreenPoint c, ScreenPoint a, ScreenPoint b)
{
    // The cross product of c to a and c to b. From twelve to three o'clock, with c (0, 0), a (0,
    // 1) and b (1, 0), it is 0 * 0 - 1 * 1 = -1, so clockwise is negative.
    return (a.x - c.x) * (b.y - c.y) - (a.y - c.y) * (b.x - c.x);
}

const float kAspects[] = {1.25f, 4.0f / 3.0f, 1.6f, 16.0f / 9.0f, 21.0f / 9.0f};
}

// The parameter is a camera name, so each TEST_P below runs once for each camera listed in the
// instantiation.
class ByCamera : public ::testing::TestWithParam<const char*>
{
};

TEST_P(ByCamera, TwelveIsUpAndHandsTurnClockwise)
{
    CameraView view(GetParam(), 16.0f / 9.0f);
    std::map<std::string, Mat4> atRest = PoseWorlds(Scene(), PoseLocals(Scene(), ClockMoment{0, 0, 0.0f, 0.0}));
    for (const HandEntry& hand : FindHands(Scene()))
    {
        const NodeDef* node = Scene().FindNode(hand.node);
        // A hand without a parent is placed by its own rest matrix alone.
        Mat4 parent = node->parent.empty() ? Mat4::Identity() : atRest.at(node->parent);
        Vec3 tip{0, 0, 10};
        ScreenPoint centre = view.Project(TransformPoint({0, 0, 0}, node->Rest() * parent));
        ScreenPoint atTwelve = view.Project(TransformPoint(tip, node->Rest() * parent));
        // The turn stands between the rest matrix and the parent, so it is about the parent's Y
        // axis. An angle of 0.3 radians is about 17 degrees, far below the half turn at which the
        // sign from Turn would flip.
        ScreenPoint later = view.Project(TransformPoint(tip, node->Rest() * Mat4::RotationY(0.3f) * parent));
        EXPECT_GT(atTwelve.y, centre.y) << hand.node;
        EXPECT_LT(Turn(centre, atTwelve, later), 0.0f) << hand.node << " turns counter-clockwise";
    }
}

TEST_P(ByCamera, PositiveWheelSpeedsTurnClockwise)
{
    CameraView view(GetParam(), 16.0f / 9.0f);
    for (const char* name : {"Wheel02", "Wheel11", "Globedisk01"})
    {
        const Mat4& rest = Scene().FindNode(name)->Rest();
        ScreenPoint centre = view.Project(TransformPoint({0, 0, 0}, rest));
        ScreenPoint a = view.Project(TransformPoint({0, 0, 5}, rest));
        // Here the turn comes before the rest matrix, so the wheel spins about its own Y axis,
        // unlike the hands above.
        ScreenPoint b = view.Project(TransformPoint({0, 0, 5}, Mat4::RotationY(0.3f) * rest));
        EXPECT_LT(Turn(centre, a, b), 0.0f) << name;
    }
}

TEST_P(ByCamera, TheDialIsDrawnFromTheFront)
{
    // The renderer culls counter-clockwise triangles: every face of the dial
    // must appear clockwise.
    CameraView view(GetParam(), 16.0f / 9.0f);
    const MeshDef& dial = Scene().FindNode("Ciferblat01")->meshes.at(0);
    int front = 0, back = 0;
    for (size_t i = 0; i + 2 < dial.indices.size(); i += 3)
    {
        // The dial's front looks along -Y, so only triangles whose first vertex normal points
        // clearly that way are counted.
        if (dial.vertices[dial.indices[i]].normal.y > -0.5f)
            continue;  // the inner wall may face away
        ScreenPoint p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = view.Project(dial.vertices[dial.indices[i + k]].position);
        (Turn(p[0], p[1], p[2]) < 0 ? front : back)++;
    }
    // Without a minimum count, a dial with no front triangles would pass the check on back.
    // Triangles seen edge-on have a Turn of 0 and count as back.
    EXPECT_GT(front, 100);
    EXPECT_EQ(back, 0);
}

TEST_P(ByCamera, TheWholeClockStaysInThePictureAtEveryAspect)
{
    // The bezel all round and the bob at both ends of its swing.
    std::vector<Vec3> marks;
    // One mark every 5 degrees around the outer edge of the bezel.
    for (int i = 0; i < 72; ++i)
    {
        Vec2 p = Polar(Layout::kBezelOuterR, kTwoPi * i / 72);
        marks.push_back({p.x, -1.6f, p.y});
    }
    const NodeDef* pendulum = Scene().FindNode("Dummy01");
    for (float t : {0.0f, 666.0f, 1333.0f, 2000.0f})
    {
        Mat4 w = SampleKeys(*pendulum, t);
        for (float dx : {-Layout::kBobR, Layout::kBobR})
            marks.push_back(TransformPoint({dx, 0, -Layout::kBobDrop}, w));
        // A point straight below the bob's lower edge, so the picture must leave room beneath the
        // bob as well.
        marks.push_back(TransformPoint({0, 0, -Layout::kBobDrop - Layout::kBobR - 2.6f}, w));
    }
    for (float aspect : kAspects)
    {
        CameraView view(GetParam(), aspect);
        for (Vec3 m : marks)
        {
            ScreenPoint s = view.Project(m);
            // The picture is 2 units wide and high, so a limit of 0.98 keeps 1 per cent of it free
            // at each edge.
            EXPECT_LT(std::fabs(s.x), 0.98f) << "aspect " << aspect;
            EXPECT_LT(std::fabs(s.y), 0.98f) << "aspect " << aspect;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ScreensaverAndWallpaper, ByCamera, ::testing::Values("Camera01", "Camera02"));

TEST(Preview, ShowsTheClockInTheMiddleOfThePicture)
{
    PreviewOptions po;
    po.width = 160;
    po.height = 90;
    po.supersample = 1;
    PreviewStats stats;
    Image img = RenderPreview(Scene(), po, &stats);
    EXPECT_GT(stats.trianglesDrawn, 10000u);
    // The dial's silver shows near the centre, the dark wall at the sides.
    auto brightness = [&](int x, int y) {
        const Rgba& c = img.At(x, y);
        return (c.r + c.g + c.b) / 3;
    };
    float middle = 0, sides = 0;
    for (int y = 20; y < 60; ++y)
    {
        middle += brightness(80, y);
        // Column 155 mirrors column 4 in a picture 160 wide (159 - 4). The 40 rows give 40 samples
        // for the middle and 80 for the sides, hence the divisors below.
        sides += brightness(4, y) + brightness(155, y);
    }
    EXPECT_GT(middle / 40, 0.3f);
    EXPECT_LT(sides / 80, 0.15f);
}

TEST(Preview, TheRestPoseIgnoresTheMomentAndDiffersFromTheRunningClock)
{
    PreviewOptions po;
    po.width = 96;
    po.height = 54;
    po.supersample = 1;
    po.restPose = true;
    const Image rest = RenderPreview(Scene(), po);
    // The moment changes while restPose is still set, so the second picture must equal the first.
    // The third then uses this same moment with restPose off.
    po.moment.hour = 3;
    po.moment.globalSeconds = 7.5;
    const Image restAgain = RenderPreview(Scene(), po);
    po.restPose = false;
    const Image running = RenderPreview(Scene(), po);
    size_t same = 0, differing = 0;
    for (int y = 0; y < po.height; ++y)
        for (int x = 0; x < po.width; ++x)
        {
            const Rgba &a = rest.At(x, y), &b = restAgain.At(x, y), &c = running.At(x, y);
            same += a.r == b.r && a.g == b.g && a.b == b.b;
            // The difference is summed over the three channels and must exceed 0.1, so faint
            // shading changes do not count as movement. The equality above is exact, for all 96 *
            // 54 = 5184 pixels.
            differing += std::fabs(a.r - c.r) + std::fabs(a.g - c.g) + std::fabs(a.b - c.b) > 0.1f;
        }
    EXPECT_EQ(same, static_cast<size_t>(po.width * po.height));
    EXPECT_GT(differing, 10u);  // the hands and wheels have moved
}
