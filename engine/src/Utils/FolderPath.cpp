/*
 * Completes and checks paths, and makes folders, widening UTF-8 texts for the system calls.
 * MakeFolderWithParents takes the absolute form, strips final backslashes and answers at once if
 * something already stands there. Only then does CreateFolderWithParents run; it depends on that
 * preparation, since it cuts the path at backslashes alone and stops at a drive or share root.
 */
#include "Utils/FolderPath.h"

#include <vector>

#include "Utils/TextEncoding.h"

namespace
{
// Above the 32767 characters a Windows path can have. The buffer takes about 128 KB, so it lives
// on the heap.
constexpr std::size_t kFullPathCapacity = 65535;

template <class Text>
Text WithFinalBackslashOf(const Text& folder)
{
    using Char = typename Text::value_type;
    if (folder.empty() || folder.back() == Char('\\'))
        return folder;
    return folder + Char('\\');
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Empty when the system cannot give the absolute form.
std::wstring FullWidePathOf(const std::wstring& path)
{
    if (path.empty())
        return std::wstring();
    std::vector<wchar_t> full(kFullPathCapacity);
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // On success the length leaves out the terminator; a buffer too small gives the size needed
    // instead, which is never below the capacity.
    if (length == 0 || length >= full.size())
        return std::wstring();
    return std::wstring(full.data(), length);
}

// "X:" or a share's "\\server\share" (or less): a folder no one can make.
bool IsRootPath(const std::wstring& path)
{
    if (path.size() == 2 && path[1] == L':')
        return true;
    if (path.compare(0, 2, L"\\\\") != 0)
        return false;
    std::size_t separators = 0;
    // Counts backslashes after the leading pair: "\\server\share" has one and is a root,
    // "\\server\share\dir" has two and is not.
    for (std::size_t i = 2; i < path.size(); ++i)
        separators += path[i] == L'\\';
    return separators <= 1;
}

// The walk up is a loop, however many levels a configured path has.
DWORD CreateFolderWithParents(const std::wstring& folder)
{
    std::vector<std::wstring> missing;
    std::wstring current = folder;
    // Tries the deepest folder first and climbs only while the parent is missing. For "C:\a\b\c"
    // with no "C:\a", c and b are put aside and a is made, which ends the loop.
    while (!CreateDirectoryW(current.c_str(), nullptr))
    {
        const DWORD error = GetLastError();
        // The system also reports this for a file of that name; the attribute check at the end
        // tells the two apart.
        if (error == ERROR_ALREADY_EXISTS)
            break;
        if (error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_NOT_FOUND)
            return error;
        const std::size_t slash = current.rfind(L'\\');
        // With a root as the parent there is nothing higher to make, as for a drive that does not
        // exist, so the system's error stands.
        if (slash == std::wstring::npos || slash == 0 || IsRootPath(current.substr(0, slash)))
            return error;
        missing.push_back(current);
        current.resize(slash);
    }
    // The list holds the deepest folder first, so it is walked backwards: each parent has to exist
    // before its child.
    for (auto folderToMake = missing.rbegin(); folderToMake != missing.rend(); ++folderToMake)
    {
        // Another process may have made the folder since the climb, which is as good as making it
        // here.
        if (!CreateDirectoryW(folderToMake->c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return GetLastError();
    }
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError();
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ERROR_SUCCESS : ERROR_DIRECTORY;
}
}  // namespace

std::string WithFinalBackslash(const std::string& folder)
{
    return WithFinalBackslashOf(folder);
}

std::wstring WithFinalBackslash(const std::wstring& folder)
{
    return WithFinalBackslashOf(folder);
}

std::string FullPathOf(const std::string& path)
{
    const std::wstring full = FullWidePathOf(Utf8ToWide(path));
    return full.empty() ? path : WideToUtf8(full);
}

bool IsFullPath(const std::string& path)
{
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]))
        return true;
    // "C:dir" is not full: it starts from the current folder of that drive.
    if (path.size() < 3 || path[1] != ':' || !IsSeparator(path[2]))
        return false;
    const char drive = path[0];
    return (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
}

std::string UnsetVariableIn(const std::string& path)
{
    std::size_t open = path.find('%');
    while (open != std::string::npos)
    {
        const std::size_t close = path.find('%', open + 1);
        if (close == std::string::npos)
            break;
        const std::string name = path.substr(open + 1, close - open - 1);
        // "%%" and a pair around a piece of path hold no variable name.
        if (name.empty() || name.find_first_of("\\/") != std::string::npos)
        {
            // After "%%" both signs are used up. Otherwise the closing sign may open a real name:
            // in "50%\data\%HOME%" the first pair holds "\data\", and its second sign begins
            // "%HOME%".
            open = name.empty() ? path.find('%', close + 1) : close;
            continue;
        }
        // A size query counts the terminator, so a variable set to nothing still gives 1. Zero
        // alone could be another failure, so the error code has to confirm that the name is
        // unknown.
        if (GetEnvironmentVariableW(Utf8ToWide(name).c_str(), nullptr, 0) == 0 &&
            GetLastError() == ERROR_ENVVAR_NOT_FOUND)
            return path.substr(open, close - open + 1);
        open = path.find('%', close + 1);
    }
    return std::string();
}

bool IsReadablePathName(const std::string& path)
{
    return path.find('\0') == std::string::npos && IsUtf8Text(path);
}

DWORD LookUpPath(const std::string& path)
{
    if (path.empty() || !IsReadablePathName(path))
        return ERROR_INVALID_NAME;
    if (GetFileAttributesW(Utf8ToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES)
        return 0;
    const DWORD error = GetLastError();
    // Zero means success to the caller, so a failure without an error code gets one.
    return error != 0 ? error : ERROR_FILE_NOT_FOUND;
}

DWORD MakeFolderWithParents(const std::string& folder)
{
    std::wstring path = FullWidePathOf(Utf8ToWide(folder));
    if (path.empty())
        return ERROR_INVALID_NAME;
    // "C:\a\" loses its backslash, but "C:\" keeps it, because "C:" alone would mean the drive's
    // current folder.
    while (path.size() > 1 && path.back() == L'\\' && !IsRootPath(path.substr(0, path.size() - 1)))
        path.pop_back();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ERROR_SUCCESS : ERROR_DIRECTORY;
    const DWORD error = GetLastError();
    // A backslash still here marks a root, which cannot be made, so the lookup's error is the
    // answer.
    if (path.back() == L'\\')
        return error;
    return CreateFolderWithParents(path);
}
