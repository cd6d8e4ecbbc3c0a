#pragma once

// A DirectInput mouse device for tests: motion is pushed by the test and
// read back through GetDeviceState as DirectInput hands it out (relative
// counts since the last read). Like the real device, it reports motion only
// while acquired; motion pushed before acquisition is lost.
#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif
#include <windows.h>

#include <dinput.h>

namespace TestSupport
{
// The object deletes itself when its count reaches zero, so it has to come from new if its last
// reference is going to be released. Copying is disabled because a copy would duplicate the
// reference count.
class CFakeMouseDevice final : public IDirectInputDevice8A
{
public:
    CFakeMouseDevice() = default;
    CFakeMouseDevice(const CFakeMouseDevice&) = delete;
    CFakeMouseDevice& operator=(const CFakeMouseDevice&) = delete;

    // Motion of the mouse; counted only while the device is acquired.
    void Move(LONG dx, LONG dy, LONG wheel = 0);
    bool IsAcquired() const { return m_acquired; }
    // The three call counters go up on entry, before any argument or state check, so rejected
    // calls are included.
    int DataFormatCalls() const { return m_dataFormatCalls; }
    int AcquireCalls() const { return m_acquireCalls; }
    int CooperativeLevelCalls() const { return m_cooperativeLevelCalls; }
    // Lets a test check that the code under test gave back its references: 1 means that only the
    // creator's is left.
    ULONG RefCount() const { return m_refs; }

    // IUnknown
    HRESULT WINAPI QueryInterface(REFIID riid, void** out) override;
    ULONG WINAPI AddRef() override;
    ULONG WINAPI Release() override;
    // What a mouse needs
    HRESULT WINAPI Acquire() override;
    HRESULT WINAPI Unacquire() override;
    // Accepts exactly the size of DIMOUSESTATE; the larger DIMOUSESTATE2 is refused with
    // DIERR_INVALIDPARAM.
    HRESULT WINAPI GetDeviceState(DWORD size, LPVOID data) override;
    // Looks only at whether the pointer is null, not at the format's contents. It is refused while
    // the device is acquired.
    HRESULT WINAPI SetDataFormat(LPCDIDATAFORMAT format) override;
    // Ignores both arguments and succeeds in any state, so it puts no condition on Acquire.
    HRESULT WINAPI SetCooperativeLevel(HWND window, DWORD flags) override;
    // Everything else answers E_NOTIMPL.
    HRESULT WINAPI GetCapabilities(LPDIDEVCAPS) override { return E_NOTIMPL; }
    HRESULT WINAPI EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA, LPVOID, DWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI GetProperty(REFGUID, LPDIPROPHEADER) override { return E_NOTIMPL; }
    HRESULT WINAPI SetProperty(REFGUID, LPCDIPROPHEADER) override { return E_NOTIMPL; }
    HRESULT WINAPI GetDeviceData(DWORD, LPDIDEVICEOBJECTDATA, LPDWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI SetEventNotification(HANDLE) override { return E_NOTIMPL; }
    HRESULT WINAPI GetObjectInfo(LPDIDEVICEOBJECTINSTANCEA, DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI GetDeviceInfo(LPDIDEVICEINSTANCEA) override { return E_NOTIMPL; }
    HRESULT WINAPI RunControlPanel(HWND, DWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI Initialize(HINSTANCE, DWORD, REFGUID) override { return E_NOTIMPL; }
    HRESULT WINAPI CreateEffect(REFGUID, LPCDIEFFECT, LPDIRECTINPUTEFFECT*, LPUNKNOWN) override { return E_NOTIMPL; }
    HRESULT WINAPI EnumEffects(LPDIENUMEFFECTSCALLBACKA, LPVOID, DWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI GetEffectInfo(LPDIEFFECTINFOA, REFGUID) override { return E_NOTIMPL; }
    HRESULT WINAPI GetForceFeedbackState(LPDWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI SendForceFeedbackCommand(DWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI EnumCreatedEffectObjects(LPDIENUMCREATEDEFFECTOBJECTSCALLBACK, LPVOID, DWORD) override
    {
        return E_NOTIMPL;
    }
    HRESULT WINAPI Escape(LPDIEFFESCAPE) override { return E_NOTIMPL; }
    // Unlike its neighbours this returns a success code, so a caller that polls before reading
    // carries on to GetDeviceState.
    HRESULT WINAPI Poll() override { return DI_NOEFFECT; }
    HRESULT WINAPI SendDeviceData(DWORD, LPCDIDEVICEOBJECTDATA, LPDWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI EnumEffectsInFile(LPCSTR, LPDIENUMEFFECTSINFILECALLBACK, LPVOID, DWORD) override
    {
        return E_NOTIMPL;
    }
    HRESULT WINAPI WriteEffectToFile(LPCSTR, DWORD, LPDIFILEEFFECT, DWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI BuildActionMap(LPDIACTIONFORMATA, LPCSTR, DWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI SetActionMap(LPDIACTIONFORMATA, LPCSTR, DWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI GetImageInfo(LPDIDEVICEIMAGEINFOHEADERA) override { return E_NOTIMPL; }

private:
    // Starts at 1, which is the creator's own reference.
    ULONG m_refs = 1;
    bool m_acquired = false;
    // Set by SetDataFormat and not cleared again; Acquire fails until it is true.
    bool m_hasFormat = false;
    // Sums since the last successful read or the last transition to acquired.
    LONG m_dx = 0;
    LONG m_dy = 0;
    LONG m_wheel = 0;
    int m_dataFormatCalls = 0;
    int m_acquireCalls = 0;
    int m_cooperativeLevelCalls = 0;
};
}  // namespace TestSupport
