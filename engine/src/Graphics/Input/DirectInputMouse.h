#pragma once

// The system mouse through DirectInput 8: relative counts of its axes,
// accumulated into running totals that the user-steered cameras take
// differences of. DirectInput keeps counting while the cursor is held in
// place, which window messages do not.
//
// Both objects are process-wide and made on first use; a test puts its own
// mouse device in place with CDirectInputMouse::SetInstance (the device is
// the seam: anything that answers IDirectInputDevice8A will do).
//
// Main thread only.
#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif
#include <windows.h>

#include <dinput.h>
#include <wrl/client.h>

#include <array>
#include <cstdint>

// The process's DirectInput 8 interface, or none when DirectInput could not
// be created.
class DirectInput8Holder
{
public:
    // Creates the interface for the program's module ("Failed to create
    // DirectInput8\n" in the log when that fails).
    DirectInput8Holder();
    // Keeps the given interface (adds a reference); null gives a holder
    // without DirectInput.
    explicit DirectInput8Holder(IDirectInput8A* directInput);
    ~DirectInput8Holder();
    DirectInput8Holder(const DirectInput8Holder&) = delete;
    DirectInput8Holder& operator=(const DirectInput8Holder&) = delete;

    IDirectInput8A* GetInterface() const { return m_directInput.Get(); }

    // Made on first use.
    static DirectInput8Holder* Instance();
    // Takes ownership of the holder; the one it replaces is deleted.
    static void SetInstance(DirectInput8Holder* holder);
    // Stores the holder and hands the previous one (or null) to the caller,
    // who owns it from then on.
    static DirectInput8Holder* ExchangeInstance(DirectInput8Holder* holder);

private:
    Microsoft::WRL::ComPtr<IDirectInput8A> m_directInput;
};

class CDirectInputMouse
{
public:
    // x, y, wheel, and a fourth word that stays 0.
    using Totals = std::array<int32_t, 4>;

    // The system mouse from the holder's DirectInput, with the mouse data
    // format set; no device when DirectInput or the mouse is missing. No
    // cooperative level is set and the device is not acquired here.
    CDirectInputMouse();
    // Over a given device (adds a reference); its data format is set. Null
    // gives a mouse without a device.
    explicit CDirectInputMouse(IDirectInputDevice8A* device);
    ~CDirectInputMouse();
    CDirectInputMouse(const CDirectInputMouse&) = delete;
    CDirectInputMouse& operator=(const CDirectInputMouse&) = delete;

    // Adds the motion since the last read to the totals; a failed read (the
    // device not acquired, or none) leaves them as they were.
    const Totals& Poll();
    const Totals& GetTotals() const { return m_totals; }
    // The raw 16-byte mouse state; E_FAIL without a device.
    HRESULT GetState(DIMOUSESTATE* state);
    HRESULT SetDataFormat();
    HRESULT Acquire();
    // Replaces the device by the system mouse of the holder's DirectInput.
    void CreateDevice();
    IDirectInputDevice8A* GetDevice() const { return m_device.Get(); }

    // Made on first use.
    static CDirectInputMouse* Instance();
    // Takes ownership of the mouse; the one it replaces is deleted.
    static void SetInstance(CDirectInputMouse* mouse);
    // Stores the mouse and hands the previous one (or null) to the caller.
    static CDirectInputMouse* ExchangeInstance(CDirectInputMouse* mouse);

private:
    Microsoft::WRL::ComPtr<IDirectInputDevice8A> m_device;
    Totals m_totals{0, 0, 0, 0};
};
