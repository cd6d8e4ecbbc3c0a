#pragma once

#include "Devices/DeviceCallLog.h"
#include "Devices/FakeDevice.h"
#include "Devices/TestDeviceGenerated.h"

#include <d3d9.h>
#include <wrl/client.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport
{
class CTestDirect3D;

// The test device: an IDirect3DDevice9 that records every call with its
// arguments in order, can fail chosen calls, and forwards the rest to a target
// device, either a real one (Wrap) or a fake without a GPU (CreateFake).
//
//     auto device = CTestDevice::CreateFake();
//     device->Fail("CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY);       // once
//     device->FailAlways("TestCooperativeLevel", D3DERR_DEVICENOTRESET);
//     CodeUnderTest(device.Get());
//     EXPECT_THAT(device->Texts("SetRenderState"), ElementsAre("SetRenderState(7, 1)"));
//
// Calls the fake's resources receive (Lock, Unlock, LockRect, FinalRelease,
// ...) land in the same record under their own object name ("VertexBuffer",
// "Texture", ...) and can be failed as "Lock" or "VertexBuffer::Lock".
class CTestDevice final : public CRecordingDevice9
{
public:
    template <class T>
    using ComPtr = Microsoft::WRL::ComPtr<T>;

    // A fake device behind the recording one.
    static ComPtr<CTestDevice> CreateFake(const FakeDeviceOptions& options = {},
                                          std::shared_ptr<CDeviceCallLog> log = nullptr);
    // Records the calls to `device` (a real one, or any other).
    static ComPtr<CTestDevice> Wrap(IDirect3DDevice9* device, std::shared_ptr<CDeviceCallLog> log = nullptr);

    CTestDevice(IDirect3DDevice9* target, std::shared_ptr<CDeviceCallLog> log);
    ~CTestDevice() override;

    // The fake behind this device; null over a real device.
    CFakeDevice* Fake() const { return CFakeDevice::From(m_target); }
    ULONG RefCount() const { return m_refs; }
    // GetDirect3D answers with this object (the recording Direct3D that made
    // the device) instead of the target's own; it is kept referenced.
    void SetDirect3D(IDirect3D9* direct3D);
    void SetCreator(CTestDirect3D* creator) { m_creator = creator; }

    // Shortcuts to the log.
    std::vector<DeviceCall> Calls(std::string_view filter = {}) const { return m_log->Calls(filter); }
    std::vector<std::string> Texts(std::string_view filter = {}) const { return m_log->Texts(filter); }
    std::size_t Count(std::string_view filter) const { return m_log->Count(filter); }
    std::size_t Mark() const { return m_log->Mark(); }
    std::vector<DeviceCall> CallsSince(std::size_t mark, std::string_view filter = {}) const
    {
        return m_log->CallsSince(mark, filter);
    }
    std::vector<std::string> TextsSince(std::size_t mark, std::string_view filter = {}) const
    {
        return m_log->TextsSince(mark, filter);
    }
    void ClearRecord() { m_log->Clear(); }
    void Fail(const std::string& method, HRESULT result, int times = 1, int skip = 0)
    {
        m_log->Fail(method, result, times, skip);
    }
    void FailAlways(const std::string& method, HRESULT result) { m_log->FailAlways(method, result); }
    void StopFailing(const std::string& method) { m_log->StopFailing(method); }

    HRESULT WINAPI QueryInterface(REFIID riid, void** out) override;
    ULONG WINAPI AddRef() override;
    ULONG WINAPI Release() override;
    HRESULT WINAPI GetDirect3D(IDirect3D9** direct3D) override;

private:
    ULONG m_refs = 1;
    IDirect3D9* m_direct3D = nullptr;
    CTestDirect3D* m_creator = nullptr;
};
}  // namespace TestSupport
