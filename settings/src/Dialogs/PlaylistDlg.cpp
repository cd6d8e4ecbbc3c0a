#include "Dialogs/PlaylistDlg.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstring>

#include "SettingsRegistry.h"
#include "SettingsSystem.h"
#include "Utils/FolderPath.h"
#include "Utils/Localization.h"
#include "Utils/Registry.h"
#include "Utils/TextEncoding.h"
#include "resource.h"

namespace
{
constexpr std::size_t kFileBufferSize = 65535;
constexpr std::size_t kFileTitleSize = 261;

// Description and pattern pairs, each ended by a zero, the list by an empty
// text; the first two descriptions are translated (into the language's code
// page, shown as Unicode).
std::wstring BuildFilter()
{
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
        filter.append(table.ToWide(pair[0])).push_back(L'\0');
        filter.append(table.ToWide(pair[1])).push_back(L'\0');
    }
    filter.push_back(L'\0');
    return filter;
}

bool EndsWith(const std::string& path, const char* ending)
{
    const std::size_t length = std::strlen(ending);
    return path.size() >= length && path.compare(path.size() - length, length, ending) == 0;
}

// Playlist files are known by their ending in lower case only, as always.
bool IsPlaylistFile(const std::string& path)
{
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
    if (fileOffset == 0 || fileOffset > size || buffer[fileOffset - 1] != L'\0')
    {
        if (first > 0)
            files.push_back(WideToUtf8(std::wstring(buffer, first)));
        return files;
    }
    const std::wstring folder = WithFinalBackslash(std::wstring(buffer, first));
    for (std::size_t at = first + 1; at < size && buffer[at];)
    {
        const std::size_t length = wcsnlen(buffer + at, size - at);
        files.push_back(WideToUtf8(folder + std::wstring(buffer + at, length)));
        at += length + 1;
    }
    return files;
}

CPlaylistDlg::CPlaylistDlg(std::string productName) : m_productName(std::move(productName)) {}

bool CPlaylistDlg::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result)
{
    if (message == WM_INITDIALOG)
    {
        result = OnInitDialog();
        return true;
    }
    if (IsCommand(message, wParam, IDC_ADD, BN_CLICKED))
        OnAdd();
    else if (IsCommand(message, wParam, IDC_REMOVE, BN_CLICKED))
        OnRemove();
    else if (IsCommand(message, wParam, IDOK, BN_CLICKED))
        OnOK();
    else if (IsCommand(message, wParam, IDCANCEL, BN_CLICKED) || message == WM_CLOSE)
        EndDialog(0);
    else
        return false;
    return true;
}

LRESULT CPlaylistDlg::OnInitDialog()
{
    m_listView = GetDlgItem(IDC_PLAYLIST);

    // The column is never seen (no header); its text only sizes it wide
    // enough for long paths.
    std::string columnText = "FileName" + std::string(98, ' ');
    LVCOLUMNA column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.iSubItem = 0;
    column.pszText = columnText.data();
    column.cx = static_cast<int>(SendMessageA(m_listView, LVM_GETSTRINGWIDTHA, 0,
                                              reinterpret_cast<LPARAM>(columnText.c_str()))) + 15;
    SendMessageA(m_listView, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));

    const SettingsRegistryLocation& where = SettingsRegistry();
    // Read wide, so that names in any script survive; a multi-string value
    // holds one entry a string, and OK writes it back as the text form.
    std::vector<std::string> stored;
    ReadRegistryUtf8Strings(where.machineHive, SettingsKey().c_str(), "PlayList", stored, true);
    // Entries whose files are gone are dropped here, so OK writes the list
    // without them. Each run starts from what is stored, as its list view
    // starts empty.
    m_playList = CPlayList();
    for (const std::string& text : stored)
        m_playList.ParseText(std::string(), text);
    for (std::size_t i = 0; i < m_playList.GetCount(); ++i)
        InsertItem(m_playList.GetEntry(i));

    CLocalization& table = CLocalization::Instance();
    table.SelectTextBlock("Screensaver Settings Dialog");
    table.TranslateWindow(m_hWnd);
    return 1;
}

std::string CPlaylistDlg::SettingsKey() const
{
    return SettingsRegistry().vendorKey + "\\" + m_productName;
}

void CPlaylistDlg::InsertItem(const std::string& text)
{
    // Shown as Unicode: the names may be in any script.
    std::wstring wide = Utf8ToWide(text);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(SendMessageW(m_listView, LVM_GETITEMCOUNT, 0, 0));
    item.iSubItem = 0;
    item.pszText = wide.data();
    SendMessageW(m_listView, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

bool CPlaylistDlg::AddFile(std::string path)
{
    if (IsPlaylistFile(path))
    {
        CPlayList listed;
        listed.LoadFromFile(path);
        for (std::size_t i = 0; i < listed.GetCount(); ++i)
        {
            InsertItem(listed.GetEntry(i));
            m_playList.AddEntry(listed.GetEntry(i));
        }
        return true;
    }
    InsertItem(path);
    m_playList.AddEntry(path);
    return true;
}

void CPlaylistDlg::OnAdd()
{
    const std::wstring filter = BuildFilter();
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
    if (SendMessageA(m_listView, LVM_GETSELECTEDCOUNT, 0, 0) == 0)
        return;
    for (int i = 0; i < static_cast<int>(SendMessageA(m_listView, LVM_GETITEMCOUNT, 0, 0));)
    {
        LVITEMA item{};
        item.mask = LVIF_STATE;
        item.iItem = i;
        item.stateMask = 0xFFFF;
        SendMessageA(m_listView, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
        if (item.state & LVIS_SELECTED)
        {
            SendMessageA(m_listView, LVM_DELETEITEM, static_cast<WPARAM>(i), 0);
            m_playList.RemoveEntry(static_cast<std::size_t>(i));
        }
        else
            ++i;
    }
}

void CPlaylistDlg::OnOK()
{
    std::string text;
    m_playList.ToText(text);
    // Without the rights to write the key the change would be lost silently:
    // say so, as the settings themselves do.
    const SettingsRegistryLocation& where = SettingsRegistry();
    // Written wide, so that names in any script survive, in the text form
    // every renderer reads.
    if (FAILED(WriteRegistryUtf8String(where.machineHive, SettingsKey().c_str(), "PlayList", text, true)))
        ShowWriteError(m_hWnd);
    EndDialog(0);
}
