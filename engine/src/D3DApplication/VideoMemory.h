#pragma once

#include <windows.h>

#include <ddraw.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Probes for the video memory of the adapter that drives a monitor. Direct3D 9
// gives no reliable total, so WMI's AdapterRAM of the monitor's video
// controller is asked, with DirectDraw's total as the fallback. A monitor is
// matched to its controller through the display device's Plug and Play id.
//
// Every probe is silent: failures log nothing and give 0.

// The Plug and Play id (DeviceID) of the display device that DirectDraw
// enumerates for the monitor; E_FAIL when there is none.
HRESULT FindDisplayDeviceId(HMONITOR monitor, std::wstring& deviceId);

// FindDisplayDeviceId's DirectDraw enumeration callback; context is a
// DirectDrawEnumContext. Remembers the last device on the sought monitor.
struct DirectDrawEnumContext
{
    GUID deviceGuid;
    HMONITOR monitor;
    char driverName[512];
    bool found;
};
BOOL WINAPI DirectDrawEnumCallback(GUID* guid, LPSTR description, LPSTR driverName, LPVOID context,
                                   HMONITOR monitor);

// AdapterRAM of the monitor's Win32_VideoController: S_OK and the bytes, or
// E_FAIL and 0.
HRESULT QueryVideoMemoryWmi(HMONITOR monitor, DWORD& bytes);
// The same from the DxDiag provider's display memory (megabytes to bytes,
// at most 0xFFFFFFFF).
HRESULT QueryVideoMemoryDxDiag(HMONITOR monitor, DWORD& bytes);
// DirectDraw's total video memory; 0 when DirectDraw is missing or fails.
DWORD QueryDirectDrawVideoMemory();

// The frame's rule for its video-memory figure: the probed bytes unless they
// are unknown (-1) or 0, else DirectDraw's total.
DWORD ResolveVideoMemory(DWORD probedBytes, const std::function<DWORD()>& directDrawTotal = QueryDirectDrawVideoMemory);

// What WMI tells of one video controller; a property it did not give is empty.
struct VideoControllerRecord
{
    std::optional<std::wstring> pnpDeviceId;
    std::optional<DWORD> adapterRam;
};
// The first controller whose Plug and Play id contains the display device id
// decides: S_OK with its AdapterRAM when it has one. E_FAIL and 0 otherwise,
// and always for an empty id (which every id would contain).
HRESULT MatchVideoController(const std::vector<VideoControllerRecord>& controllers, const std::wstring& deviceId,
                             DWORD& bytes);
// The display memory text's leading decimal number in bytes, at most
// 0xFFFFFFFF; nullopt when it does not start with a digit.
std::optional<DWORD> ParseDisplayMemoryText(const std::wstring& text);
