#pragma once

#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "Dialogs/DialogFrame.h"
#include "Dialogs/FileCheck.h"
#include "Sound/StoredPlaylist.h"

// The files the wide file-open dialog returned in its buffer, as UTF-8: with
// several chosen, the folder, then each name, each ended by a zero, then an
// empty name; with one chosen, its full path. fileOffset is the dialog's
// offset (in characters) of the (first) file name. Folders get one backslash
// before the names, also a drive's root that already ends in one.
std::vector<std::string> SplitChosenFiles(const wchar_t* buffer, std::size_t size, WORD fileOffset);

// The playlist dialog (template 162) that "Edit Playlist..." runs: the
// entries of the stored playlist, more added through the file-open dialog
// (playlist files ending in "m3u" or "m3u8" add their entries) and removed by
// selection. Every stored entry is listed; one whose file is not there (say,
// on a drive not plugged in) is marked with a warning icon, its tip the
// system's reason, and stays unless the user removes it. Files are looked
// for on a thread of their own, so the marks may come a moment after the
// list. Names are kept as UTF-8 and shown as Unicode. OK writes the value
// "PlayList" at once when the list changed, in its stored form (see
// CStoredPlaylist); otherwise, and on Cancel, it writes nothing.
class CPlaylistDlg : public CModalDialog
{
public:
    explicit CPlaylistDlg(std::string productName);
    ~CPlaylistDlg() override;

    // Adds one chosen file (UTF-8) at the end; always true.
    bool AddFile(std::string path);

protected:
    bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    LRESULT OnInitDialog();
    void OnAdd();
    void OnRemove();
    void OnOK();
    void OnEnd(INT_PTR result);
    bool OnNotify(const NMHDR& header, LRESULT& result);
    void FillItem(LVITEMW& item) const;
    void FillTip(NMLVGETINFOTIPW& tip) const;
    void OnFilesChecked();
    void SetUpListView();
    // The list view's rows follow the entries: it holds no items of its own.
    void ShowEntries();
    DWORD EntryError(std::size_t index) const;
    // The vendor's key with the product name: where "PlayList" lives.
    std::string SettingsKey() const;

    std::string m_productName;
    HWND m_listView = nullptr;
    CStoredPlaylist m_stored;
    // Why the file of each entry is missing, by entry id; 0: there, or not
    // known yet.
    std::vector<DWORD> m_errors;
    std::unique_ptr<CFileCheck> m_check;
};
