/*
 * Turns fog records, registry values, strings and texture files into Direct3D and Windows calls.
 * The fog functions and texture loaders go through the one CRenderStateManager instance, so it
 * must exist before they run; the registry and string functions keep no state between calls. The
 * registry readers answer S_OK whatever happens and fall back to the caller's default, while the
 * writers report E_FAIL. The texture loaders share one path: check for a device, read the whole
 * file into memory, then have the manager create the texture from those bytes.
 */
#include "Graphics/DXUtil.h"

#include "Graphics/D3DUtil.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Storage/Storage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace DXUtil
{
namespace
{
// Linear fog is defined by a start and an end, the exponential modes by a density, so just the
// states that the mode uses are written. D3DFOG_NONE also takes the density branch. SetRenderState
// takes a DWORD, which is why the floats are passed as their bits.
void ApplyFogRange(CRenderStateManager& m, const FogRecord& fog)
{
    if (fog.mode == D3DFOG_LINEAR)
    {
        m.SetRenderState(D3DRS_FOGSTART, FloatBits(fog.start));
        m.SetRenderState(D3DRS_FOGEND, FloatBits(fog.end));
    }
    else
    {
        m.SetRenderState(D3DRS_FOGDENSITY, FloatBits(fog.density));
    }
}

// Copies at most count - 1 elements and a terminator.
template <class Char>
void CopyTerminated(Char* buffer, const std::basic_string<Char>& text, int count)
{
    // Needs count of at least 1, which the callers check: a count of 0 would turn into a huge size
    // here. With count 4, "hello" gives length 3, so "hel" is copied and the terminator lands in
    // buffer[3].
    const std::size_t length = std::min(text.size(), static_cast<std::size_t>(count - 1));
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length), buffer);
    buffer[length] = Char();
}

// The whole file from the main storage; false when it is missing or empty.
bool ReadStorageFile(const char* fileName, std::vector<BYTE>& bytes)
{
    if (!fileName)
        return false;
    Storage::CMainStorage* storage = Storage::CMainStorage::Instance();
    Storage::IStorageFile* file = storage->Open(fileName);
    if (!file)
        return false;
    bytes.resize(file->GetSize());
    if (!bytes.empty())
        file->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Closed before the emptiness test, so an empty file is given back to the storage as well.
    storage->Close(file);
    return !bytes.empty();
}
}  // namespace

// ---- Fog ------------------------------------------------------------------------------

void ApplyTableFog(const FogRecord& fog)
{
    CRenderStateManager& m = *CRenderStateManager::Instance();
    m.SetRenderState(D3DRS_FOGENABLE, TRUE);
    m.SetRenderState(D3DRS_FOGCOLOR, fog.colour);
    m.SetRenderState(D3DRS_FOGTABLEMODE, fog.mode);
    ApplyFogRange(m, fog);
}

void ApplyVertexFog(const FogRecord& fog)
{
    CRenderStateManager& m = *CRenderStateManager::Instance();
    // Unlike ApplyTableFog, which enables fog for every mode, a record with D3DFOG_NONE switches
    // fog off here.
    m.SetRenderState(D3DRS_FOGENABLE, fog.mode != D3DFOG_NONE ? TRUE : FALSE);
    m.SetRenderState(D3DRS_FOGCOLOR, fog.colour);
    m.SetRenderState(D3DRS_FOGVERTEXMODE, fog.mode);
    ApplyFogRange(m, fog);
    // Direct3D computes range-based fog per vertex, so rangeFog is read here and not for table
    // fog.
    if (fog.rangeFog)
        m.SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
}

// ---- Registry ---------------------------------------------------------------------------

HRESULT ReadRegistryText(HKEY key, const char* name, char* buffer, DWORD bufferBytes, const char* defaultText)
{
    if (!buffer || bufferBytes == 0)
        return S_OK;
    DWORD type = 0;
    DWORD size = bufferBytes;
    // A text longer than the buffer makes the query fail, so the caller gets the default and not a
    // cut text. A value of another type also ends in the default, which overwrites the bytes the
    // query left in the buffer. With bufferBytes 8, a stored "abc" of 3 bytes is terminated at
    // buffer[3], and one that fills all 8 bytes loses its last to the terminator at buffer[7].
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ))
    {
        // Registry texts need not carry their terminator.
        buffer[std::min(size, bufferBytes - 1)] = '\0';
        return S_OK;
    }
    CopyTerminated(buffer, std::string(defaultText ? defaultText : ""), static_cast<int>(bufferBytes));
    return S_OK;
}

HRESULT WriteRegistryText(HKEY key, const char* name, const char* text)
{
    if (!text)
        return E_FAIL;
    const DWORD bytes = static_cast<DWORD>(std::strlen(text) + 1);
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes) == ERROR_SUCCESS ? S_OK
                                                                                                            : E_FAIL;
}

// The stored type is not asked for; any value of exactly four bytes is accepted. A longer one
// fails the query and a shorter one fails the size comparison. Reading into a local keeps a
// partial result from reaching the caller.
HRESULT ReadRegistryNumber(HKEY key, const char* name, DWORD* value, DWORD defaultValue)
{
    if (!value)
        return S_OK;
    DWORD read = 0;
    DWORD size = sizeof read;
    const bool ok = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size) ==
                        ERROR_SUCCESS &&
                    size == sizeof read;
    *value = ok ? read : defaultValue;
    return S_OK;
}

HRESULT WriteRegistryNumber(HKEY key, const char* name, DWORD value)
{
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
                   ERROR_SUCCESS
               ? S_OK
               : E_FAIL;
}

