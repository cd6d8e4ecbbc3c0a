#include "Storage/DiskStorage.h"

#include "Storage/NamePattern.h"
#include "Utils/FolderPath.h"

#include <windows.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace Storage
{
CDiskFile::~CDiskFile()
{
    if (m_stream)
        std::fclose(m_stream);
}

uint32_t CDiskFile::GetSize()
{
    const long position = std::ftell(m_stream);
    std::fseek(m_stream, 0, SEEK_END);
    const long size = std::ftell(m_stream);
    std::fseek(m_stream, position, SEEK_SET);
    return static_cast<uint32_t>(size);
}

void CDiskFile::Read(void* buffer, uint32_t count)
{
    std::fread(buffer, count, 1, m_stream);
}

uint32_t CDiskFile::Tell()
{
    return static_cast<uint32_t>(std::ftell(m_stream));
}

void CDiskFile::Seek(uint32_t position)
{
    std::fseek(m_stream, static_cast<long>(position), SEEK_SET);
}

const void* CDiskFile::Map(uint32_t count)
{
    m_view.reset();
    m_view.reset(new (std::nothrow) uint8_t[count ? count : 1]);
    if (!m_view)
        return nullptr;
    const long position = std::ftell(m_stream);
    const size_t copied = std::fread(m_view.get(), 1, count, m_stream);
    // A view reaching past the end must not show leftover heap bytes.
    std::memset(m_view.get() + copied, 0, count - copied);
    std::fseek(m_stream, position, SEEK_SET);
    return m_view.get();
}

void CDiskFile::Unmap()
{
    m_view.reset();
}

void CDiskStorage::SetRoot(const char* folder)
{
    // The root always ends with a backslash: an empty folder gives a lone
    // one, the current drive's root.
    m_root = folder && *folder ? WithFinalBackslash(folder) : "\\";
}

IStorageFile* CDiskStorage::Open(const char* name)
{
    if (!name)
        return nullptr;
    std::FILE* stream = std::fopen((m_root + name).c_str(), "rb");
    if (!stream)
        return nullptr;
    return new CDiskFile(stream);
}

void CDiskStorage::Close(IStorageFile* file)
{
    delete file;
}

bool CDiskStorage::List(const char* pattern, std::vector<std::string>* names)
{
    const std::optional<CNamePattern> compiled = CNamePattern::Compile(pattern);
    if (!compiled)
        return false;
    // The root is empty or ends with "\", so this searches the same folder
    // that Open reads from.
    WIN32_FIND_DATAA entry;
    const HANDLE search = FindFirstFileA((m_root + "*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    if (names)
    {
        do
        {
            if (compiled->Matches(entry.cFileName))
                names->push_back(entry.cFileName);
        } while (FindNextFileA(search, &entry));
    }
    FindClose(search);
    return true;
}

int64_t CDiskStorage::GetModificationTime(const char* name)
{
    if (!name)
        return 0;
    struct _stat64 status;
    if (_stat64((m_root + name).c_str(), &status) != 0)
        return 0;
    // Times are kept to the 32-bit range: a time that a 32-bit status call
    // cannot report counts as unknown.
    const int64_t time = status.st_mtime;
    if (time < INT32_MIN || time > INT32_MAX)
        return 0;
    return time;
}
}
