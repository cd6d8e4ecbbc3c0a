// Index of this file:
//   helpers (kept registry keys, started programs)
//   settings
//   run
//   preview and the rest
//
// The built Gallowmere.scr started as Windows starts it and driven from this
// process: the settings dialog in every language (its pictures are kept in
// the build's tests/pictures folder), OK read back and the renderer told, a
// settings key nested far too deep, the screensaver run with a stand-in
// renderer, the preview inside a window of this process (what it draws there
// cannot be read from here under Wine; the preview tests of settings_tests
// check the picture), and the modes that end at once. The machine-wide
// settings key of the test prefix is kept and put back around every test.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DialogDriver.h"
#include "SettingsTestSupport.h"
#include "ReloadMessage.h"
#include "System/ChildProcess.h"
#include "System/NestedRegistryKeys.h"
#include "System/WineWindows.h"
#include "TestPaths.h"
#include "Utils/Autostart.h"
#include "Utils/Node.h"
#include "resource.h"

using namespace SettingsTest;

namespace
{
const char kSettingsKey[] = "Software\\Quorvatek\\Gallowmere";

std::string HostPath(const char* variable)
{
    const char* value = std::getenv(variable);
    return value ? TestSupport::HostPathToWindows(value) : std::string();
}

// The values of a registry key (no subkeys), put back when the object goes.
class KeptKey
{
public:
    KeptKey(HKEY hive, std::string key) : m_hive(hive), m_key(std::move(key))
    {
        HKEY handle = nullptr;
        m_existed = RegOpenKeyExA(m_hive, m_key.c_str(), 0, KEY_READ, &handle) == ERROR_SUCCESS;
        if (!m_existed)
            return;
        char name[16384];
        std::vector<BYTE> data(65536);
        for (DWORD i = 0;; ++i)
        {
            DWORD nameSize = sizeof(name);
            DWORD dataSize = static_cast<DWORD>(data.size());
            DWORD type = 0;
            if (RegEnumValueA(handle, i, name, &nameSize, nullptr, &type, data.data(), &dataSize) != ERROR_SUCCESS)
                break;
            m_values.push_back({name, type, std::vector<BYTE>(data.begin(), data.begin() + dataSize)});
        }
        RegCloseKey(handle);
    }
    ~KeptKey()
    {
        RegDeleteTreeA(m_hive, m_key.c_str());
        RegDeleteKeyA(m_hive, m_key.c_str());
        if (!m_existed)
            return;
        HKEY handle = nullptr;
        if (RegCreateKeyExA(m_hive, m_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr) !=
            ERROR_SUCCESS)
            return;
        for (const Value& value : m_values)
            RegSetValueExA(handle, value.name.c_str(), 0, value.type, value.data.data(),
                           static_cast<DWORD>(value.data.size()));
        RegCloseKey(handle);
    }

    // Starts the test from an empty key.
    void Clear() const { RegDeleteTreeA(m_hive, m_key.c_str()); }

    void Set(const std::string& name, const std::string& text) const
    {
        HKEY handle = nullptr;
        ASSERT_EQ(RegCreateKeyExA(m_hive, m_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
                  ERROR_SUCCESS);
        std::string data = text + '\x01';
        RegSetValueExA(handle, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                       static_cast<DWORD>(text.size()));
        RegCloseKey(handle);
    }

private:
    struct Value
    {
        std::string name;
        DWORD type;
        std::vector<BYTE> data;
    };

    HKEY m_hive;
    std::string m_key;
    bool m_existed = false;
    std::vector<Value> m_values;
};

// One start of a program, ended by force if the test leaves it running.
TestSupport::CChildProcess Start(const std::string& program, const std::string& arguments,
                                 const std::string& folder = std::string())
{
    return TestSupport::CChildProcess("\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments), folder);
}

class Program : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_scr.empty()) << "GALLOWMERE_SCR is not set";
        TestSupport::WriteUnmanagedWindowsSetting("Gallowmere.scr");
        settings.Clear();
    }

