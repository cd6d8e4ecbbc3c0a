#include "MemoryStorage.h"

#include "Storage/MemoryCursor.h"
#include "Storage/NamePattern.h"

#include <algorithm>
#include <memory>

namespace
{
class CMemoryFile : public Storage::IStorageFile
{
public:
    explicit CMemoryFile(const std::string& text)
        : m_text(text), m_cursor(reinterpret_cast<const uint8_t*>(m_text.data()), static_cast<uint32_t>(m_text.size()))
    {
    }

    uint32_t GetSize() override { return m_cursor.GetSize(); }
    void Read(void* buffer, uint32_t count) override { m_cursor.Read(buffer, count); }
    uint32_t Tell() override { return m_cursor.Tell(); }
    void Seek(uint32_t position) override { m_cursor.Seek(position); }
    const void* Map(uint32_t count) override { return m_cursor.Map(count); }
    void Unmap() override {}

private:
    std::string m_text;
    Storage::CMemoryCursor m_cursor;
};
}

CMemoryStorage::~CMemoryStorage() = default;

void CMemoryStorage::Add(const std::string& name, const std::string& text, int64_t modificationTime)
{
    if (std::find(m_order.begin(), m_order.end(), name) == m_order.end())
        m_order.push_back(name);
    Entry& entry = m_files[name];
    entry.text = text;
    entry.modificationTime = modificationTime;
}

const CMemoryStorage::Entry* CMemoryStorage::Find(const std::string& name) const
{
    const auto found = m_files.find(name);
    return found == m_files.end() ? nullptr : &found->second;
}

int CMemoryStorage::GetOpenCount(const std::string& name) const
{
    const Entry* entry = Find(name);
    return entry ? entry->openCount : 0;
}

Storage::IStorageFile* CMemoryStorage::Open(const char* name)
{
    const auto found = m_files.find(name);
    if (found == m_files.end() || found->second.unopenable)
        return nullptr;
    ++found->second.openCount;
    ++m_openNow;
    return new CMemoryFile(found->second.text);
}

void CMemoryStorage::Close(Storage::IStorageFile* file)
{
    if (!file)
        return;
    --m_openNow;
    delete file;
}

bool CMemoryStorage::List(const char* pattern, std::vector<std::string>* names)
{
    if (m_throwOnList)
        throw std::runtime_error("listing failed");
    const auto compiled = Storage::CNamePattern::Compile(pattern);
    if (!compiled)
        return false;
    bool any = false;
    for (const std::string& name : m_order)
    {
        if (!compiled->Matches(name))
            continue;
        any = true;
        if (names)
            names->push_back(name);
    }
    return any;
}

int64_t CMemoryStorage::GetModificationTime(const char* name)
{
    const Entry* entry = Find(name);
    return entry ? entry->modificationTime : 0;
}
