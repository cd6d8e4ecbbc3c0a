/*
 * Creates a real Direct3D 9 device on a window of its own, gives tests a fixture around it, and
 * copies rendered or loaded pictures into a tightly packed pixel array. The fixture's SetUp runs
 * CRealDevice::Create and turns its outcome into a run, a skip or a failure; TearDown undoes it in
 * reverse. Back buffer reads go through ReadRenderTarget, which copies to system memory, and both
 * that path and picture files end in ReadLockedSurface.
 */
#include "Devices/RealDevice.h"

#include <d3dx9.h>

#include <cstdio>
#include <cstring>

namespace TestSupport
{
namespace
{
const char kWindowClass[] = "TestSupportDeviceWindow";

ATOM RegisterWindowClass()
{
    // The static initializer registers the class once per process, because registering the same
    // name again would fail. Later devices reuse the stored result.
    static const ATOM atom = [] {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = kWindowClass;
        return RegisterClassExA(&windowClass);
    }();
    return atom;
}

std::string HexResult(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08lx", static_cast<unsigned long>(hr));
    return text;
}
}  // namespace

namespace
{
// The pixels of a lockable 32-bit surface.
HRESULT ReadLockedSurface(IDirect3DSurface9* surface, Pixels& out)
{
    D3DSURFACE_DESC desc{};
    HRESULT hr = surface->GetDesc(&desc);
    if (FAILED(hr))
        return hr;
    D3DLOCKED_RECT locked{};
    hr = surface->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    if (FAILED(hr))
        return hr;
    // The output is first touched here, so a failed description or lock leaves the caller's pixels
    // as they were.
    out.width = desc.Width;
    out.height = desc.Height;
    out.values.resize(static_cast<std::size_t>(desc.Width) * desc.Height);
    // Rows are copied singly because Pitch may exceed the row's own bytes: a 100-pixel row takes
    // 400 bytes, but the next may start 512 bytes on. The output has no such gaps.
    for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(&out.values[static_cast<std::size_t>(y) * desc.Width],
                    static_cast<const BYTE*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch,
                    desc.Width * sizeof(DWORD));
    surface->UnlockRect();
    return D3D_OK;
}
}  // namespace

HRESULT ReadRenderTarget(IDirect3DDevice9* device, IDirect3DSurface9* target, Pixels& out)
{
    if (!device || !target)
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc{};
    HRESULT hr = target->GetDesc(&desc);
    if (FAILED(hr))
        return hr;
    // Both formats take four bytes per pixel, which ReadLockedSurface relies on when it copies a
    // DWORD for each.
    if (desc.Format != D3DFMT_X8R8G8B8 && desc.Format != D3DFMT_A8R8G8B8)
        return D3DERR_INVALIDCALL;
    Microsoft::WRL::ComPtr<IDirect3DSurface9> copy;
    // GetRenderTargetData needs a system-memory destination of the target's exact size and format,
    // hence the values taken from its description.
    hr = device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    if (FAILED(hr))
        return hr;
    hr = device->GetRenderTargetData(target, copy.Get());
    if (FAILED(hr))
        return hr;
    return ReadLockedSurface(copy.Get(), out);
}

testing::AssertionResult IsNearColour(DWORD pixel, DWORD colour, int tolerance)
{
    // Red, green and blue are compared separately and alpha is ignored. The tolerance is
    // inclusive: a wanted 128 with tolerance 2 accepts 126 to 130. Signed ints let the lower bound
    // drop below zero for dark colours.
    for (int shift : {16, 8, 0})
    {
        const int got = static_cast<int>((pixel >> shift) & 0xFF);
        const int wanted = static_cast<int>((colour >> shift) & 0xFF);
        if (got < wanted - tolerance || got > wanted + tolerance)
            return testing::AssertionFailure() << std::hex << "pixel " << (pixel & 0xFFFFFF) << " is not near "
                                               << (colour & 0xFFFFFF);
    }
    return testing::AssertionSuccess();
}

HRESULT ReadPictureFile(IDirect3DDevice9* device, const std::string& file, Pixels& out)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    D3DXIMAGE_INFO info{};
    HRESULT hr = D3DXGetImageInfoFromFileA(file.c_str(), &info);
    if (FAILED(hr))
        return hr;
    Microsoft::WRL::ComPtr<IDirect3DSurface9> surface;
    hr = device->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface,
                                             nullptr);
    if (FAILED(hr))
        return hr;
    // The surface already has the picture's size, so no filter is needed; D3DX converts the file's
    // format to A8R8G8B8. The colour key of 0 turns keying off.
    hr = D3DXLoadSurfaceFromFileA(surface.Get(), nullptr, nullptr, file.c_str(), nullptr, D3DX_FILTER_NONE, 0, nullptr);
    if (FAILED(hr))
        return hr;
    return ReadLockedSurface(surface.Get(), out);
}

