/*
 * Unpacks members from a single pack file that stays open through its source storage. Opening a
 * pack reads the directory into a map by key; opening a member looks up its offset, moves the
 * shared pack file there and copies the record out. Members therefore outlive the pack, but the
 * source must outlive it, since ClosePack hands the pack file back. Sizes and offsets read from
 * the pack are compared with the space left before they are used.
 */
#include "Storage/SSSFileStorage.h"

#include "Storage/NamePattern.h"

#include <new>
#include <utility>

namespace Storage
{
namespace
{
uint32_t LoadU32(const uint8_t* bytes)
{
    // Built byte by byte, so neither alignment nor the host's byte order matters. Bytes 1, 2, 0, 0
    // give 1 + 2 * 256 = 513.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

uint32_t ReadU32(IStorageFile& file)
{
    uint8_t bytes[4] = {};
    file.Read(bytes, sizeof(bytes));
    return LoadU32(bytes);
}

// Walks the directory block; every field is checked against the block's end,
// and once one runs past it the reader stays failed.
class CBlockReader
{
public:
    CBlockReader(const uint8_t* data, uint32_t size) : m_data(data), m_size(size) {}

    bool Failed() const { return m_failed; }

    // Little-endian value of up to 8 bytes, or 0 once the reader has failed. Callers must ask
    // Failed() to tell that from a stored 0.
    uint64_t Number(uint32_t width)
    {
        const uint8_t* bytes = Take(width);
        uint64_t value = 0;
        for (uint32_t i = 0; bytes && i < width; ++i)
            value |= uint64_t(bytes[i]) << (8 * i);
        return value;
    }

    std::string Text(uint32_t length)
    {
        const uint8_t* bytes = Take(length);
        return bytes ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string();
    }

private:
    const uint8_t* Take(uint32_t count)
    {
        // m_position stays at or below m_size, so the subtraction cannot wrap; adding count to the
        // position instead could overflow.
        if (m_failed || count > m_size - m_position)
        {
            m_failed = true;
            return nullptr;
        }
        const uint8_t* bytes = m_data + m_position;
        m_position += count;
        return bytes;
    }

    const uint8_t* m_data;
    uint32_t m_size;
    uint32_t m_position = 0;
    bool m_failed = false;
};

const char* KindWord(const std::string& kind)
{
    static const std::pair<const char*, const char*> kWords[] = {
        {"GO", "object"}, {"C", "camera"}, {"L", "light"}, {"M", "material"}, {"Env", "environment"},
    };
    for (const auto& [code, word] : kWords)
    {
        // The comparison respects case: "GO" gives "object", while "go" finds no word.
        if (kind == code)
            return word;
    }
    return nullptr;
}
}

// Moving the pointer leaves the bytes where the cursor was told they are.
CSSSFile::CSSSFile(std::unique_ptr<uint8_t[]> data, uint32_t size)
    : CMemoryCursor(data.get(), size), m_data(std::move(data))
{
}

CSSSFileStorage::~CSSSFileStorage()
{
    ClosePack();
}

bool CSSSFileStorage::Open(IStorage* source, const char* packName)
{
    // The old pack is closed even when the new one then fails to open.
    ClosePack();
    if (!source)
        return false;
    m_source = source;
    m_packFile = source->Open(packName);
    if (!m_packFile)
        return false;
    ReadDirectory();
    return true;
}

void CSSSFileStorage::ReadDirectory()
{
    m_directory.clear();
    if (!m_packFile)
        return;
    const uint32_t packSize = m_packFile->GetSize();
    // Must precede the subtraction below, which would wrap for a pack shorter than its length
    // field.
    if (packSize < 4)
        return;
    m_packFile->Seek(0);
    const uint32_t blockSize = ReadU32(*m_packFile);
    // A pack of 100 bytes leaves room for a block of at most 96.
    if (blockSize > packSize - 4)
        return;
    // An empty block still gets one byte, and a failed allocation yields null instead of an
    // exception.
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[blockSize ? blockSize : 1]);
    if (!block)
        return;
    m_packFile->Read(block.get(), blockSize);
    ParseDirectory(block.get(), blockSize);
}

// All or nothing: a directory that runs past its block cannot be trusted for
// any of its entries.
void CSSSFileStorage::ParseDirectory(const uint8_t* block, uint32_t size)
{
    CBlockReader reader(block, size);
    // An empty block fails this read and gives count 0, so the loop is skipped and m_directory
    // stays empty.
    const uint32_t count = uint32_t(reader.Number(2));
    std::map<std::string, TFileEntry> directory;
    for (uint32_t i = 0; i < count && !reader.Failed(); ++i)
    {
        TFileEntry entry;
        entry.name = reader.Text(uint32_t(reader.Number(2)));
        entry.kind = reader.Text(uint32_t(reader.Number(2)));
        entry.offset = reader.Number(8);
        // Checked before storing, since a failed read leaves empty text or a zero offset in the
        // entry.
        if (reader.Failed())
            break;
        // The key is taken first because the move below empties the entry's strings. When two
        // entries share a key, the later one replaces the earlier.
        const std::string key = KeyOf(entry);
        directory[key] = std::move(entry);
    }
    if (!reader.Failed())
        m_directory = std::move(directory);
}

std::string CSSSFileStorage::KeyOf(const TFileEntry& entry)
{
    const char* word = KindWord(entry.kind);
    // Name "Clock" with kind "C" becomes "Clock+camera"; with an unlisted kind it stays "Clock".
    return word ? entry.name + "+" + word : entry.name;
}

IStorageFile* CSSSFileStorage::Open(const char* key)
{
    if (!key || !m_packFile)
        return nullptr;
    const auto found = m_directory.find(key);
    if (found == m_directory.end())
        return nullptr;
    // Stored offsets are 64-bit but only their low half addresses the pack.
    const uint32_t offset = uint32_t(found->second.offset);
    const uint32_t packSize = m_packFile->GetSize();
    // The 4-byte size field must fit as well: in a pack of 100 bytes the last accepted offset is
    // 96.
    if (packSize < 4 || offset > packSize - 4)
        return nullptr;
    m_packFile->Seek(offset);
    const uint32_t size = ReadU32(*m_packFile);
    // The check above keeps this subtraction from wrapping. Offset 40 in a pack of 100 bytes
    // allows a member of at most 56.
    if (size > packSize - 4 - offset)
        return nullptr;
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size ? size : 1]);
    if (!data)
        return nullptr;
    m_packFile->Read(data.get(), size);
    return new CSSSFile(std::move(data), size);
}

void CSSSFileStorage::Close(IStorageFile* file)
{
    delete file;
}

bool CSSSFileStorage::List(const char* pattern, std::vector<std::string>* names)
{
    const std::optional<CNamePattern> compiled = CNamePattern::Compile(pattern);
    if (!compiled)
        return false;
    bool matched = false;
    for (const auto& [key, entry] : m_directory)
    {
        if (!compiled->Matches(key))
            continue;
        matched = true;
        if (!names)
            break;
        names->push_back(key);
    }
    return matched;
}

void CSSSFileStorage::ClosePack()
{
    // Only the storage that opened the pack file may close it. Clearing both pointers afterwards
    // makes a second call harmless.
    if (m_packFile && m_source)
        m_source->Close(m_packFile);
    m_packFile = nullptr;
    m_source = nullptr;
    m_directory.clear();
}
}
