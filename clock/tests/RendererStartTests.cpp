// The renderer started as the screensaver: its log shows the banner, the
// settings read and the loading of the scene, a posted key ends it cleanly,
// and a second copy takes over from the first.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "D3DApplication/Shell/ScreensaverApp.h"

using testing::HasSubstr;

namespace
{
std::string RendererPath()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string folder(path);
    folder = folder.substr(0, folder.rfind('\\'));
    return folder.substr(0, folder.rfind('\\')) + "\\bin\\Gallowmere.exe";
}

std::string ReadText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = 60000)
{
    const DWORD start = GetTickCount();
    while (!condition())
    {
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(50);
    }
    return true;
}

struct WindowSearch
{
    DWORD processId;
    HWND found;
};

BOOL CALLBACK FindRendererWindow(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<WindowSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char className[64] = {};
    GetClassNameA(window, className, sizeof(className));
    if (owner != search->processId || std::strcmp(className, "Direct3D Window") != 0)
        return TRUE;
    search->found = window;
    return FALSE;
}

class Renderer
{
public:
    Renderer()
    {
        std::string line = "\"" + RendererPath() + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                 &m_process) != FALSE;
    }
    ~Renderer()
    {
        if (!started)
            return;
        if (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(m_process.hProcess, 99);
        CloseHandle(m_process.hThread);
        CloseHandle(m_process.hProcess);
    }

    DWORD Exit(DWORD timeoutMs) const
    {
        WaitForSingleObject(m_process.hProcess, timeoutMs);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(m_process.hProcess, &code);
        return code;
    }

    HWND Window() const
    {
        WindowSearch search{m_process.dwProcessId, nullptr};
        EnumWindows(&FindRendererWindow, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    bool started = false;

private:
    PROCESS_INFORMATION m_process{};
};

class RendererStart : public testing::Test
{
protected:
    void SetUp() override { DeleteFileA(m_log.c_str()); }

    std::string Log() const { return ReadText(m_log); }
    // The first frame is drawn once the renderer logged its memory use.
    bool Drawing() const { return Log().find("Total video memory used: ") != std::string::npos; }

    // Where the renderer writes its log when no folder is configured.
    const std::string m_log = LogFilePath("", "Gallowmere");
};

TEST_F(RendererStart, StartsAsTheScreensaverAndAKeyEndsIt)
{
    Renderer renderer;
    ASSERT_TRUE(renderer.started);
    ASSERT_TRUE(WaitFor([&] { return Drawing(); })) << Log();
    const std::string log = Log();
    EXPECT_THAT(log, HasSubstr("Gallowmere 1.4 ("));
#if defined(_WIN64)
    EXPECT_THAT(log, HasSubstr("Architecture: x64\n"));
#endif
    EXPECT_THAT(log, HasSubstr("Reading m_Settings\n"));
    EXPECT_THAT(log, HasSubstr("Loading scene...\n"));
    EXPECT_THAT(log, HasSubstr("Loading scene completed\n"));

    const HWND window = renderer.Window();
    ASSERT_NE(window, nullptr);
    PostMessageA(window, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(renderer.Exit(60000), 0u);
    EXPECT_THAT(Log(), HasSubstr("Deleting resources completed\n"));
    EXPECT_THAT(Log(), HasSubstr("FinalCleanup\n"));
}

TEST_F(RendererStart, ASecondCopyTakesOver)
{
    Renderer first;
    ASSERT_TRUE(first.started);
    ASSERT_TRUE(WaitFor([&] { return Drawing(); })) << Log();
    Renderer second;
    ASSERT_TRUE(second.started);
    EXPECT_EQ(first.Exit(60000), 0u) << "the first copy closes when the second asks";
    // The second copy writes the log anew once it has taken over.
    ASSERT_TRUE(WaitFor([&] { return Drawing() && second.Window() != nullptr; })) << Log();
    PostMessageA(second.Window(), WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(second.Exit(60000), 0u);
}
}  // namespace
