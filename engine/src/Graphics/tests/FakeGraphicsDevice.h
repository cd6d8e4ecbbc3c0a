#pragma once

#include "Devices/TestDevice.h"
#include "Devices/TestDirect3D.h"

#include <d3d9.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A fake device made through a recording fake Direct3D object, so that D3DX
// (which asks the device for its Direct3D object) works on it too.
struct FakeGraphicsDevice
{
    template <class T>
    using ComPtr = Microsoft::WRL::ComPtr<T>;

    ComPtr<TestSupport::CTestDirect3D> direct3D;
    ComPtr<IDirect3DDevice9> device;

    static FakeGraphicsDevice Make(UINT width, UINT height, TestSupport::FakeDirect3DOptions options = {})
    {
        FakeGraphicsDevice made;
        made.direct3D = TestSupport::CTestDirect3D::CreateFake(std::move(options));
        D3DPRESENT_PARAMETERS params{};
        params.BackBufferWidth = width;
        params.BackBufferHeight = height;
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params.Windowed = TRUE;
        params.EnableAutoDepthStencil = TRUE;
        params.AutoDepthStencilFormat = D3DFMT_D24S8;
        EXPECT_EQ(made.direct3D->CreateDevice(0, D3DDEVTYPE_HAL, GetDesktopWindow(),
                                               D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &made.device),
                  D3D_OK);
        return made;
    }

    TestSupport::CTestDevice* Test() const { return direct3D->LastDevice(); }
    TestSupport::CFakeDevice* Fake() const { return Test()->Fake(); }
    TestSupport::CDeviceCallLog& Log() const { return direct3D->Log(); }
};

// The bytes a pointer argument of the call being recorded points at, copied
// while the call runs (the caller's memory is gone afterwards).
class ArgumentCapture
{
public:
    ArgumentCapture(TestSupport::CDeviceCallLog& log, const char* method, std::size_t argument, std::size_t bytes)
    {
        // The rule stays in the log after this object: it shares the storage.
        log.AddFaultRule([captures = m_captures, &log, method, argument, bytes](
                             const std::string&, const std::string& called) -> std::optional<HRESULT> {
            if (called != method || log.Calls().empty())
                return std::nullopt;
            const auto* source = static_cast<const BYTE*>(log.Calls().back().P(argument));
            if (source)
                captures->emplace_back(source, source + bytes);
            return std::nullopt;
        });
    }

    const std::vector<std::vector<BYTE>>& Captures() const { return *m_captures; }

    template <class T>
    std::vector<T> As(std::size_t index = 0) const
    {
        const std::vector<BYTE>& bytes = m_captures->at(index);
        std::vector<T> values(bytes.size() / sizeof(T));
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
        return values;
    }

private:
    std::shared_ptr<std::vector<std::vector<BYTE>>> m_captures =
        std::make_shared<std::vector<std::vector<BYTE>>>();
};
