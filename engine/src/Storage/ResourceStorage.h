#pragma once

#include "Storage/IStorage.h"
#include "Storage/MemoryCursor.h"

#include <windows.h>

namespace Storage
{
// An RT_RCDATA resource, read in place from the loaded image: views point
// into the image itself.
class CResourceFile : public CMemoryCursor
{
public:
    CResourceFile(HGLOBAL resource, const void* data, uint32_t size);
    ~CResourceFile() override;
    CResourceFile(const CResourceFile&) = delete;
    CResourceFile& operator=(const CResourceFile&) = delete;

private:
    HGLOBAL m_resource;
};

// The RT_RCDATA resources of the program's own executable. Names are compared
// without regard to case; "#" and decimal digits name a numeric id.
class CResourceStorage : public IStorage
{
public:
    CResourceStorage() = default;

    IStorageFile* Open(const char* name) override;
    void Close(IStorageFile* file) override;
    // Lists the names of every resource type, not only RT_RCDATA: string names
    // as the image stores them (upper case), ids as decimal text. The names
    // are gathered once, on the first listing.
    bool List(const char* pattern, std::vector<std::string>* names) override;

private:
    void FillNameCache();

    HMODULE m_module = nullptr;
    std::vector<std::string> m_nameCache;
};
}
