/*
 * Checks which frame, texture matrix and stage flags a texture map reports as time passes. The
 * diffuse map tests share a fixture whose timer moves only when stepped, so each expected frame
 * follows from rate times seconds. The environment map tests compare the sphere map used without a
 * cube texture with the reflection lookup used with one, which also depends on the published
 * camera. Frames are made-up pointers that are compared and never used; a fake device is needed
 * for the cube alone.
 */
#include "Graphics/Images/TexMap.h"

#include "Devices/TestDevice.h"
#include "Graphics/DeviceState/PublishedCameras.h"
#include "SteppedTimer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Distinct fake texture pointers: maps never touch their frames.
IDirect3DBaseTexture9* FakeTexture(int n)
{
    // FakeTexture(0) is 0x1000 and FakeTexture(1) is 0x1010. None is null for the small numbers
    // used here, so a null result always means that no frame was found.
    return reinterpret_cast<IDirect3DBaseTexture9*>(static_cast<std::uintptr_t>(0x1000 + 0x10 * n));
}

class TexMapTest : public testing::Test
{
protected:
    void SetUp() override { map.UseTimeSource(&timer); }

    void AddFrames(int count)
    {
        for (int i = 0; i < count; ++i)
            map.AddFrame(FakeTexture(i));
    }

    // Declared before map, which is given its address, so the timer is destroyed after the map.
    TestSupport::CSteppedTimer timer;
    DiffuseMap map;
};

// ---- Frames ----------------------------------------------------------------------------------

TEST_F(TexMapTest, FrameFollowsTheRateTheFixedFrameAndThePhase)
{
    struct Case
    {
        const char* label;
        float rate;
        int fixedFrame;
        float phaseDelay;
        double seconds;
        int expectedFrame;
    };
    // At 2 frames a second, 1.6 s gives 3.2 and so frame 3, while 2.1 s gives 4.2, frame 4, which
    // wraps to 0 of 4. A fixed frame of -1 means none. A fixed frame is not wrapped: 7 stays 7 and
    // has no texture.
    const Case cases[] = {
        {"no rate shows the first frame", 0.0f, -1, 0.0f, 5.0, 0},
        {"two a second, after 1.6 s", 2.0f, -1, 0.0f, 1.6, 3},
        {"wraps after the last frame", 2.0f, -1, 0.0f, 2.1, 0},
        {"a fixed frame wins", 2.0f, 1, 0.0f, 1.6, 1},
        {"a fixed frame past the end", 0.0f, 7, 0.0f, 0.0, 7},
        // -0.5 frames truncate to 0; -1.5 truncate to -1, which wraps as 2^32 - 1.
        {"during a phase delay", 1.0f, -1, 1.5f, 0.0, static_cast<int>(0xFFFFFFFFu % 4)},
    };
    AddFrames(4);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // All cases use the same map and timer. Setting the rate starts the animation again, so it
        // has to come before the step, or the seconds of earlier cases would add up.
        map.SetFrameRate(c.rate);
        map.SetFixedFrame(c.fixedFrame);
        map.SetFramePhase(c.phaseDelay);
        timer.Step(c.seconds);
        EXPECT_EQ(map.GetFrameIndex(), c.expectedFrame);
        if (c.expectedFrame < 4)
            EXPECT_EQ(map.GetCurrentTexture(), FakeTexture(c.expectedFrame));
        else
            EXPECT_EQ(map.GetCurrentTexture(), nullptr);
    }
}

TEST_F(TexMapTest, ChangingTheRateGoesOnFromTheFrameReached)
{
    AddFrames(4);
    map.SetFrameRate(2.0f);
    // 2 frames a second for 1.25 s gives 2.5, so frame 2. ChangeFrameRate keeps that place, and
    // one more second at rate 1 leads to frame 3. SetFrameRate instead goes back to frame 0.
    timer.Step(1.25);
    EXPECT_EQ(map.GetFrameIndex(), 2);
    map.ChangeFrameRate(1.0f);
    EXPECT_EQ(map.GetFrameIndex(), 2);
    timer.Step(1.0);
    EXPECT_EQ(map.GetFrameIndex(), 3);

    map.SetFrameRate(1.0f);
    EXPECT_EQ(map.GetFrameIndex(), 0) << "a new rate starts again";
}