// Expects the 16 raw bytes of the structure, as WriteRegistryGuid stores them, not the text form
// in braces. Any other length gives the default.
HRESULT ReadRegistryGuid(HKEY key, const char* name, GUID* value, const GUID& defaultValue)
{
    if (!value)
        return S_OK;
    GUID read{};
    DWORD size = sizeof read;
    const bool ok = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size) ==
                        ERROR_SUCCESS &&
                    size == sizeof read;
    *value = ok ? read : defaultValue;
    return S_OK;
}

HRESULT WriteRegistryGuid(HKEY key, const char* name, const GUID& value)
{
    return RegSetValueExA(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
                   ERROR_SUCCESS
               ? S_OK
               : E_FAIL;
}

// ---- Strings ------------------------------------------------------------------------------

void AnsiToWide(wchar_t* wide, const char* text, int count)
{
    if (!wide || !text || count < 1)
        return;
    // A length of -1 makes the conversion include the terminator, so "abc" needs 4 characters.
    const int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring converted(needed > 0 ? static_cast<std::size_t>(needed) : 1, L'\0');
    if (needed > 0)
        MultiByteToWideChar(CP_ACP, 0, text, -1, converted.data(), needed);
    // Drops the converted terminator, because CopyTerminated takes the size as the text length and
    // adds its own: "abc" shrinks from 4 to 3, and a count of 3 then yields "ab". A failed
    // conversion leaves a single zero, which becomes an empty text.
    converted.resize(std::wcslen(converted.c_str()));
    CopyTerminated(wide, converted, count);
}

void WideToAnsi(char* buffer, const wchar_t* wide, int count)
{
    if (!buffer || !wide || count < 1)
        return;
    const int needed = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string converted(needed > 0 ? static_cast<std::size_t>(needed) : 1, '\0');
    if (needed > 0)
        WideCharToMultiByte(CP_ACP, 0, wide, -1, converted.data(), needed, nullptr, nullptr);
    converted.resize(std::strlen(converted.c_str()));
    CopyTerminated(buffer, converted, count);
}

void CopyAnsi(char* buffer, const char* text, int count)
{
    if (!buffer || !text || count < 1)
        return;
    CopyTerminated(buffer, std::string(text), count);
}

// Sends the message on its own, so its length is not bound by the prefix buffer; a long file name
// is cut to fit. Returning the result unchanged lets a caller write return Trace(...).
HRESULT Trace(const char* file, DWORD line, HRESULT result, const char* message)
{
    char prefix[256];
    std::snprintf(prefix, sizeof prefix, "%s(%lu): ", file ? file : "", static_cast<unsigned long>(line));
    OutputDebugStringA(prefix);
    OutputDebugStringA(message ? message : "");
    if (FAILED(result))
    {
        char code[32];
        std::snprintf(code, sizeof code, "(hr=%08lx)\n", static_cast<unsigned long>(result));
        OutputDebugStringA(code);
    }
    OutputDebugStringA("\n");
    return result;
}

// ---- Devices and textures ------------------------------------------------------------------

bool GetRenderTargetDesc(IDirect3DDevice9* device, D3DSURFACE_DESC* desc)
{
    if (!device || !desc)
        return false;
    IDirect3DSurface9* target = nullptr;
    if (FAILED(device->GetRenderTarget(0, &target)) || !target)
        return false;
    target->GetDesc(desc);
    // GetRenderTarget added a reference to the surface; keeping it would block a later device
    // reset.
    target->Release();
    return true;
}

// The caller owns the returned texture and must release it. The file bytes are needed just during
// creation and are freed on return.
IDirect3DTexture9* LoadTexture(const char* fileName)
{
    CRenderStateManager& manager = *CRenderStateManager::Instance();
    std::vector<BYTE> bytes;
    if (!manager.GetDevice() || !ReadStorageFile(fileName, bytes))
        return nullptr;
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(manager.CreateTextureFromFileInMemory(bytes.data(), static_cast<UINT>(bytes.size()), &texture)))
        return nullptr;
    return texture;
}

IDirect3DTexture9* LoadTextureSized(const char* fileName, D3DXIMAGE_INFO* info)
{
    CRenderStateManager& manager = *CRenderStateManager::Instance();
    std::vector<BYTE> bytes;
    if (!manager.GetDevice() || !ReadStorageFile(fileName, bytes))
        return nullptr;
    IDirect3DTexture9* texture = nullptr;
    // Whatever size the file has, the image is scaled to 512 by 256 with a single mip level,
    // keeping the file's pixel format. The info structure receives the dimensions of the source
    // image, so a caller can still recover its proportions.
    if (FAILED(manager.CreateTextureFromFileInMemoryEx(bytes.data(), static_cast<UINT>(bytes.size()), 512, 256, 1, 0,
                                                       D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                       info, nullptr, &texture)))
        return nullptr;
    return texture;
}

IDirect3DCubeTexture9* LoadCubeTexture(const char* fileName)
{
    CRenderStateManager& manager = *CRenderStateManager::Instance();
    std::vector<BYTE> bytes;
    if (!manager.GetDevice() || !ReadStorageFile(fileName, bytes))
        return nullptr;
    IDirect3DCubeTexture9* cube = nullptr;
    if (FAILED(manager.CreateCubeTextureFromFileInMemory(bytes.data(), static_cast<UINT>(bytes.size()), &cube)))
        return nullptr;
    return cube;
}
}  // namespace DXUtil
