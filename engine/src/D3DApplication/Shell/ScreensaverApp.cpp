// The shell's construction, start-up (single instance, log, banner, crash
// hooks, settings) and the end of the run (wallpaper teardown, settings
// program).
#include "D3DApplication/Shell/ScreensaverApp.h"

#include <shlobj.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>

#include "D3DApplication/D3DAppSystem.h"
#include "D3DApplication/Shell/CrashHooks.h"
#include "D3DApplication/Shell/OnScreenMessages.h"
#include "Graphics/Overlays/TuningConsole.h"
#include "Report/CrashCapture.h"
#include "Utils/FolderPath.h"
#include "Utils/Localization.h"
#include "Utils/Log.h"
#include "Utils/LogFileSystem.h"
#include "Utils/Registry.h"
#include "Utils/SystemFunctions.h"
#include "Utils/TextEncoding.h"

// One shared location for the process: Create stores keyText in it, and SettingsKey builds on its
// companyKey.
ShellRegistryLocation& ShellRegistry()
{
    static ShellRegistryLocation location;
    return location;
}

const char* BuildArchitecture()
{
#if defined(_WIN64)
    return "x64";
#else
    return "x86";
#endif
}

std::string DefaultLogFolder()
{
    const std::string appData = LogFileSystem().LocalAppDataFolder();
    if (appData.empty())
        return LogFileSystem().TempFolder();
    // The name is appended directly, so the application data folder must already end with a
    // backslash.
    const std::string folder = appData + "Quorvatek\\";
    // The result is not checked, as the call also fails in the usual case that the folder exists
    // already.
    CreateDirectoryW(Utf8ToWide(folder).c_str(), nullptr);
    return folder;
}

