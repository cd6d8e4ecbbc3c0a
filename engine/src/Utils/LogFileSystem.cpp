#include "Utils/LogFileSystem.h"

#include <shlobj.h>

#include "Utils/SeamSlot.h"
#include "Utils/TextEncoding.h"

namespace
{
std::string FolderText(const wchar_t* folder)
{
    std::string text = WideToUtf8(folder);
    if (!text.empty() && text.back() != '\\')
        text += '\\';
    return text;
}
}  // namespace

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
    return FolderText(folder);
}

std::string CLogFileSystem::TempFolder()
{
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH)
        return std::string();
    return FolderText(folder);
}

HANDLE CLogFileSystem::CreateLogFile(const std::wstring& path, DWORD& error)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    return file;
}
