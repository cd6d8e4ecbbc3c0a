#include "Graphics/Images/Screenshot.h"

#include "Utils/SystemFunctions.h"

#include <d3dx9.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <cstdio>
#include <stdexcept>

using Microsoft::WRL::ComPtr;

namespace
{
ScreenshotFolderFunction& FolderFunction()
{
    static ScreenshotFolderFunction function;
    return function;
}

FrontBufferReader& ReaderFunction()
{
    static FrontBufferReader reader;
    return reader;
}

HRESULT ReadFrontBuffer(IDirect3DDevice9* device, UINT swapChain, IDirect3DSurface9* target)
{
    if (const FrontBufferReader& reader = ReaderFunction())
        return reader(device, swapChain, target);
    return device->GetFrontBufferData(swapChain, target);
}

std::string NumberedName(const std::string& folder, const std::string& prefix, int number)
{
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, " Screenshot %02i.jpg", number);
    return folder + "\\" + prefix + suffix;
}

D3DDISPLAYMODE HeadDisplayMode(IDirect3DDevice9* device, UINT head)
{
    D3DDISPLAYMODE mode{};
    ComPtr<IDirect3D9> direct3D;
    if (SUCCEEDED(device->GetDirect3D(direct3D.GetAddressOf())) && direct3D.Get())
        direct3D->GetAdapterDisplayMode(head, &mode);
    return mode;
}
}  // namespace

std::string GetScreenshotFolder()
{
    if (const ScreenshotFolderFunction& function = FolderFunction())
        return function();
    char folder[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathA(nullptr, folder, CSIDL_MYPICTURES, FALSE))
        return "C:\\";
    return folder;
}

std::string GetScreenshotFileNameIn(const std::string& folder, const char* prefix)
{
    const std::string name = prefix ? prefix : "";
    for (int number = 1; number < 999; ++number)
    {
        std::string candidate = NumberedName(folder, name, number);
        if (!FileExists(candidate.c_str()))
            return candidate;
    }
    return NumberedName(folder, name, 999);
}

std::string GetScreenshotFileName(const char* prefix)
{
    return GetScreenshotFileNameIn(GetScreenshotFolder(), prefix);
}

int Screenshot(UINT head, bool multiHead, IDirect3DDevice9* device, const char* prefix, const char* fileName)
{
    if (!device)
        throw std::invalid_argument("Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.");
    const std::string target = fileName ? std::string(fileName) : GetScreenshotFileName(prefix);
    const D3DDISPLAYMODE mode = HeadDisplayMode(device, head);

    // Released whichever way the function leaves, an exception included.
    ComPtr<IDirect3DSurface9> surface;
    if (FAILED(device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                   surface.GetAddressOf(), nullptr)) ||
        !surface.Get())
        throw std::runtime_error(
            "Function \"Screenshot\": IDirect3DDevice8::CreateOffscreenPlainSurface failed.");
    if (FAILED(ReadFrontBuffer(device, multiHead ? head : 0, surface.Get())))
        throw std::runtime_error("Function \"Screenshot\": IDirect3DDevice8::GetFrontBuffer failed.");
    if (FAILED(D3DXSaveSurfaceToFileA(target.c_str(), D3DXIFF_JPG, surface.Get(), nullptr, nullptr)))
        throw std::runtime_error("Function \"Screenshot\": The file \"" + target + "\" could not be created.");
    return 0;
}

void SetScreenshotFolderFunction(ScreenshotFolderFunction function)
{
    FolderFunction() = std::move(function);
}

FrontBufferReader SetFrontBufferReader(FrontBufferReader reader)
{
    FrontBufferReader previous = std::move(ReaderFunction());
    ReaderFunction() = std::move(reader);
    return previous;
}
