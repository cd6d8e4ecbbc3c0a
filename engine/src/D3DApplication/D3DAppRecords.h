#pragma once

#include <windows.h>

#include <d3d9.h>

#include <array>

// What the frame learns about the machine once at start-up: the usable
// adapters with their device types and display modes, and the monitors of the
// desktop. The arrays are fixed; filling code refuses and logs an overflow.

constexpr UINT kMaxAdapterRecords = 10;
constexpr UINT kMaxDeviceRecords = 5;
constexpr UINT kMaxDisplayModes = 150;
// Room for the distinct modes of at least 640 x 480 collected from one adapter.
constexpr UINT kMaxCollectedModes = 100;
constexpr UINT kMaxMonitorEntries = 9;
constexpr UINT kMaxAdditionalSwapChains = 10;

struct DisplayModeRecord
{
    UINT width = 0;
    UINT height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    // D3DCREATE_HARDWARE_VERTEXPROCESSING or D3DCREATE_SOFTWARE_VERTEXPROCESSING.
    DWORD behaviorFlags = 0;
    // D3DFMT_UNKNOWN when the frame uses no depth buffer.
    D3DFORMAT depthStencilFormat = D3DFMT_UNKNOWN;
};

struct DeviceRecord
{
    D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
    D3DCAPS9 caps{};
    const char* description = "";
    bool canDoWindowed = false;
    UINT modeCount = 0;
    std::array<DisplayModeRecord, kMaxDisplayModes> modes{};
    UINT currentMode = 0;
    bool windowed = false;
    D3DMULTISAMPLE_TYPE multiSampleType = D3DMULTISAMPLE_NONE;
};

struct AdapterRecord
{
    D3DADAPTER_IDENTIFIER9 identifier{};
    D3DDISPLAYMODE desktopMode{};
    UINT deviceCount = 0;
    std::array<DeviceRecord, kMaxDeviceRecords> devices{};
    UINT currentDevice = 0;
};

struct MonitorEntry
{
    char adapterName[128] = {};
    char monitorName[128] = {};
    HMONITOR monitor = nullptr;
    // Desktop coordinates.
    RECT rect{};
    // The adapter record with the same device name, -1 when none has it.
    int adapterIndex = -1;
    // The window made for this monitor, if any.
    HWND window = nullptr;
    UINT refreshRate = 0;
};