    const std::string& Scr() const { return m_scr; }

    KeptKey settings{HKEY_LOCAL_MACHINE, kSettingsKey};
    KeptKey run{HKEY_CURRENT_USER, kAutostartRunKey};

private:
    std::string m_scr = HostPath("GALLOWMERE_SCR");
};

// ---------------------------------------------------------------- settings

TEST_F(Program, ShowsTheSettingsInEachLanguage)
{
    const std::string pictures = HostPath("GALLOWMERE_PICTURES");
    std::error_code ec;
    std::filesystem::create_directories(pictures, ec);
    struct Case
    {
        const char* language;
        const char* title;  // UTF-8
        const char* blankScreens;
    };
    // Every language shows in its own letters, whatever code page the
    // system runs with.
    const Case cases[] = {
        {"en", "Gallowmere 1.4 Configuration", "Black screen on other monitors"},
        {"de", "Gallowmere 1.4 Konfiguration", "Andere Monitore schwarz schalten"},
        {"fr", "Configuration de Gallowmere 1.4", "\xC3\x89" "cran noir sur les autres moniteurs"},
        {"ru", "Gallowmere 1.4: \xD0\xBD\xD0\xB0\xD1\x81\xD1\x82\xD1\x80\xD0\xBE\xD0\xB9\xD0\xBA\xD0\xB0",
         "\xD0\xA7\xD1\x91\xD1\x80\xD0\xBD\xD1\x8B\xD0\xB9 \xD1\x8D\xD0\xBA\xD1\x80\xD0\xB0\xD0\xBD "
         "\xD0\xBD\xD0\xB0 \xD0\xB4\xD1\x80\xD1\x83\xD0\xB3\xD0\xB8\xD1\x85 "
         "\xD0\xBC\xD0\xBE\xD0\xBD\xD0\xB8\xD1\x82\xD0\xBE\xD1\x80\xD0\xB0\xD1\x85"},
    };
    for (const Case& c : cases)
    {
        settings.Set("Language", std::string("3: ") + c.language);
        const auto scr = Start(Scr(), "/c");
        HWND dialog = WaitForWindow([&] { return FindProcessDialog(scr.Id()); });
        ASSERT_NE(dialog, nullptr) << c.language;
        EXPECT_EQ(WideWindowText(dialog), Utf8ToWide(c.title)) << c.language;
        EXPECT_EQ(WideWindowText(GetDlgItem(dialog, IDC_BLANK_SCREENS)), Utf8ToWide(c.blankScreens)) << c.language;
        EXPECT_EQ(ItemText(dialog, IDC_TICK_TOCK), "Enable tick-tock");
        // Once it has painted, keep its picture.
        Picture picture;
        EXPECT_TRUE(TestSupport::WaitUntil([&] {
            picture = CaptureWindow(dialog);
            return CountColours(picture) > 8u;
        })) << c.language;
        EXPECT_TRUE(SaveBmp(picture, pictures + "\\settings-" + c.language + ".bmp"));
        Click(dialog, IDCANCEL);
        EXPECT_EQ(scr.Exit(TestSupport::kProgramStepMs), 0u);
    }
}

// A window of this process, closed again: its number names no window now.
std::string ClosedWindowNumber()
{
    HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(window);
    EXPECT_FALSE(IsWindow(window));
    return std::to_string(reinterpret_cast<uintptr_t>(window));
}

TEST_F(Program, WithoutASwitchOrWithAnOwnerItShowsTheSettings)
{
    // An owner that is no window is dropped, not a reason to show nothing.
    ASSERT_FALSE(IsWindow(reinterpret_cast<HWND>(1)));
    for (const std::string& arguments : {std::string(), std::string("/c:0"), std::string("-C"), std::string("/c:1"),
                                         "/c " + ClosedWindowNumber()})
    {
        const auto scr = Start(Scr(), arguments);
        HWND dialog = WaitForWindow([&] { return FindProcessDialog(scr.Id()); });
        ASSERT_NE(dialog, nullptr) << arguments;
        SendMessageA(dialog, WM_CLOSE, 0, 0);
        EXPECT_EQ(scr.Exit(TestSupport::kProgramStepMs), 0u) << arguments;
    }
}

