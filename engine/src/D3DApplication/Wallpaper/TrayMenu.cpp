/*
 * Builds the notification-area menu and tracks it on a separate thread, so that the caller is not
 * held up while the menu is open. The request crosses over as a raw pointer: StartTrayMenuThread
 * gives it up only once the thread exists, and TrayMenuThread takes it into a unique_ptr again.
 * The choice goes back to the owner as a posted message, so the command runs on the owner's
 * thread.
 */
#include "D3DApplication/Wallpaper/TrayMenu.h"

namespace
{
UINT EnabledUnless(bool grey)
{
    return grey ? (MF_GRAYED | MF_DISABLED) : MF_ENABLED;
}

UINT CheckedIf(bool checked)
{
    return checked ? MF_CHECKED : MF_UNCHECKED;
}

void AppendSeparator(HMENU menu)
{
    AppendMenuA(menu, MF_SEPARATOR, 0, "");
}

DWORD WINAPI TrayMenuThread(void* parameter)
{
    // Taking ownership first frees the request on every return, also when no window can be made.
    const std::unique_ptr<TrayMenuRequest> request(static_cast<TrayMenuRequest*>(parameter));
    // The menu needs a window of this thread in the foreground, or it would
    // not close when the user clicks elsewhere.
    HWND anchor = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
    if (!anchor)
        return 0;
    if (HMENU menu = BuildTrayMenu(request->state, request->texts))
    {
        POINT cursor{};
        if (GetCursorPos(&cursor) && SetForegroundWindow(anchor))
        {
            // TPM_RETURNCMD makes the call return the chosen id itself, and TPM_NONOTIFY keeps
            // menu notifications away from the anchor, which has no handling for them.
            const int chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTALIGN, cursor.x, cursor.y,
                                              0, anchor, nullptr);
            PostMessageA(anchor, WM_NULL, 0, 0);
            PostMessageA(request->owner, WM_COMMAND, static_cast<WPARAM>(LOWORD(chosen)), 0);
        }
        DestroyMenu(menu);
    }
    // A window can be destroyed only by the thread that created it, so this cannot be left to the
    // owner.
    DestroyWindow(anchor);
    return 0;
}
}  // namespace

HMENU BuildTrayMenu(const TrayMenuState& state, const TrayMenuTexts& texts)
{
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return nullptr;
    // One flag drives both entries: with running true, Start is grey and Stop can be chosen, and
    // the reverse when it is false.
    AppendMenuA(menu, MF_STRING | EnabledUnless(state.running), kTrayStart, texts.start.c_str());
    AppendMenuA(menu, MF_STRING | EnabledUnless(!state.running), kTrayStop, texts.stop.c_str());
    AppendSeparator(menu);
    AppendMenuA(menu, MF_STRING, kTrayRestart, texts.restart.c_str());
    AppendSeparator(menu);
    if (state.soundsShown)
        AppendMenuA(menu, MF_STRING | CheckedIf(state.soundsOn), kTraySounds, texts.sounds.c_str());
    if (state.musicShown)
        AppendMenuA(menu, MF_STRING | CheckedIf(state.musicOn), kTrayMusic, texts.music.c_str());
    AppendSeparator(menu);
    AppendMenuA(menu, MF_STRING, kTraySettings, texts.settings.c_str());
    AppendSeparator(menu);
    AppendMenuA(menu, MF_STRING | CheckedIf(state.autostartOn), kTrayAutostart, texts.autostart.c_str());
    AppendSeparator(menu);
    AppendMenuA(menu, MF_STRING, kTrayExit, texts.exit.c_str());
    return menu;
}

bool StartTrayMenuThread(std::unique_ptr<TrayMenuRequest> request)
{
    HANDLE thread = CreateThread(nullptr, 0, &TrayMenuThread, request.get(), 0, nullptr);
    if (!thread)
        return false;
    request.release();  // the thread owns it now
    // Closing the handle does not end the thread; nobody waits for it.
    CloseHandle(thread);
    return true;
}
