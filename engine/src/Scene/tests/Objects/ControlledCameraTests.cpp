// The user-steered cameras: where the free camera starts, its keys, mouse
// look with the pitch clamp, pan, orbit and wheel, the cursor rules, the ten
// states and their file; the orbiting camera's drag, angle limit, orbit,
// zoom and roll keys; the steering timer; the scene's switch to it.
//
// Index of this file:
//   fixture
//   starting
//   states
//   keys
//   mouse
//   the timer
//   the scene's switch
//   the orbiting camera
#include "Devices/FakeMouseDevice.h"
#include "LogCapture.h"
#include "../PackFixtures.h"
#include "SceneObjectFixtures.h"
#include "TestPaths.h"
#include "Graphics/Input/DirectInputMouse.h"
#include "Scene/Objects/Cameras/CameraInput.h"
#include "Scene/Objects/Cameras/ControlledCamera.h"
#include "Scene/Objects/Cameras/RoundControlledCamera.h"
#include "Scene/Scene.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

using TestSupport::CFakeMouseDevice;

// ---------------------------------------------------------------- fixture

namespace
{
// Keys, cursor and timer as the test sets them; the timer is the system's
// unless the test keeps it.
class ScriptedInput : public CCameraInput
{
public:
    // Builds the value in the layout of the Windows key-state calls: the high bit means the key is
    // held, the low bit that it is toggled. The two are independent, so Caps Lock can be on
    // without being pressed.
    SHORT KeyState(int key) override
    {
        SHORT state = 0;
        if (down.count(key))
            state = static_cast<SHORT>(0x8000);
        if (toggled.count(key))
            state = static_cast<SHORT>(state | 1);
        return state;
    }
    bool CursorPosition(POINT* point) override
    {
        *point = cursor;
        return true;
    }
    // Moves the scripted cursor as well as recording the call, so the next CursorPosition returns
    // the place where the camera put it.
    void MoveCursor(int x, int y) override
    {
        cursor = POINT{x, y};
        moves.push_back(cursor);
    }
    // Ignores the handle: any window has the rectangle the test has set.
    bool WindowRect(HWND, RECT* rect) override
    {
        *rect = window;
        return true;
    }
    RECT ScreenRect() override { return screen; }
    // Answers like the system's display counter after one change: 0 or more while the cursor
    // shows, below 0 while it is hidden.
    int ShowSystemCursor(bool show) override
    {
        shows.push_back(show);
        return show ? 0 : -1;
    }
    // Normally starts nothing and only records the request. The id 77 has no meaning beyond being
    // easy to recognise when it is handed to StopTimer. With realTimer set, the system timer is
    // started and nothing is recorded.
    UINT_PTR StartTimer(UINT milliseconds, TIMERPROC callback) override
    {
        if (realTimer)
            return CCameraInput::StartTimer(milliseconds, callback);
        timers.emplace_back(milliseconds, callback);
        return 77;
    }
    // Records the id in both modes, unlike StartTimer.
    void StopTimer(UINT_PTR timer) override
    {
        if (realTimer)
            CCameraInput::StopTimer(timer);
        stopped.push_back(timer);
    }

    // Holds virtual-key codes. Digits and capital letters are their own codes, which is why tests
    // can write '3' or 'W'.
    std::set<int> down;
    std::set<int> toggled;
    // Lies inside both default rectangles below, so mouse motion is applied unless a test moves
    // the cursor out.
    POINT cursor{100, 100};
    RECT window{0, 0, 640, 480};
    RECT screen{0, 0, 1024, 768};
    std::vector<POINT> moves;
    std::vector<bool> shows;
    std::vector<std::pair<UINT, TIMERPROC>> timers;
    std::vector<UINT_PTR> stopped;
    // Has to be set before the camera starts its timer and stay set until it stops it; otherwise
    // an id from one mode would reach the other.
    bool realTimer = false;
};

// Puts scripted keys, cursor and timer and a fake mouse device in place of the real ones around
// each test. Each test also runs in its own temporary folder, so a states file written by one is
// not found by another.
class ControlledCameraTest : public SceneObjectFixtures::FakeDeviceTest
{
protected:
    void SetUp() override
    {
        FakeDeviceTest::SetUp();
        SetCameraInput(&input);
        mouseDevice = new CFakeMouseDevice;
        // Keeps the mouse that was installed before, so that TearDown can put it back.
        m_previousMouse.reset(CDirectInputMouse::ExchangeInstance(new CDirectInputMouse(mouseDevice)));
        CDirectInputMouse::Instance()->Acquire();
    }
    void TearDown() override
    {
        // The camera goes first because its end still needs the rest: it stops its timer through
        // the scripted input, and it may write its states file into the working folder.
        CControlledCamera::SetInstance(nullptr);
        CDirectInputMouse::SetInstance(m_previousMouse.release());
        // Gives up the fixture's own reference to the device, after the mouse that used it has
        // been replaced.
        mouseDevice->Release();
        SetCameraInput(nullptr);
        FakeDeviceTest::TearDown();
    }