std::vector<std::string> LogFolders(const std::string& logsRootDir)
{
    std::vector<std::string> folders;
    // The order is the order of preference: the configured folder, the default, then the temporary
    // folder. Without an application data folder the last two are the same, and the duplicate test
    // lists it once.
    for (const std::string& given : {logsRootDir, DefaultLogFolder(), LogFileSystem().TempFolder()})
    {
        const std::string folder = WithFinalBackslash(given);
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    return folders;
}

// Names the file in the preferred folder without looking whether it exists; WrittenLogPath finds
// the one really written.
std::string LogFilePath(const std::string& logsRootDir, const std::string& productName)
{
    const std::vector<std::string> folders = LogFolders(logsRootDir);
    return (folders.empty() ? std::string(".\\") : folders.front()) + productName + ".log";
}

std::string LogBaseName(const std::string& productName, bool wallpaperMode)
{
    return wallpaperMode ? productName + " Wallpaper" : productName;
}

bool OpenRunLog(CLogFile& log, const std::string& logsRootDir, const std::string& productName)
{
    return log.OpenInFirstUsableFolder(LogFolders(logsRootDir), productName + ".log");
}

std::string WrittenLogPath(const std::string& logsRootDir, const std::string& productName)
{
    // Stays the answer when no folder holds a log. Otherwise the log with the latest write time
    // wins, since a run may have had to fall back to a later folder.
    std::string newest = LogFilePath(logsRootDir, productName);
    ULARGE_INTEGER newestTime{};
    for (const std::string& folder : LogFolders(logsRootDir))
    {
        // The log is never written into a folder that depends on the
        // current one: a file there is another program's.
        if (!IsFullPath(folder))
            continue;
        const std::string path = folder + productName + ".log";
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(Utf8ToWide(path).c_str(), GetFileExInfoStandard, &data) ||
            (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        ULARGE_INTEGER written{};
        // The two 32-bit halves are joined so that the times compare as one 64-bit number.
        written.LowPart = data.ftLastWriteTime.dwLowDateTime;
        written.HighPart = data.ftLastWriteTime.dwHighDateTime;
        // The strict comparison lets the more preferred folder win when two times are equal.
        if (written.QuadPart > newestTime.QuadPart)
        {
            newestTime = written;
            newest = path;
        }
    }
    return newest;
}

// Needs a single pass although the two entries may come in either order: whichever is found first
// is remembered until the other turns up. Own process 40 with parent 12 and explorer.exe with id
// 12 give true. If either entry is missing, the answer is false.
bool IsParentExplorer(const std::vector<CD3DAppSystem::ProcessEntry>& processes, DWORD ownId)
{
    bool parentKnown = false;
    DWORD parentId = 0;
    bool explorerSeen = false;
    DWORD explorerId = 0;
    for (const CD3DAppSystem::ProcessEntry& entry : processes)
    {
        if (entry.id == ownId)
        {
            if (explorerSeen)
                return explorerId == entry.parentId;
            parentKnown = true;
            parentId = entry.parentId;
        }
        if (lstrcmpiA(entry.exeName.c_str(), "explorer.exe") == 0)
        {
            if (parentKnown)
                return parentId == entry.id;
            explorerSeen = true;
            explorerId = entry.id;
        }
    }
    return false;
}

std::string SettingsProgramPath(const std::vector<std::string>& folders, const std::string& fileSystem,
                                const std::string& title, const std::function<bool(const std::string&)>& exists)
{
    const std::string fileName = title + ".scr";
    std::string alternative = fileName;
    // "My Saver.scr" has the alternative "My_Saver.scr". On NTFS the alternative is tried first
    // within each folder; on other file systems it is not tried.
    std::replace(alternative.begin(), alternative.end(), ' ', '_');
    std::string fallback;
    for (const std::string& given : folders)
    {
        if (given.empty())
            continue;
        const std::string folder = WithFinalBackslash(given);
        if (fileSystem == "NTFS" && exists(folder + alternative))
            return folder + alternative;
        if (exists(folder + fileName))
            return folder + fileName;
        // When nothing exists, the path in the last non-empty folder is returned, so the caller
        // still has a name to log and try. With no folder at all the result is empty.
        fallback = folder + fileName;
    }
    return fallback;
}

// ---------------------------------------------------------------- construction

CScreensaverApp::CScreensaverApp(const std::string& commandLine)
    : CD3DApplication(commandLine),
      m_strCommandLine(commandLine),
      m_strProcessCommandLine(GetCommandLineA()),
      m_AppTimer(1.0f, 0.0f, GetGlobalTimer())
{
    // Also serves as the registry key name and as the base name of the settings program and its
    // help page, so changing it changes all of them.
    m_strScreensaverTitle = m_strProductName + " 3D Screensaver";
    m_bWallpaperMode = HasCommandLineSwitch(commandLine, "/w");
    // The autostart switch counts only together with the wallpaper switch.
    m_bAutostartSwitch = m_bWallpaperMode && HasCommandLineSwitch(commandLine, "/a");

    CD3DAppSystem& system = D3DAppSystem();
    m_dwCreationWidth = static_cast<UINT>(system.SystemMetric(SM_CXSCREEN));
    m_dwCreationHeight = static_cast<UINT>(system.SystemMetric(SM_CYSCREEN));
    if (m_bWallpaperMode)
        m_fFrameRateCap = 25.0f;

    // A missing registry value leaves the hotkey off, and in wallpaper mode it is off whatever the
    // registry says.
    m_bFPSHotkeyOff = m_bWallpaperMode || !ReadCompanySwitch("EnableShowFPS").value_or(false);
    // Without a registry value m_bVSync keeps the value it had.
    if (const std::optional<bool> vsync = ReadCompanySwitch("EnableVSync"))
        m_bVSync = *vsync;

    ReadProgramVersion();
}

CScreensaverApp::~CScreensaverApp()
{
    if (m_Loading.logo)
    {
        m_Loading.logo->Release();
        m_Loading.logo = nullptr;
    }
    m_pConsole.reset();
    m_pText.reset();
    m_OverlayFont.Release();
    // The title may still point into m_strTitleText, which is destroyed with this object's members
    // before the base class destructor runs. A literal remains valid.
    if (m_strWindowTitle == m_strTitleText.c_str())
        m_strWindowTitle = "D3D9 Application";
}

// Each failure returns early and leaves m_strVersion as it was, so a missing version resource does
// not stop the start.
void CScreensaverApp::ReadProgramVersion()
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    if (length == 0 || length >= sizeof(path))
        return;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size == 0)
        return;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoA(path, 0, size, block.data()))
        return;
    // VerQueryValueA returns a pointer into block, so info is valid only as long as that vector
    // lives.
    VS_FIXEDFILEINFO* info = nullptr;
    UINT infoSize = 0;
    if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &infoSize) || !info)
        return;
    // The high word is the major and the low word the minor number: 0x00020005 gives "2.5".
    m_strVersion = FormatString("%u.%u", HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS));
}