TEST_F(TexMapTest, OnlyAStaticMapHandsItsChangeOverOnce)
{
    AddFrames(2);
    EXPECT_TRUE(map.ConsumeChanged());
    EXPECT_FALSE(map.ConsumeChanged());
    // Any new setting has to raise the flag again, even after it was consumed.
    map.SetAddressModes(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
    EXPECT_TRUE(map.ConsumeChanged());
    EXPECT_FALSE(map.ConsumeChanged());

    map.SetFrameRate(1.0f);
    EXPECT_TRUE(map.ConsumeChanged());
    EXPECT_TRUE(map.ConsumeChanged()) << "an animated map always reports a change";
}

// ---- Transform ----------------------------------------------------------------------------------

TEST_F(TexMapTest, ScrollingMovesTheThirdRowForTwoCoordinates)
{
    AddFrames(1);
    EXPECT_EQ(map.GetTransformFlags(), static_cast<DWORD>(D3DTTFF_DISABLE)) << "before the animation starts";
    TransformAnimation scroll;
    scroll.scrollU = 0.5f;
    map.StartTransformAnimation(scroll, 0.0f);
    EXPECT_EQ(map.GetTransformFlags(), static_cast<DWORD>(D3DTTFF_COUNT2));
    for (int second = 1; second <= 3; ++second)
    {
        timer.Step(1.0);
        const D3DXMATRIX& m = map.GetTransformMatrix();
        // Direct3D extends two texture coordinates to (u, v, 1), so a shift must sit in the third
        // row to take effect. At 0.5 a second it is 0.5, 1.0 and 1.5 after the three steps.
        EXPECT_NEAR(m._31, 0.5f * second, 1e-5f);
        EXPECT_NEAR(m._32, 0.0f, 1e-5f);
        EXPECT_NEAR(m._11, 1.0f, 1e-5f);
    }
}

TEST_F(TexMapTest, RotationTurnsAboutItsCentre)
{
    AddFrames(1);
    TransformAnimation turn;
    turn.rotation = 3.14159265f;  // half a turn a second
    turn.centreU = 0.5f;
    turn.centreV = 0.5f;
    map.StartTransformAnimation(turn, 0.0f);
    timer.Step(1.0);
    const D3DXMATRIX& m = map.GetTransformMatrix();
    // (0, 0) turns half about (0.5, 0.5) to (1, 1).
    D3DXVECTOR3 corner(0.0f, 0.0f, 0.0f);
    // This function takes the fourth coordinate as 1 and the corner's z is 0, so the turn's offset
    // is read from the fourth row here, not from the third as in the scrolling test.
    D3DXVec3TransformCoord(&corner, &corner, &m);
    EXPECT_NEAR(corner.x, 1.0f, 1e-5f);
    EXPECT_NEAR(corner.y, 1.0f, 1e-5f);
}

TEST_F(TexMapTest, ScaledAnimationSpeedsUpOnlyTheMotion)
{
    // The values are, in order, rotation, centre, scroll and scale. Doubling turns rotation 1 into
    // 2 and scroll (2, 3) into (4, 6). The expected scaleU of 4 is the value given, left alone.
    TransformAnimation a{1.0f, 0.25f, 0.5f, 2.0f, 3.0f, 4.0f, 5.0f};
    const TransformAnimation b = a.Scaled(2.0f);
    EXPECT_EQ(b.rotation, 2.0f);
    EXPECT_EQ(b.scrollU, 4.0f);
    EXPECT_EQ(b.scrollV, 6.0f);
    EXPECT_EQ(b.centreU, 0.25f);
    EXPECT_EQ(b.scaleU, 4.0f);
}

// ---- Environment maps ---------------------------------------------------------------------------

// A camera looking along +x from the origin: its view turns +x into +z.
class SideCamera final : public CPublishedCamera
{
public:
    D3DXVECTOR3 GetPublishedPosition() override { return {0.0f, 0.0f, 0.0f}; }
    D3DXMATRIX GetPublishedView() override
    {
        D3DXMATRIX view;
        // With world +z as up, the left-handed view has world +y as its x, world +z as its y and
        // world +x as its z. The cube test relies on these axes.
        const D3DXVECTOR3 eye(0, 0, 0), at(1, 0, 0), up(0, 0, 1);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        return view;
    }
};

TEST(EnvironmentMapTest, WithoutACubeItIsASphereMap)
{
    EnvironmentMap map;
    map.AddFrame(FakeTexture(1));
    EXPECT_EQ(map.GetTexCoordIndex(), static_cast<DWORD>(D3DTSS_TCI_CAMERASPACENORMAL));
    EXPECT_EQ(map.GetTransformFlags(), static_cast<DWORD>(D3DTTFF_COUNT2));
    EXPECT_EQ(map.GetCurrentTexture(), FakeTexture(1));
    // A sphere map turns normals from -1..1 into 0..1 with v pointing down: x = 1 lands at u = 1,
    // and y = 1, straight up, at v = 0.
    D3DXVECTOR3 normal(1.0f, 1.0f, 0.0f);
    D3DXVec3TransformCoord(&normal, &normal, &map.GetTransformMatrix());
    EXPECT_NEAR(normal.x, 1.0f, 1e-6f);
    EXPECT_NEAR(normal.y, 0.0f, 1e-6f);
}

TEST(EnvironmentMapTest, WithACubeReflectionsTurnIntoTheCubesSpace)
{
    auto device = TestSupport::CTestDevice::CreateFake();
    Microsoft::WRL::ComPtr<IDirect3DCubeTexture9> cube;
    ASSERT_EQ(device->CreateCubeTexture(8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    SideCamera camera;
    // The camera is a local object, so it is unpublished again before the test ends.
    PublishCurrentCamera(&camera);
    {
        // The inner block destroys both maps before the cube's references are counted.
        EnvironmentMap map;
        map.SetCubeTexture(cube.Get());
        EXPECT_TRUE(map.IsCubeComplete());
        EXPECT_EQ(map.GetTexCoordIndex(), static_cast<DWORD>(D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR));
        EXPECT_EQ(map.GetTransformFlags(), static_cast<DWORD>(D3DTTFF_COUNT3));
        EXPECT_EQ(map.GetCurrentTexture(), cube.Get());
        // Camera space +z is world +x; the cube's space keeps x.
        D3DXVECTOR3 ahead(0.0f, 0.0f, 1.0f);
        D3DXVec3TransformNormal(&ahead, &ahead, &map.GetTransformMatrix());
        EXPECT_NEAR(ahead.x, 1.0f, 1e-5f);
        // World +z (camera +y) is the cube's y.
        D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
        D3DXVec3TransformNormal(&up, &up, &map.GetTransformMatrix());
        EXPECT_NEAR(up.y, 1.0f, 1e-5f);

        // The copy must take a reference of its own. If it shared the first map's, the cube would
        // be released once too often.
        EnvironmentMap copy(map);
        EXPECT_EQ(copy.GetCubeTexture(), cube.Get());
    }
    UnpublishCamera(&camera);
    EXPECT_EQ(GetPublishedCurrentCamera(), nullptr);
    // Both maps took and gave back a reference each.
    EXPECT_EQ(cube.Get()->AddRef(), 2u);
    cube.Get()->Release();
}
}  // namespace