// A top-level window of the renderer's class that counts reload messages.
class RendererWindow
{
public:
    RendererWindow()
    {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &RendererWindow::Procedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = kRendererWindowClass;
        RegisterClassA(&windowClass);
        m_window = CreateWindowExA(0, kRendererWindowClass, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
        s_reloads = 0;
    }
    ~RendererWindow() { DestroyWindow(m_window); }

    // Pumps this thread's messages for a while; the reloads seen so far.
    int PumpFor(DWORD milliseconds) const
    {
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < milliseconds)
        {
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&message);
            Sleep(10);
        }
        return s_reloads;
    }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == RegisterWindowMessageA(kReloadMessageName))
            ++s_reloads;
        return DefWindowProcA(window, message, wParam, lParam);
    }

    static inline int s_reloads = 0;
    HWND m_window = nullptr;
};

TEST_F(Program, OkSavesWhatTheRendererReadsAndTellsItToReload)
{
    RendererWindow renderer;
    const auto scr = Start(Scr(), "/c");
    HWND dialog = WaitForWindow([&] { return FindProcessDialog(scr.Id()); });
    ASSERT_NE(dialog, nullptr);
    Click(dialog, IDC_HIGH_QUALITY);
    MoveSlider(dialog, IDC_MUSIC_VOLUME, 20);
    Click(dialog, IDC_CHIMES);
    Click(dialog, IDOK);
    EXPECT_EQ(scr.Exit(TestSupport::kProgramStepMs), 0u);
    EXPECT_EQ(renderer.PumpFor(300), 1);

    // Read back as the renderer reads its settings.
    Node read;
    ASSERT_TRUE(read.LoadFromRegistry(HKEY_LOCAL_MACHINE, kSettingsKey));
    EXPECT_EQ(read.GetValue("HighQualityTextures").GetInt(), 0);
    EXPECT_EQ(read.GetValue("MusicVolumePercentage").GetInt(), 20);
    EXPECT_EQ(read.GetValue("DisableChimes").GetInt(), 1);
    EXPECT_EQ(read.GetValue("GammaControl").GetInt(), 50);
    EXPECT_TRUE(read.HasValue("GammaControl", NodeValue::TypeInt));
}

// What the user did not change stays as stored through both dialogs' OK: a
// switch stored as a REG_DWORD, a number with a leading zero, and a playlist
// with an entry on a drive that is not there, a comment and CR LF ends.
TEST_F(Program, OkInBothDialogsKeepsWhatTheUserDidNotChange)
{
    std::pair<const char*, StoredValue> stored[] = {
        {"DisableMusic", StoredNumber(REG_DWORD, 1)},
        {"TickingVolumePercentage", StoredText(REG_SZ, "2: 010")},
        {"PlayList", StoredText(REG_SZ, "# mine\r\nQ:\\offline\\song.ogg\r\n")},
    };
    for (const auto& [name, value] : stored)
        WriteStoredValue(HKEY_LOCAL_MACHINE, kSettingsKey, name, value);
    const auto expectKept = [&] {
        for (const auto& [name, value] : stored)
            EXPECT_EQ(ReadStoredValue(HKEY_LOCAL_MACHINE, kSettingsKey, name), value) << name;
    };

    // Opens the settings, lets the test drive them, and ends them with OK.
    const auto withSettings = [&](const std::function<void(HWND)>& drive) {
        const auto scr = Start(Scr(), "/c");
        HWND dialog = WaitForWindow([&] { return FindProcessDialog(scr.Id()); });
        ASSERT_NE(dialog, nullptr);
        drive(dialog);
        Click(dialog, IDOK);
        EXPECT_EQ(scr.Exit(TestSupport::kProgramStepMs), 0u);
    };
    withSettings([](HWND dialog) {
        EXPECT_FALSE(IsItemChecked(dialog, IDC_MUSIC));
        EXPECT_EQ(ItemText(dialog, IDC_TICK_TOCK_LABEL), "Tick-tock volume: 10%");
    });
    expectKept();

    // With the music on, the playlist can be edited: opened and left.
    stored[0].second = StoredNumber(REG_DWORD, 0);
    WriteStoredValue(HKEY_LOCAL_MACHINE, kSettingsKey, "DisableMusic", stored[0].second);
    withSettings([](HWND dialog) {
        PostClick(dialog, IDC_EDIT_PLAYLIST);
        HWND playlist = WaitForWindow([&] { return FindOwnedDialog(dialog); });
        ASSERT_NE(playlist, nullptr);
        Click(playlist, IDOK);
        EXPECT_TRUE(WaitUntilGone(playlist));
    });
    expectKept();
}

