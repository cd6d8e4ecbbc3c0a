#pragma once

#include "Storage/IStorage.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// A storage over texts held by the test, listed in the order they were added,
// with settable modification times and a fault switch for its listing.
class CMemoryStorage : public Storage::IStorage
{
public:
    CMemoryStorage() = default;
    ~CMemoryStorage() override;
    CMemoryStorage(const CMemoryStorage&) = delete;
    CMemoryStorage& operator=(const CMemoryStorage&) = delete;

    // Replacing a file keeps its place in the listing.
    void Add(const std::string& name, const std::string& text, int64_t modificationTime = 0);
    void SetModificationTime(const std::string& name, int64_t time) { m_files[name].modificationTime = time; }
    // Listed but not opened: the storage changed between listing and opening.
    void SetUnopenable(const std::string& name) { m_files[name].unopenable = true; }
    void SetThrowOnList(bool value) { m_throwOnList = value; }

    int GetOpenCount(const std::string& name) const;
    int GetFilesOpenNow() const { return m_openNow; }

    Storage::IStorageFile* Open(const char* name) override;
    void Close(Storage::IStorageFile* file) override;
    bool List(const char* pattern, std::vector<std::string>* names) override;
    int64_t GetModificationTime(const char* name) override;

private:
    struct Entry
    {
        std::string text;
        int64_t modificationTime = 0;
        bool unopenable = false;
        int openCount = 0;
    };

    const Entry* Find(const std::string& name) const;

    std::vector<std::string> m_order;
    std::map<std::string, Entry> m_files;
    bool m_throwOnList = false;
    int m_openNow = 0;
};
