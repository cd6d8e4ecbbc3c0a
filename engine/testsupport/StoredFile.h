#pragma once

// Reading a whole file of the program's main storage, as the program finds
// its data files. Header-only: only test programs that link the storage
// library include it.
#include "Storage/Storage.h"

#include <cstdint>
#include <vector>

namespace TestSupport
{
// The file's bytes; empty when the main storage has no such file.
inline std::vector<uint8_t> ReadStoredFile(const char* name)
{
    Storage::CMainStorage* storage = Storage::CMainStorage::Instance();
    Storage::IStorageFile* file = storage->Open(name);
    if (!file)
        return {};
    std::vector<uint8_t> bytes(file->GetSize());
    if (!bytes.empty())
        file->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    storage->Close(file);
    return bytes;
}
}  // namespace TestSupport