std::string CScreensaverApp::SettingsKey() const
{
    return ShellRegistry().companyKey + "\\" + m_strScreensaverTitle;
}

int CScreensaverApp::IntegerSetting(const std::string& name)
{
    // A value that is missing or of another type reads as 0, so callers that test for non-zero
    // treat it as switched off.
    return m_Settings.HasValue(name, NodeValue::TypeInt) ? m_Settings.GetValue(name).GetInt() : 0;
}

// ---------------------------------------------------------------- start-up

HRESULT CScreensaverApp::Create(HINSTANCE instance)
{
    CD3DAppSystem& system = D3DAppSystem();
    ShellRegistry().keyText = m_strScreensaverTitle;
    PreSendHook = &StoreErrorReportDate;

    // This switch and the next are handled before Acquire: a copy started only to show a message
    // must not ask the running copy to close.
    if (HasCommandLineSwitch(m_strProcessCommandLine, "/SHOWNORES"))
    {
        const std::string text = TranslateText("Can't find the resource file! Please reinstall screensaver.");
        const std::string caption = TranslateText("Error!");
        system.ShowMessageBox(text.c_str(), caption.c_str(), MB_ICONERROR);
        system.ExitProcess(0);
        return E_FAIL;
    }
    if (HasCommandLineSwitch(m_strProcessCommandLine, "/SHOWEXCEPTION"))
    {
        // The report carries the log the crashed run wrote: the copy of a
        // crashed wallpaper is started with its "/w".
        const std::string logPath =
            WrittenLogPath(ReadCompanyValue("LogsRootDir"), LogBaseName(m_strProductName, m_bWallpaperMode));
        ReadSettings();
        // The title names the sender: the report carries nothing of the user.
        system.SendCrashReport({logPath, MiniDumpPath()}, m_strScreensaverTitle);
        return E_FAIL;
    }

    UINT resolution = 0;
    system.MinimumTimerPeriod(resolution);
    // Has to precede OpenLogFile, because the older copy writes to the same log until it gives up
    // the mutex.
    if (FAILED(m_Instance.Acquire(m_bWallpaperMode, resolution)))
        return E_FAIL;

    // Without srand, rand starts from the same seed in each run, which keeps testing runs
    // repeatable.
    if (!IsTestingMode())
        std::srand(static_cast<unsigned>(std::time(nullptr)));
    BuildWindowTitle();
    OpenLogFile();
    LogBanner();
    if (RefuseMalformedTestingMode())
        return E_INVALIDARG;
    system.InstallCrashFilter();
    InstallCrashHook(m_bWallpaperMode);
    m_Tuning.LoadControlResource();
    std::string appPath;
    ReadRegistryString(ShellRegistry().hive, SettingsKey().c_str(), "AppPath", appPath, true);
    LogPrintf(GetMainLog(), "Installation directory: %s\n", appPath.c_str());
    m_Tuning.SetChangeHandler(this);
    ReadSettings();
    // Needs the settings just read, and has to come before the frame's Create so that the adapter
    // and antialiasing choices are in place when it runs.
    HandSettingsToFrame();
    m_uReloadMessage = RegisterWindowMessageA("QuorvatekReloadRegInfoMessage");
    if (IntegerSetting("DisableMonitorSleep") != 0)
        m_bDisableMonitorSleep = true;
    // A wallpaper whose parent is explorer.exe is treated as an automatic start and waits five
    // seconds before the frame is created.
    if (m_bWallpaperMode && IsParentExplorer(system.ListProcesses(), GetCurrentProcessId()))
    {
        LogPrintf(GetMainLog(), "Autorun\n");
        system.BeginTimerPeriod(resolution);
        system.Sleep(5000);
        system.EndTimerPeriod(resolution);
    }

    const HRESULT created = CD3DApplication::Create(instance);
    if (FAILED(created))
    {
        if (m_bAutostartSwitch)
            LogPrintf(GetMainLog(), "The wallpaper did not start: its start-up value is not written\n");
        return created;
    }
    // Reached only after a successful start, so a wallpaper that cannot run does not enter itself
    // for the next logon.
    WriteRequestedAutostart();
    // A close request that came while the scene loaded ends the run through
    // the usual teardown, now that the frame is complete.
    if (m_bCloseAfterLoading)
        Close();
    return S_OK;
}

