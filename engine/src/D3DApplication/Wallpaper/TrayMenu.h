#pragma once

#include <windows.h>

#include <memory>
#include <string>

// The commands of the notification-area menu, carried out by the main
// window's WM_COMMAND.
enum TrayCommand : WORD
{
    kTrayExit = 1001,
    kTrayStart = 1002,
    kTrayStop = 1003,
    kTraySettings = 1004,
    kTrayAutostart = 1006,
    kTrayRestart = 1007,
    kTraySounds = 1008,
    kTrayMusic = 1009,
};

// What the menu shows, taken on the main thread when the user clicks.
struct TrayMenuState
{
    bool running = false;
    bool soundsShown = true;
    bool musicShown = true;
    bool soundsOn = false;
    bool musicOn = false;
    bool autostartOn = false;
};

// The entries' texts, already translated.
struct TrayMenuTexts
{
    std::string start = "Start";
    std::string stop = "Stop";
    std::string restart = "Restart";
    std::string sounds = "Enable sounds";
    std::string music = "Enable music";
    std::string settings = "Settings...";
    std::string autostart = "Run at Windows startup";
    std::string exit = "Exit";
};

// The popup menu: Start and Stop (the one that does not apply greyed),
// Restart, the sound and music switches, Settings..., the autostart switch
// and Exit, in groups between separators. Null when the menu cannot be made.
HMENU BuildTrayMenu(const TrayMenuState& state, const TrayMenuTexts& texts);

// What the menu thread gets: everything it shows is copied in, so that it
// reads nothing of the application while the main thread goes on.
struct TrayMenuRequest
{
    HWND owner = nullptr;
    TrayMenuState state;
    TrayMenuTexts texts;
};

// Shows the menu at the cursor on a thread of its own and posts the chosen
// command (0 when the menu was dismissed) to the owner as WM_COMMAND; false
// when the thread cannot be started.
bool StartTrayMenuThread(std::unique_ptr<TrayMenuRequest> request);
