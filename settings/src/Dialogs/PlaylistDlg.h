#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Dialogs/DialogFrame.h"
#include "Sound/PlayList.h"

// The files the wide file-open dialog returned in its buffer, as UTF-8: with
// several chosen, the folder, then each name, each ended by a zero, then an
// empty name; with one chosen, its full path. fileOffset is the dialog's
// offset (in characters) of the (first) file name. Folders get one backslash
// before the names, also a drive's root that already ends in one.
std::vector<std::string> SplitChosenFiles(const wchar_t* buffer, std::size_t size, WORD fileOffset);

// The playlist dialog (template 162) that "Edit Playlist..." runs: a list of
// music files, added through the file-open dialog (playlist files ending in
// "m3u" or "m3u8" add their entries) and removed by selection. Names are kept
// as UTF-8 and shown and written as Unicode. OK writes the registry value
// "PlayList" at once; Cancel writes nothing.
class CPlaylistDlg : public CModalDialog
{
public:
    explicit CPlaylistDlg(std::string productName);

    // Adds one chosen file (UTF-8) at the end; always true.
    bool AddFile(std::string path);
    const CPlayList& PlayList() const { return m_playList; }

protected:
    bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    LRESULT OnInitDialog();
    void OnAdd();
    void OnRemove();
    void OnOK();
    void InsertItem(const std::string& text);
    // The vendor's key with the product name: where "PlayList" lives.
    std::string SettingsKey() const;

    std::string m_productName;
    HWND m_listView = nullptr;
    CPlayList m_playList;
};
