#pragma once

#include "Devices/DeviceCallLog.h"
#include "Devices/FakeDirect3D.h"
#include "Devices/TestDeviceGenerated.h"

#include <d3d9.h>
#include <wrl/client.h>

#include <memory>
#include <vector>

namespace TestSupport
{
class CTestDevice;

// A recording IDirect3D9 over a real one (Wrap) or a fake (CreateFake). Every
// device its CreateDevice hands out is a CTestDevice recording into the same
// log, so one record shows adapter queries and device calls in order.
class CTestDirect3D final : public CRecordingDirect3D9
{
public:
    template <class T>
    using ComPtr = Microsoft::WRL::ComPtr<T>;

    static ComPtr<CTestDirect3D> CreateFake(FakeDirect3DOptions options = {},
                                            std::shared_ptr<CDeviceCallLog> log = nullptr);
    static ComPtr<CTestDirect3D> Wrap(IDirect3D9* direct3D, std::shared_ptr<CDeviceCallLog> log = nullptr);

    CTestDirect3D(IDirect3D9* target, std::shared_ptr<CDeviceCallLog> log);

    // The fake behind this object; null over a real one.
    CFakeDirect3D* Fake() const { return CFakeDirect3D::From(m_target); }
    // The devices it created that are still alive, oldest first.
    const std::vector<CTestDevice*>& Devices() const { return m_devices; }
    CTestDevice* LastDevice() const { return m_devices.empty() ? nullptr : m_devices.back(); }
    void Forget(CTestDevice* device);

    HRESULT WINAPI QueryInterface(REFIID riid, void** out) override;
    ULONG WINAPI AddRef() override;
    ULONG WINAPI Release() override;
    HRESULT WINAPI CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                                D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override;

private:
    ULONG m_refs = 1;
    std::vector<CTestDevice*> m_devices;  // not owned: each one holds this object
};
}  // namespace TestSupport
