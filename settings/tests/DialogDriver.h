#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "System/ChildProcess.h"
#include "Utils/TextEncoding.h"

// Finding dialogs and driving their controls the way a user would, from
// another thread or another process: the dialog sees the same notifications
// as from mouse and keyboard.
namespace SettingsTest
{
// Polls until find gives a window or the time is up (null then).
HWND WaitForWindow(const std::function<HWND()>& find, DWORD timeoutMs = TestSupport::kProgramStepMs);
// A visible top-level dialog (#32770) of a thread or a process.
HWND FindThreadDialog(DWORD threadId);
HWND FindProcessDialog(DWORD processId);
// A visible dialog owned by the window.
HWND FindOwnedDialog(HWND owner);
bool WaitUntilGone(HWND window, DWORD timeoutMs = TestSupport::kProgramStepMs);

std::string WindowText(HWND window);
// The text as Unicode (compare it with Utf8ToWide of a UTF-8 text).
std::wstring WideWindowText(HWND window);
std::string ItemText(HWND dialog, int id);
bool IsItemEnabled(HWND dialog, int id);
bool IsItemChecked(HWND dialog, int id);

// A click that returns when the dialog has handled it.
void Click(HWND dialog, int id);
// A click for buttons that open a modal window: returns at once.
void PostClick(HWND dialog, int id);
// Picks the combo item with that data, as a mouse choice ends.
bool ChooseComboData(HWND dialog, int id, LPARAM data);
std::vector<std::string> ComboItems(HWND dialog, int id);
std::vector<LPARAM> ComboData(HWND dialog, int id);
// The selected item's text; empty without a selection.
std::string ComboSelection(HWND dialog, int id);
// Drags a trackbar's thumb to a position.
void MoveSlider(HWND dialog, int id, int position);
int SliderPosition(HWND dialog, int id);

// What the screen shows in a window's rectangle, bottom-up BGR rows.
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<unsigned char> bgr;
};
Picture CaptureWindow(HWND window);
// The picture as a 24-bit BMP file; false when it cannot be written.
bool SaveBmp(const Picture& picture, const std::string& path);
// How many different colours the picture holds: a blank one has one.
std::size_t CountColours(const Picture& picture);
}  // namespace SettingsTest
