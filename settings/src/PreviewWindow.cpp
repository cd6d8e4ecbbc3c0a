/*
 * Shows a JPEG resource stretched over a child window that fills the parent, and pumps messages
 * until that window is destroyed. RunPreview keeps the CPreviewWnd on its stack, creates the
 * window and then loads the picture. WindowProc finds the object through the window's user data
 * and lets ProcessWindowMessage handle what it knows; the rest goes to DefWindowProcA. The object
 * owns one reference to its IPicture.
 */
#include "PreviewWindow.h"

#include <cstring>

#include "resource.h"

namespace
{
const char kClassName[] = "GallowmerePreview";

bool RegisterPreviewClass(WNDPROC procedure)
{
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    // Registering the same class name twice fails, so a class left by an earlier preview is
    // reused.
    if (GetClassInfoExA(GetModuleHandleA(nullptr), kClassName, &windowClass))
        return true;
    windowClass = WNDCLASSEXA{};
    windowClass.cbSize = sizeof(windowClass);
    // The redraw styles invalidate the whole window when its size changes, which Paint needs
    // because it scales the picture to the client area.
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kClassName;
    return RegisterClassExA(&windowClass) != 0;
}

// A stream over a copy of the resource's bytes; the stream frees the copy.
IStream* ResourceStream(HMODULE module, int resourceId, DWORD& size)
{
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(resourceId), "JPEGFILE");
    if (!resource)
        return nullptr;
    HGLOBAL loaded = LoadResource(module, resource);
    size = SizeofResource(module, resource);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes || size == 0)
        return nullptr;
    // CreateStreamOnHGlobal needs a movable global block, which resource memory is not, hence the
    // copy.
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!copy)
        return nullptr;
    void* target = GlobalLock(copy);
    if (!target)
    {
        GlobalFree(copy);
        return nullptr;
    }
    std::memcpy(target, bytes, size);
    GlobalUnlock(copy);
    IStream* stream = nullptr;
    // TRUE hands the block to the stream, which frees it on its last release. If the call fails,
    // the block is still ours to free.
    if (FAILED(CreateStreamOnHGlobal(copy, TRUE, &stream)))
    {
        GlobalFree(copy);
        return nullptr;
    }
    return stream;
}
}  // namespace

CPreviewWnd::CPreviewWnd() = default;

CPreviewWnd::~CPreviewWnd()
{
    if (m_picture)
        m_picture->Release();
}

HWND CPreviewWnd::Create(HWND parent)
{
    if (!RegisterPreviewClass(&CPreviewWnd::WindowProc))
        return nullptr;
    RECT client{};
    GetClientRect(parent, &client);
    // The last argument reaches WindowProc in WM_NCCREATE, before this call returns and m_hWnd is
    // set.
    m_hWnd = CreateWindowExA(0, kClassName, "", WS_CHILD | WS_VISIBLE, 0, 0, client.right - client.left,
                             client.bottom - client.top, parent, nullptr, GetModuleHandleA(nullptr), this);
    return m_hWnd;
}

bool CPreviewWnd::LoadPicture(HMODULE module, int resourceId)
{
    DWORD size = 0;
    IStream* stream = ResourceStream(module, resourceId, size);
    if (!stream)
        return false;
    IPicture* picture = nullptr;
    const HRESULT loaded = OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture,
                                          reinterpret_cast<void**>(&picture));
    // The stream is released before the result is checked, so both outcomes drop it.
    stream->Release();
    if (FAILED(loaded) || !picture)
        return false;
    // The old picture goes only once the new one has loaded; a failed load keeps it on show.
    if (m_picture)
        m_picture->Release();
    m_picture = picture;
    m_picture->get_Width(&m_width);
    m_picture->get_Height(&m_height);
    return true;
}

void CPreviewWnd::Paint(HDC dc) const
{
    if (!m_picture)
        return;
    RECT client{};
    GetClientRect(m_hWnd, &client);
    // HIMETRIC runs upwards: the source starts at the picture's height and
    // goes down by it.
    m_picture->Render(dc, 0, 0, client.right - client.left, client.bottom - client.top, 0, m_height, m_width,
                      -m_height, nullptr);
}

LRESULT CALLBACK CPreviewWnd::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE)
    {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    // Null before WM_NCCREATE and after WM_NCDESTROY; such messages get the default handling.
    auto* self = reinterpret_cast<CPreviewWnd*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    LRESULT result = 0;
    if (self && self->ProcessWindowMessage(window, message, wParam, lParam, result))
        return result;
    return DefWindowProcA(window, message, wParam, lParam);
}

bool CPreviewWnd::ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM, LRESULT& result)
{
    switch (message)
    {
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        // BeginPaint must run even when there is no picture: it validates the window, and without
        // it WM_PAINT would keep coming.
        HDC dc = BeginPaint(window, &paint);
        Paint(dc);
        EndPaint(window, &paint);
        result = 0;
        return true;
    }
    case WM_PRINTCLIENT:
        // PrintWindow and screen readers ask for the picture this way.
        Paint(reinterpret_cast<HDC>(wParam));
        result = 0;
        return true;
    case WM_DESTROY:
        // Ends the message loop in RunPreview.
        PostQuitMessage(0);
        result = 0;
        return true;
    case WM_NCDESTROY:
        // This is the window's last message. Clearing the link keeps WindowProc from reaching the
        // object afterwards, and returning false still lets DefWindowProcA finish.
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        m_hWnd = nullptr;
        return false;
    default:
        return false;
    }
}

void RunPreview(HWND parent)
{
    CPreviewWnd preview;
    if (!preview.Create(parent))
        return;
    // The result is not checked: without a picture the window shows its class background.
    preview.LoadPicture(GetModuleHandleA(nullptr), IDR_PREVIEW);
    ShowWindow(preview.m_hWnd, SW_SHOW);
    MSG message;
    // GetMessageA returns 0 for WM_QUIT and -1 for an error, so the comparison ends the loop on
    // both.
    while (GetMessageA(&message, nullptr, 0, 0) > 0)
    {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}
