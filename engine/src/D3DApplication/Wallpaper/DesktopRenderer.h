#pragma once

#include <windows.h>

// One finished frame in system memory: X8R8G8B8 rows (blue in the low byte),
// each starting pitch bytes after the one before. With converted input the
// pixels hold Y in red, V in green and U in blue instead.
struct DesktopFrame
{
    const BYTE* pixels = nullptr;
    UINT width = 0;
    UINT height = 0;
    INT pitch = 0;
};

// The colour the desktop background shows while frames go to the desktop.
// 0x100010 reads the same as a GDI COLORREF and as an X8R8G8B8 pixel.
constexpr COLORREF kDesktopKeyColour = 0x100010;

// Puts frames on the desktop where its background shows.
class DesktopRenderer
{
public:
    virtual ~DesktopRenderer() = default;

    virtual HRESULT Draw(const DesktopFrame& frame) = 0;
    // Shows the frames where the desktop has the key colour.
    virtual HRESULT SetColorKey(COLORREF /*key*/) { return S_OK; }
    virtual bool IsInitialized() const { return m_bInitialized; }
    virtual void SetInputConverted(bool converted) { m_bInputConverted = converted; }

    bool IsInputConverted() const { return m_bInputConverted; }

protected:
    bool m_bInitialized = false;
    bool m_bInputConverted = false;
};
