#pragma once

#include "Storage/IStorage.h"

#include <cstdio>
#include <memory>

namespace Storage
{
// A file of a disk folder, read through the C runtime.
class CDiskFile : public IStorageFile
{
public:
    // Takes ownership of a stream opened for binary reading.
    explicit CDiskFile(std::FILE* stream) : m_stream(stream) {}
    ~CDiskFile() override;
    CDiskFile(const CDiskFile&) = delete;
    CDiskFile& operator=(const CDiskFile&) = delete;

    uint32_t GetSize() override;
    void Read(void* buffer, uint32_t count) override;
    uint32_t Tell() override;
    void Seek(uint32_t position) override;
    // A private copy of the bytes; past the end of the file it holds zeros.
    // Null only when the copy cannot be allocated.
    const void* Map(uint32_t count) override;
    void Unmap() override;

private:
    std::FILE* m_stream;
    std::unique_ptr<uint8_t[]> m_view;
};

// The contents of one disk folder. Names are taken relative to the root; with
// no root set, relative to the current folder.
class CDiskStorage : public IStorage
{
public:
    CDiskStorage() = default;

    // The root always ends with "\" afterwards.
    void SetRoot(const char* folder);
    const std::string& GetRoot() const { return m_root; }

    IStorageFile* Open(const char* name) override;
    void Close(IStorageFile* file) override;
    // Every entry of the folder, files and subfolders alike, in the order the
    // file system gives them; false only when the folder cannot be searched.
    bool List(const char* pattern, std::vector<std::string>* names) override;
    int64_t GetModificationTime(const char* name) override;

private:
    std::string m_root;
};
}
