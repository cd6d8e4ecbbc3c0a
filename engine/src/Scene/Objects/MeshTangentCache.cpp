// Tangent cache files: the generator's vertex order and triangles
// ("<object><mesh>.mend", ".mends" for the smoothed vertices) and the
// finished tangent stream (".tbn", ".tbns"), read through a storage over the
// folder "Tangents" instead of running the generator, written into that
// folder. The files come from disk: every count, index and length is checked
// against the file and the mesh before anything is used, and a file that
// fails is ignored (the generator runs and writes it anew).

#include "Scene/Objects/Mesh.h"

#include "Storage/DiskStorage.h"
#include "Storage/Storage.h"
#include "Utils/Log.h"
#include "Utils/SystemFunctions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
bool g_tangentCacheEnabled = false;

// Mounted in front of the main storage at the first read, for the rest of
// the process.
Storage::CDiskStorage* TangentStorage()
{
    static std::unique_ptr<Storage::CDiskStorage> storage;
    if (!storage)
    {
        storage = std::make_unique<Storage::CDiskStorage>();
        storage->SetRoot("Tangents");
        Storage::CMainStorage::Instance()->Mount(storage.get(), true);
    }
    return storage.get();
}

// The whole content of a file of the main storage, or false when there is
// no such file. Files larger than any cache of a 16-bit mesh can be are not
// read at all.
bool ReadStorageFile(const std::string& name, std::string* bytes, bool* tooLarge)
{
    constexpr uint32_t kLargestCache = 64u << 20;
    Storage::CMainStorage* storage = Storage::CMainStorage::Instance();
    Storage::IStorageFile* file = storage->Open(name.c_str());
    if (!file)
        return false;
    const uint32_t size = file->GetSize();
    *tooLarge = size > kLargestCache;
    bytes->clear();
    if (!*tooLarge && size > 0)
    {
        bytes->resize(size);
        file->Read(bytes->data(), size);
    }
    storage->Close(file);
    return true;
}

uint32_t ReadWord(const std::string& bytes, std::size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}
}  // namespace

void Mesh::SetTangentCacheEnabled(bool enabled)
{
    g_tangentCacheEnabled = enabled;
}

bool Mesh::IsTangentCacheEnabled()
{
    return g_tangentCacheEnabled;
}

std::string Mesh::TangentCacheName(bool smoothed, const char* extension) const
{
    return FormatString("%s%u.%s%s", FileNameComponent(OwnerName()).c_str(), m_meshIndex, extension,
                        smoothed ? "s" : "");
}

std::string Mesh::CheckMendContent(const std::string& bytes, std::vector<uint32_t>* remap,
                                   std::vector<uint32_t>* indices) const
{
    if (bytes.size() < 8)
        return "shorter than its counts";
    const uint32_t n = ReadWord(bytes, 0);
    if (n > kMaxVertices || n < m_vertexCount)
        return FormatString("%u vertices for a mesh of %u", n, m_vertexCount);
    const std::size_t indexCountAt = 4 + static_cast<std::size_t>(n) * 4;
    if (bytes.size() < indexCountAt + 4)
        return "shorter than its vertex order";
    const uint32_t m = ReadWord(bytes, indexCountAt);
    if (m != GetIndexCount())
        return FormatString("%u indices for a mesh of %u", m, GetIndexCount());
    if (bytes.size() != indexCountAt + 4 + static_cast<std::size_t>(m) * 4)
        return "its length does not match its counts";
    remap->resize(n);
    std::memcpy(remap->data(), bytes.data() + 4, static_cast<std::size_t>(n) * 4);
    indices->resize(m);
    std::memcpy(indices->data(), bytes.data() + indexCountAt + 4, static_cast<std::size_t>(m) * 4);
    for (uint32_t from : *remap)
        if (from >= m_vertexCount)
            return FormatString("vertex made from vertex %u of %u", from, m_vertexCount);
    for (uint32_t index : *indices)
        if (index >= n)
            return FormatString("index %u beyond its %u vertices", index, n);
    return {};
}

