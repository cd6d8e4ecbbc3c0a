/*
 * Supplies tests with Windows paths and with helpers for files and folders. Folder strings end in
 * a backslash, so a file name can be appended directly. The two scoped classes change the disk or
 * the process's working folder when constructed and undo it when destroyed. The byte helpers read
 * their paths as UTF-8 by way of Utf8Path.
 */
#include "TestPaths.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace TestSupport
{
std::string HostPathToWindows(const std::string& hostPath)
{
    // Only an absolute host path is converted: "/data/x" becomes "Z:\data\x", Z: being Wine's
    // usual drive for the host's root. Windows and relative paths pass unchanged.
    if (hostPath.empty() || hostPath[0] != '/')
        return hostPath;
    std::string out = "Z:";
    for (char c : hostPath)
        out += (c == '/') ? '\\' : c;
    return out;
}

std::string TestProgramPath()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

std::string TestProgramFolder()
{
    const std::string program = TestProgramPath();
    // Without a backslash, rfind's npos plus 1 wraps to 0 and the folder is empty.
    return program.substr(0, program.rfind('\\') + 1);
}

std::string TestDataDir()
{
    const char* dir = std::getenv("GALLOWMERE_TEST_DATA");
    if (!dir || !*dir)
        return std::string();
    std::string path = HostPathToWindows(dir);
    if (path.back() != '\\')
        path += '\\';
    return path;
}

ScopedTempDir::ScopedTempDir()
{
    static std::atomic<unsigned> counter{0};
    char base[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, base);
    char name[MAX_PATH + 64] = {};
    // The process id keeps programs running side by side apart, the counter the objects within one
    // program.
    std::snprintf(name, sizeof(name), "%sgallowmere-test-%lu-%u\\", base, GetCurrentProcessId(), counter++);
    m_path = name;
    std::error_code ec;
    // Process ids are reused, so an earlier run may have left a folder of this name.
    std::filesystem::remove_all(m_path, ec);
    std::filesystem::create_directories(m_path, ec);
}

ScopedTempDir::~ScopedTempDir()
{
    // The overload with an error code does not throw, which a destructor must not do.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path Utf8Path(const std::string& path)
{
    // Through char8_t the bytes are decoded as UTF-8; a plain std::string would be read in the
    // system's code page.
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string ReadFileBytes(const std::string& path)
{
    std::string bytes;
    FILE* f = _wfopen(Utf8Path(path).c_str(), L"rb");
    if (!f)
        return bytes;
    char chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        bytes.append(chunk, got);
    std::fclose(f);
    return bytes;
}

std::string ReadTextFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

ScopedWorkingFolder::ScopedWorkingFolder(const std::string& folder)
{
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    m_previous = previous;
    SetCurrentDirectoryA(folder.c_str());
}

ScopedWorkingFolder::~ScopedWorkingFolder()
{
    SetCurrentDirectoryA(m_previous.c_str());
}

bool WriteFileBytes(const std::string& path, const std::string& bytes)
{
    FILE* f = _wfopen(Utf8Path(path).c_str(), L"wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing writes out what is still buffered, so it can fail after a full fwrite. It stands
    // first so that the file is closed even after a short write.
    return std::fclose(f) == 0 && ok;
}

bool WriteFileWhole(const std::string& path, const std::string& bytes)
{
    // In the same folder, and so on the same volume, the move is a rename. If writing fails, the
    // old file is left untouched.
    const std::string part = path + ".new";
    return WriteFileBytes(part, bytes) &&
           MoveFileExW(Utf8Path(part).c_str(), Utf8Path(path).c_str(), MOVEFILE_REPLACE_EXISTING);
}
}