void CScreensaverApp::BuildWindowTitle()
{
    SYSTEMTIME now{};
    GetSystemTime(&now);
    const std::string& title = m_bWallpaperMode ? m_strWallpaperTitle : m_strScreensaverTitle;
    // The year is taken from the UTC clock, so around New Year it can differ from the local one.
    m_strTitleText = title + FormatString(" (c) %u Quorvatek", static_cast<unsigned>(now.wYear));
    // Points into m_strTitleText, which therefore must not be changed while the title is in use.
    m_strWindowTitle = m_strTitleText.c_str();
}

void CScreensaverApp::OpenLogFile()
{
    // Logging is on unless the registry value exists and is set.
    if (ReadCompanySwitch("DisableLogging").value_or(false))
        return;
    // Each role its own file: a screensaver run never empties the log of
    // the wallpaper it pauses.
    OpenRunLog(GetMainLog(), ReadCompanyValue("LogsRootDir"), LogBaseName(m_strProductName, m_bWallpaperMode));
}

void CScreensaverApp::LogBanner()
{
    const std::string& title = m_bWallpaperMode ? m_strWallpaperTitle : m_strScreensaverTitle;
    // The date and time are those at which this source file was compiled, which may be earlier
    // than the build of the whole program.
    LogPrintf(GetMainLog(), "%s %s (%s %s)\n", title.c_str(), m_strVersion.c_str(), __DATE__, __TIME__);
    LogPrintf(GetMainLog(), "Architecture: %s\n", BuildArchitecture());
    LogPrintf(GetMainLog(), "Build Hash: %s\n", GetBuildHash().c_str());
}

void CScreensaverApp::HandSettingsToFrame()
{
    m_dwAdapter = static_cast<UINT>(IntegerSetting("CurMonitor"));
    m_bMultiHead = IntegerSetting("EnableMultiMonitorMode") != 0;
    m_bBlackScreens = IntegerSetting("ShowBlackScreens") != 0;
    // The mere presence of this value, even 0, selects kind 2 and ignores the two settings below.
    // The key's spelling must stay as it is, or stored values are no longer found.
    if (m_Settings.HasValue("AntialisingLevel", NodeValue::TypeInt))
    {
        m_dwAntialiasingKind = 2;
        m_dwAntialiasingLevel = static_cast<DWORD>(IntegerSetting("AntialisingLevel"));
        return;
    }
    if (IntegerSetting("EnableAntialiasing") != 0)
        m_dwAntialiasingKind = 1;
    m_dwAntialiasingLevel = static_cast<DWORD>(IntegerSetting("AntialiasingQualityLevel"));
}

