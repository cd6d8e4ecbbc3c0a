// Finding the renderer's window among the desktop's windows: top-level during
// a screensaver run, inside the desktop's windows as the wallpaper.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <vector>

#include "ReloadMessage.h"

namespace
{
// Windows of the classes the search looks for, destroyed with the object.
class Windows
{
public:
    Windows()
    {
        // Each test registers the classes again. Once a class exists the call fails without
        // effect, so its result is not looked at.
        for (const char* name : {"SHELLDLL_DefView", "Direct3D Window", "GallowmereTestHost"})
        {
            WNDCLASSA windowClass{};
            windowClass.lpfnWndProc = DefWindowProcA;
            windowClass.hInstance = GetModuleHandleA(nullptr);
            windowClass.lpszClassName = name;
            RegisterClassA(&windowClass);
        }
    }
    ~Windows()
    {
        // Newest first, so children go before their parents. Destroying a parent takes its
        // children along, and their handles would then be stale when their turn came.
        for (auto it = m_created.rbegin(); it != m_created.rend(); ++it)
            DestroyWindow(*it);
    }

    // Created without WS_VISIBLE, so nothing appears on the screen during the tests.
    HWND TopLevel(const char* className)
    {
        return Keep(CreateWindowExA(0, className, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                    GetModuleHandleA(nullptr), nullptr));
    }
    HWND Child(HWND parent, const char* className)
    {
        return Keep(CreateWindowExA(0, className, "", WS_CHILD, 0, 0, 10, 10, parent, nullptr,
                                    GetModuleHandleA(nullptr), nullptr));
    }

private:
    HWND Keep(HWND window)
    {
        // A check that does not end the function, since googletest's ASSERT macros cannot be used
        // where a value is returned.
        EXPECT_NE(window, nullptr);
        m_created.push_back(window);
        return window;
    }

    std::vector<HWND> m_created;
};

TEST(DesktopWindows, TheScreensaverRunsInATopLevelWindow)
{
    Windows windows;
    HWND other = windows.TopLevel("GallowmereTestHost");
    HWND renderer = windows.TopLevel("Direct3D Window");
    DesktopWindowHandles handles;
    // The search is given its windows as a list, so the real desktop's windows play no part. Here
    // the renderer is itself in the list, not a child of a listed window.
    FindDesktopWindowsAmong({other, renderer}, handles);
    EXPECT_EQ(handles.renderer, renderer);
    EXPECT_EQ(handles.iconListView, nullptr);
}

TEST(DesktopWindows, TheWallpaperRunsInsideTheDesktopsWindows)
{
    Windows windows;
    // The icons' list view sits two levels down, inside the shell view, while the renderer is the
    // child of another top-level window.
    HWND desktop = windows.TopLevel("GallowmereTestHost");
    HWND shellView = windows.Child(desktop, "SHELLDLL_DefView");
    HWND icons = windows.Child(shellView, WC_LISTVIEWA);
    HWND worker = windows.TopLevel("GallowmereTestHost");
    HWND renderer = windows.Child(worker, "Direct3D Window");
    // A list view elsewhere is no desktop.
    HWND stray = windows.TopLevel("GallowmereTestHost");
    windows.Child(stray, WC_LISTVIEWA);

    // The result must not depend on the order. In the first list a list view without a shell view
    // comes before the real one; in the second the renderer turns up before the icons, so finding
    // it must not end the search.
    for (const std::vector<HWND>& order : {std::vector<HWND>{stray, desktop, worker}, std::vector<HWND>{worker, desktop}})
    {
        DesktopWindowHandles handles;
        FindDesktopWindowsAmong(order, handles);
        EXPECT_EQ(handles.shellView, shellView);
        EXPECT_EQ(handles.iconListView, icons);
        EXPECT_EQ(handles.renderer, renderer);
    }
}

TEST(DesktopWindows, NoRendererWindowFindsNone)
{
    // The host has no children, so the renderer's handle must stay null.
    Windows windows;
    HWND host = windows.TopLevel("GallowmereTestHost");
    DesktopWindowHandles handles;
    FindDesktopWindowsAmong({host}, handles);
    EXPECT_EQ(handles.renderer, nullptr);
}
}  // namespace
