/*
 * Puts a recording IDirect3D9 in front of a fake or a given one and makes sure that devices
 * created through it record as well. CreateDevice lets the base class do the real creation, then
 * swaps the result for a CTestDevice on the same log. Each such device references this object,
 * while m_devices holds plain pointers that the devices remove through Forget as they die.
 */
#include "Devices/TestDirect3D.h"

#include "Devices/TestDevice.h"

#include <algorithm>

namespace TestSupport
{
CTestDirect3D::ComPtr<CTestDirect3D> CTestDirect3D::CreateFake(FakeDirect3DOptions options,
                                                              std::shared_ptr<CDeviceCallLog> log)
{
    if (!log)
        log = std::make_shared<CDeviceCallLog>();
    ComPtr<CFakeDirect3D> fake;
    // The log is copied, not moved, because the recorder built below shares it with the fake.
    fake.Attach(new CFakeDirect3D(log, std::move(options)));
    ComPtr<CTestDirect3D> direct3D;
    direct3D.Attach(new CTestDirect3D(fake.Get(), log));
    return direct3D;
}

CTestDirect3D::ComPtr<CTestDirect3D> CTestDirect3D::Wrap(IDirect3D9* direct3D, std::shared_ptr<CDeviceCallLog> log)
{
    if (!log)
        log = std::make_shared<CDeviceCallLog>();
    ComPtr<CTestDirect3D> wrapped;
    wrapped.Attach(new CTestDirect3D(direct3D, std::move(log)));
    return wrapped;
}

CTestDirect3D::CTestDirect3D(IDirect3D9* target, std::shared_ptr<CDeviceCallLog> log)
    : CRecordingDirect3D9(target, std::move(log))
{
}

void CTestDirect3D::Forget(CTestDevice* device)
{
    // Called from the device's destructor, so the pointer is only compared and never followed; an
    // unknown one changes nothing.
    std::erase(m_devices, device);
}

HRESULT WINAPI CTestDirect3D::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (riid != IID_IUnknown && riid != __uuidof(IDirect3D9))
        return E_NOINTERFACE;
    *out = static_cast<IDirect3D9*>(this);
    AddRef();
    return S_OK;
}

ULONG WINAPI CTestDirect3D::AddRef()
{
    return ++m_refs;
}

ULONG WINAPI CTestDirect3D::Release()
{
    const ULONG refs = --m_refs;
    if (refs == 0)
        delete this;
    return refs;
}

HRESULT WINAPI CTestDirect3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                                           D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device)
{
    const HRESULT hr = CRecordingDirect3D9::CreateDevice(adapter, type, focusWindow, behaviorFlags, params, device);
    // A failed creation passes through unchanged, leaving nothing to wrap or list.
    if (FAILED(hr) || !device || !*device)
        return hr;
    IDirect3DDevice9* inner = *device;
    auto* wrapped = new CTestDevice(inner, m_log);
    inner->Release();  // the wrapper holds it now
    // This takes a reference on the Direct3D object, so it outlives the device and the plain
    // creator pointer set next stays valid.
    wrapped->SetDirect3D(this);
    wrapped->SetCreator(this);
    m_devices.push_back(wrapped);
    // The base call ran before the wrapper existed and knew only the inner pointer, so the log is
    // told which interface pointer the caller gets instead.
    m_log->ReplaceCreated(inner, static_cast<IDirect3DDevice9*>(wrapped));
    *device = wrapped;
    return hr;
}
}  // namespace TestSupport
