/*
 * Serves files from texts held in memory and counts how they are opened. Add fills the entries,
 * Open hands out a reader over a copy of the text, and Close takes it back.
 */
#include "MemoryStorage.h"

#include "Storage/MemoryCursor.h"
#include "Storage/NamePattern.h"

#include <algorithm>
#include <memory>

namespace
{
// The text is a base of its own so that it is made before the cursor over it.
struct OwnedText
{
    std::string text;
};

class CMemoryFile : private OwnedText, public Storage::CMemoryCursor
{
public:
    // Bases are made in the order they are declared, so the copy exists before the cursor takes
    // its address. "this->" picks that copy and not the parameter.
    explicit CMemoryFile(const std::string& text)
        : OwnedText{text},
          CMemoryCursor(reinterpret_cast<const uint8_t*>(this->text.data()), static_cast<uint32_t>(this->text.size()))
    {
    }
};
}

CMemoryStorage::~CMemoryStorage() = default;

// Adding a known name keeps its place in the listing and its open count.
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

// Counts opens so far; closing does not lower it.
int CMemoryStorage::GetOpenCount(const std::string& name) const
{
    const Entry* entry = Find(name);
    return entry ? entry->openCount : 0;
}

// A refused open changes no count.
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
    // Goes through the names in the order they were added. Matches are appended, and a null list
    // only asks whether there are any.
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
