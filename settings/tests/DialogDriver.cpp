/*
 * Finds dialogs of other threads and processes by walking the top-level windows, then reads and
 * operates their controls through window messages, and copies what the screen shows of a window.
 * The finders look once and give null when nothing matches, so a dialog that is still opening
 * needs WaitForWindow around them. Controls are looked up by id on each call and nothing is kept
 * between calls. Sent messages block until the dialog's thread has handled them; PostClick is the
 * one that does not wait. CaptureWindow fills a Picture with padded rows, and CountColours and
 * SaveBmp depend on that layout.
 */
#include "DialogDriver.h"

#include <commctrl.h>

#include <algorithm>

#include <cstdio>
#include <cstring>

namespace SettingsTest
{
namespace
{
// Enumeration callbacks get a single LPARAM, so this carries the criterion in and the result out.
// A finder sets id or owner, and found stays null without a match.
struct Search
{
    DWORD id;
    HWND owner;
    HWND found;
};

// The visibility test keeps out a dialog that is created but not yet shown, so a polling caller
// goes on waiting for it.
bool IsDialog(HWND window)
{
    char name[64] = {};
    GetClassNameA(window, name, sizeof(name));
    return std::strcmp(name, "#32770") == 0 && IsWindowVisible(window);
}

// One callback serves both finders, since id may be a thread or a process. Returning FALSE ends
// the enumeration at the first match; TRUE goes on to the next window.
BOOL CALLBACK MatchThreadOrProcess(HWND window, LPARAM context)
{
    auto& search = *reinterpret_cast<Search*>(context);
    DWORD process = 0;
    const DWORD thread = GetWindowThreadProcessId(window, &process);
    if ((thread == search.id || process == search.id) && IsDialog(window))
    {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

// Only the direct owner counts: a dialog opened from another dialog is not found through the first
// window of that chain. A null owner matches dialogs that have none.
BOOL CALLBACK MatchOwner(HWND window, LPARAM context)
{
    auto& search = *reinterpret_cast<Search*>(context);
    if (GetWindow(window, GW_OWNER) == search.owner && IsDialog(window))
    {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}
}  // namespace

HWND WaitForWindow(const std::function<HWND()>& find, DWORD timeoutMs)
{
    HWND window = nullptr;
    // The lambda keeps what find returned, so the window that ended the wait is the one given
    // back, without a second search that could find another.
    TestSupport::WaitUntil([&] { return (window = find()) != nullptr; }, timeoutMs);
    return window;
}

HWND FindThreadDialog(DWORD threadId)
{
    Search search{threadId, nullptr, nullptr};
    EnumThreadWindows(threadId, &MatchThreadOrProcess, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FindProcessDialog(DWORD processId)
{
    Search search{processId, nullptr, nullptr};
    EnumWindows(&MatchThreadOrProcess, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FindOwnedDialog(HWND owner)
{
    Search search{0, owner, nullptr};
    EnumWindows(&MatchOwner, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A window that is only hidden still exists and keeps this waiting; it must be destroyed.
bool WaitUntilGone(HWND window, DWORD timeoutMs)
{
    return TestSupport::WaitUntil([&] { return !IsWindow(window); }, timeoutMs);
}

std::string WindowText(HWND window)
{
    char text[2048] = {};
    // WM_GETTEXT is sent directly because GetWindowText does not read a control's text in another
    // process. Longer texts are cut to 2047 characters and the terminator.
    SendMessageA(window, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text));
    return text;
}

std::wstring WideWindowText(HWND window)
{
    wchar_t text[2048] = {};
    // The size counts characters, not bytes: sizeof(text) would be twice 2048 and allow writing
    // past the end.
    SendMessageW(window, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text));
    return text;
}

std::string ItemText(HWND dialog, int id)
{
    return WindowText(GetDlgItem(dialog, id));
}

bool IsItemEnabled(HWND dialog, int id)
{
    return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}

bool IsItemChecked(HWND dialog, int id)
{
    // The third, indeterminate state of a check box counts as not checked.
    return SendMessageA(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// The button notifies the dialog within this call, so a handler that opens a modal window would
// hold it until that window closes; PostClick is for those.
void Click(HWND dialog, int id)
{
    SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

void PostClick(HWND dialog, int id)
{
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

bool ChooseComboData(HWND dialog, int id, LPARAM data)
{
    HWND combo = GetDlgItem(dialog, id);
    const LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
    {
        if (SendMessageA(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) != data)
            continue;
        // CB_SETCURSEL changes the selection without notifying the parent, so the two
        // notifications are sent by hand. Without them the dialog would show the new item but not
        // react to it.
        SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
        return true;
    }
    return false;
}

std::vector<std::string> ComboItems(HWND dialog, int id)
{
    HWND combo = GetDlgItem(dialog, id);
    std::vector<std::string> items;
    const LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
    {
        char text[512] = {};
        // CB_GETLBTEXT takes no buffer size, so the length is asked first. An item of 512 or more
        // characters is added as an empty string, which keeps the list's indexes equal to the
        // combo's.
        if (SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) < static_cast<LRESULT>(sizeof(text)))
            SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        items.push_back(text);
    }
    return items;
}

std::vector<LPARAM> ComboData(HWND dialog, int id)
{
    HWND combo = GetDlgItem(dialog, id);
    std::vector<LPARAM> data;
    const LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
        data.push_back(SendMessageA(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    return data;
}

std::string ComboSelection(HWND dialog, int id)
{
    HWND combo = GetDlgItem(dialog, id);
    const LRESULT selection = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    if (selection == CB_ERR)
        return std::string();
    char text[512] = {};
    if (SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(selection), 0) < static_cast<LRESULT>(sizeof(text)))
        SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(selection), reinterpret_cast<LPARAM>(text));
    return text;
}

void MoveSlider(HWND dialog, int id, int position)
{
    HWND slider = GetDlgItem(dialog, id);
    // TBM_SETPOS moves the thumb silently, so the scroll messages of a drag and its end follow.
    // The trackbar limits the position to its range, but TB_THUMBTRACK carries the requested one
    // in 16 bits.
    SendMessageA(slider, TBM_SETPOS, TRUE, position);
    SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, position), reinterpret_cast<LPARAM>(slider));
    SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(slider));
}

int SliderPosition(HWND dialog, int id)
{
    return static_cast<int>(SendMessageA(GetDlgItem(dialog, id), TBM_GETPOS, 0, 0));
}

namespace
{
// Bitmap rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and gives 18 &
// ~3 = 16, while a width of 4 stays at 12.
int Stride(int width)
{
    return (width * 3 + 3) & ~3;
}
}  // namespace

// The pixels come from the screen, so a window lying over this one is in the picture too. An empty
// rectangle or a failed copy gives an empty Picture.
Picture CaptureWindow(HWND window)
{
    Picture picture;
    RECT rect{};
    if (!GetWindowRect(window, &rect) || rect.right <= rect.left || rect.bottom <= rect.top)
        return picture;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A positive height makes the rows bottom-up, the order in which SaveBmp writes them
    // unchanged.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    const bool copied = BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY) != FALSE;
    // GDI may batch its calls; the copy must be finished before the bits are read directly.
    GdiFlush();
    if (copied && bits)
    {
        const auto* bytes = static_cast<const unsigned char*>(bits);
        picture.width = width;
        picture.height = height;
        picture.bgr.assign(bytes, bytes + static_cast<std::size_t>(Stride(width)) * height);
    }
    // The bitmap has to leave the memory context before it can be deleted, and its bits go with
    // it, so they were copied above.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return picture;
}

bool SaveBmp(const Picture& picture, const std::string& path)
{
    if (picture.bgr.empty())
        return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = picture.width;
    info.biHeight = picture.height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<DWORD>(picture.bgr.size());
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;
    header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    // A 2 x 2 picture has two rows of 8 bytes: 14 + 40 + 16 = 70.
    header.bfSize = header.bfOffBits + info.biSizeImage;
    bool written = std::fwrite(&header, sizeof(header), 1, file) == 1 && std::fwrite(&info, sizeof(info), 1, file) == 1 &&
                   std::fwrite(picture.bgr.data(), 1, picture.bgr.size(), file) == picture.bgr.size();
    // Closing comes first in the expression so that it happens after a failed write too, and its
    // result tells whether the buffered rest reached the file.
    written = std::fclose(file) == 0 && written;
    return written;
}

std::size_t CountColours(const Picture& picture)
{
    std::vector<unsigned> colours;
    const int stride = Stride(picture.width);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
        {
            // Rows are stepped by stride, so the padding bytes are never counted as a colour.
            const unsigned char* p = picture.bgr.data() + static_cast<std::size_t>(y) * stride + x * 3;
            colours.push_back(p[0] | (p[1] << 8) | (p[2] << 16));
        }
    // unique only drops equal neighbours, hence the sort. An empty picture gives 0.
    std::sort(colours.begin(), colours.end());
    return static_cast<std::size_t>(std::unique(colours.begin(), colours.end()) - colours.begin());
}
}  // namespace SettingsTest
