/*
 * Waits on a registry notification without blocking and compares the wallpaper path with the last
 * one remembered. A notification fires once and the wait resets the event, so whoever finds it set
 * must call Arm again. HasChanged and Acknowledge share the event and m_strLastWallpaper: a change
 * taken by one is not reported by the other.
 */
#include "D3DApplication/Wallpaper/WallpaperWatch.h"

#include "D3DApplication/Wallpaper/DesktopSystem.h"
#include "Utils/Registry.h"

std::string CWallpaperWatch::ReadWallpaper()
{
    const WallpaperRegistryLocation& location = WallpaperRegistry();
    std::string wallpaper;
    ReadRegistryString(location.userHive, location.desktopKey.c_str(), "WallPaper", wallpaper, false);
    return wallpaper;
}

bool CWallpaperWatch::Start()
{
    Close();
    m_strLastWallpaper = ReadWallpaper();
    m_hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const WallpaperRegistryLocation& location = WallpaperRegistry();
    if (!m_hEvent ||
        RegOpenKeyExA(location.userHive, location.desktopKey.c_str(), 0, KEY_NOTIFY, &m_hKey) != ERROR_SUCCESS ||
        !Arm())
    {
        // Releases whatever was opened so far; the null event then marks the watch as off for the
        // other methods.
        Close();
        return false;
    }
    return true;
}

bool CWallpaperWatch::Arm()
{
    return RegNotifyChangeKeyValue(m_hKey, FALSE, REG_NOTIFY_CHANGE_LAST_SET, m_hEvent, TRUE) == ERROR_SUCCESS;
}

bool CWallpaperWatch::HasChanged()
{
    if (!m_hEvent || WaitForSingleObject(m_hEvent, 0) != WAIT_OBJECT_0)
        return false;
    // Armed before the value is read: a write that falls between the two steps sets the event
    // again and is seen at the next call.
    Arm();
    const std::string current = ReadWallpaper();
    const bool changed = current != m_strLastWallpaper;
    m_strLastWallpaper = current;
    return changed;
}

void CWallpaperWatch::Acknowledge()
{
    if (!m_hEvent)
        return;
    // Without a signal the earlier registration is still pending and needs no renewal.
    if (WaitForSingleObject(m_hEvent, 0) == WAIT_OBJECT_0)
        Arm();
    m_strLastWallpaper = ReadWallpaper();
}

void CWallpaperWatch::Close()
{
    if (m_hEvent)
        CloseHandle(m_hEvent);
    m_hEvent = nullptr;
    if (m_hKey)
        RegCloseKey(m_hKey);
    m_hKey = nullptr;
}
