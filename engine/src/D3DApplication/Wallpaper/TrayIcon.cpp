/*
 * Keeps one notification-area icon in step with the shell by holding its full record in m_record
 * and sending that record, or a copy altered for a balloon, through DesktopSystem(). Add has to
 * come first: until it has set m_bAdded, the other calls that reach the shell return at once, and
 * they do so again after Remove.
 */
#include "D3DApplication/Wallpaper/TrayIcon.h"

#include "D3DApplication/Wallpaper/DesktopSystem.h"

namespace
{
constexpr UINT kRecordVersion = 3;
}

NOTIFYICONDATAA MakeTrayIconRecord(HWND window, HICON icon, const std::string& tip)
{
    NOTIFYICONDATAA record{};
    record.cbSize = sizeof(record);
    record.hWnd = window;
    record.uID = CTrayIcon::kIconId;
    record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    record.uCallbackMessage = CTrayIcon::kCallbackMessage;
    record.hIcon = icon;
    // The size counts the terminating zero, so a longer tip is cut to one character less than the
    // field.
    lstrcpynA(record.szTip, tip.c_str(), sizeof(record.szTip));
    record.uVersion = kRecordVersion;
    return record;
}

NOTIFYICONDATAA MakeBalloonRecord(const NOTIFYICONDATAA& icon, const std::string& title, const std::string& text,
                                  UINT seconds)
{
    NOTIFYICONDATAA record = icon;
    record.uFlags = NIF_INFO;
    record.dwInfoFlags = NIIF_INFO;
    // uTimeout shares its storage with uVersion, so this replaces the version in the copy only; 3
    // seconds become 3000.
    record.uTimeout = seconds * 1000;
    lstrcpynA(record.szInfoTitle, title.c_str(), sizeof(record.szInfoTitle));
    lstrcpynA(record.szInfo, text.c_str(), sizeof(record.szInfo));
    return record;
}

void CTrayIcon::Add(HWND window, HICON icon, const std::string& tip)
{
    m_record = MakeTrayIconRecord(window, icon, tip);
    // Not reported: without a notification area the wallpaper still runs.
    DesktopSystem().NotifyIcon(NIM_ADD, m_record);
    // Set even when the shell refused the icon, so that Restore can still add it later.
    m_bAdded = true;
    m_uTaskbarCreated = RegisterWindowMessageA("TaskbarCreated");
}

void CTrayIcon::Remove()
{
    if (!m_bAdded)
        return;
    DesktopSystem().NotifyIcon(NIM_DELETE, m_record);
    m_bAdded = false;
}

void CTrayIcon::ShowBalloon(const std::string& title, const std::string& text, UINT seconds)
{
    if (!m_bAdded)
        return;
    NOTIFYICONDATAA balloon = MakeBalloonRecord(m_record, title, text, seconds);
    DesktopSystem().NotifyIcon(NIM_MODIFY, balloon);
}

void CTrayIcon::Restore()
{
    if (!m_bAdded)
        return;
    CDesktopSystem& desktop = DesktopSystem();
    // Modifying fails once the shell no longer knows the icon; only then is the same record added
    // anew.
    if (!desktop.NotifyIcon(NIM_MODIFY, m_record))
        desktop.NotifyIcon(NIM_ADD, m_record);
}