// The chain of keys made below a key, removed when the object goes, before
// the fixture deletes the key.
class NestedKeys
{
public:
    NestedKeys(HKEY hive, std::string key, unsigned levels)
        : m_hive(hive), m_key(std::move(key)), m_made(TestSupport::MakeNestedKeys(m_hive, m_key, levels))
    {
    }
    ~NestedKeys() { TestSupport::DeleteNestedKeys(m_hive, m_key, m_made); }
    NestedKeys(const NestedKeys&) = delete;
    NestedKeys& operator=(const NestedKeys&) = delete;

    unsigned Made() const { return m_made; }

private:
    HKEY m_hive;
    std::string m_key;
    unsigned m_made;
};

// Keys nested 400 levels below the settings key once overflowed the stack
// before the dialog showed, and the program ended with 1: it now shows the
// settings and saves them.
TEST_F(Program, ShowsTheSettingsWithAKeyNestedFourHundredLevelsDeep)
{
    settings.Set("GammaControl", "2: 70");
    const NestedKeys nested(HKEY_LOCAL_MACHINE, kSettingsKey, 400);
    ASSERT_EQ(nested.Made(), 400u);
    const auto scr = Start(Scr(), "/c");
    HWND dialog = WaitForWindow([&] { return FindProcessDialog(scr.Id()); });
    ASSERT_NE(dialog, nullptr) << "exit code " << scr.Exit(0);
    Click(dialog, IDOK);
    EXPECT_EQ(scr.Exit(TestSupport::kProgramStepMs), 0u);
    Node read;
    ASSERT_TRUE(read.LoadFromRegistry(HKEY_LOCAL_MACHINE, kSettingsKey));
    EXPECT_EQ(read.GetValue("GammaControl").GetInt(), 70);
    EXPECT_TRUE(read.HasValue("ShowBlackScreens", NodeValue::TypeInt));
}

TEST_F(Program, TheSettingsWorkWithoutD3DX)
{
    if (!TestSupport::RunsUnderWine())
        GTEST_SKIP() << "D3DX is switched off for one program through Wine's per-program library overrides";
    // The settings program never calls D3DX: a system without the DirectX
    // runtime still shows and saves the settings.
    const TestSupport::ScopedWineLibraryOff noD3DX("Gallowmere.scr", "d3dx9_43");
    const auto scr = Start(Scr(), "/c");
    HWND dialog = WaitForWindow([&] { return FindProcessDialog(scr.Id()); });
    ASSERT_NE(dialog, nullptr) << "exit code " << scr.Exit(0);
    MoveSlider(dialog, IDC_MUSIC_VOLUME, 20);
    Click(dialog, IDOK);
    EXPECT_EQ(scr.Exit(TestSupport::kProgramStepMs), 0u);
    Node read;
    ASSERT_TRUE(read.LoadFromRegistry(HKEY_LOCAL_MACHINE, kSettingsKey));
    EXPECT_EQ(read.GetValue("MusicVolumePercentage").GetInt(), 20);
}

