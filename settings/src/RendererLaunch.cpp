/*
 * Works out where the renderer may be installed, picks the first path that exists, starts it and
 * blocks until it ends. The places are read afresh from the registry and the system on each
 * search, then turned into full paths in a fixed order. The working folder is looked up
 * separately, so it can differ from the folder the executable was found in.
 */
#include "RendererLaunch.h"

#include <windows.h>

#include <shlobj.h>

#include "SettingsRegistry.h"
#include "SettingsSystem.h"
#include "Utils/Localization.h"
#include "Utils/Log.h"
#include "Utils/Registry.h"
#include "Utils/SystemFunctions.h"

const char kRendererFileName[] = "Gallowmere.exe";

namespace
{
// A value that cannot be read and one that is empty both come back as "", which callers treat as a
// place not given.
std::string ReadValue(HKEY hive, const std::string& key, const char* valueName, bool use64BitView)
{
    std::string text;
    if (ReadRegistryString(hive, key.c_str(), valueName, text, use64BitView) != S_OK)
        text.clear();
    return text;
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void ShowError(const std::string& text)
{
    SettingsSystem().ShowOwnedMessageBox(nullptr, text, TranslateString("Error!"), MB_ICONERROR);
}
}  // namespace

RendererSearchPlaces ReadRendererSearchPlaces()
{
    const SettingsRegistryLocation& where = SettingsRegistry();
    RendererSearchPlaces places;
    // Zeroed so that ownFolder is empty if nothing gets written; BuildRendererCandidates then
    // leaves that place out.
    char folder[MAX_PATH + 1] = {};
    GetExecutableDirectory(folder, sizeof(folder));
    places.ownFolder = folder;
    places.appPath = ReadValue(where.machineHive, where.settingsKey, "AppPath", true);
    places.installLocation = ReadValue(where.machineHive, where.uninstallKey, "InstallLocation", false);
    places.wallpaperInstallLocation = ReadValue(where.machineHive, where.wallpaperUninstallKey, "InstallLocation", false);
    char programFiles[MAX_PATH] = {};
    if (SHGetSpecialFolderPathA(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE))
        places.programFiles = programFiles;
    return places;
}

std::vector<std::string> BuildRendererCandidates(const std::string& fileName, const RendererSearchPlaces& places)
{
    std::vector<std::string> candidates;
    // Without its own folder the name alone would be a relative path.
    if (!places.ownFolder.empty())
        candidates.push_back(places.ownFolder + fileName);
    // These folders get a backslash added, unlike ownFolder, which already ends in one. A registry
    // folder "C:\Games\" gives "C:\Games\\Gallowmere.exe", and Windows accepts the doubled
    // separator.
    for (const std::string* folder : {&places.appPath, &places.installLocation, &places.wallpaperInstallLocation})
        if (!folder->empty())
            candidates.push_back(*folder + "\\" + fileName);
    if (!places.programFiles.empty())
        candidates.push_back(places.programFiles + "\\" + kProductName + "\\" + fileName);
    return candidates;
}

std::string FindRuntimeExecutable(const std::string& fileName)
{
    for (const std::string& candidate : BuildRendererCandidates(fileName, ReadRendererSearchPlaces()))
        if (Exists(candidate))
            return candidate;
    return std::string();
}

std::string GetFolderOfPath(const std::string& path)
{
    const std::string::size_type slash = path.rfind('\\');
    // The slash is kept: "C:\Games\Gallowmere.exe" gives "C:\Games\".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string RendererWorkingFolder(const std::string& rendererPath)
{
    const SettingsRegistryLocation& where = SettingsRegistry();
    std::string folder = ReadValue(where.machineHive, where.settingsKey, "AppPath", true);
    if (folder.empty())
        folder = ReadValue(where.machineHive, where.uninstallKey, "InstallLocation", true);
    if (folder.empty())
        folder = GetFolderOfPath(rendererPath);
    return folder;
}

RendererRunResult RunRenderer()
{
    const std::string renderer = FindRuntimeExecutable(kRendererFileName);
    if (renderer.empty() || !Exists(renderer))
    {
        ShowError(TranslateString("Can't find the main file! Please reinstall screensaver."));
        return RendererRunResult::NotFound;
    }

    const std::string folder = RendererWorkingFolder(renderer);
    // With no application name passed, CreateProcessA takes the program from the command line. The
    // quotes keep a path such as "C:\Program Files\..." from being split at the blank. The string
    // is not const because the call takes a writable buffer.
    std::string commandLine = "\"" + renderer + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // No handles are inherited. A null folder would let the renderer start in this process's
    // current directory.
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process))
    {
        // Taken before anything else runs, since the translation and formatting calls below may
        // change the last error.
        const DWORD error = GetLastError();
        const std::string format =
            TranslateString("Can't start the screensaver! Error code: %u. Please try to restart your computer.");
        ShowError(FormatString(format.c_str(), static_cast<unsigned>(error)));
        return RendererRunResult::StartFailed;
    }
    // Blocks without a time limit, so this process lives as long as the renderer. The renderer's
    // exit code is not read: Finished says only that it started and ended.
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    // Both handles from CreateProcessA belong to the caller; the process handle has to stay open
    // until the wait is over.
    CloseHandle(process.hProcess);
    return RendererRunResult::Finished;
}
