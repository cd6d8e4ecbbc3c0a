/*
 * Finds how much video memory belongs to the adapter behind a monitor. The monitor handle is first
 * turned into a display device id, by way of DirectDraw's driver name; that id then picks the
 * matching entry among WMI's video controllers or DxDiag's display devices. Both probes set their
 * result to 0 before anything can fail and hold COM open only for their own duration. DirectDraw's
 * total needs no monitor and serves ResolveVideoMemory as the fallback when a probed figure is
 * unusable.
 */
#include "D3DApplication/VideoMemory.h"

#include <dxdiag.h>
#include <objbase.h>
#include <wbemidl.h>

#include <cstring>
#include <cwctype>

#include "D3DApplication/Wmi.h"
#include "Graphics/D3DUtil.h"
#include "Utils/DynamicCalls/DynamicCalls.h"

namespace
{
// The DxDiag identities are in no import library.
const CLSID kDxDiagProviderClsid = {0xA65B8071, 0x3BFE, 0x4213, {0x9A, 0x5B, 0x49, 0x1D, 0xA4, 0x46, 0x1C, 0xA7}};
const IID kDxDiagProviderIid = {0x9C6B4CB0, 0x23F8, 0x49CC, {0xA3, 0xED, 0x45, 0xA5, 0x50, 0x00, 0xA6, 0xD2}};

// The DeviceID of the attached, non-mirroring display device named driverName.
bool FindDeviceIdByName(const char* driverName, std::wstring& deviceId)
{
    // EnumDisplayDevicesA requires cb to be set before the call, here and again before each
    // further round.
    DISPLAY_DEVICEA device{};
    device.cb = sizeof device;
    for (DWORD i = 0; EnumDisplayDevicesA(nullptr, i, &device, 0); ++i)
    {
        const bool attached = (device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) != 0;
        const bool mirroring = (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) != 0;
        if (attached && !mirroring && lstrcmpiA(device.DeviceName, driverName) == 0)
        {
            // The buffer starts zeroed and at most 511 characters are written, so the last one
            // stays zero and the text is always terminated.
            wchar_t wide[512] = {};
            MultiByteToWideChar(CP_ACP, 0, device.DeviceID, -1, wide, 511);
            deviceId = wide;
            return true;
        }
        device = {};
        device.cb = sizeof device;
    }
    return false;
}

// Borrows the object; the caller releases it. A property that cannot be read or has an unexpected
// type stays empty in the record, which keeps "not reported" apart from a reported 0.
VideoControllerRecord ReadControllerRecord(IWbemClassObject* object)
{
    VideoControllerRecord record;
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(object->Get(L"PNPDeviceID", 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR && value.bstrVal)
        record.pnpDeviceId = value.bstrVal;
    // Frees the string, already copied into the record, and empties the variant so that it can
    // take the next property.
    VariantClear(&value);
    // WMI reports the 32-bit count as a signed VT_I4: read it unsigned.
    if (SUCCEEDED(object->Get(L"AdapterRAM", 0, &value, nullptr, nullptr)) &&
        (value.vt == VT_I4 || value.vt == VT_UI4))
        record.adapterRam = static_cast<DWORD>(value.lVal);
    VariantClear(&value);
    return record;
}

// Needs COM to be initialised by the caller. Any failure on the way gives an empty list, which
// later simply matches nothing.
std::vector<VideoControllerRecord> ReadVideoControllers()
{
    std::vector<VideoControllerRecord> controllers;
    WithWmiNamespace(L"\\\\.\\root\\cimv2", [&](IWbemServices* services) {
        IEnumWbemClassObject* enumerator = nullptr;
        const ScopedBstr className(L"Win32_VideoController");
        if (FAILED(services->CreateInstanceEnum(className, 0, nullptr, &enumerator)) || !enumerator)
            return;
        enumerator->Reset();
        IWbemClassObject* objects[10] = {};
        ULONG returned = 0;
        // One batch only: waits at most 5 seconds for up to 10 controllers. The count returned,
        // not the result code, decides how many are read, as a short batch is normal.
        enumerator->Next(5000, 10, objects, &returned);
        for (ULONG i = 0; i < returned && i < 10; ++i)
        {
            if (!objects[i])
                continue;
            controllers.push_back(ReadControllerRecord(objects[i]));
            objects[i]->Release();
        }
        enumerator->Release();
    });
    return controllers;
}

// Returns a copy, so the text outlives the variant; a missing property or one that is not a string
// gives nullopt.
std::optional<std::wstring> ReadStringProperty(IDxDiagContainer* container, const wchar_t* name)
{
    VARIANT value;
    VariantInit(&value);
    std::optional<std::wstring> text;
    if (SUCCEEDED(container->GetProp(name, &value)) && value.vt == VT_BSTR && value.bstrVal)
        text = value.bstrVal;
    VariantClear(&value);
    return text;
}

// Examines every display device of the DxDiag tree: the last match wins.
bool FindDxDiagDisplayMemory(IDxDiagContainer* displays, const std::wstring& deviceId, DWORD& bytes)
{
    bool found = false;
    DWORD count = 0;
    if (FAILED(displays->GetNumberOfChildContainers(&count)))
        return false;
    for (DWORD i = 0; i < count; ++i)
    {
        wchar_t name[256] = {};
        if (FAILED(displays->EnumChildContainerNames(i, name, 256)))
            continue;
        IDxDiagContainer* display = nullptr;
        if (FAILED(displays->GetChildContainer(name, &display)) || !display)
            continue;
        // The key only has to contain the device id, since it may carry further text around it.
        const std::optional<std::wstring> key = ReadStringProperty(display, L"szKeyDeviceID");
        if (key && key->find(deviceId) != std::wstring::npos)
        {
            // A matching device whose memory text is missing or not a number leaves the result of
            // an earlier match untouched.
            const std::optional<std::wstring> memory = ReadStringProperty(display, L"szDisplayMemoryEnglish");
            if (const std::optional<DWORD> parsed = memory ? ParseDisplayMemoryText(*memory) : std::nullopt)
            {
                bytes = *parsed;
                found = true;
            }
        }
        display->Release();
    }
    return found;
}
}  // namespace

// Returning TRUE keeps the enumeration going, so a later device on the same monitor overwrites an
// earlier one.
BOOL WINAPI DirectDrawEnumCallback(GUID* guid, LPSTR, LPSTR driverName, LPVOID context, HMONITOR monitor)
{
    auto* search = static_cast<DirectDrawEnumContext*>(context);
    if (search && monitor == search->monitor)
    {
        search->found = true;
        // Emptied first, so that a missing name does not leave that of an earlier match; lstrcpynA
        // cuts a long name and still terminates it.
        search->driverName[0] = '\0';
        if (driverName)
            lstrcpynA(search->driverName, driverName, sizeof search->driverName);
        search->deviceGuid = guid ? *guid : GUID{};
    }
    return TRUE;
}

// Two steps: DirectDraw links the monitor handle to a driver name such as \\.\DISPLAY1, and the
// display device list links that name to the DeviceID.
HRESULT FindDisplayDeviceId(HMONITOR monitor, std::wstring& deviceId)
{
    deviceId.clear();
    DirectDrawEnumContext context{};
    context.monitor = monitor;
    // If the function is not available, context.found stays false and the result is E_FAIL.
    if (const auto enumerate = DynamicCalls::DirectDrawEnumerateExA())
        enumerate(&DirectDrawEnumCallback, &context, DDENUM_ATTACHEDSECONDARYDEVICES);
    const bool found = context.found && FindDeviceIdByName(context.driverName, deviceId);
    return found ? S_OK : E_FAIL;
}

HRESULT MatchVideoController(const std::vector<VideoControllerRecord>& controllers, const std::wstring& deviceId,
                             DWORD& bytes)
{
    bytes = 0;
    if (deviceId.empty())
        return E_FAIL;
    for (const VideoControllerRecord& controller : controllers)
    {
        // A search within the text, as the controller's id goes on with an instance part:
        // PCI\VEN_1234&DEV_5678 is found in PCI\VEN_1234&DEV_5678\4&1. The comparison is
        // case-sensitive.
        if (!controller.pnpDeviceId || controller.pnpDeviceId->find(deviceId) == std::wstring::npos)
            continue;
        if (!controller.adapterRam)
            return E_FAIL;
        bytes = *controller.adapterRam;
        return S_OK;
    }
    return E_FAIL;
}

HRESULT QueryVideoMemoryWmi(HMONITOR monitor, DWORD& bytes)
{
    bytes = 0;
    std::wstring deviceId;
    // Without the monitor's own id every controller would match.
    if (FAILED(FindDisplayDeviceId(monitor, deviceId)))
        return E_FAIL;
    // Must stay alive until the controllers are read; the records hold plain copies and no COM
    // objects.
    const ScopedComInit com;
    return MatchVideoController(ReadVideoControllers(), deviceId, bytes);
}

// Example: " 256 MB" skips the blank, reads 256 and gives 268435456; the unit is not looked at and
// megabytes are assumed. "4096 MB" would be 4294967296 and is capped at 4294967295.
std::optional<DWORD> ParseDisplayMemoryText(const std::wstring& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::iswspace(text[i]))
        ++i;
    if (i >= text.size() || !std::iswdigit(text[i]))
        return std::nullopt;
    unsigned long long megabytes = 0;
    // Stopping once 2^32 is reached keeps a long row of digits from overflowing: the value stays
    // below about 4.3e10, and times 1048576 that still fits 64 bits.
    for (; i < text.size() && std::iswdigit(text[i]) && megabytes < 0x100000000ull; ++i)
        megabytes = megabytes * 10 + static_cast<unsigned>(text[i] - L'0');
    const unsigned long long result = megabytes * 1048576ull;
    return static_cast<DWORD>(result > 0xFFFFFFFFull ? 0xFFFFFFFFull : result);
}

