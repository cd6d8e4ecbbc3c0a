#pragma once

#include <windows.h>

#include <shellapi.h>

#include <string>

// The program's one icon in the notification area, which stands in for a
// window in wallpaper mode: its clicks come to the main window as
// kCallbackMessage, and it shows the balloon when the wallpaper stops by
// itself. Main thread only.
class CTrayIcon
{
public:
    static constexpr UINT kIconId = 15;
    static constexpr UINT kCallbackMessage = WM_USER + 1000;

    // Fills the record (the tip is the title) and adds the icon; takes the
    // number of the shell's "TaskbarCreated" message.
    void Add(HWND window, HICON icon, const std::string& tip);
    // Removes the icon when it was added.
    void Remove();
    // A balloon of the given seconds over the icon; the stored record stays.
    void ShowBalloon(const std::string& title, const std::string& text, UINT seconds);
    // The taskbar was rebuilt (the shell restarted): the icon comes back.
    void Restore();
    bool IsTaskbarCreated(UINT message) const { return m_uTaskbarCreated != 0 && message == m_uTaskbarCreated; }
    bool IsAdded() const { return m_bAdded; }
    const NOTIFYICONDATAA& Record() const { return m_record; }

private:
    NOTIFYICONDATAA m_record{};
    UINT m_uTaskbarCreated = 0;
    bool m_bAdded = false;
};

// The record of the icon: message, icon and tip, the version field 3. Its
// size is the structure's own on this build (the 32-bit size on a 64-bit
// build would be refused or misread).
NOTIFYICONDATAA MakeTrayIconRecord(HWND window, HICON icon, const std::string& tip);
// The record that shows a balloon over the icon: the info flag alone, the
// info icon, the timeout in milliseconds, the title and the text. Texts
// longer than their fields are cut.
NOTIFYICONDATAA MakeBalloonRecord(const NOTIFYICONDATAA& icon, const std::string& title, const std::string& text,
                                  UINT seconds);