// A raw value of the vendor key, put back when the object goes.
class KeptValue
{
public:
    KeptValue(const char* key, const char* name, const std::string& text) : m_key(key), m_name(name)
    {
        std::vector<char> old(4096, '\0');
        DWORD size = static_cast<DWORD>(old.size());
        m_existed = RegGetValueA(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, old.data(), &size) ==
                    ERROR_SUCCESS;
        m_old = old.data();
        RegSetKeyValueA(HKEY_LOCAL_MACHINE, key, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
    }
    ~KeptValue()
    {
        if (m_existed)
            RegSetKeyValueA(HKEY_LOCAL_MACHINE, m_key.c_str(), m_name.c_str(), REG_SZ, m_old.c_str(),
                            static_cast<DWORD>(m_old.size() + 1));
        else
            RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, m_key.c_str(), m_name.c_str());
    }

private:
    std::string m_key;
    std::string m_name;
    bool m_existed = false;
    std::string m_old;
};

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(Program, TheRendererReadsWhatOkSaved)
{
    const std::string renderer = HostPath("GALLOWMERE_RENDERER");
    ASSERT_FALSE(renderer.empty()) << "GALLOWMERE_RENDERER is not set";
    TestSupport::ScopedTempDir logs;
    KeptValue logFolder("Software\\Quorvatek", "LogsRootDir", logs.Path());
    TestSupport::WriteUnmanagedWindowsSetting("Gallowmere.exe");
    // The renderer starts, logs the display mode its settings choose and
    // ends at once (testing mode without pictures).
    const auto runRenderer = [&] {
        DeleteFileA(logs.File("Gallowmere.log").c_str());
        const auto run = Start(renderer, "/TESTINGMODE=0,0,0");
        EXPECT_NE(run.Exit(TestSupport::kProgramStepMs), STILL_ACTIVE);
        return ReadText(logs.File("Gallowmere.log"));
    };
    EXPECT_NE(runRenderer().find("Setting desktop resolution:"), std::string::npos);

    const auto scr = Start(Scr(), "/c");
    HWND dialog = WaitForWindow([&] { return FindProcessDialog(scr.Id()); });
    ASSERT_NE(dialog, nullptr);
    Click(dialog, IDC_USE_DESKTOP);
    // Without a mode chosen the renderer keeps to the desktop's.
    ASSERT_TRUE(ChooseComboData(dialog, IDC_VIDEO_MODE, 0));
    Click(dialog, IDOK);
    EXPECT_EQ(scr.Exit(TestSupport::kProgramStepMs), 0u);
    const std::string log = runRenderer();
    EXPECT_NE(log.find("Setting video mode:"), std::string::npos) << log;
    EXPECT_EQ(log.find("Setting desktop resolution:"), std::string::npos);
}

// ---------------------------------------------------------------- run

class Run : public Program
{
protected:
    void SetUp() override
    {
        Program::SetUp();
        m_stop = CreateEventA(nullptr, TRUE, FALSE, "GallowmereFakeRendererStop");
        ASSERT_TRUE(CopyFileA(Scr().c_str(), installed.File("Gallowmere.scr").c_str(), FALSE));
    }
    void TearDown() override
    {
        SetEvent(m_stop);
        CloseHandle(m_stop);
    }

    void InstallRenderer(const std::string& folder) const
    {
        ASSERT_TRUE(CopyFileA(HostPath("GALLOWMERE_FAKE_RENDERER").c_str(), (folder + "Gallowmere.exe").c_str(), FALSE));
    }
    void LetTheRendererEnd() const { SetEvent(m_stop); }

