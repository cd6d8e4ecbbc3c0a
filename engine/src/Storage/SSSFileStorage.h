#pragma once

#include "Storage/IStorage.h"
#include "Storage/MemoryCursor.h"

#include <map>
#include <memory>

namespace Storage
{
// A member of an SSS pack: a private copy of its bytes.
class CSSSFile : public CMemoryCursor
{
public:
    CSSSFile(std::unique_ptr<uint8_t[]> data, uint32_t size);

private:
    std::unique_ptr<uint8_t[]> m_data;
};

// The members of an SSS pack, a single file opened through another storage:
//   u32 D, then a directory block of D bytes: u16 N, then N entries of
//   u16 L1, name, u16 L2, kind code, u64 offset of the member's record;
//   a record is u32 S followed by S bytes. Integers are little-endian.
// A member is served under its name followed by "+" and a word for its kind
// code ("GO" gives "name+object"), or under its bare name for other codes.
class CSSSFileStorage : public IStorage
{
public:
    struct TFileEntry
    {
        std::string name;
        std::string kind;
        uint64_t offset = 0;
    };

    CSSSFileStorage() = default;
    ~CSSSFileStorage() override;
    CSSSFileStorage(const CSSSFileStorage&) = delete;
    CSSSFileStorage& operator=(const CSSSFileStorage&) = delete;

    // Opens the pack through source and reads its directory; true when the
    // pack file opened. A malformed directory leaves the pack empty.
    bool Open(IStorage* source, const char* packName);
    void ReadDirectory();

    // Opens a member by its key, compared exactly. Null when the key is
    // unknown or the member's record does not lie inside the pack.
    IStorageFile* Open(const char* key) override;
    void Close(IStorageFile* file) override;
    // Keys in ascending byte order.
    bool List(const char* pattern, std::vector<std::string>* names) override;

    static std::string KeyOf(const TFileEntry& entry);

private:
    void ClosePack();
    void ParseDirectory(const uint8_t* block, uint32_t size);

    IStorageFile* m_packFile = nullptr;
    IStorage* m_source = nullptr;
    std::map<std::string, TFileEntry> m_directory;
};
}