HRESULT ReadBackBuffer(IDirect3DDevice9* device, Pixels& out)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    Microsoft::WRL::ComPtr<IDirect3DSurface9> backBuffer;
    const HRESULT hr = device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    if (FAILED(hr))
        return hr;
    return ReadRenderTarget(device, backBuffer.Get(), out);
}

CRealDevice::~CRealDevice()
{
    // The device goes before the Direct3D object that made it, and the window last, since the
    // device presents to it.
    m_device.Reset();
    m_direct3D.Reset();
    if (m_window)
        DestroyWindow(m_window);
}

CRealDevice::Outcome CRealDevice::Create(UINT width, UINT height)
{
    // Attach takes over the reference Direct3DCreate9 returns; adding another would leak the
    // object.
    m_direct3D.Attach(Direct3DCreate9(D3D_SDK_VERSION));
    if (!m_direct3D)
    {
        m_error = "Direct3DCreate9 failed";
        return Outcome::NoDirect3D;
    }
    RegisterWindowClass();
    // Hidden: rendering and GetRenderTargetData do not need it on screen.
    m_window = CreateWindowExA(0, kWindowClass, "test device", WS_OVERLAPPEDWINDOW, 0, 0,
                               static_cast<int>(width) + 16, static_cast<int>(height) + 39, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    if (!m_window)
    {
        m_error = "CreateWindowExA failed: " + std::to_string(GetLastError());
        return Outcome::DeviceFailed;
    }
    m_params = {};
    m_params.BackBufferWidth = width;
    m_params.BackBufferHeight = height;
    m_params.BackBufferFormat = D3DFMT_X8R8G8B8;
    m_params.BackBufferCount = 1;
    // Discard leaves the back buffer undefined after Present, so a test has to read it before
    // presenting.
    m_params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_params.hDeviceWindow = m_window;
    m_params.Windowed = TRUE;
    m_params.EnableAutoDepthStencil = TRUE;
    m_params.AutoDepthStencilFormat = D3DFMT_D24S8;
    m_params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    HRESULT hr = E_FAIL;
    // Software vertex processing is tried only when hardware fails. If both fail, the error text
    // carries the second attempt's code.
    for (DWORD behavior : {DWORD{D3DCREATE_HARDWARE_VERTEXPROCESSING}, DWORD{D3DCREATE_SOFTWARE_VERTEXPROCESSING}})
    {
        // CreateDevice may write to its parameters, so each attempt gets a fresh copy, and only a
        // successful one is kept for Reset.
        D3DPRESENT_PARAMETERS params = m_params;
        hr = m_direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_window, behavior | D3DCREATE_FPU_PRESERVE,
                                      &params, &m_device);
        if (SUCCEEDED(hr))
        {
            m_params = params;
            m_behavior = behavior | D3DCREATE_FPU_PRESERVE;
            return Outcome::Created;
        }
    }
    m_error = "CreateDevice failed: " + HexResult(hr);
    return Outcome::DeviceFailed;
}

HRESULT CRealDevice::Reset()
{
    if (!m_device)
        return D3DERR_INVALIDCALL;
    // A copy again, so that Reset cannot alter the stored parameters. Default-pool resources must
    // be released beforehand or the call fails.
    D3DPRESENT_PARAMETERS params = m_params;
    return m_device->Reset(&params);
}

void CRealDeviceTest::SetUp()
{
    m_real = std::make_unique<CRealDevice>();
    // A missing Direct3D skips the test, while a device that cannot be made fails it. Both macros
    // return, so no case falls through.
    switch (m_real->Create(m_width, m_height))
    {
    case CRealDevice::Outcome::Created:
        return;
    case CRealDevice::Outcome::NoDirect3D:
        std::fprintf(stderr, "\n*** SKIPPING REAL-DEVICE TEST: %s: this machine has no Direct3D 9 ***\n\n",
                     m_real->Error().c_str());
        GTEST_SKIP() << "NO DIRECT3D 9 ON THIS MACHINE: " << m_real->Error();
    case CRealDevice::Outcome::DeviceFailed:
        FAIL() << "real Direct3D 9 device not created: " << m_real->Error();
    }
}

void CRealDeviceTest::TearDown()
{
    // The recording wrapper is dropped while the device it wraps still exists.
    m_recording.Reset();
    m_real.reset();
}

CTestDevice* CRealDeviceTest::Recording()
{
    // Wrapped on first use; later calls return the same wrapper, or null without a device. The
    // fixture keeps ownership, so the pointer must not be used after TearDown.
    if (!m_recording && m_real && m_real->Device())
        m_recording = CTestDevice::Wrap(m_real->Device());
    return m_recording.Get();
}

Pixels CRealDeviceTest::ReadBackBuffer()
{
    Pixels pixels;
    // The qualification is needed because this method's name hides the free function. A failed
    // read marks the test failed but still returns.
    const HRESULT hr = TestSupport::ReadBackBuffer(Device(), pixels);
    EXPECT_EQ(hr, D3D_OK) << "back buffer not read";
    return pixels;
}
}  // namespace TestSupport