    // What the stand-in renderer in the folder wrote: command line, folder.
    static std::vector<std::string> Record(const std::string& folder)
    {
        std::vector<std::string> lines;
        std::ifstream in(folder + "started.txt");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    TestSupport::ScopedTempDir installed;
    TestSupport::ScopedTempDir elsewhere;

private:
    HANDLE m_stop = nullptr;
};

std::string WithoutFinalBackslash(std::string folder)
{
    if (folder.size() > 3 && folder.back() == '\\')
        folder.pop_back();
    return folder;
}

TEST_F(Run, StartsTheRendererBesideItAndWaitsForIt)
{
    InstallRenderer(installed.Path());
    const auto scr = Start(installed.File("Gallowmere.scr"), "/s", elsewhere.Path());
    ASSERT_NE(WaitForWindow([&] { return Record(installed.Path()).size() == 2 ? HWND(1) : nullptr; }), nullptr);
    const std::vector<std::string> record = Record(installed.Path());
    // Quoted, without a switch, in its own folder.
    EXPECT_EQ(record[0], "\"" + installed.File("Gallowmere.exe") + "\"");
    EXPECT_EQ(lstrcmpiA(record[1].c_str(), WithoutFinalBackslash(installed.Path()).c_str()), 0) << record[1];
    Sleep(300);
    EXPECT_TRUE(scr.Running());
    LetTheRendererEnd();
    EXPECT_EQ(scr.Exit(TestSupport::kProgramStepMs), 0u);
}

TEST_F(Run, TheRendererStartsInTheInstallFolder)
{
    InstallRenderer(installed.Path());
    settings.Set("AppPath", elsewhere.Path());
    const auto scr = Start(installed.File("Gallowmere.scr"), "/S");
    ASSERT_NE(WaitForWindow([&] { return Record(installed.Path()).size() == 2 ? HWND(1) : nullptr; }), nullptr);
    EXPECT_EQ(lstrcmpiA(Record(installed.Path())[1].c_str(), WithoutFinalBackslash(elsewhere.Path()).c_str()), 0);
    LetTheRendererEnd();
    EXPECT_EQ(scr.Exit(TestSupport::kProgramStepMs), 0u);
}

TEST_F(Run, ARendererOnlyInTheCurrentDirectoryIsNotStarted)
{
    InstallRenderer(elsewhere.Path());
    const auto scr = Start(installed.File("Gallowmere.scr"), "/s", elsewhere.Path());
    HWND box = WaitForWindow([&] { return FindProcessDialog(scr.Id()); });
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(WindowText(box), "Error!");
    EXPECT_NE(WindowText(GetDlgItem(box, 0xFFFF)).find("Can't find the main file!"), std::string::npos);
    SendMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(scr.Exit(TestSupport::kProgramStepMs), 0u);
    EXPECT_TRUE(Record(elsewhere.Path()).empty());
}

// ---------------------------------------------------------------- preview and the rest

LRESULT CALLBACK BoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(Program, DrawsThePreviewIntoTheWindowItIsGiven)
{
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &BoxProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "GallowmereControlPanelBox";
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RegisterClassA(&windowClass);
    HWND box = CreateWindowExA(0, windowClass.lpszClassName, "", WS_POPUP | WS_VISIBLE, 60, 60, 152, 112, nullptr,
                               nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(box, nullptr);
    const auto scr = Start(Scr(), "/p " + std::to_string(reinterpret_cast<uintptr_t>(box)));
    HWND child = WaitForWindow([&] {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        return FindWindowExA(box, nullptr, "GallowmerePreview", nullptr);
    });
    ASSERT_NE(child, nullptr);
    DWORD owner = 0;
    GetWindowThreadProcessId(child, &owner);
    EXPECT_EQ(owner, scr.Id());
    RECT client{};
    GetClientRect(child, &client);
    EXPECT_EQ(client.right, 152);
    EXPECT_EQ(client.bottom, 112);

    // The preview ends with the window it lives in.
    DestroyWindow(box);
    EXPECT_EQ(scr.Exit(TestSupport::kProgramStepMs), 0u);
}

TEST_F(Program, NothingPasswordAndAPreviewWithoutWindowEndAtOnce)
{
    for (const char* arguments : {"/t", "/a 1234", "/p", "/p 1"})
    {
        const auto scr = Start(Scr(), arguments);
        EXPECT_EQ(scr.Exit(TestSupport::kProgramStepMs), 0u) << arguments;
    }
}
}  // namespace
