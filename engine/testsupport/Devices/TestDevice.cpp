/*
 * Puts a recording device in front of a fake or a given target and manages its reference count and
 * COM identity. Both factories end in the constructor, which ties a fake's context back to this
 * device; the destructor undoes that tie, leaves the creator's list and drops its Direct3D
 * reference. SetDirect3D supplies the object that GetDirect3D later hands out instead of the
 * target's own.
 */
#include "Devices/TestDevice.h"

#include "Devices/TestDirect3D.h"

namespace TestSupport
{
CTestDevice::ComPtr<CTestDevice> CTestDevice::CreateFake(const FakeDeviceOptions& options,
                                                        std::shared_ptr<CDeviceCallLog> log)
{
    if (!log)
        log = std::make_shared<CDeviceCallLog>();
    auto context = std::make_shared<CFakeContext>();
    context->log = log;
    ComPtr<CFakeDevice> fake;
    fake.Attach(new CFakeDevice(context, options.PresentParameters(), options, nullptr));
    ComPtr<CTestDevice> device;
    // The new object starts with a count of one, so Attach takes that reference over; assigning
    // the raw pointer would add a second and leak the device.
    device.Attach(new CTestDevice(fake.Get(), log));
    return device;
}

CTestDevice::ComPtr<CTestDevice> CTestDevice::Wrap(IDirect3DDevice9* device, std::shared_ptr<CDeviceCallLog> log)
{
    if (!log)
        log = std::make_shared<CDeviceCallLog>();
    ComPtr<CTestDevice> wrapped;
    wrapped.Attach(new CTestDevice(device, std::move(log)));
    return wrapped;
}

CTestDevice::CTestDevice(IDirect3DDevice9* target, std::shared_ptr<CDeviceCallLog> log)
    : CRecordingDevice9(target, std::move(log))
{
    // Resources of a fake hand out this device from GetDevice.
    if (CFakeDevice* fake = Fake())
        fake->Context()->device = this;
}

CTestDevice::~CTestDevice()
{
    // The context is reset only while it still names this device, because a later wrapper over the
    // same fake may have taken its place.
    if (CFakeDevice* fake = Fake(); fake && fake->Context()->device == this)
        fake->Context()->device = fake;
    // Must come before the release below: m_creator holds no reference, and releasing m_direct3D
    // may delete that same object.
    if (m_creator)
        m_creator->Forget(this);
    if (m_direct3D)
        m_direct3D->Release();
}

void CTestDevice::SetDirect3D(IDirect3D9* direct3D)
{
    // Adding the new reference before dropping the old one keeps the object alive when the same
    // pointer is set again.
    if (direct3D)
        direct3D->AddRef();
    if (m_direct3D)
        m_direct3D->Release();
    m_direct3D = direct3D;
}

HRESULT WINAPI CTestDevice::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (riid != IID_IUnknown && riid != __uuidof(IDirect3DDevice9))
        return E_NOINTERFACE;
    *out = static_cast<IDirect3DDevice9*>(this);
    AddRef();
    return S_OK;
}

ULONG WINAPI CTestDevice::AddRef()
{
    return ++m_refs;
}

ULONG WINAPI CTestDevice::Release()
{
    // The count is kept in a local because m_refs is gone after the delete.
    const ULONG refs = --m_refs;
    if (refs == 0)
        delete this;
    return refs;
}

HRESULT WINAPI CTestDevice::GetDirect3D(IDirect3D9** direct3D)
{
    const HRESULT hr = CRecordingDevice9::GetDirect3D(direct3D);
    if (!m_direct3D || !direct3D || FAILED(hr))
        return hr;
    // The base call returned a reference to the target's own object; it is given back here so that
    // the swap leaks nothing.
    if (*direct3D)
        (*direct3D)->Release();
    *direct3D = m_direct3D;
    m_direct3D->AddRef();
    return D3D_OK;
}
}  // namespace TestSupport