std::string CScreensaverApp::GetBuildHash()
{
    if (!m_bBuildHashLoaded)
    {
        // Set before the search, so a missing resource is looked for only once and the hash then
        // keeps its initial value.
        m_bBuildHashLoaded = true;
        HMODULE module = GetModuleHandleA(nullptr);
        if (HRSRC resource = FindResourceA(module, "BUILDHASH", MAKEINTRESOURCEA(10)))
        {
            const DWORD size = SizeofResource(module, resource);
            HGLOBAL loaded = LoadResource(module, resource);
            const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
            // Resource data need not end with a zero, so strnlen stops at the resource's size at
            // the latest.
            if (data)
                m_strBuildHash.assign(data, strnlen(data, size));
        }
    }
    return m_strBuildHash;
}

// ---------------------------------------------------------------- the run and its end

int CScreensaverApp::Run()
{
    const int result = CD3DApplication::Run();
    // The wallpaper is taken down before the settings program starts, so the two do not overlap on
    // the desktop.
    if (IsWallpaperShown())
        TearDownWallpaper();
    if (m_bStartSettingsAfterExit)
        StartSettingsProgram(60000);
    return result;
}

void CScreensaverApp::StartSettingsProgram(DWORD waitMilliseconds)
{
    char fileSystem[2048] = {};
    // If the query fails, the name is emptied and SettingsProgramPath looks only for the file name
    // with blanks.
    if (!GetVolumeInformationA("C:\\", nullptr, 0, nullptr, nullptr, nullptr, fileSystem, sizeof(fileSystem)))
        fileSystem[0] = '\0';
    std::string fileSystemName = fileSystem;
    std::transform(fileSystemName.begin(), fileSystemName.end(), fileSystemName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Both programs may stand in any one folder: the renderer's own folder
    // first, then the system folder where Windows keeps screensavers.
    char programFolder[MAX_PATH] = {};
    GetExecutableDirectory(programFolder, sizeof(programFolder));
    char systemFolder[MAX_PATH] = {};
    // The buffer starts zeroed, so on failure it stays an empty string, which SettingsProgramPath
    // skips.
    GetSystemDirectoryA(systemFolder, sizeof(systemFolder));
    const std::string path =
        SettingsProgramPath({programFolder, systemFolder}, fileSystemName, m_strScreensaverTitle,
                            [](const std::string& file) { return FileExists(file.c_str()); });

    // The line is left without a line end, and the outcome of StartProcess completes it with
    // "succeeded" or "failed".
    LogPrintf(GetMainLog(), "Opening settings window: %s ... ", path.c_str());
    CD3DAppSystem& system = D3DAppSystem();
    // Quoted: the system folder may hold blanks, and an unquoted path with
    // blanks lets CreateProcess start whatever a shorter prefix names.
    const DWORD error = system.StartProcess("\"" + path + "\"", waitMilliseconds);
    if (error == ERROR_SUCCESS)
    {
        LogPrintf(GetMainLog(), "succeeded\n");
        return;
    }
    LogPrintf(GetMainLog(), "failed (%u)\n", static_cast<unsigned>(error));
    char windowsFolder[MAX_PATH] = {};
    GetWindowsDirectoryA(windowsFolder, sizeof(windowsFolder));
    // When the settings program cannot be started, the page named after the screensaver in the
    // Windows folder is opened instead.
    system.OpenWithShell(std::string(windowsFolder) + "\\" + m_strScreensaverTitle + ".html", nullptr);
}

void CScreensaverApp::Close()
{
    m_bActive = false;
    // What the user ended is heard no more from the key, the click or the
    // menu's exit on, however long the teardown the close starts takes (on a
    // busy machine, seconds).
    SilenceAtTheEnd();
    // The close is only posted, so Close returns at once and the teardown begins when the message
    // is handled. Without a window there is nothing to post to.
    if (m_hWnd)
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
}

// Create registers this object as the tuning change handler, but a changed value triggers no
// action here.
void CScreensaverApp::OnValueChanged(const std::string& /*path*/, float /*value*/) {}
