/*
 * Implements a small acquire, accumulate and read cycle: pushed motion adds up while the device is
 * acquired, and a successful state read hands out the sums and zeroes them.
 */
#include "Devices/FakeMouseDevice.h"

#include <cstring>

namespace TestSupport
{
void CFakeMouseDevice::Move(LONG dx, LONG dy, LONG wheel)
{
    if (!m_acquired)
        return;
    m_dx += dx;
    m_dy += dy;
    m_wheel += wheel;
}

HRESULT CFakeMouseDevice::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDirectInputDevice8A))
    {
        *out = this;
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CFakeMouseDevice::AddRef()
{
    return ++m_refs;
}

ULONG CFakeMouseDevice::Release()
{
    const ULONG refs = --m_refs;
    if (refs == 0)
        delete this;
    return refs;
}

// Needs an earlier successful SetDataFormat. Acquiring again returns S_FALSE and keeps the motion
// gathered so far; only a real transition clears it.
HRESULT CFakeMouseDevice::Acquire()
{
    ++m_acquireCalls;
    if (!m_hasFormat)
        return DIERR_INVALIDPARAM;
    if (m_acquired)
        return S_FALSE;
    m_acquired = true;
    m_dx = m_dy = m_wheel = 0;
    return DI_OK;
}

// The format survives, so Acquire works again without another SetDataFormat.
HRESULT CFakeMouseDevice::Unacquire()
{
    if (!m_acquired)
        return DI_NOEFFECT;
    m_acquired = false;
    return DI_OK;
}

// Move(3, 0) then Move(2, -1) reads as lX 5, lY -1, and the next read gives zeros. A failed read
// consumes nothing.
HRESULT CFakeMouseDevice::GetDeviceState(DWORD size, LPVOID data)
{
    if (!m_acquired)
        return DIERR_NOTACQUIRED;
    if (size != sizeof(DIMOUSESTATE) || !data)
        return DIERR_INVALIDPARAM;
    // Zeroing the structure reports every button as up.
    DIMOUSESTATE state{};
    state.lX = m_dx;
    state.lY = m_dy;
    state.lZ = m_wheel;
    std::memcpy(data, &state, sizeof state);
    m_dx = m_dy = m_wheel = 0;
    return DI_OK;
}

HRESULT CFakeMouseDevice::SetDataFormat(LPCDIDATAFORMAT format)
{
    ++m_dataFormatCalls;
    if (!format)
        return DIERR_INVALIDPARAM;
    if (m_acquired)
        return DIERR_ACQUIRED;
    m_hasFormat = true;
    return DI_OK;
}

HRESULT CFakeMouseDevice::SetCooperativeLevel(HWND, DWORD)
{
    ++m_cooperativeLevelCalls;
    return DI_OK;
}
}  // namespace TestSupport
