// The DirectInput mouse: totals from relative counts over a scripted device,
// the process-wide slots, and the system's own mouse under DirectInput.
#include "Devices/FakeMouseDevice.h"
#include "Graphics/Input/DirectInputMouse.h"

#include <gtest/gtest.h>

#include <memory>

using TestSupport::CFakeMouseDevice;

namespace
{
using Totals = CDirectInputMouse::Totals;

struct FakeMouse
{
    FakeMouse() : device(new CFakeMouseDevice), mouse(device) {}
    ~FakeMouse() { device->Release(); }

    CFakeMouseDevice* device;
    CDirectInputMouse mouse;
};

TEST(DirectInputMouseTest, TotalsAddUpTheRelativeCountsOnceAcquired)
{
    FakeMouse m;
    EXPECT_EQ(m.device->DataFormatCalls(), 1) << "the format is set when the mouse is made";
    EXPECT_EQ(m.device->CooperativeLevelCalls(), 0);

    // Motion while the device is not acquired is lost; the read fails and
    // the totals stay.
    m.device->Move(50, 50);
    EXPECT_EQ(m.mouse.Poll(), (Totals{0, 0, 0, 0}));

    ASSERT_EQ(m.mouse.Acquire(), DI_OK);
    m.device->Move(3, -2, 120);
    EXPECT_EQ(m.mouse.Poll(), (Totals{3, -2, 120, 0}));
    EXPECT_EQ(m.mouse.Poll(), (Totals{3, -2, 120, 0})) << "no motion in between";
    m.device->Move(-10, 4);
    m.device->Move(1, 1, -120);
    EXPECT_EQ(m.mouse.Poll(), (Totals{-6, 3, 0, 0}));
    EXPECT_EQ(m.mouse.GetTotals(), (Totals{-6, 3, 0, 0}));
}

TEST(DirectInputMouseTest, WithoutADeviceNothingMovesAndNothingFails)
{
    CDirectInputMouse mouse(nullptr);
    EXPECT_EQ(mouse.GetDevice(), nullptr);
    DIMOUSESTATE state{};
    EXPECT_EQ(mouse.GetState(&state), E_FAIL);
    EXPECT_EQ(mouse.SetDataFormat(), E_FAIL);
    EXPECT_EQ(mouse.Acquire(), E_FAIL);
    EXPECT_EQ(mouse.Poll(), (Totals{0, 0, 0, 0}));
}

TEST(DirectInputMouseTest, SlotsReplaceAndExchange)
{
    std::unique_ptr<CDirectInputMouse> before(CDirectInputMouse::ExchangeInstance(nullptr));

    auto* device = new CFakeMouseDevice;
    auto* first = new CDirectInputMouse(device);
    EXPECT_EQ(device->RefCount(), 2u);
    CDirectInputMouse::SetInstance(first);
    EXPECT_EQ(CDirectInputMouse::Instance(), first);

    // Exchange hands the previous mouse back alive.
    auto* second = new CDirectInputMouse(nullptr);
    std::unique_ptr<CDirectInputMouse> previous(CDirectInputMouse::ExchangeInstance(second));
    EXPECT_EQ(previous.get(), first);
    EXPECT_EQ(device->RefCount(), 2u);
    previous.reset();
    EXPECT_EQ(device->RefCount(), 1u);

    // Replacing deletes the mouse that was there.
    CDirectInputMouse::SetInstance(new CDirectInputMouse(device));
    EXPECT_EQ(device->RefCount(), 2u);
    CDirectInputMouse::SetInstance(nullptr);
    EXPECT_EQ(device->RefCount(), 1u);
    device->Release();

    CDirectInputMouse::SetInstance(before.release());
}

// The system's mouse through the real DirectInput: made, acquired and read.
// The machine's mouse does not move during the test.
TEST(DirectInputMouseTest, SystemMouseIsMadeAndReads)
{
    DirectInput8Holder holder;
    ASSERT_NE(holder.GetInterface(), nullptr);
    std::unique_ptr<DirectInput8Holder> previousHolder(DirectInput8Holder::ExchangeInstance(nullptr));

    {
        CDirectInputMouse mouse;
        ASSERT_NE(mouse.GetDevice(), nullptr);
        EXPECT_TRUE(SUCCEEDED(mouse.Acquire()));
        DIMOUSESTATE state{};
        EXPECT_EQ(mouse.GetState(&state), DI_OK);
        const Totals first = mouse.Poll();
        EXPECT_EQ(mouse.Poll(), first);
        mouse.GetDevice()->Unacquire();
    }
    DirectInput8Holder::SetInstance(previousHolder.release());
}
}  // namespace