bool Mesh::ReadMendFile(const char* path)
{
    std::string bytes;
    bool tooLarge = false;
    if (!ReadStorageFile(path, &bytes, &tooLarge))
        return false;
    std::vector<uint32_t> remap, indices;
    const std::string problem = tooLarge ? std::string("too large") : CheckMendContent(bytes, &remap, &indices);
    if (!problem.empty())
    {
        LogPrintf(GetMainLog(), "Tangent cache %s ignored: %s\n", path, problem.c_str());
        m_tangentCacheRejected = true;
        return false;
    }
    m_tangentRemap = std::move(remap);
    m_tangentIndices = std::move(indices);
    return true;
}

bool Mesh::LoadTangentCache(bool smoothed)
{
    TangentStorage();
    m_tangentCacheRejected = false;
    const std::string mendName = TangentCacheName(smoothed, "mend");
    const std::string tbnName = TangentCacheName(smoothed, "tbn");
    const std::vector<uint32_t> keptRemap = m_tangentRemap;
    const std::vector<uint32_t> keptIndices = m_tangentIndices;
    auto giveUp = [&] {
        m_tangentRemap = keptRemap;
        m_tangentIndices = keptIndices;
        return false;
    };
    if (!ReadMendFile(mendName.c_str()))
        return giveUp();

    std::string frames;
    bool tooLarge = false;
    if (!ReadStorageFile(tbnName, &frames, &tooLarge))
        return giveUp();
    const std::size_t expected = m_tangentRemap.size() * kTangentStride;
    if (tooLarge || frames.size() != expected)
    {
        LogPrintf(GetMainLog(), "Tangent cache %s ignored: %u bytes for %u vertices\n", tbnName.c_str(),
                  static_cast<unsigned>(frames.size()), static_cast<unsigned>(m_tangentRemap.size()));
        m_tangentCacheRejected = true;
        return giveUp();
    }
    VertexBuffer& target = smoothed ? m_smoothedTangentBuffer : m_tangentBuffer;
    // The same records as a built tangent stream, so the same format.
    target = CVertexBufferManager::Instance()->CreateBuffer(static_cast<UINT>(expected), kTangentFvf,
                                                            TangentUsage() | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
                                                            false, BufferName("_mesh").c_str());
    if (void* memory = target->Lock(true))
        std::memcpy(memory, frames.data(), expected);
    return true;
}

void Mesh::WriteMendFile(const char* path) const
{
    std::FILE* file = std::fopen(path, "wb");
    if (!file)
        return;
    const uint32_t n = static_cast<uint32_t>(m_tangentRemap.size());
    const uint32_t m = static_cast<uint32_t>(m_tangentIndices.size());
    std::fwrite(&n, sizeof n, 1, file);
    std::fwrite(m_tangentRemap.data(), sizeof(uint32_t), n, file);
    std::fwrite(&m, sizeof m, 1, file);
    std::fwrite(m_tangentIndices.data(), sizeof(uint32_t), m, file);
    std::fclose(file);
}

void Mesh::SaveTangentCache(bool smoothed)
{
    const VertexBuffer& frames = smoothed ? m_smoothedTangentBuffer : m_tangentBuffer;
    if (m_tangentIndices.empty() || m_tangentRemap.empty() || !frames)
        return;
    CreateDirectoryA("Tangents", nullptr);
    WriteMendFile(("Tangents\\" + TangentCacheName(smoothed, "mend")).c_str());
    std::FILE* file = std::fopen(("Tangents\\" + TangentCacheName(smoothed, "tbn")).c_str(), "wb");
    if (!file)
        return;
    const auto* memory = static_cast<const uint8_t*>(frames->Lock(false));
    const std::size_t bytes = std::min<std::size_t>(static_cast<std::size_t>(m_vertexCount) * kTangentStride,
                                                    frames->GetSize());
    if (memory)
        std::fwrite(memory, 1, bytes, file);
    std::fclose(file);
}
