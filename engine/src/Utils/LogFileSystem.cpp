#include "Utils/LogFileSystem.h"

#include <shlobj.h>

#include "Utils/FolderPath.h"
#include "Utils/SeamSlot.h"
#include "Utils/TextEncoding.h"

CLogFileSystem& LogFileSystem()
{
    return CSeamSlot<CLogFileSystem>::Current();
}

void SetLogFileSystem(CLogFileSystem* system)
{
    CSeamSlot<CLogFileSystem>::Install(system);
}

std::string CLogFileSystem::LocalAppDataFolder()
{
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                                folder)))
        return std::string();
    return WithFinalBackslash(WideToUtf8(folder));
}

std::string CLogFileSystem::TempFolder()
{
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH)
        return std::string();
    return WithFinalBackslash(WideToUtf8(folder));
}

HANDLE CLogFileSystem::CreateLogFile(const std::wstring& path, DWORD& error)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    return file;
}

DWORD CLogFileSystem::AppendToLogFile(HANDLE file, const std::string& bytes)
{
    // At the end the file has now, not where this handle wrote last: another
    // copy of the program may have emptied the file since, and a write at the
    // old offset would leave a run of zero bytes before it.
    OVERLAPPED atEnd{};
    atEnd.Offset = 0xFFFFFFFF;
    atEnd.OffsetHigh = 0xFFFFFFFF;
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, &atEnd))
        return GetLastError();
    return written == bytes.size() ? ERROR_SUCCESS : ERROR_DISK_FULL;
}
