#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Storage
{
// An open file of a storage. Positions and sizes are 32-bit: no data file of
// the program comes near 4 GB.
class IStorageFile
{
public:
    virtual uint32_t GetSize() = 0;
    // Copies count bytes from the current position and advances by count.
    // Callers read at most GetSize() - Tell() bytes.
    virtual void Read(void* buffer, uint32_t count) = 0;
    virtual uint32_t Tell() = 0;
    // Absolute position from the start of the file.
    virtual void Seek(uint32_t position) = 0;
    // Read-only view of count bytes at the current position; the position
    // does not move. Valid until Unmap, the next Map or the file's end.
    virtual const void* Map(uint32_t count) = 0;
    virtual void Unmap() = 0;
    virtual ~IStorageFile() = default;
};

// Anything that opens, closes and lists named files.
class IStorage
{
public:
    // A new file owned by the caller until handed back to Close on this same
    // storage, or null when the name is unknown here.
    virtual IStorageFile* Open(const char* name) = 0;
    virtual void Close(IStorageFile* file) = 0;
    // Appends to names every name that the regular expression pattern matches
    // as a whole, ignoring case; with null names only says whether any does.
    // An invalid pattern lists nothing and gives false.
    virtual bool List(const char* pattern, std::vector<std::string>* names) = 0;
    // Seconds since 1970-01-01 UTC, or 0 when unknown.
    virtual int64_t GetModificationTime(const char* /*name*/) { return 0; }
    virtual ~IStorage() = default;
};
}
