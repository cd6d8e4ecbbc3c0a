// The control panel's preview: a child over the whole client area of the
// window Windows names, showing the clock picture, gone with its parent.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "DialogDriver.h"
#include "PreviewWindow.h"
#include "TestPaths.h"
#include "resource.h"

using namespace SettingsTest;

namespace
{
const char kParentClass[] = "GallowmerePreviewTestParent";

// The window belongs to the calling thread, so that thread has to handle its messages. The size
// given is that of the client area, which the preview's child must cover.
HWND CreateParent(int width, int height)
{
    WNDCLASSA windowClass{};
    // DefWindowProcA answers WM_CLOSE by destroying the window, which is how the test makes the
    // parent go.
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kParentClass;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RegisterClassA(&windowClass);
    RECT frame{0, 0, width, height};
    AdjustWindowRect(&frame, WS_POPUP, FALSE);
    return CreateWindowExA(0, kParentClass, "Preview box", WS_POPUP | WS_VISIBLE, 40, 40, frame.right - frame.left,
                           frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

// The child's picture as its paint code draws it.
std::vector<COLORREF> PrintClient(HWND window, int width, int height)
{
    // The window draws into a bitmap in memory, so other windows covering it on the screen do not
    // change the result.
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // Made to match the screen's DC, because a new memory DC holds a monochrome bitmap and a match
    // for that would lose the colours.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    SendMessageA(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
    std::vector<COLORREF> pixels;
    // Row by row from the top, so the pixel at x, y is at y * width + x, as the functions below
    // rely on.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(GetPixel(memory, x, y));
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// Keeps the picture in the build's pictures folder for people to look at.
void KeepPicture(const std::vector<COLORREF>& pixels, int width, int height, const std::string& name)
{
    // Without this variable no picture is kept, and the test's result does not depend on it.
    const char* folder = std::getenv("GALLOWMERE_PICTURES");
    if (!folder)
        return;
    const std::string path = TestSupport::HostPathToWindows(folder);
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    Picture picture;
    picture.width = width;
    picture.height = height;
    // Rows of a BMP are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes
    // 16, while 304 needs 912 and takes 912.
    const int stride = (width * 3 + 3) & ~3;
    picture.bgr.assign(static_cast<std::size_t>(stride) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const COLORREF c = pixels[static_cast<std::size_t>(y * width + x)];
            // The rows are stored bottom up: with a height of 224, the top row y = 0 goes to row
            // 223. The bytes of a pixel are in the order blue, green, red.
            unsigned char* p = picture.bgr.data() + static_cast<std::size_t>(height - 1 - y) * stride + x * 3;
            p[0] = GetBValue(c);
            p[1] = GetGValue(c);
            p[2] = GetRValue(c);
        }
    SaveBmp(picture, path + "\\" + name);
}

// The mean of red, green and blue over a square, from 0 for black to 255 for white. The square
// must lie wholly inside the picture, as the indexes are not checked.
double Brightness(const std::vector<COLORREF>& pixels, int width, int x0, int y0, int size)
{
    double sum = 0;
    for (int y = y0; y < y0 + size; ++y)
        for (int x = x0; x < x0 + size; ++x)
        {
            const COLORREF c = pixels[static_cast<std::size_t>(y * width + x)];
            sum += (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3.0;
        }
    return sum / (size * size);
}

TEST(Preview, CoversTheParentAndShowsTheClockUntilTheParentGoes)
{
    const int width = 304;
    const int height = 224;
    // Written by the preview's thread and read by the test's, hence atomic; null means that the
    // parent is not there yet.
    std::atomic<HWND> parent{nullptr};
    std::thread preview([&] {
        // Parent and preview share one thread, so the loop that serves the preview handles the
        // parent's messages as well.
        HWND window = CreateParent(width, height);
        parent = window;
        RunPreview(window);
    });
    const HWND box = WaitForWindow([&] { return parent.load(); });
    ASSERT_NE(box, nullptr);
    const HWND child = WaitForWindow([&] { return FindWindowExA(box, nullptr, "GallowmerePreview", nullptr); });
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetWindowLongA(child, GWL_STYLE) & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE);
    RECT client{};
    GetClientRect(child, &client);
    EXPECT_EQ(client.right, width);
    EXPECT_EQ(client.bottom, height);

    // The clock's light dial in the middle, the dark wall in the corners.
    const std::vector<COLORREF> pixels = PrintClient(child, width, height);
    // The square covers x from 142 to 161 and y from 102 to 121; the corner's covers 2 to 21 both
    // ways. The limits of 100 and 80 lie apart, so an evenly coloured window cannot pass both
    // checks.
    const double middle = Brightness(pixels, width, width / 2 - 10, height / 2 - 10, 20);
    const double corner = Brightness(pixels, width, 2, 2, 20);
    EXPECT_GT(middle, 100.0);
    EXPECT_LT(corner, 80.0);
    KeepPicture(pixels, width, height, "preview.bmp");

    // Destroying the parent destroys its child too. The join then returns once RunPreview has
    // ended, so a preview that outlived its parent would hang the test here.
    PostMessageA(box, WM_CLOSE, 0, 0);
    preview.join();
    EXPECT_FALSE(IsWindow(child));
}

TEST(Preview, EndsAtOnceWithoutAParentWindow)
{
    // The number stands for no window. If RunPreview waited for messages regardless, the join
    // would not return.
    std::thread preview([] { RunPreview(reinterpret_cast<HWND>(static_cast<intptr_t>(0x7FFF1234))); });
    preview.join();
    SUCCEED();
}

TEST(Preview, APictureThatCannotBeLoadedLeavesTheWindowBlank)
{
    CPreviewWnd preview;
    // No picture is expected under this number. The same object then loads the real one, so a
    // failed load must leave it usable.
    EXPECT_FALSE(preview.LoadPicture(GetModuleHandleA(nullptr), 9999));
    EXPECT_TRUE(preview.LoadPicture(GetModuleHandleA(nullptr), IDR_PREVIEW));
}
}  // namespace
