/*
 * Serves resources of the running program through the Win32 resource calls. Opening finds, loads
 * and locks a resource, then wraps the bytes without copying them. Listing filters a name cache,
 * which two nested enumerations fill: the outer one visits types, the inner one the names of each
 * type.
 */
#include "Storage/ResourceStorage.h"

#include "Storage/NamePattern.h"

namespace Storage
{
namespace
{
// Spelled out rather than RT_RCDATA, which follows the UNICODE setting.
const LPCSTR kRawDataType = MAKEINTRESOURCEA(10);

std::string ResourceNameText(LPCSTR name)
{
    // A resource name can be a small number stored in the pointer itself. It must be tested before
    // being read as text: id 101 becomes "101".
    if (IS_INTRESOURCE(name))
        return std::to_string(reinterpret_cast<ULONG_PTR>(name));
    return name;
}

struct TEnumContext
{
    HMODULE module;
    std::vector<std::string>* names;
};

BOOL CALLBACK AppendResourceName(HMODULE, LPCSTR, LPSTR name, LONG_PTR context)
{
    reinterpret_cast<TEnumContext*>(context)->names->push_back(ResourceNameText(name));
    // TRUE asks Windows to continue with the next name.
    return TRUE;
}

BOOL CALLBACK AppendNamesOfType(HMODULE, LPSTR type, LONG_PTR context)
{
    auto* enumeration = reinterpret_cast<TEnumContext*>(context);
    // The same context travels on to the inner callback, so names of different types end up in one
    // list.
    EnumResourceNamesA(enumeration->module, type, AppendResourceName, context);
    return TRUE;
}
}

CResourceFile::CResourceFile(HGLOBAL resource, const void* data, uint32_t size)
    : CMemoryCursor(static_cast<const uint8_t*>(data), size), m_resource(resource)
{
}

CResourceFile::~CResourceFile()
{
    FreeResource(m_resource);
}

IStorageFile* CResourceStorage::Open(const char* name)
{
    if (!name)
        return nullptr;
    HRSRC found = FindResourceA(m_module, name, kRawDataType);
    if (!found)
        return nullptr;
    const DWORD size = SizeofResource(m_module, found);
    HGLOBAL loaded = LoadResource(m_module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    // An empty resource may come without a data pointer and still opens, as a file of size 0.
    if (!data && size)
        return nullptr;
    return new CResourceFile(loaded, data, size);
}

void CResourceStorage::Close(IStorageFile* file)
{
    delete file;
}

bool CResourceStorage::List(const char* pattern, std::vector<std::string>* names)
{
    if (m_nameCache.empty())
        FillNameCache();
    const std::optional<CNamePattern> compiled = CNamePattern::Compile(pattern);
    if (!compiled)
        return false;
    bool matched = false;
    for (const std::string& name : m_nameCache)
    {
        if (!compiled->Matches(name))
            continue;
        matched = true;
        // Without a list to fill, the first match settles the answer.
        if (!names)
            break;
        names->push_back(name);
    }
    return matched;
}

void CResourceStorage::FillNameCache()
{
    TEnumContext context{m_module, &m_nameCache};
    EnumResourceTypesA(m_module, AppendNamesOfType, reinterpret_cast<LONG_PTR>(&context));
}
}
