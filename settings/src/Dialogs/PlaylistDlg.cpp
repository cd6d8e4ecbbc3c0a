/*
 * Edits a copy of the stored playlist, shown in a list view that asks for each row's text, icon
 * and tip through notifications. Opening the dialog reads the playlist and gives its paths to a
 * CFileCheck, whose message leads to OnFilesChecked. The errors are kept by entry id, not by row,
 * so that they stay with their entries when rows move up after a removal. Each change to the
 * entries must be followed by ShowEntries, or the list view works with an old row count. Only OK
 * writes the playlist back.
 */
#include "Dialogs/PlaylistDlg.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstring>

#include "SettingsRegistry.h"
#include "SettingsSystem.h"
#include "Sound/PlayList.h"
#include "Utils/FolderPath.h"
#include "Utils/Localization.h"
#include "Utils/Log.h"
#include "Utils/TextEncoding.h"
#include "resource.h"

namespace
{
// In characters, not bytes; it has to hold the folder and the names of all files chosen at once.
constexpr std::size_t kFileBufferSize = 65535;
// The file check's word that missing files wait to be marked.
constexpr UINT kFilesCheckedMessage = WM_APP + 1;
constexpr std::size_t kFileTitleSize = 261;

// Description and pattern pairs, each ended by a zero, the list by an empty
// text; the first two descriptions are translated (into the language's code
// page, shown as Unicode).
std::wstring BuildFilter()
{
    // "All supported files" must stay first, as OnAdd preselects the first filter.
    const std::string pairs[][2] = {
        {TranslateString("All supported files") +
             " (*.m3u,*.m3u8,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid)",
         "*.m3u;*.m3u8;*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid"},
        {TranslateString("Playlist Files") + " (*.m3u,*.m3u8,*.pls)", "*.m3u;*.m3u8;*.pls"},
        {"MP3 (*.mp3)", "*.mp3"},
        {"Windows Media Audio (*.wma)", "*.wma"},
        {"Advanced Audio Coding (*.aac)", "*.aac"},
        {"Ogg Vorbis (*.ogg)", "*.ogg"},
        {"Advanced Audio Coding (*.m4a)", "*.m4a"},
        {"FLAC (*.flac)", "*.flac"},
        {"Windows Audio File (*.wav)", "*.wav"},
        {"MIDI File (*.mid)", "*.mid"},
    };
    const CLocalization& table = CLocalization::Instance();
    std::wstring filter;
    for (const auto& pair : pairs)
    {
        // Appending a string leaves out its ending zero, so each one is added by hand.
        filter.append(table.ToWide(pair[0])).push_back(L'\0');
        filter.append(table.ToWide(pair[1])).push_back(L'\0');
    }
    // Together with the zero of the last pattern this makes two in a row, which end the list.
    filter.push_back(L'\0');
    return filter;
}

bool EndsWith(const std::string& path, const char* ending)
{
    const std::size_t length = std::strlen(ending);
    // The length is compared first: for a path shorter than the ending the unsigned subtraction
    // would wrap around.
    return path.size() >= length && path.compare(path.size() - length, length, ending) == 0;
}

// Playlist files are known by their ending in lower case only, as always.
bool IsPlaylistFile(const std::string& path)
{
    // "list.m3u8" needs a test of its own, as its last three characters are "3u8".
    return EndsWith(path, "m3u") || EndsWith(path, "m3u8");
}

void ShowWriteError(HWND owner)
{
    SettingsSystem().ShowOwnedMessageBox(owner,
                                         TranslateString("Error writing to the system registry. Please NOTE: You need "
                                                         "to have sufficient administrative rights to run this "
                                                         "program successfully."),
                                         TranslateString("Error!"), MB_ICONERROR);
}
}  // namespace

