#pragma once

#include <windows.h>

#include <string>

// A modal dialog on a dialog template of the program's resources, with its
// messages routed to one member function. The object must outlive the modal
// run; it is told its window handle on WM_INITDIALOG and forgets it when the
// window is gone.
class CModalDialog
{
public:
    virtual ~CModalDialog() = default;

    // Runs the dialog; -1 when it cannot be created (a missing template),
    // else the result given to EndDialog. An owner that is no window is
    // dropped: the dialog shows without one.
    INT_PTR DoModal(int templateId, HWND owner);

    HWND m_hWnd = nullptr;

protected:
    // Handles a message: true when handled, with the message's result. For
    // WM_INITDIALOG the result is what the dialog procedure returns.
    virtual bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;

    void EndDialog(INT_PTR result);
    HWND GetDlgItem(int id) const;

    // Whether a WM_COMMAND comes from control id with notification code.
    static bool IsCommand(UINT message, WPARAM wParam, int id, WORD code)
    {
        return message == WM_COMMAND && LOWORD(wParam) == id && HIWORD(wParam) == code;
    }

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

// Small control helpers over the window messages.
void SetCheck(HWND control, bool checked);
bool IsChecked(HWND control);
void EnableControl(HWND control, bool enabled);
// Adds an item with its data to a combo box; the item's index.
int AddComboItem(HWND combo, const char* text, LPARAM data);
// The same for texts in the interface language's code page (what
// TranslateString gives): shown as Unicode, so that a language shows right
// whatever code page the system runs with.
int AddTranslatedComboItem(HWND combo, const std::string& text, LPARAM data);
void SetTranslatedText(HWND window, const std::string& text);
// The data of the selected item; -1 when nothing is selected.
LPARAM SelectedComboData(HWND combo);
