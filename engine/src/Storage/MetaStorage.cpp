/*
 * Routes each request to the mounted storages in list order and remembers which one opened a file,
 * so that closing or unmounting reaches the right owner. The main storage adds its own resources
 * as the first entry, and a static holder keeps the current instance until process exit. No
 * locking is done here.
 */
#include "Storage/MetaStorage.h"

#include <algorithm>

namespace Storage
{
IStorageFile* CMetaStorage::Open(const char* name)
{
    for (IStorage* storage : m_searchList)
    {
        if (IStorageFile* file = storage->Open(name))
        {
            m_openers[file] = storage;
            return file;
        }
    }
    return nullptr;
}

void CMetaStorage::Close(IStorageFile* file)
{
    const auto found = m_openers.find(file);
    if (found == m_openers.end())
        return;
    IStorage* opener = found->second;
    // The entry goes before the file is deleted, because a later file may be given the same
    // address.
    m_openers.erase(found);
    opener->Close(file);
}

bool CMetaStorage::List(const char* pattern, std::vector<std::string>* names)
{
    bool listed = false;
    // List stands left of the || so that it still runs after an earlier storage has reported a
    // match.
    for (IStorage* storage : m_searchList)
        listed = storage->List(pattern, names) || listed;
    return listed;
}

int64_t CMetaStorage::GetModificationTime(const char* name)
{
    for (IStorage* storage : m_searchList)
    {
        if (const int64_t time = storage->GetModificationTime(name))
            return time;
    }
    return 0;
}

void CMetaStorage::Mount(IStorage* storage, bool atFront)
{
    if (!storage)
        return;
    if (atFront)
        m_searchList.insert(m_searchList.begin(), storage);
    else
        m_searchList.push_back(storage);
}

void CMetaStorage::Unmount(IStorage* storage)
{
    const auto mounted = std::find(m_searchList.begin(), m_searchList.end(), storage);
    if (mounted == m_searchList.end())
        return;
    for (auto entry = m_openers.begin(); entry != m_openers.end();)
    {
        if (entry->second != storage)
        {
            ++entry;
            continue;
        }
        IStorageFile* file = entry->first;
        // erase returns the following entry, which keeps the loop valid while the map shrinks.
        entry = m_openers.erase(entry);
        storage->Close(file);
    }
    m_searchList.erase(mounted);
}

namespace
{
// Deletes the current main storage at process exit. Constant-initialised, so
// it is ready for Instance() calls made during other static initialisation.
class CMainStorageHolder
{
public:
    constexpr CMainStorageHolder() = default;
    ~CMainStorageHolder()
    {
        delete m_current;
        m_current = nullptr;
    }

    CMainStorage* m_current = nullptr;
};

CMainStorageHolder g_mainStorage;
}

CMainStorage::CMainStorage()
{
    Mount(&m_resources, false);
}

CMainStorage* CMainStorage::Instance()
{
    if (!g_mainStorage.m_current)
        g_mainStorage.m_current = new CMainStorage();
    return g_mainStorage.m_current;
}

void CMainStorage::SetInstance(CMainStorage* storage)
{
    CMainStorage* previous = g_mainStorage.m_current;
    // The replacement is in place before the old storage is deleted, so a lookup during that
    // destruction finds the new one. Passing null makes the next Instance() build a fresh storage.
    g_mainStorage.m_current = storage;
    if (previous != storage)
        delete previous;
}

CMainStorage* CMainStorage::PeekInstance()
{
    return g_mainStorage.m_current;
}
}