std::vector<std::string> SplitChosenFiles(const wchar_t* buffer, std::size_t size, WORD fileOffset)
{
    std::vector<std::string> files;
    const std::size_t first = wcsnlen(buffer, size);
    // The character before the file name tells the two forms apart. With offset 9,
    // "C:\Music\a.mp3" has a backslash at index 8 and is one full path; with several files chosen,
    // the zero that ends "C:\Music" is there. An offset of 0 or beyond the buffer is taken as a
    // single path, which also keeps the index within the buffer.
    if (fileOffset == 0 || fileOffset > size || buffer[fileOffset - 1] != L'\0')
    {
        // An empty buffer gives an empty list, not one empty path.
        if (first > 0)
            files.push_back(WideToUtf8(std::wstring(buffer, first)));
        return files;
    }
    const std::wstring folder = WithFinalBackslash(std::wstring(buffer, first));
    // For "C:\Music", "a.mp3" and "b.mp3" the names start at 9 and 15, and the zero at 21 ends the
    // loop. The end of the buffer stops it too, if no empty name comes first.
    for (std::size_t at = first + 1; at < size && buffer[at];)
    {
        const std::size_t length = wcsnlen(buffer + at, size - at);
        files.push_back(WideToUtf8(folder + std::wstring(buffer + at, length)));
        at += length + 1;
    }
    return files;
}

CPlaylistDlg::CPlaylistDlg(std::string productName) : m_productName(std::move(productName)) {}

CPlaylistDlg::~CPlaylistDlg() = default;

bool CPlaylistDlg::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (message == WM_INITDIALOG)
    {
        result = OnInitDialog();
        return true;
    }
    // OnNotify decides by itself whether the message counts as handled, and sets the result.
    if (message == WM_NOTIFY)
        return OnNotify(*reinterpret_cast<const NMHDR*>(lParam), result);
    if (message == kFilesCheckedMessage)
        OnFilesChecked();
    else if (IsCommand(message, wParam, IDC_ADD, BN_CLICKED))
        OnAdd();
    else if (IsCommand(message, wParam, IDC_REMOVE, BN_CLICKED))
        OnRemove();
    else if (IsCommand(message, wParam, IDOK, BN_CLICKED))
        OnOK();
    else if (IsCommand(message, wParam, IDCANCEL, BN_CLICKED) || message == WM_CLOSE)
        OnEnd(0);
    else
        return false;
    return true;
}

LRESULT CPlaylistDlg::OnInitDialog()
{
    // Needed before anything else here: SetUpListView and ShowEntries send their messages to it.
    m_listView = GetDlgItem(IDC_PLAYLIST);
    SetUpListView();

    // Each run starts from what is stored.
    m_stored = CStoredPlaylist::Read(SettingsRegistry().machineHive, SettingsKey());
    // One place for each id below the limit. It must be sized before the check's findings come in,
    // as OnFilesChecked skips ids beyond its end.
    m_errors.assign(m_stored.IdLimit(), 0);
    std::vector<std::pair<std::size_t, std::string>> paths;
    paths.reserve(m_stored.EntryCount());
    for (std::size_t i = 0; i < m_stored.EntryCount(); ++i)
        paths.emplace_back(m_stored.EntryId(i), m_stored.Entry(i));
    m_check = std::make_unique<CFileCheck>(m_hWnd, kFilesCheckedMessage, std::move(paths));
    ShowEntries();

    CLocalization& table = CLocalization::Instance();
    table.SelectTextBlock("Screensaver Settings Dialog");
    table.TranslateWindow(m_hWnd);
    // Returned from the dialog procedure, this lets the system set the focus to the default
    // control.
    return 1;
}

