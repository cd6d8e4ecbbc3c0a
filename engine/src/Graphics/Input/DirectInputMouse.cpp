/*
 * Reads the system mouse through DirectInput 8 and adds its relative movement up into running
 * totals. One shared holder owns the DirectInput interface, and the shared mouse object creates
 * its device from it; both are made at the first Instance call and can be swapped. The data format
 * is set during construction, but acquiring the device is left to the caller, and Poll adds
 * nothing until reads succeed. Without a device, the calls that return a result give E_FAIL.
 */
#include "Graphics/Input/DirectInputMouse.h"

#include "Utils/Log.h"

#include <memory>

namespace
{
std::unique_ptr<DirectInput8Holder>& HolderSlot()
{
    static std::unique_ptr<DirectInput8Holder> slot;
    return slot;
}

std::unique_ptr<CDirectInputMouse>& MouseSlot()
{
    static std::unique_ptr<CDirectInputMouse> slot;
    return slot;
}
}  // namespace

// ---------------------------------------------------------------- DirectInput8Holder

DirectInput8Holder::DirectInput8Holder()
{
    // The module of the program: the instance handle the frame keeps.
    void* created = nullptr;
    if (FAILED(DirectInput8Create(GetModuleHandleA(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8A, &created,
                                  nullptr)) ||
        !created)
    {
        LogPrintf(GetMainLog(), "Failed to create DirectInput8\n");
        // The holder stays in its slot with a null interface, so later Instance calls return it
        // without another attempt.
        return;
    }
    m_directInput.Attach(static_cast<IDirectInput8A*>(created));
}

DirectInput8Holder::DirectInput8Holder(IDirectInput8A* directInput) : m_directInput(directInput) {}

DirectInput8Holder::~DirectInput8Holder() = default;

DirectInput8Holder* DirectInput8Holder::Instance()
{
    if (!HolderSlot())
        HolderSlot() = std::make_unique<DirectInput8Holder>();
    return HolderSlot().get();
}

void DirectInput8Holder::SetInstance(DirectInput8Holder* holder)
{
    // The slot takes ownership and deletes the holder it had. After a null, the next Instance call
    // creates a new one.
    HolderSlot().reset(holder);
}

DirectInput8Holder* DirectInput8Holder::ExchangeInstance(DirectInput8Holder* holder)
{
    // Released rather than reset, so the previous holder survives and the caller becomes its
    // owner.
    DirectInput8Holder* previous = HolderSlot().release();
    HolderSlot().reset(holder);
    return previous;
}

// ---------------------------------------------------------------- CDirectInputMouse

CDirectInputMouse::CDirectInputMouse()
{
    CreateDevice();
    // Has to follow CreateDevice, and DirectInput wants the format set before the device is
    // acquired.
    SetDataFormat();
}

CDirectInputMouse::CDirectInputMouse(IDirectInputDevice8A* device) : m_device(device)
{
    SetDataFormat();
}

CDirectInputMouse::~CDirectInputMouse() = default;

void CDirectInputMouse::CreateDevice()
{
    // Dropping the old device first means that each failure below leaves the mouse with no device
    // rather than a stale one.
    m_device.Reset();
    IDirectInput8A* directInput = DirectInput8Holder::Instance()->GetInterface();
    if (!directInput)
        return;
    IDirectInputDevice8A* device = nullptr;
    if (SUCCEEDED(directInput->CreateDevice(GUID_SysMouse, &device, nullptr)))
        m_device.Attach(device);
}

HRESULT CDirectInputMouse::SetDataFormat()
{
    return m_device ? m_device->SetDataFormat(&c_dfDIMouse) : E_FAIL;
}

HRESULT CDirectInputMouse::Acquire()
{
    return m_device ? m_device->Acquire() : E_FAIL;
}

HRESULT CDirectInputMouse::GetState(DIMOUSESTATE* state)
{
    // The size must match the data format set earlier; c_dfDIMouse describes exactly a
    // DIMOUSESTATE.
    return m_device ? m_device->GetDeviceState(sizeof(DIMOUSESTATE), state) : E_FAIL;
}

const CDirectInputMouse::Totals& CDirectInputMouse::Poll()
{
    DIMOUSESTATE state{};
    // A failed read, for example after the device was lost, leaves the totals as they were.
    if (SUCCEEDED(GetState(&state)))
    {
        // The counts are relative: they add up, wrapping like the system's.
        m_totals[0] = static_cast<int32_t>(static_cast<uint32_t>(m_totals[0]) + static_cast<uint32_t>(state.lX));
        m_totals[1] = static_cast<int32_t>(static_cast<uint32_t>(m_totals[1]) + static_cast<uint32_t>(state.lY));
        m_totals[2] = static_cast<int32_t>(static_cast<uint32_t>(m_totals[2]) + static_cast<uint32_t>(state.lZ));
    }
    // This refers to the live member, so a caller that wants the movement between two polls must
    // copy the values first.
    return m_totals;
}

CDirectInputMouse* CDirectInputMouse::Instance()
{
    if (!MouseSlot())
        MouseSlot() = std::make_unique<CDirectInputMouse>();
    return MouseSlot().get();
}

void CDirectInputMouse::SetInstance(CDirectInputMouse* mouse)
{
    MouseSlot().reset(mouse);
}

CDirectInputMouse* CDirectInputMouse::ExchangeInstance(CDirectInputMouse* mouse)
{
    // Ownership of the old mouse passes to the caller, who can put it back later with SetInstance.
    CDirectInputMouse* previous = MouseSlot().release();
    MouseSlot().reset(mouse);
    return previous;
}
