#pragma once

#include <windows.h>

#include <string>

// Notices the user picking another desktop wallpaper: watches the desktop
// key (WallpaperRegistry) for changed values and compares "WallPaper" with
// the one seen last, so that picking the same picture again, or a change of
// another value, counts as no change.
class CWallpaperWatch
{
public:
    CWallpaperWatch() = default;
    ~CWallpaperWatch() { Close(); }
    CWallpaperWatch(const CWallpaperWatch&) = delete;
    CWallpaperWatch& operator=(const CWallpaperWatch&) = delete;

    // Remembers the current wallpaper and starts watching; false when the key
    // cannot be watched (the watch then never reports a change).
    bool Start();
    // Whether the wallpaper differs from the one seen last; only asks the
    // registry after the key changed. Watches on.
    bool HasChanged();
    // Takes the current wallpaper as seen: a change made while nobody asked
    // is not reported later.
    void Acknowledge();
    void Close();
    bool IsWatching() const { return m_hEvent != nullptr; }

private:
    bool Arm();
    static std::string ReadWallpaper();

    HANDLE m_hEvent = nullptr;
    HKEY m_hKey = nullptr;
    std::string m_strLastWallpaper;
};