HRESULT QueryVideoMemoryDxDiag(HMONITOR monitor, DWORD& bytes)
{
    bytes = 0;
    std::wstring deviceId;
    if (FAILED(FindDisplayDeviceId(monitor, deviceId)))
        return E_FAIL;
    const ScopedComInit com;
    IDxDiagProvider* provider = nullptr;
    if (FAILED(CoCreateInstance(kDxDiagProviderClsid, nullptr, CLSCTX_INPROC_SERVER, kDxDiagProviderIid,
                                reinterpret_cast<void**>(&provider))))
        return E_FAIL;
    DXDIAG_INIT_PARAMS parameters{};
    parameters.dwSize = sizeof parameters;
    parameters.dwDxDiagHeaderVersion = DXDIAG_DX9_SDK_VERSION;
    // Keeps DxDiag from checking driver signatures, which can be slow and may go out to the
    // network.
    parameters.bAllowWHQLChecks = FALSE;
    bool found = false;
    IDxDiagContainer* root = nullptr;
    IDxDiagContainer* displays = nullptr;
    // Each step needs the pointer from the one before, so the chain stops at the first failure;
    // the pointers not reached stay null.
    if (SUCCEEDED(provider->Initialize(&parameters)) && SUCCEEDED(provider->GetRootContainer(&root)) &&
        SUCCEEDED(root->GetChildContainer(L"DxDiag_DisplayDevices", &displays)) && displays)
        found = FindDxDiagDisplayMemory(displays, deviceId, bytes);
    // Released from the innermost object outwards, and before the ScopedComInit above ends at the
    // return.
    ReleaseAndClear(displays);
    ReleaseAndClear(root);
    ReleaseAndClear(provider);
    return found ? S_OK : E_FAIL;
}

DWORD QueryDirectDrawVideoMemory()
{
    DWORD total = 0;
    const auto create = DynamicCalls::DirectDrawCreateEx();
    IDirectDraw7* directDraw = nullptr;
    // The null device means the active display driver, so this total is not tied to a particular
    // monitor.
    if (create && SUCCEEDED(create(nullptr, reinterpret_cast<void**>(&directDraw), IID_IDirectDraw7, nullptr)) &&
        directDraw)
    {
        DDSCAPS2 caps{};
        caps.dwCaps = DDSCAPS_VIDEOMEMORY;
        DWORD free = 0;
        // On failure the total is set back to 0, whatever the call may have written.
        if (FAILED(directDraw->GetAvailableVidMem(&caps, &total, &free)))
            total = 0;
        directDraw->Release();
    }
    return total;
}

// The DirectDraw query runs only when the probed figure is unusable; an empty function gives 0.
DWORD ResolveVideoMemory(DWORD probedBytes, const std::function<DWORD()>& directDrawTotal)
{
    if (probedBytes != static_cast<DWORD>(-1) && probedBytes != 0)
        return probedBytes;
    return directDrawTotal ? directDrawTotal() : 0;
}