    // One tick with the mouse moved by (dx, dy, wheel) since the last.
    void Tick(CControlledCamera& camera, LONG dx = 0, LONG dy = 0, LONG wheel = 0)
    {
        mouseDevice->Move(dx, dy, wheel);
        camera.HandleInput();
    }

    // Turns the camera's own +z axis by its orientation, so an unturned camera gives (0, 0, 1).
    // The result is in the camera's frame, where y points up, and not in the world's.
    static D3DXVECTOR3 Forward(const CControlledCamera& camera)
    {
        D3DXVECTOR3 f;
        const D3DXVECTOR3 ahead(0, 0, 1);
        D3DXVec3TransformNormal(&f, &ahead, &camera.GetOrientation());
        D3DXVec3Normalize(&f, &f);
        return f;
    }

    // A free camera of the slot, not made from anything.
    CControlledCamera& Free()
    {
        // Takes the place of the camera held in the slot, so a reference from an earlier call must
        // not be used afterwards. Saving on exit is off, so replacing this camera leaves no states
        // file for a later one to start from.
        CControlledCamera::SetInstance(new CControlledCamera);
        CControlledCamera& camera = *CControlledCamera::GetInstance();
        camera.SetSaveOnExit(false);
        return camera;
    }

    // Declared before workingFolder, which takes its path. Members are destroyed in reverse order,
    // so the working folder is released before the temporary directory goes.
    TestSupport::ScopedTempDir folder;
    TestSupport::ScopedWorkingFolder workingFolder{folder.Path()};
    ScriptedInput input;
    CFakeMouseDevice* mouseDevice = nullptr;

private:
    std::unique_ptr<CDirectInputMouse> m_previousMouse;
};

// Compares each axis by itself. A tolerance of 0 asks for exactly equal values.
void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// ---------------------------------------------------------------- starting

TEST_F(ControlledCameraTest, StartsWhereTheSourceCameraIsWithItsPlanes)
{
    Camera source(PackFixtures::CameraAt("Camera01", D3DXVECTOR3(30, -40, 50), D3DXVECTOR3(0, 0, 0), 1.0f, 1.0f,
                                         10.0f, 1000.0f));
    source.UpdateWorldMatrix(PackFixtures::Identity());
    // The temporary folder holds no states file, so the source camera decides where this one
    // starts.
    CControlledCamera* camera = CControlledCamera::Create(&source);
    ASSERT_EQ(camera, CControlledCamera::GetInstance());
    EXPECT_EQ(camera->GetName(), "ControlledCamera");
    EXPECT_NEAR(camera->GetNearPlane(), 10.0f, 1e-3f);
    EXPECT_NEAR(camera->GetFarPlane(), 1000.0f, 0.5f);
    EXPECT_NEAR(camera->GetSpeed(), 5.0f, 1e-2f);
    ExpectNear(camera->GetOwnPosition(), D3DXVECTOR3(30, 50, -40), 1e-4f, "y and z exchanged");
    // The camera's own frame has y up and the world has z up. World (30, -40, 50) is therefore
    // kept as (30, 50, -40), and the world matrix has to turn it back.
    const D3DXMATRIX& world = camera->GetWorldMatrix();
    ExpectNear(D3DXVECTOR3(world._41, world._42, world._43), D3DXVECTOR3(30, -40, 50), 1e-4f, "world position");
    ExpectNear(camera->GetViewDirection(), D3DXVECTOR3(0, 1, 0), 1e-5f, "horizontal, along the world's +y");
    // Compares bytes, so the projection has to equal the source's exactly and not just within
    // rounding.
    EXPECT_EQ(std::memcmp(&camera->GetProjectionMatrix(), &source.GetProjectionMatrix(), sizeof(D3DXMATRIX)), 0);

    // The steering timer: 20 ms, started once.
    ASSERT_EQ(input.timers.size(), 1u);
    EXPECT_EQ(input.timers[0].first, 20u);
    EXPECT_EQ(input.timers[0].second, &ControlledCameraTimerProc);
    // A second Create returns the camera that exists and leaves the running timer as the only one.
    EXPECT_EQ(CControlledCamera::Create(nullptr), camera) << "one controlled camera";
    EXPECT_EQ(input.timers.size(), 1u);
}

TEST_F(ControlledCameraTest, WithoutSourceOrSavedStateTheDefaultPlanesApply)
{
    CControlledCamera* camera = CControlledCamera::Create(nullptr);
    EXPECT_EQ(camera->GetNearPlane(), 100.0f);
    EXPECT_EQ(camera->GetFarPlane(), 260000.0f);
    EXPECT_EQ(camera->GetSpeed(), 40.0f);
    // 1.0471976 is pi / 3, or 60 degrees.
    EXPECT_FLOAT_EQ(camera->GetFieldOfView(), 1.0471976f);
    // Emptying the slot destroys the camera, which has to stop the timer under the id that
    // StartTimer gave it.
    CControlledCamera::SetInstance(nullptr);
    EXPECT_EQ(input.stopped, std::vector<UINT_PTR>{77}) << "no camera, no steering";
}

TEST_F(ControlledCameraTest, ASavedStateOneWinsOverTheSourceCamera)
{
    {
        CControlledCamera& camera = Free();
        D3DXMATRIX turned;
        D3DXMatrixRotationY(&turned, 0.5f);
        camera.SetOrientation(turned);
        camera.SetPosition(D3DXVECTOR3(1, 2, 3));
        camera.SetFieldOfView(0.8f);
        // Slot 1 is the one that Create looks at for its starting point.
        camera.SaveState(1);
        // Written by hand, because Free has turned off saving on exit.
        ASSERT_TRUE(camera.SaveStatesFile(CControlledCamera::kStatesFile));
        // Create would return a camera still in the slot, so the slot is emptied to have a new one
        // made.
        CControlledCamera::SetInstance(nullptr);
    }
    Camera source(PackFixtures::CameraAt("Camera01", D3DXVECTOR3(30, -40, 50), D3DXVECTOR3(0, 0, 0)));
    CControlledCamera* camera = CControlledCamera::Create(&source);
    ExpectNear(camera->GetOwnPosition(), D3DXVECTOR3(1, 2, 3), 0, "from the state");
    EXPECT_FLOAT_EQ(camera->GetFieldOfView(), 0.8f);
    EXPECT_FLOAT_EQ(camera->GetSpeed(), 175.0f) << "70000 x 0.0025";
    D3DXMATRIX expected;
    D3DXMatrixRotationY(&expected, 0.5f);
    // The orientation comes back from the file byte for byte, with no rounding on the way.
    EXPECT_EQ(std::memcmp(&camera->GetOrientation(), &expected, sizeof expected), 0);
}

// ---------------------------------------------------------------- states

TEST_F(ControlledCameraTest, DigitsSaveClearAndRestoreStatesThatSurviveARestart)
{
    CControlledCamera* camera = CControlledCamera::Create(nullptr);
    camera->SetPosition(D3DXVECTOR3(5, 6, 7));
    // Control with a digit saves to that slot, the digit alone restores it, and Shift with the
    // digit clears it.
    input.down = {VK_CONTROL, '3'};
    Tick(*camera);
    // Moves the camera away from the saved place, so that the restore below has something to undo.
    input.down = {VK_UP};
    Tick(*camera);
    ASSERT_NE(camera->GetOwnPosition().z, 7.0f);
    input.down = {'3'};
    Tick(*camera);
    ExpectNear(camera->GetOwnPosition(), D3DXVECTOR3(5, 6, 7), 0, "restored");

    // A saved state survives the camera through the file...
    CControlledCamera::SetInstance(nullptr);
    // Ten states of 128 bytes each: the file has its full size although only one slot was saved.
    EXPECT_EQ(TestSupport::ReadFileBytes(CControlledCamera::kStatesFile).size(), 1280u);
    camera = CControlledCamera::Create(nullptr);
    ASSERT_TRUE(camera->GetState(3)->valid);
    camera->SetPosition(D3DXVECTOR3(0, 0, 0));
    // The digit 3 is still held from before the restart, so this tick is the one that restores.
    Tick(*camera);
    ExpectNear(camera->GetOwnPosition(), D3DXVECTOR3(5, 6, 7), 0, "restored after the restart");

    // ...until Shift clears it: the digit then does nothing.
    input.down = {VK_SHIFT, '3'};
    Tick(*camera);
    camera->SetPosition(D3DXVECTOR3(9, 9, 9));
    input.down = {'3'};
    Tick(*camera);
    ExpectNear(camera->GetOwnPosition(), D3DXVECTOR3(9, 9, 9), 0, "cleared");
}

// The file is put together by hand, so that slot 4 is marked valid but has a field of view of 0.
// Zero counts as none, and the camera then keeps its current one.
TEST_F(ControlledCameraTest, RestoringKeepsTheFieldOfViewWhenTheStateHasNone)
{
    CControlledCamera& camera = Free();
    camera.SetPosition(D3DXVECTOR3(1, 1, 1));
    camera.SaveState(4);
    ControlledCameraState state = *camera.GetState(4);
    state.fieldOfView = 0.0f;
    std::string bytes(1280, '\0');
    // A record starts at its slot number times 128, so slot 4 begins at byte 512. The other slots
    // stay zero.
    std::memcpy(&bytes[4 * 128], &state, sizeof state);
    ASSERT_TRUE(TestSupport::WriteFileBytes(folder.File("four.bin"), bytes));

    CControlledCamera& other = Free();
    ASSERT_TRUE(other.LoadStatesFile(folder.File("four.bin")));
    // Set to something else than the saved state had before the restore, so the check shows that
    // this value survives.
    other.SetFieldOfView(0.5f);
    other.SetPosition(D3DXVECTOR3(2, 2, 2));
    other.RestoreState(4);
    ExpectNear(other.GetOwnPosition(), D3DXVECTOR3(1, 1, 1), 0, "position");
    EXPECT_FLOAT_EQ(other.GetFieldOfView(), 0.5f);
    EXPECT_FALSE(other.LoadStatesFile(folder.File("missing.bin")));
}

TEST_F(ControlledCameraTest, AStatesFileCutShortKeepsOnlyItsWholeRecords)
{
    CControlledCamera& camera = Free();
    for (int i = 0; i < CControlledCamera::kStateCount; ++i)
        camera.SaveState(i);
    ASSERT_TRUE(camera.SaveStatesFile(folder.File("full.bin")));
    std::string bytes = TestSupport::ReadFileBytes(folder.File("full.bin"));
    ASSERT_EQ(bytes.size(), 1280u);
    // 2 x 128 + 120 = 376 bytes: two whole records and a third that is 8 bytes short.
    bytes.resize(2 * 128 + 120);  // the third record lacks its last bytes
    ASSERT_TRUE(TestSupport::WriteFileBytes(folder.File("short.bin"), bytes));

    CControlledCamera& fresh = Free();
    // A short file still counts as loaded; only the incomplete record is dropped.
    ASSERT_TRUE(fresh.LoadStatesFile(folder.File("short.bin")));
    EXPECT_TRUE(fresh.GetState(0)->valid);
    EXPECT_TRUE(fresh.GetState(1)->valid);
    EXPECT_FALSE(fresh.GetState(2)->valid);
}

// ---------------------------------------------------------------- keys

TEST_F(ControlledCameraTest, KeysMoveByTheSpeedPerTick)
{
    struct Case
    {
        std::set<int> keys;
        std::set<int> toggled;
        bool letters;
        D3DXVECTOR3 moved;
    };
    // A new camera moves 40 per tick along its own axes, with y up. Opposite keys cancel out. Caps
    // Lock divides the step by five, 40 to 8. Two directions add without being scaled down, so W
    // and D give 40 on both axes. W does nothing until the letter layout is on.
    const Case cases[] = {
        {{VK_LEFT}, {}, false, {-40, 0, 0}},  {{VK_RIGHT}, {}, false, {40, 0, 0}},
        {{VK_UP}, {}, false, {0, 0, 40}},     {{VK_DOWN}, {}, false, {0, 0, -40}},
        {{VK_END}, {}, false, {0, 40, 0}},    {{VK_INSERT}, {}, false, {0, -40, 0}},
        {{VK_END, VK_INSERT}, {}, false, {0, 0, 0}},
        {{VK_UP}, {VK_CAPITAL}, false, {0, 0, 8}},
        {{'W', 'D'}, {}, true, {40, 0, 40}},  {{'W'}, {}, false, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        // A new camera for each row starts at the origin, so its position after one tick is the
        // movement itself.
        CControlledCamera& camera = Free();
        camera.SetLetterLayout(c.letters);
        input.down = c.keys;
        input.toggled = c.toggled;
        Tick(camera);
        ExpectNear(camera.GetOwnPosition(), c.moved, 1e-4f, "keys");
    }
}

TEST_F(ControlledCameraTest, TheCameraClaimsTheKeysItReads)
{
    CControlledCamera& camera = Free();
    for (WPARAM key : std::initializer_list<WPARAM>{VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_SHIFT, VK_CONTROL, VK_CAPITAL, WPARAM('0'), WPARAM('9'),
                       WPARAM(255), VK_END, VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN, VK_INSERT})
        EXPECT_TRUE(camera.IsControlKey(key)) << key;
    for (WPARAM key : std::initializer_list<WPARAM>{VK_F2, VK_ESCAPE, WPARAM('W'), VK_DELETE, VK_NEXT, VK_SPACE})
        EXPECT_FALSE(camera.IsControlKey(key)) << key;
    camera.SetLetterLayout(true);
    EXPECT_TRUE(camera.IsControlKey('W'));

    // Never put in the slot, since it is only asked about keys. Its set differs from the free
    // camera's: it claims Delete and Page Down, which the other leaves alone, and gives up the
    // right button and Shift.
    CRoundControlledCamera round(false);
    for (WPARAM key : std::initializer_list<WPARAM>{VK_LBUTTON, VK_CONTROL, VK_CAPITAL, WPARAM('5'), VK_NEXT, VK_DELETE, VK_LEFT, VK_INSERT})
        EXPECT_TRUE(round.IsControlKey(key)) << key;
    for (WPARAM key : std::initializer_list<WPARAM>{VK_RBUTTON, VK_SHIFT, WPARAM('A')})
        EXPECT_FALSE(round.IsControlKey(key)) << key;
}

// ---------------------------------------------------------------- mouse

TEST_F(ControlledCameraTest, ThePitchStopsShortOfStraightUpWhileTheYawFollows)
{
    CControlledCamera& camera = Free();
    input.down = {VK_LBUTTON};
    D3DXVECTOR3 before = Forward(camera);
    for (int tick = 0; tick < 20; ++tick)
    {
        Tick(camera, 30, -100);  // up and to the side
        const D3DXVECTOR3 f = Forward(camera);
        // The angle between the view and straight up, from the y part of a unit vector. The clamp
        // matters because rounding can push y slightly above 1, where acos has no result.
        const float fromUp = std::acos(std::clamp(f.y, -1.0f, 1.0f));
        // The limit is 0.01 radians from vertical, with a little room for rounding. Exactly at the
        // vertical the view would have no horizontal part left, and so no yaw to measure.
        EXPECT_GE(fromUp, 0.01f - 1e-4f) << tick;
        // The yaw keeps turning the horizontal part of the view.
        const float turned = std::atan2(f.x, f.z) - std::atan2(before.x, before.z);
        EXPECT_GT(std::fabs(turned), 1e-3f) << tick;
        before = f;
    }
    // The view starts pi / 2, about 1.57, away from up. Without this check a camera that never
    // pitched would pass the loop as well.
    EXPECT_LT(std::acos(Forward(camera).y), 0.25f) << "it did pitch up first";
}

TEST_F(ControlledCameraTest, TheWheelWinsOverTheForwardKey)
{
    CControlledCamera& camera = Free();
    input.down = {VK_UP};
    Tick(camera, 0, 0, 120);
    // 40 x 120 x 0.05 = 240. If the held key counted too, its 40 would make it 280.
    ExpectNear(camera.GetOwnPosition(), D3DXVECTOR3(0, 0, 40.0f * 120 * 0.05f), 1e-3f, "wheel");
}

TEST_F(ControlledCameraTest, PanAndOrbitFollowTheMouse)
{
    CControlledCamera& camera = Free();
    input.down = {VK_RBUTTON};
    Tick(camera, 10, 0);
    // 10 x 40 x 0.3 = 120 to the right, so panning grows with the camera's speed.
    ExpectNear(camera.GetOwnPosition(), D3DXVECTOR3(10 * 40 * 0.3f, 0, 0), 1e-3f, "pan to the right");

    // Orbit about the origin (nothing is selected): still facing it.
    camera.SetPosition(D3DXVECTOR3(0, 0, -100));
    input.down = {VK_MBUTTON};
    Tick(camera, 100, 0);
    const D3DXVECTOR3 p = camera.GetOwnPosition();
    // The distance of 100 from the pivot has to stay, while the check on x shows that the camera
    // really went round.
    EXPECT_NEAR(D3DXVec3Length(&p), 100.0f, 1e-3f);
    EXPECT_GT(std::fabs(p.x), 10.0f);
    D3DXVECTOR3 toPivot = -p;
    D3DXVec3Normalize(&toPivot, &toPivot);
    const D3DXVECTOR3 f = Forward(camera);
    // Two unit vectors have a dot product of 1 only when they point the same way, so the view is
    // still directed at the pivot.
    EXPECT_NEAR(D3DXVec3Dot(&f, &toPivot), 1.0f, 1e-4f);
}

TEST_F(ControlledCameraTest, TheCursorIsHeldWhileDraggingAndPutBackAfter)
{
    CControlledCamera& camera = Free();
    input.cursor = POINT{120, 130};
    input.down = {VK_LBUTTON};
    Tick(camera, 5, 0);
    input.cursor = POINT{150, 130};
    Tick(camera, 5, 0);
    // Each dragging tick puts the cursor back to where the drag began, so the test's move to 150
    // ends at 120 again.
    ASSERT_EQ(input.moves.size(), 2u);
    EXPECT_EQ(input.moves[1].x, 120);
    input.down.clear();
    input.cursor = POINT{300, 300};
    // Letting go restores the starting point once more. The tick after that must leave the cursor
    // to the user, so the count stays at three.
    Tick(camera);
    ASSERT_EQ(input.moves.size(), 3u);
    EXPECT_EQ(input.moves[2].x, 120);
    EXPECT_EQ(input.moves[2].y, 130);
    Tick(camera);
    EXPECT_EQ(input.moves.size(), 3u) << "released once";
}

TEST_F(ControlledCameraTest, MotionOutsideTheWindowIsNeverApplied)
{
    CControlledCamera& camera = Free();
    // Only needs to be non-null: the scripted input answers for the rectangle without using the
    // handle.
    HWND window = reinterpret_cast<HWND>(0x1234);
    camera.SetWindow(window);
    input.window = RECT{100, 100, 300, 300};
    input.down = {VK_LBUTTON, VK_UP};
    input.cursor = POINT{50, 50};
    Tick(camera, 200, 0);
    ExpectNear(Forward(camera), D3DXVECTOR3(0, 0, 1), 0, "outside: nothing moves");
    ExpectNear(camera.GetOwnPosition(), D3DXVECTOR3(0, 0, 0), 0, "not even the keys");

    // Back inside, with no new motion. The 200 made outside have to be used up by then; if they
    // were kept, the view would swing on this tick.
    input.down = {VK_LBUTTON};
    // The right and bottom edges count as inside here, unlike in the usual Windows test of a point
    // in a rectangle.
    input.cursor = POINT{300, 300};  // the edge is inside
    Tick(camera);
    ExpectNear(Forward(camera), D3DXVECTOR3(0, 0, 1), 0, "the motion made outside is not applied");

    // Without a window the desktop counts.
    camera.SetWindow(nullptr);
    // Outside the window rectangle used above but within the 1024 x 768 screen, so the look works
    // again.
    input.cursor = POINT{1000, 700};
    Tick(camera, 100, 0);
    EXPECT_GT(std::fabs(Forward(camera).x), 0.1f);
}

TEST_F(ControlledCameraTest, DisabledInputOnlyTracksTheMouse)
{
    CControlledCamera& camera = Free();
    camera.SetInputDisabled(true);
    input.down = {VK_LBUTTON, VK_UP};
    // The mouse is still read while input is off, which uses up the 200. Otherwise they would turn
    // the view on the first tick after input is allowed again.
    Tick(camera, 200, 0);
    ExpectNear(Forward(camera), D3DXVECTOR3(0, 0, 1), 0, "no look");
    ExpectNear(camera.GetOwnPosition(), D3DXVECTOR3(0, 0, 0), 0, "no keys");
    camera.SetInputDisabled(false);
    input.down = {VK_LBUTTON};
    Tick(camera);
    ExpectNear(Forward(camera), D3DXVECTOR3(0, 0, 1), 0, "old motion stays unused");
}

// ---------------------------------------------------------------- the timer

TEST_F(ControlledCameraTest, TheSystemTimerSteersTheCamera)
{
    // Comes before Create, which is where the timer is started.
    input.realTimer = true;
    CControlledCamera* camera = CControlledCamera::Create(nullptr);
    camera->SetSaveOnExit(false);
    input.down = {VK_END};
    // An upper limit, so the test fails instead of hanging when no tick arrives. At 20 ms a tick,
    // the loop normally ends much sooner.
    const DWORD until = GetTickCount() + 2000;
    MSG message;
    // Timer callbacks run only when this thread dispatches its messages, so the loop has to pump
    // them. PeekMessage returns at once when there are none, which lets the deadline be checked.
    while (camera->GetOwnPosition().y == 0.0f && GetTickCount() < until)
    {
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        Sleep(5);
    }
    EXPECT_GT(camera->GetOwnPosition().y, 0.0f);
    // Destroyed while realTimer is still set, so the system timer is the one that gets stopped.
    CControlledCamera::SetInstance(nullptr);
    input.down.clear();
}

// ---------------------------------------------------------------- the scene's switch

TEST_F(ControlledCameraTest, TheSceneSwitchesToTheControlledCameraMadeFromItsCamera)
{
    Scene scene(device.Get());
    auto* camera01 = new Camera(PackFixtures::CameraAt("Camera01", D3DXVECTOR3(0, -100, 20), D3DXVECTOR3(0, 0, 20)));
    ASSERT_TRUE(scene.AddObject(camera01));
    scene.SetCurrentCamera(camera01);
    // Brings the world matrices up to date before the switch, since the new camera is expected at
    // Camera01's place in the world.
    scene.GetRoot()->UpdateHierarchy();
    scene.UseControlledCamera();
    Camera* current = scene.GetCurrentCamera();
    ASSERT_EQ(current, CControlledCamera::GetInstance());
    const D3DXMATRIX& world = current->GetWorldMatrix();
    ExpectNear(D3DXVECTOR3(world._41, world._42, world._43), D3DXVECTOR3(0, -100, 20), 1e-3f, "from Camera01");
    // Takes the controlled camera out of the scene before the scene is destroyed; that camera
    // stays in its own slot until TearDown.
    scene.SetCurrentCamera(camera01);
}

// ---------------------------------------------------------------- the orbiting camera

class RoundCameraTest : public ControlledCameraTest
{
protected:
    // Replaces the camera in the slot with an orbiting one, 100 away from its centre at the
    // origin. References from an earlier call are no longer good afterwards.
    CRoundControlledCamera& Round()
    {
        auto* camera = new CRoundControlledCamera(false);
        CControlledCamera::SetInstance(camera);
        camera->SetPositionAndLook(D3DXVECTOR3(0, 0, -100), D3DXVECTOR3(0, 0, 1));
        return *camera;
    }
    // The angle between the look and the line from the eye to the centre: 0 means looking straight
    // at it. It has no meaning when the eye is at the centre.
    static float AngleToCentre(const CRoundControlledCamera& camera)
    {
        D3DXVECTOR3 outward = camera.GetOwnPosition() - camera.GetOrbitCentre();
        D3DXVec3Normalize(&outward, &outward);
        return std::acos(-D3DXVec3Dot(&outward, &camera.GetLookDirection()));
    }
};

TEST_F(RoundCameraTest, TheLookStartsBetweenTheLimitsAndTheViewFollowsIt)
{
    CRoundControlledCamera& camera = Round();
    // The limits are pi / 6 and 2 pi / 3, 30 and 120 degrees, so the look starts at 75. The look
    // given in Round points straight at the centre, an angle of 0 that lies outside the limits,
    // and so it is not kept.
    EXPECT_NEAR(AngleToCentre(camera), (0.5235988f + 2.0943952f) / 2, 1e-5f);
    // New limits move the look to their own middle: (0.4 + 0.6) / 2 = 0.5.
    camera.SetPitchLimits(0.4f, 0.6f);
    EXPECT_NEAR(AngleToCentre(camera), 0.5f, 1e-4f);
    // The view matrix is read below, so it is first brought in line with the changed look.
    camera.UpdateView();
    ExpectNear(camera.GetViewDirection(), camera.GetLookDirection(), 1e-5f, "the view looks along the look");
    D3DXVECTOR3 eye;
    const D3DXVECTOR3 origin(0, 0, 0);
    D3DXMATRIX inverse;
    // The view matrix takes the eye to the origin, so its inverse takes the origin back to the
    // eye.
    D3DXMatrixInverse(&inverse, nullptr, &camera.GetViewMatrix());
    D3DXVec3TransformCoord(&eye, &origin, &inverse);
    ExpectNear(eye, D3DXVECTOR3(0, 0, -100), 1e-3f, "the eye");

    // The distance is kept from the centre, wherever it is.
    camera.SetOrbitCentre(D3DXVECTOR3(0, 0, 50));
    // The eye is 150 from the new centre and moves along the line between them: 50 - 30 = 20 on z.
    camera.SetDistance(30.0f);
    ExpectNear(camera.GetOwnPosition(), D3DXVECTOR3(0, 0, 20), 1e-4f, "30 from the centre");
}

TEST_F(RoundCameraTest, DraggingPastTheSquareMovesTheCursorBackWithoutAJump)
{
    CRoundControlledCamera& jumping = Round();
    input.down = {VK_LBUTTON};
    input.cursor = POINT{395, 200};
    jumping.HandleInput();  // the drag starts
    EXPECT_EQ(input.shows, std::vector<bool>{false});
    // Going from 395 to 405 leaves the square, and the cursor is set back to 200. The tick still
    // has to count as 10 pixels to the right, and the next one has to measure from 200, or the
    // view would jump.
    input.cursor = POINT{405, 200};
    jumping.HandleInput();
    ASSERT_FALSE(input.moves.empty());
    EXPECT_EQ(input.moves.back().x, 200);
    // Copied, because the next call to Round replaces this camera.
    const D3DXVECTOR3 afterJump = jumping.GetLookDirection();

    CRoundControlledCamera& smooth = Round();
    // The button is still down, so the first tick of the new camera starts its own drag at 300. It
    // then makes the same 10 pixels well inside the square.
    input.cursor = POINT{300, 200};
    smooth.HandleInput();
    input.cursor = POINT{310, 200};
    smooth.HandleInput();
    ExpectNear(afterJump, smooth.GetLookDirection(), 1e-6f, "the same 10 pixels of motion");

    // Letting go shows the cursor where the drag began.
    input.down.clear();
    smooth.HandleInput();
    // Back to 300, where the drag began, and not 310, where it ended.
    EXPECT_EQ(input.moves.back().x, 300);
    EXPECT_FALSE(smooth.IsCursorHidden());
}

TEST_F(RoundCameraTest, TheAngleLimitStopsTheTiltButNotTheTurn)
{
    CRoundControlledCamera& camera = Round();
    camera.SetOptions(true, true, true, true);
    input.down = {VK_LBUTTON};
    input.cursor = POINT{200, 200};
    camera.HandleInput();
    for (int tick = 0; tick < 40; ++tick)
    {
        // Always 150 pixels down (the cursor is put back into its square
        // without a jump): the tilt keeps growing.
        input.cursor.y += 150;
        camera.HandleInput();
        const float angle = AngleToCentre(camera);
        // The bounds are the default pitch limits, 30 and 120 degrees, with some room for
        // rounding.
        EXPECT_GE(angle, 0.5235988f - 1e-4f);
        EXPECT_LE(angle, 2.0943952f + 1e-4f);
    }
    // After forty ticks in one direction the tilt rests at its limit. A sideways drag must leave
    // this angle alone and still change the look, so the limit may hold back only the tilting part
    // of the motion.
    const float stuck = AngleToCentre(camera);
    const D3DXVECTOR3 look = camera.GetLookDirection();
    input.cursor.x += 150;  // sideways
    camera.HandleInput();
    EXPECT_NEAR(AngleToCentre(camera), stuck, 1e-3f);
    const D3DXVECTOR3 change = camera.GetLookDirection() - look;
    EXPECT_GT(D3DXVec3Length(&change), 0.1f) << "the turn goes on";
}

TEST_F(RoundCameraTest, OrbitZoomAndRollKeys)
{
    CRoundControlledCamera& camera = Round();
    const float angle = AngleToCentre(camera);
    input.cursor = POINT{200, 200};
    // The second key goes on from where the first left the camera, so each step is measured from
    // its own starting point.
    for (int key : {VK_RIGHT, VK_UP})
    {
        const D3DXVECTOR3 before = camera.GetOwnPosition();
        input.down = {key};
        camera.HandleInput();
        const D3DXVECTOR3 p = camera.GetOwnPosition();
        const D3DXVECTOR3 step = p - before;
        EXPECT_NEAR(D3DXVec3Length(&p), 100.0f, 1e-3f) << "on the sphere";
        // The straight distance between two points on a sphere is 2 r sin(angle / 2), so a turn of
        // 0.01 at radius 100 gives about 1.
        EXPECT_NEAR(D3DXVec3Length(&step), 2.0f * 100.0f * std::sin(0.005f), 1e-3f) << "0.01 rad per tick";
        EXPECT_NEAR(AngleToCentre(camera), angle, 1e-4f) << "the look turns with the orbit";
    }

    input.down = {VK_END};
    camera.HandleInput();
    const D3DXVECTOR3 zoomed = camera.GetOwnPosition();
    EXPECT_NEAR(D3DXVec3Length(&zoomed), 200.0f, 1e-2f) << "100 per tick along the line to the centre";
    // The opposite key takes back the same 100, from 200 to 100.
    input.down = {VK_INSERT};
    camera.HandleInput();
    const D3DXVECTOR3 closer = camera.GetOwnPosition();
    EXPECT_NEAR(D3DXVec3Length(&closer), 100.0f, 1e-2f);

    camera.SetPosition(D3DXVECTOR3(0, 0, -100));
    input.down = {VK_DELETE};
    camera.HandleInput();
    EXPECT_NEAR(camera.GetRoll(), -0.01f, 1e-6f);
    // Delete has rolled by -0.01; two ticks the other way add 0.02 and leave +0.01.
    input.down = {VK_NEXT};
    camera.HandleInput();
    camera.HandleInput();
    EXPECT_NEAR(camera.GetRoll(), 0.01f, 1e-6f);
}

TEST_F(RoundCameraTest, ItsStatesKeepCentreLookAndRollAndStartTheNextOne)
{
    {
        auto* camera = new CRoundControlledCamera(true);
        CControlledCamera::SetInstance(camera);
        camera->SetOrbitCentre(D3DXVECTOR3(1, 2, 3));
        camera->SetPositionAndLook(D3DXVECTOR3(0, 0, -100), D3DXVECTOR3(0, 0, 1));
        // One tick of roll gives the saved state a value other than 0, so a roll that got lost
        // would be noticed.
        input.down = {VK_DELETE};
        camera->HandleInput();
        // Slot 1 is the one that the next camera starts from.
        input.down = {VK_CONTROL, '1'};
        camera->HandleInput();
        CControlledCamera::SetInstance(nullptr);  // writes the file
    }
    // Lets go of Control and 1, so the next camera starts with no keys held.
    input.down.clear();
    CControlledCamera* made = CRoundControlledCamera::Create(true);
    // Create returns the base type; the cast shows that an orbiting camera was made.
    auto* camera = dynamic_cast<CRoundControlledCamera*>(made);
    ASSERT_NE(camera, nullptr);
    ExpectNear(camera->GetOrbitCentre(), D3DXVECTOR3(1, 2, 3), 0, "centre");
    ExpectNear(camera->GetOwnPosition(), D3DXVECTOR3(0, 0, -100), 0, "position");
    EXPECT_NEAR(camera->GetRoll(), -0.01f, 1e-6f);
    // The first camera came from its constructor, which starts no timer, so the single entry
    // belongs to Create.
    EXPECT_EQ(input.timers.size(), 1u) << "the steering timer";
    // The slot is taken, so the existing camera comes back even though the argument differs.
    EXPECT_EQ(CRoundControlledCamera::Create(false), made);
    // Keeps TearDown from writing a states file when it destroys the camera.
    camera->SetSaveOnExit(false);
}
}  // namespace
