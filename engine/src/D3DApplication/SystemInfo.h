#pragma once

#include <windows.h>

#include <d3d9.h>

#include <cstdint>
#include <functional>
#include <string>

// Writes a description of the machine into the log at start-up: date and
// time, processor, Windows version, user rights and the screensaver settings.
// Only reads and logs; nothing here stops start-up.
void LogSystemInformation();

// The Windows description, or "Unsupported Windows version".
std::string GetWindowsDescription();
// Fills a buffer of 256 characters; false when the system is not one it
// describes (the buffer is left untouched when the version cannot be read).
bool BuildWindowsDescription(char* buffer);

namespace SystemInfo
{
// ---- Processor ---------------------------------------------------------------

struct CpuIdRegisters
{
    std::uint32_t eax, ebx, ecx, edx;
};
using CpuIdFunction = std::function<CpuIdRegisters(std::uint32_t leaf)>;
// The processor's own identification instruction.
CpuIdRegisters ReadCpuId(std::uint32_t leaf);

struct ProcessorDescription
{
    // "CPU: <brand> (<vendor>)", or "CPU: <vendor>" without a brand text.
    std::string cpuLine;
    // "FPU MMX ..." with a blank after each word; empty when no bit is set.
    std::string features;
};
ProcessorDescription DescribeProcessor(const CpuIdFunction& cpuid);

// ---- Windows version ------------------------------------------------------------

// What the description is built from.
struct WindowsVersionFacts
{
    bool versionRead = false;
    OSVERSIONINFOEXA version{};
    WORD nativeArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
    DWORD productKind = 0;  // GetProductInfo, for major versions 6 and above
    bool serverR2 = false;  // GetSystemMetrics(SM_SERVERR2)
};
WindowsVersionFacts ReadWindowsVersionFacts();
// The description of at most 255 characters; false when unsupported. Nothing
// is written when the version could not be read (the result is then true).
bool DescribeWindows(const WindowsVersionFacts& facts, std::string& text);

// ---- Direct3D -----------------------------------------------------------------------

// The adapter identifier lines; videoMemoryBytes is the frame's video-memory figure.
void LogAdapterIdentifier(const D3DADAPTER_IDENTIFIER9& identifier, DWORD videoMemoryBytes);
// A blank line, the identifier, a blank line, one line per capability, a blank line.
void LogDeviceCaps(const D3DCAPS9& caps, const D3DADAPTER_IDENTIFIER9& identifier, DWORD videoMemoryBytes);
// The texture or depth-stencil formats adapter 0 accepts on the display
// format, one name a line; returns how many.
DWORD LogSupportedTextureFormats(IDirect3D9* direct3D, DWORD usage, D3DFORMAT displayFormat);
DWORD LogSupportedDepthFormats(IDirect3D9* direct3D, D3DFORMAT displayFormat);
}  // namespace SystemInfo
