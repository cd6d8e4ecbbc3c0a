#pragma once

#include "Storage/IStorage.h"
#include "Storage/ResourceStorage.h"

#include <map>

namespace Storage
{
// An ordered list of storages searched in turn. The storages are not owned:
// whoever mounts one keeps it alive and unmounts it before destroying it.
class CMetaStorage : public IStorage
{
public:
    CMetaStorage() = default;
    CMetaStorage(const CMetaStorage&) = delete;
    CMetaStorage& operator=(const CMetaStorage&) = delete;

    // The first storage of the search list that has the name serves it.
    IStorageFile* Open(const char* name) override;
    // Hands a file back to the storage that opened it; a file that this
    // storage did not open is left alone.
    void Close(IStorageFile* file) override;
    // Asks every storage in order; a name held by two is listed twice.
    bool List(const char* pattern, std::vector<std::string>* names) override;
    // The first non-zero time in search order.
    int64_t GetModificationTime(const char* name) override;

    void Mount(IStorage* storage, bool atFront);
    // Closes every file opened through the storage, then removes its first
    // occurrence from the search list. A storage not mounted is ignored.
    void Unmount(IStorage* storage);

    const std::vector<IStorage*>& GetSearchList() const { return m_searchList; }

private:
    std::vector<IStorage*> m_searchList;
    std::map<IStorageFile*, IStorage*> m_openers;
};

// The process-wide storage every data file is opened through. Its search list
// starts with the program's own resources.
class CMainStorage : public CMetaStorage
{
public:
    CMainStorage();

    // The current main storage, made on first use and deleted at process exit.
    static CMainStorage* Instance();
    // Makes the given storage current and deletes the previous one.
    static void SetInstance(CMainStorage* storage);
    // The current main storage or null, without making one.
    static CMainStorage* PeekInstance();

private:
    CResourceStorage m_resources;
};
}
