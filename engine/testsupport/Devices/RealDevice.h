#pragma once

#include "Devices/TestDevice.h"

#include <d3d9.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <memory>
#include <string>
#include <vector>

namespace TestSupport
{
// 32-bit pixels read back from a surface, rows top to bottom.
struct Pixels
{
    UINT width = 0;
    UINT height = 0;
    std::vector<DWORD> values;

    DWORD At(UINT x, UINT y) const { return values.at(static_cast<std::size_t>(y) * width + x); }
    // Without the alpha byte, which an X8R8G8B8 target leaves undefined.
    DWORD Rgb(UINT x, UINT y) const { return At(x, y) & 0x00FFFFFF; }
};

// Copies a render target into system memory with GetRenderTargetData and reads
// it; only 32-bit formats.
HRESULT ReadRenderTarget(IDirect3DDevice9* device, IDirect3DSurface9* target, Pixels& out);
// The same for the device's back buffer.
HRESULT ReadBackBuffer(IDirect3DDevice9* device, Pixels& out);
// The pixels of a picture file (JPEG, PNG, BMP ...) as A8R8G8B8, loaded
// through the device.
HRESULT ReadPictureFile(IDirect3DDevice9* device, const std::string& file, Pixels& out);
// Whether every channel of the pixel lies within the tolerance of the
// colour's (both 0x..RRGGBB): a JPEG gives colours back near, not exact.
testing::AssertionResult IsNearColour(DWORD pixel, DWORD colour, int tolerance = 6);

// A real Direct3D 9 device on a hidden window: windowed, D3DSWAPEFFECT_DISCARD,
// an X8R8G8B8 back buffer of the given size and a D24S8 depth buffer, with
// hardware vertex processing or, failing that, software.
class CRealDevice
{
public:
    template <class T>
    using ComPtr = Microsoft::WRL::ComPtr<T>;

    enum class Outcome
    {
        Created,
        NoDirect3D,    // Direct3DCreate9 failed: the machine has no Direct3D 9 at all
        DeviceFailed,  // Direct3D is there but no device could be made
    };

    CRealDevice() = default;
    ~CRealDevice();
    CRealDevice(const CRealDevice&) = delete;
    CRealDevice& operator=(const CRealDevice&) = delete;

    Outcome Create(UINT width, UINT height);
    // Why Create failed.
    const std::string& Error() const { return m_error; }

    IDirect3D9* Direct3D() const { return m_direct3D.Get(); }
    IDirect3DDevice9* Device() const { return m_device.Get(); }
    HWND Window() const { return m_window; }
    const D3DPRESENT_PARAMETERS& PresentParameters() const { return m_params; }
    DWORD BehaviorFlags() const { return m_behavior; }
    // Resets with the parameters the device was made with.
    HRESULT Reset();

private:
    ComPtr<IDirect3D9> m_direct3D;
    ComPtr<IDirect3DDevice9> m_device;
    HWND m_window = nullptr;
    D3DPRESENT_PARAMETERS m_params{};
    DWORD m_behavior = 0;
    std::string m_error;
};

// Base of tests that draw on a real device. Skips, with a loud message, only
// when the machine has no Direct3D 9; a device that cannot be made fails.
class CRealDeviceTest : public testing::Test
{
protected:
    static constexpr UINT kWidth = 64;
    static constexpr UINT kHeight = 64;

    // The back buffer's size.
    explicit CRealDeviceTest(UINT width = kWidth, UINT height = kHeight) : m_width(width), m_height(height) {}

    void SetUp() override;
    void TearDown() override;

    IDirect3DDevice9* Device() const { return m_real->Device(); }
    CRealDevice& Real() const { return *m_real; }
    // A recording device over the real one (made on first use).
    CTestDevice* Recording();
    // The back buffer's pixels; fails the test when they cannot be read.
    Pixels ReadBackBuffer();

private:
    UINT m_width;
    UINT m_height;
    std::unique_ptr<CRealDevice> m_real;
    Microsoft::WRL::ComPtr<CTestDevice> m_recording;
};
}  // namespace TestSupport
