#pragma once

#include <string>
#include <vector>

// Finding the renderer that the screensaver file starts, and starting it for
// a screensaver run.

extern const char kRendererFileName[];

// Where the renderer may be installed, as the registry and the system give it
// at this moment; a place it does not give is empty.
struct RendererSearchPlaces
{
    // The screensaver file's own folder, with its final backslash.
    std::string ownFolder;
    // "AppPath" of the settings key (64-bit view).
    std::string appPath;
    // "InstallLocation" of the two uninstall keys (the program's own view).
    std::string installLocation;
    std::string wallpaperInstallLocation;
    // The Program Files folder.
    std::string programFiles;
};
RendererSearchPlaces ReadRendererSearchPlaces();

// The full paths to try, in order: the own folder, "AppPath", the two
// install locations, then Program Files\Gallowmere. The current directory is
// never tried: whoever can write a folder the screensaver starts in would
// decide what runs.
std::vector<std::string> BuildRendererCandidates(const std::string& fileName, const RendererSearchPlaces& places);

// The first candidate that exists, or "".
std::string FindRuntimeExecutable(const std::string& fileName);

// The path up to and including its last backslash; "" without one.
std::string GetFolderOfPath(const std::string& path);

// The folder the renderer starts in: "AppPath", else the installer's
// "InstallLocation" (both 64-bit view), else the renderer's own folder.
std::string RendererWorkingFolder(const std::string& rendererPath);

enum class RendererRunResult
{
    Finished,
    NotFound,
    StartFailed,
};

// Starts the renderer quoted and without switches (a screensaver run) in its
// working folder and waits until it ends. When it cannot be found or started,
// an error box says so.
RendererRunResult RunRenderer();
