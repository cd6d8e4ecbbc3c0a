/*
 * Copies the front buffer into an offscreen surface, encodes it as JPEG in memory and writes the
 * bytes to disk itself. Screenshot drives the steps: it settles the file name, takes the size from
 * the adapter's display mode, reads, encodes and then writes. The folder, the front-buffer read
 * and the file write each go through a replaceable function held in a static; an empty one means
 * the built-in behaviour. Those statics are shared by the whole process and have no lock.
 */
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
    // A function-local static is built on first use, so a setter called during another file's
    // static initialisation still finds it constructed.
    static ScreenshotFolderFunction function;
    return function;
}

FrontBufferReader& ReaderFunction()
{
    static FrontBufferReader reader;
    return reader;
}

PictureFileWriter& WriterFunction()
{
    static PictureFileWriter writer;
    return writer;
}

DWORD WritePictureBytes(HANDLE file, const BYTE* data, DWORD size, DWORD& written)
{
    // Cleared first, so a writer that fails without setting the count reads as having written
    // nothing.
    written = 0;
    if (const PictureFileWriter& writer = WriterFunction())
        return writer(file, data, size, written);
    return WriteFile(file, data, size, &written, nullptr) ? ERROR_SUCCESS : GetLastError();
}

// The bytes as the whole file. A file that could not be written whole (a full
// disk takes part of it and then nothing more) is removed again; the reason
// says what happened. ERROR_SUCCESS or the system error.
DWORD WriteWholeFile(const std::string& path, const BYTE* data, DWORD size, std::string& reason)
{
    // Share mode 0 keeps other openers out while the picture is incomplete; CREATE_ALWAYS empties
    // an existing file of that name.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        // Read before the string is built, because later calls may change the thread's last error.
        const DWORD error = GetLastError();
        reason = "the file cannot be opened for writing (error " + std::to_string(error) + ")";
        return error;
    }
    DWORD total = 0;
    DWORD error = ERROR_SUCCESS;
    // Each pass offers only the bytes still missing, so short writes are continued. With size 0
    // the loop is skipped and an empty file counts as success.
    while (total < size && error == ERROR_SUCCESS)
    {
        DWORD written = 0;
        error = WritePictureBytes(file, data + total, size - total, written);
        // The count is capped at what was asked for, so total cannot pass size and the unsigned
        // size - total cannot wrap. With size 100, total 60 and a reported 50, only 40 is added.
        total += written < size - total ? written : size - total;
        // A write that takes nothing and names no error would never end.
        if (error == ERROR_SUCCESS && written == 0)
            error = ERROR_HANDLE_DISK_FULL;
    }
    // Closing can fail too, but it must not replace an earlier write error, which is the real
    // cause.
    if (!CloseHandle(file) && error == ERROR_SUCCESS)
        error = GetLastError();
    if (error == ERROR_SUCCESS)
        return ERROR_SUCCESS;
    // The handle has to be closed by now: it was opened without delete sharing, so deleting would
    // fail while it is open.
    const bool removed = DeleteFileA(path.c_str()) != FALSE;
    reason = "error " + std::to_string(error) + " after " + std::to_string(total) + " of " + std::to_string(size) +
             " bytes; the part written " + (removed ? "was removed" : "could not be removed");
    return error;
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
    // The width 2 is a minimum: 7 gives "07" and 120 gives "120", so the longest name part still
    // fits the buffer.
    std::snprintf(suffix, sizeof suffix, " Screenshot %02i.jpg", number);
    return folder + "\\" + prefix + suffix;
}

D3DDISPLAYMODE HeadDisplayMode(IDirect3DDevice9* device, UINT head)
{
    // Zeroed, so when the adapter cannot be queried the caller gets a size of 0 x 0 and not stray
    // values.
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
    // Tests 1 to 998 only. 999 needs no test, since it is the answer whether or not its file
    // exists.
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
    // A null fileName asks for a numbered name; prefix is ignored when a name is given.
    const std::string target = fileName ? std::string(fileName) : GetScreenshotFileName(prefix);
    const D3DDISPLAYMODE mode = HeadDisplayMode(device, head);

    // Released whichever way the function leaves, an exception included.
    ComPtr<IDirect3DSurface9> surface;
    // GetFrontBufferData delivers A8R8G8B8 whatever the display format is, and needs a target in
    // system or scratch memory.
    if (FAILED(device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                   surface.GetAddressOf(), nullptr)) ||
        !surface.Get())
        throw std::runtime_error(
            "Function \"Screenshot\": IDirect3DDevice8::CreateOffscreenPlainSurface failed.");
    if (FAILED(ReadFrontBuffer(device, multiHead ? head : 0, surface.Get())))
        throw std::runtime_error("Function \"Screenshot\": IDirect3DDevice8::GetFrontBuffer failed.");
    const std::string notCreated = "Function \"Screenshot\": The file \"" + target + "\" could not be created.";
    // Encoded in memory and written here: the encoder's own file writing
    // reports success for a file that a full disk cut short.
    ComPtr<ID3DXBuffer> encoded;
    if (FAILED(D3DXSaveSurfaceToFileInMemory(encoded.GetAddressOf(), D3DXIFF_JPG, surface.Get(), nullptr, nullptr)) ||
        !encoded.Get())
        throw std::runtime_error(notCreated);
    std::string reason;
    if (WriteWholeFile(target, static_cast<const BYTE*>(encoded->GetBufferPointer()), encoded->GetBufferSize(),
                       reason) != ERROR_SUCCESS)
        throw ScreenshotFileError(notCreated, reason);
    return 0;
}

std::string DescribeScreenshotFailure(const std::exception& error)
{
    // The cast finds the reason even though the caller holds only a std::exception reference;
    // other exceptions give their plain text.
    if (const auto* fileError = dynamic_cast<const ScreenshotFileError*>(&error))
        return std::string(error.what()) + " (" + fileError->Reason() + ")";
    return error.what();
}

void SetScreenshotFolderFunction(ScreenshotFolderFunction function)
{
    FolderFunction() = std::move(function);
}

FrontBufferReader SetFrontBufferReader(FrontBufferReader reader)
{
    // The old reader is moved out before the new one goes in, so the caller can put it back later,
    // as ScopedFrontBufferReader does.
    FrontBufferReader previous = std::move(ReaderFunction());
    ReaderFunction() = std::move(reader);
    return previous;
}

PictureFileWriter SetPictureFileWriter(PictureFileWriter writer)
{
    PictureFileWriter previous = std::move(WriterFunction());
    WriterFunction() = std::move(writer);
    return previous;
}
