/*
 * Runs a modal dialog whose messages reach a C++ object, and wraps common control messages.
 * DoModal passes the object as the creation parameter; DialogProc stores it with the window on
 * WM_INITDIALOG, finds it there for later messages, and lets go of it on WM_NCDESTROY. The
 * translated helpers convert their text through CLocalization and use the Unicode calls.
 */
#include "Dialogs/DialogFrame.h"

#include "Utils/Localization.h"

INT_PTR CModalDialog::DoModal(int templateId, HWND owner)
{
    // The settings dialog's owner comes as a number on the command line: one
    // that names no window (closed meanwhile, or never one) would keep the
    // dialog from showing at all, so the dialog then shows without an owner.
    if (owner && !IsWindow(owner))
        owner = nullptr;
    // A Unicode dialog keeps a translated caption in any language; the
    // controls take their texts either way.
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId), owner, &CModalDialog::DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

// Windows closes the dialog only after the running handler has returned, so the window still
// exists right after this call.
void CModalDialog::EndDialog(INT_PTR result)
{
    ::EndDialog(m_hWnd, result);
}

HWND CModalDialog::GetDlgItem(int id) const
{
    return ::GetDlgItem(m_hWnd, id);
}

INT_PTR CALLBACK CModalDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CModalDialog* dialog = nullptr;
    if (message == WM_INITDIALOG)
    {
        dialog = reinterpret_cast<CModalDialog*>(lParam);
        SetWindowLongPtrA(window, DWLP_USER, lParam);
        // Set before the handler runs, which needs it for GetDlgItem and EndDialog.
        dialog->m_hWnd = window;
    }
    else
        dialog = reinterpret_cast<CModalDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    // Messages such as WM_SETFONT come before WM_INITDIALOG, when no object is stored yet.
    if (!dialog)
        return FALSE;

    LRESULT result = 0;
    const bool handled = dialog->ProcessWindowMessage(window, message, wParam, lParam, result);
    // Only after the handler, so that it can still use m_hWnd for this last message.
    if (message == WM_NCDESTROY)
    {
        SetWindowLongPtrA(window, DWLP_USER, 0);
        dialog->m_hWnd = nullptr;
    }
    if (!handled)
        return FALSE;
    if (message == WM_INITDIALOG)
        return static_cast<INT_PTR>(result);
    // For other messages the return value only says "handled"; the sender gets its result from
    // this slot.
    SetWindowLongPtrA(window, DWLP_MSGRESULT, result);
    return TRUE;
}

void SetCheck(HWND control, bool checked)
{
    if (control)
        SendMessageA(control, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool IsChecked(HWND control)
{
    return control && SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void EnableControl(HWND control, bool enabled)
{
    if (control)
        EnableWindow(control, enabled ? TRUE : FALSE);
}

int AddComboItem(HWND combo, const char* text, LPARAM data)
{
    const LRESULT index = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // CB_ERR and CB_ERRSPACE are both negative: no item was added that could carry the data.
    if (index >= 0)
        SendMessageA(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), data);
    return static_cast<int>(index);
}

int AddTranslatedComboItem(HWND combo, const std::string& text, LPARAM data)
{
    const std::wstring wide = CLocalization::Instance().ToWide(text);
    const LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    if (index >= 0)
        SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), data);
    return static_cast<int>(index);
}

void SetTranslatedText(HWND window, const std::string& text)
{
    if (window)
        SetWindowTextW(window, CLocalization::Instance().ToWide(text).c_str());
}

LPARAM SelectedComboData(HWND combo)
{
    const LRESULT index = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    // An item whose own data is -1 cannot be told from no selection.
    if (index == CB_ERR)
        return -1;
    return SendMessageA(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
}
