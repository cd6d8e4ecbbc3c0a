#pragma once

#include <windows.h>

#include <ocidl.h>
#include <olectl.h>

// The small picture the Screen Saver control panel shows for "/p <window>":
// the JPEG resource of the program stretched over a child window of the
// window Windows names. The child lives until its parent is destroyed.
class CPreviewWnd
{
public:
    CPreviewWnd();
    ~CPreviewWnd();
    CPreviewWnd(const CPreviewWnd&) = delete;
    CPreviewWnd& operator=(const CPreviewWnd&) = delete;

    // The child over the parent's whole client area; null when the parent is
    // no window.
    HWND Create(HWND parent);
    // The picture from the module's "JPEGFILE" resource; false leaves the
    // window blank.
    bool LoadPicture(HMODULE module, int resourceId);
    // Draws the picture stretched over the client area.
    void Paint(HDC dc) const;

    HWND m_hWnd = nullptr;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

    IPicture* m_picture = nullptr;
    // The picture's size in HIMETRIC units.
    OLE_XSIZE_HIMETRIC m_width = 0;
    OLE_YSIZE_HIMETRIC m_height = 0;
};

// Preview mode: the child window with the picture and its message loop,
// until the parent goes away.
void RunPreview(HWND parent);
