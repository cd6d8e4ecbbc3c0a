/*
 * Shared helpers for the storage tests: functions that write the pack format byte by byte, and a
 * fake storage that serves files from memory. The number helpers build up to EntryBytes, and
 * BuildPack joins entries and records into a whole pack, while tests for malformed packs use the
 * smaller pieces directly. The fake hands out real pack file objects over copied bytes and records
 * each close and list call.
 */
#pragma once

#include "Storage/IStorage.h"
#include "Storage/SSSFileStorage.h"

#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace StorageTest
{
// Reads from the current position, not from the start, so after a Seek it gives only the rest.
inline std::string ReadAll(Storage::IStorageFile& file)
{
    std::string bytes(file.GetSize() - file.Tell(), '\0');
    file.Read(bytes.data(), uint32_t(bytes.size()));
    return bytes;
}

// Low byte first, so 0x0102 becomes 02 01. The braces build a string of exactly two characters,
// zero bytes included.
inline std::string U16(uint16_t value)
{
    return {char(value & 0xFF), char(value >> 8)};
}

inline std::string U32(uint32_t value)
{
    return U16(uint16_t(value)) + U16(uint16_t(value >> 16));
}

inline std::string U64(uint64_t value)
{
    return U32(uint32_t(value)) + U32(uint32_t(value >> 32));
}

// Twelve fixed bytes plus the name and kind: "Bad" without a kind takes 15. The lengths are stored
// in 16 bits, so neither text may be longer than 65535 bytes.
inline std::string EntryBytes(const std::string& name, const std::string& kind, uint64_t offset)
{
    return U16(uint16_t(name.size())) + name + U16(uint16_t(kind.size())) + kind + U64(offset);
}

struct TMember
{
    std::string name;
    std::string kind;
    std::string content;
};

// A well-formed pack: size, directory, then the members' records in order.
inline std::string BuildPack(const std::vector<TMember>& members)
{
    // The offsets count from the start of the pack, so the block's size has to be known before the
    // first entry is written. It can be measured with offset 0 because that field is always eight
    // bytes wide; the 2 is the count.
    size_t blockSize = 2;
    for (const TMember& member : members)
        blockSize += EntryBytes(member.name, member.kind, 0).size();
    std::string block = U16(uint16_t(members.size()));
    std::string records;
    for (const TMember& member : members)
    {
        // The 4 is the size field in front of the block; records holds what earlier members take
        // up, so its size is this member's distance from the end of the block.
        block += EntryBytes(member.name, member.kind, 4 + blockSize + records.size());
        records += U32(uint32_t(member.content.size())) + member.content;
    }
    return U32(uint32_t(block.size())) + block + records;
}

// Serves files held in memory and keeps account of what is open, so tests can
// see which storage a file was handed back to.
class CFakeStorage : public Storage::IStorage
{
public:
    explicit CFakeStorage(std::map<std::string, std::string> files = {}) : m_files(std::move(files)) {}
    ~CFakeStorage() override
    {
        // Frees whatever a test left open, so pointers to these files end with the fake.
        for (Storage::IStorageFile* file : m_open)
            delete file;
    }

    void Put(const std::string& name, const std::string& bytes) { m_files[name] = bytes; }
    void SetTime(const std::string& name, int64_t time) { m_times[name] = time; }

    Storage::IStorageFile* Open(const char* name) override
    {
        const auto found = m_files.find(name);
        if (found == m_files.end())
            return nullptr;
        const std::string& bytes = found->second;
        // Every open gets its own copy, so a later Put under the same name does not reach files
        // already open.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + 1]);
        std::memcpy(copy.get(), bytes.data(), bytes.size());
        auto* file = new Storage::CSSSFile(std::move(copy), uint32_t(bytes.size()));
        m_open.insert(file);
        return file;
    }

    void Close(Storage::IStorageFile* file) override
    {
        closed.push_back(file);
        // Expects an open file from this storage. The pointer stays in closed after the delete, so
        // it may be compared but not used.
        m_open.erase(file);
        delete file;
    }

    bool List(const char* pattern, std::vector<std::string>* names) override
    {
        ++listCalls;
        // Ignores case and, with regex_match below, has to cover the whole name.
        const std::regex expression(pattern, std::regex::ECMAScript | std::regex::icase);
        bool matched = false;
        for (const auto& [name, bytes] : m_files)
        {
            if (!std::regex_match(name, expression))
                continue;
            matched = true;
            if (names)
                names->push_back(name);
        }
        return matched;
    }

    int64_t GetModificationTime(const char* name) override
    {
        const auto found = m_times.find(name);
        // Zero means no time was set, whether or not the file exists.
        return found == m_times.end() ? 0 : found->second;
    }

    bool IsOpen(Storage::IStorageFile* file) const { return m_open.count(file) != 0; }
    size_t OpenCount() const { return m_open.size(); }

    std::vector<Storage::IStorageFile*> closed;
    int listCalls = 0;

private:
    // A map, so List gives the names in sorted order whatever order they were put in.
    std::map<std::string, std::string> m_files;
    std::map<std::string, int64_t> m_times;
    std::set<Storage::IStorageFile*> m_open;
};
}