void CPlaylistDlg::SetUpListView()
{
    // The column is never seen (no header); its text only sizes it wide
    // enough for long paths.
    std::string columnText = "FileName" + std::string(98, ' ');
    LVCOLUMNA column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.iSubItem = 0;
    column.pszText = columnText.data();
    // The width of 106 characters ("FileName" and 98 spaces) in the list view's font, plus 15
    // pixels.
    column.cx = static_cast<int>(SendMessageA(m_listView, LVM_GETSTRINGWIDTHA, 0,
                                              reinterpret_cast<LPARAM>(columnText.c_str()))) + 15;
    SendMessageA(m_listView, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
    // The first value is the mask, so only this style changes. It makes the list view ask for the
    // tips that FillTip gives.
    SendMessageW(m_listView, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_INFOTIP, LVS_EX_INFOTIP);

    // The system's own warning sign marks a missing file; the list view
    // destroys the image list with itself.
    const int width = GetSystemMetrics(SM_CXSMICON);
    const int height = GetSystemMetrics(SM_CYSMICON);
    HIMAGELIST images = ImageList_Create(width, height, ILC_COLOR32 | ILC_MASK, 1, 0);
    // A shared icon belongs to the system and must not be destroyed here; the image list keeps its
    // own copy, at index 0.
    if (HICON warning = static_cast<HICON>(LoadImageW(nullptr, reinterpret_cast<LPCWSTR>(IDI_WARNING), IMAGE_ICON,
                                                      width, height, LR_SHARED)))
        ImageList_AddIcon(images, warning);
    SendMessageW(m_listView, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
}

std::string CPlaylistDlg::SettingsKey() const
{
    return SettingsRegistry().vendorKey + "\\" + m_productName;
}

void CPlaylistDlg::ShowEntries()
{
    // The flag keeps the scroll position when the count changes.
    SendMessageW(m_listView, LVM_SETITEMCOUNT, m_stored.EntryCount(), LVSICF_NOSCROLL);
    InvalidateRect(m_listView, nullptr, TRUE);
}

DWORD CPlaylistDlg::EntryError(std::size_t index) const
{
    const std::size_t id = m_stored.EntryId(index);
    // An id without a place in the list counts as not missing.
    return id < m_errors.size() ? m_errors[id] : 0;
}

bool CPlaylistDlg::OnNotify(const NMHDR& header, LRESULT& result)
{
    if (header.hwndFrom != m_listView)
        return false;
    // The notifications come from this thread's list view, which expects
    // its records to be filled in.
    NMHDR* record = const_cast<NMHDR*>(&header);
    result = 0;
    if (header.code == LVN_GETDISPINFOW)
        FillItem(reinterpret_cast<NMLVDISPINFOW*>(record)->item);
    else if (header.code == LVN_GETINFOTIPW)
        FillTip(*reinterpret_cast<NMLVGETINFOTIPW*>(record));
    else if (header.code == LVN_ODFINDITEMW)
        result = -1;  // typing in the list finds nothing, rather than jumping to the top
    else
        return false;
    return true;
}

void CPlaylistDlg::FillItem(LVITEMW& item) const
{
    const auto index = static_cast<std::size_t>(item.iItem);
    // OnRemove shortens the playlist before ShowEntries sets the new count, so the list view may
    // still ask for a row that is gone.
    if (index >= m_stored.EntryCount())
        return;
    // The list view asks only for the parts named in the mask. A path too long for its buffer is
    // cut, with the ending zero kept.
    if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0)
        lstrcpynW(item.pszText, Utf8ToWide(m_stored.Entry(index)).c_str(), item.cchTextMax);
    // Image 0 is the warning sign added in SetUpListView.
    if (item.mask & LVIF_IMAGE)
        item.iImage = EntryError(index) != 0 ? 0 : I_IMAGENONE;
}

void CPlaylistDlg::FillTip(NMLVGETINFOTIPW& tip) const
{
    const auto index = static_cast<std::size_t>(tip.iItem);
    if (index >= m_stored.EntryCount() || !tip.pszText || tip.cchTextMax <= 0)
        return;
    // Without an error the tip stays as the list view prepared it.
    if (const DWORD error = EntryError(index))
        lstrcpynW(tip.pszText, Utf8ToWide(SystemErrorText(error)).c_str(), tip.cchTextMax);
}

void CPlaylistDlg::OnFilesChecked()
{
    // A message posted before OnEnd dropped the check can still arrive after it.
    if (!m_check)
        return;
    for (const CFileCheck::Missing& missing : m_check->TakeMissing())
    {
        if (missing.id < m_errors.size())
            m_errors[missing.id] = missing.error;
    }
    // The list view holds no icons of its own: new marks show only when it draws the rows and asks
    // FillItem again.
    InvalidateRect(m_listView, nullptr, FALSE);
}

bool CPlaylistDlg::AddFile(std::string path)
{
    if (IsPlaylistFile(path))
    {
        CPlayList listed;
        listed.LoadFromFile(path);
        // The listed entries are added in their order, not the playlist file itself. An entry that
        // names another playlist is added as it is.
        for (std::size_t i = 0; i < listed.GetCount(); ++i)
            m_stored.AddEntry(listed.GetEntry(i));
    }
    else
        m_stored.AddEntry(path);
    // What was just chosen or listed exists: nothing to look for.
    m_errors.resize(m_stored.IdLimit(), 0);
    ShowEntries();
    return true;
}

void CPlaylistDlg::OnAdd()
{
    const std::wstring filter = BuildFilter();
    // The zeros matter: a first character of zero tells the dialog that no file name is preset.
    std::vector<wchar_t> files(kFileBufferSize, L'\0');
    std::vector<wchar_t> title(kFileTitleSize, L'\0');
    OPENFILENAMEW request{};
    request.lStructSize = sizeof(request);
    request.hwndOwner = m_hWnd;
    request.lpstrFilter = filter.c_str();
    request.nFilterIndex = 1;
    request.lpstrFile = files.data();
    request.nMaxFile = static_cast<DWORD>(files.size());
    request.lpstrFileTitle = title.data();
    request.nMaxFileTitle = static_cast<DWORD>(title.size());
    request.lpstrDefExt = L"*.*";
    // The Explorer style makes a multiple choice come back separated by zeros, as SplitChosenFiles
    // expects.
    request.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT;

    CSettingsSystem& system = SettingsSystem();
    if (!system.ShowOpenFileDialog(request))
    {
        system.FileDialogError();
        return;
    }
    for (const std::string& path : SplitChosenFiles(files.data(), files.size(), request.nFileOffset))
        AddFile(path);
}

void CPlaylistDlg::OnRemove()
{
    std::vector<std::size_t> selected;
    // Starting from -1 searches from the top, and -1 comes back after the last selected row. All
    // rows are gathered before any is removed, as a removal shifts the rows below it.
    for (int i = -1; (i = static_cast<int>(SendMessageW(m_listView, LVM_GETNEXTITEM, static_cast<WPARAM>(i),
                                                        LVNI_SELECTED))) >= 0;)
        selected.push_back(static_cast<std::size_t>(i));
    if (selected.empty())
        return;
    m_stored.RemoveEntries(selected);
    LVITEMW cleared{};
    cleared.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    // The index -1 means all rows. The selection belongs to row numbers, so without this the
    // entries that moved up into those rows would appear selected.
    SendMessageW(m_listView, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&cleared));
    ShowEntries();
}

void CPlaylistDlg::OnOK()
{
    // Without the rights to write the key the change would be lost silently:
    // say so, as the settings themselves do.
    if (m_stored.IsChanged() && FAILED(m_stored.Write(SettingsRegistry().machineHive, SettingsKey())))
        ShowWriteError(m_hWnd);
    // Reached after a failed write too, once the user has closed the error message.
    OnEnd(0);
}

void CPlaylistDlg::OnEnd(INT_PTR result)
{
    // Asks the thread to stop without waiting for it, so a slow path does not hold up closing.
    m_check.reset();
    EndDialog(result);
}
