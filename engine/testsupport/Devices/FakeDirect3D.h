#pragma once

#include "Devices/DeviceCallLog.h"
#include "Devices/FakeDevice.h"
#include "Devices/TestDeviceGenerated.h"

#include <d3d9.h>

#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace TestSupport
{
// A mode for the fake adapters' lists.
inline D3DDISPLAYMODE Mode(UINT width, UINT height, D3DFORMAT format = D3DFMT_X8R8G8B8, UINT rate = 60)
{
    return D3DDISPLAYMODE{width, height, rate, format};
}

// A mode as the enumerations list it, where refresh rates do not count.
struct ModeKey
{
    UINT width;
    UINT height;
    D3DFORMAT format;
    bool operator==(const ModeKey&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ModeKey& key)
{
    return out << key.width << "x" << key.height << " fmt " << key.format;
}

struct FakeAdapter
{
    FakeAdapter();

    D3DADAPTER_IDENTIFIER9 identifier{};
    D3DDISPLAYMODE currentMode{1024, 768, 60, D3DFMT_X8R8G8B8};
    // Enumerated per format: the modes whose Format matches.
    std::vector<D3DDISPLAYMODE> modes;
    // Null: the primary monitor.
    HMONITOR monitor = nullptr;
    D3DCAPS9 caps = DefaultFakeCaps();
};

struct FakeDirect3DOptions
{
    std::vector<FakeAdapter> adapters{FakeAdapter{}};
    // Devices it creates start from these (caps, window and sizes come from
    // the adapter and the CreateDevice arguments).
    FakeDeviceOptions device;
    // Formats CheckDeviceFormat, CheckDepthStencilMatch and CheckDeviceType
    // refuse with D3DERR_NOTAVAILABLE.
    std::set<D3DFORMAT> unsupportedFormats;
    // Multisample types besides D3DMULTISAMPLE_NONE the adapters offer.
    std::set<D3DMULTISAMPLE_TYPE> multiSampleTypes;
};

// A Direct3D object without a GPU: its adapters and modes come from the
// options and CreateDevice makes CFakeDevices. Not recorded itself: wrap it
// in a CTestDirect3D (CTestDirect3D::CreateFake), which also puts a recording
// CTestDevice around every device it creates.
class CFakeDirect3D final : public CDefaultDirect3D9
{
public:
    CFakeDirect3D(std::shared_ptr<CDeviceCallLog> log, FakeDirect3DOptions options);
    static CFakeDirect3D* From(IDirect3D9* direct3D);

    FakeDirect3DOptions& Options() { return m_options; }

    HRESULT WINAPI QueryInterface(REFIID riid, void** out) override;
    ULONG WINAPI AddRef() override;
    ULONG WINAPI Release() override;

    UINT WINAPI GetAdapterCount() override;
    HRESULT WINAPI GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override;
    UINT WINAPI GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT WINAPI EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override;
    HRESULT WINAPI GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT WINAPI CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                                   WINBOOL windowed) override;
    HRESULT WINAPI CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                     D3DRESOURCETYPE resourceType, D3DFORMAT format) override;
    HRESULT WINAPI CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, WINBOOL windowed,
                                              D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels) override;
    HRESULT WINAPI CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                          D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat) override;
    HRESULT WINAPI CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT source,
                                               D3DFORMAT target) override;
    HRESULT WINAPI GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
    HMONITOR WINAPI GetAdapterMonitor(UINT adapter) override;
    HRESULT WINAPI CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                                D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override;

private:
    const FakeAdapter* Adapter(UINT adapter) const;
    bool Supported(D3DFORMAT format) const { return !m_options.unsupportedFormats.count(format); }

    ULONG m_refs = 1;
    std::shared_ptr<CDeviceCallLog> m_log;
    FakeDirect3DOptions m_options;
};
}  // namespace TestSupport
