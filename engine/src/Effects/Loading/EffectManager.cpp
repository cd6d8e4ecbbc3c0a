/*
 * Lists effect files, picks one by name and map names, and builds its Effect on first request. An
 * EffectFileInfo reads just the header when it is made; GetEffect later loads the same open file
 * in full and keeps the result until the header is read again. EffectManager scans its storage
 * before the first lookup and holds compiled effects by path and values. UpdateEffectFiles polls
 * modification times, empties that cache, rereads the changed files and hands the rebuilt effects
 * to the observers. The process-wide manager is made on demand and deleted by Release, at exit at
 * the latest.
 */
#include "Effects/Loading/EffectManager.h"

#include "Effects/Effect.h"
#include "Effects/Loading/EffectLoader.h"
#include "Storage/Storage.h"
#include "Utils/Log.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <tuple>

namespace
{
// Null before the first Instance call and again after Release, when the next Instance call makes a
// new manager.
EffectManager* g_instance = nullptr;

void ReleaseAtExit()
{
    EffectManager::Release();
}

// Loads the bytes as a meta effect, or as a plain effect file when they hold
// no Lua blocks; returns the loader's result (true for a meta effect).
bool LoadEffectBytes(Effect& effect, const std::string& bytes, const std::string& path)
{
    if (effect.LoadMetaText(bytes.data(), bytes.size()))
        return true;
    EffectLoader loader;
    const bool loaded = loader.Load(bytes.c_str(), bytes.size(), &effect);
    loader.LogMessages("Messages on load effect file " + path + ":\n");
    return loaded;
}

std::string ChildText(const pugi::xml_node& node)
{
    // pugixml returns an empty string for a null node, so a missing element reads as empty text.
    return node.child_value();
}

// Compiles a name pattern; an invalid one is logged and matches nothing.
bool CompilePattern(const std::string& pattern, std::regex& compiled)
{
    try
    {
        compiled.assign(pattern, std::regex::ECMAScript);
        return true;
    }
    catch (const std::regex_error&)
    {
        LogPrintf(GetMainLog(), "EffectManager: invalid effect name pattern '%s'\n", pattern.c_str());
        return false;
    }
}
}

// ---------------------------------------------------------------- EffectUpdateManager

void EffectUpdateManager::AddObserver(EffectUpdateObserver* observer)
{
    m_observers.push_back(observer);
}

void EffectUpdateManager::RemoveObserver(EffectUpdateObserver* observer)
{
    // Removes all entries equal to the pointer and does nothing when there is none.
    m_observers.remove(observer);
}

void EffectUpdateManager::NotifyObservers(const std::shared_ptr<Effect>& effect)
{
    // A callback may remove (and destroy) observers: walk a snapshot and skip
    // the ones no longer registered.
    const std::vector<EffectUpdateObserver*> snapshot(m_observers.begin(), m_observers.end());
    for (EffectUpdateObserver* observer : snapshot)
    {
        // Only the pointer value is compared, so an observer that is already destroyed is not
        // touched. One added during a callback is not in the snapshot and waits for the next
        // notification.
        if (std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end())
            observer->OnEffectUpdated(effect);
    }
}

// ---------------------------------------------------------------- EffectUpdateObserver

EffectUpdateObserver::EffectUpdateObserver()
{
    EffectManager::MainInstance()->AddObserver(this);
}

EffectUpdateObserver::~EffectUpdateObserver()
{
    EffectManager::MainInstance()->RemoveObserver(this);
}

// ---------------------------------------------------------------- EffectFileInfo

// The storage says when a file has a modification time: only files of a disk
// folder have one, resources do not.
EffectFileInfo::EffectFileInfo(const std::string& path, Storage::IStorage* storage, CLuaState* luaState)
    : m_storage(storage), m_luaState(luaState), m_path(path)
{
    // Zero stands for "no modification time", and a null storage gives it too. m_onDisk then stays
    // false, which keeps HasChanged from using the storage.
    m_modificationTime = m_storage ? m_storage->GetModificationTime(m_path.c_str()) : 0;
    m_onDisk = m_modificationTime != 0;
    ReadHeader();
}

EffectFileInfo::~EffectFileInfo()
{
    CloseFile();
}

void EffectFileInfo::CloseFile()
{
    // The file goes back to the storage that opened it, so the storage must outlive this entry.
    // Clearing the pointer makes a second call harmless.
    if (m_file && m_storage)
        m_storage->Close(m_file);
    m_file = nullptr;
}

std::string EffectFileInfo::ReadMappedBytes()
{
    if (!m_file)
        return std::string();
    const uint32_t size = m_file->GetSize();
    if (size == 0)
        return std::string();
    const char* bytes = static_cast<const char*>(m_file->Map(size));
    // A copy, so every reader gets a zero-terminated text it may not overrun.
    std::string text = bytes ? std::string(bytes, size) : std::string();
    // Runs only after the bytes are copied. The file itself stays open, so GetEffect can map it
    // again later.
    m_file->Unmap();
    return text;
}

void EffectFileInfo::ReadHeader()
{
    // Also called for a changed file, so the previous handle is given back before the path is
    // opened again.
    CloseFile();
    m_file = m_storage ? m_storage->Open(m_path.c_str()) : nullptr;
    const std::string bytes = ReadMappedBytes();

    m_document = std::make_shared<pugi::xml_document>();
    // A document that does not parse names nothing, not the part read before
    // the fault.
    if (!m_document->load_buffer(bytes.data(), bytes.size()))
        m_document->reset();

    // By default pugixml drops the XML declaration and comments, so this is the root element,
    // whose name is not checked. After a failed parse it is a null node, and name and condition
    // come out empty.
    const pugi::xml_node root = m_document->first_child();
    m_name = ChildText(root.child("Name"));
    m_condition.clear();
    for (pugi::xml_node texture = root.child("Condition").child("Texture"); texture;
         texture = texture.next_sibling("Texture"))
        m_condition.push_back(ChildText(texture));
    // Makes the next GetEffect build from the new bytes. Holders of the old shared pointer keep
    // their effect.
    m_effect.reset();
}

std::shared_ptr<Effect> EffectFileInfo::GetEffect()
{
    if (m_effect)
        return m_effect;
    // Stored before loading, and the load result is not looked at: callers get an effect, not
    // null, even from a file that yields nothing, and it is not loaded again until ReadHeader.
    m_effect = std::make_shared<Effect>();
    m_effect->GetMetaText().SetLuaState(m_luaState);
    m_effect->SetFilePath(m_path);
    // A meta effect stays unexpanded: each material expands its own copy.
    LoadEffectBytes(*m_effect, ReadMappedBytes(), m_path);
    return m_effect;
}

bool EffectFileInfo::HasChanged()
{
    if (!m_onDisk)
        return false;
    const int64_t time = m_storage->GetModificationTime(m_path.c_str());
    // Any difference counts, so a file replaced by an older one is noticed too. Storing the new
    // time reports each change once.
    const bool changed = time != m_modificationTime;
    m_modificationTime = time;
    return changed;
}

bool EffectFileInfo::MatchesCondition(const std::vector<std::string>& presentMaps) const
{
    // Equal counts plus the search below mean equal sets, provided presentMaps names no map twice.
    // Order does not matter: {A, B} fits a condition {B, A}, while {A} does not. Two empty lists
    // match.
    if (presentMaps.size() != m_condition.size())
        return false;
    for (const std::string& map : presentMaps)
    {
        if (std::find(m_condition.begin(), m_condition.end(), map) == m_condition.end())
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- CompiledEffectKey

bool CompiledEffectKey::operator<(const CompiledEffectKey& other) const
{
    // Values decide only between equal paths. For one path, {a=1} sorts before {a=1, b=0}, and
    // that before {a=2}.
    return std::tie(path, values) < std::tie(other.path, other.values);
}

// ---------------------------------------------------------------- EffectManager

EffectManager::EffectManager(Storage::IStorage* storage) : m_storage(storage)
{
    // This setting lies outside the manager's own members, which is why the destructor has to take
    // it back.
    SetLuaMainStorage(storage);
    AddRequirePattern("?.lua");
    AddRequirePattern("?");
    m_luaState.SetVariableTableName("Variable");
    m_luaState.Register(LuaPrintToLog, "PrintToLog");
    m_luaState.Register(LuaRequire, "require");
    m_luaState.Register(LuaPrint, "print");
}

EffectManager::~EffectManager()
{
    // Members are destroyed in reverse order of declaration, so m_effectFiles would outlive
    // m_luaState, to which its entries hold pointers. Clearing here lets the entries go while the
    // Lua state still exists.
    m_compiledEffects.clear();
    m_materialSetName.clear();
    m_effectFiles.clear();
    // require must not reach a storage this manager no longer vouches for.
    if (GetLuaMainStorage() == m_storage)
        SetLuaMainStorage(nullptr);
}

EffectManager* EffectManager::Instance(Storage::IStorage* storage)
{
    if (!g_instance)
    {
        // The static initializer runs once per process, so the exit handler is registered a single
        // time even if the manager is released and made again.
        static const bool registered = (std::atexit(ReleaseAtExit), true);
        (void)registered;
        g_instance = new EffectManager(storage);
    }
    return g_instance;
}

EffectManager* EffectManager::MainInstance()
{
    return Instance(Storage::CMainStorage::Instance());
}

EffectManager* EffectManager::PeekInstance()
{
    return g_instance;
}

void EffectManager::Release()
{
    EffectManager* manager = g_instance;
    // Cleared before the delete, so PeekInstance already answers null while the destructor runs.
    // Without a manager the delete does nothing.
    g_instance = nullptr;
    delete manager;
}

void EffectManager::ScanEffectFiles()
{
    std::vector<std::string> names;
    if (!m_storage || !m_storage->List(".*\\.xml", &names))
        return;
    // Entries are appended with no check for files already listed; lookups therefore go through
    // ScanOnce.
    for (const std::string& name : names)
        m_effectFiles.push_back(std::make_unique<EffectFileInfo>(name, m_storage, &m_luaState));
}

void EffectManager::ScanOnce()
{
    if (m_scanned)
        return;
    ScanEffectFiles();
    // Set even when the listing failed or was empty, so later lookups do not scan again.
    m_scanned = true;
}

Effect* EffectManager::FindEffect(const std::vector<std::string>& presentMaps, const std::string& namePattern)
{
    ScanOnce();
    std::vector<std::string> patterns;
    // With the set name "Stone" and the pattern "Wall.*", "Stone\.Wall.*" is tried first and
    // "Wall.*" second.
    if (!m_materialSetName.empty())
        patterns.push_back(m_materialSetName + "\\." + namePattern);
    patterns.push_back(namePattern);

    for (const std::string& pattern : patterns)
    {
        std::regex compiled;
        if (!CompilePattern(pattern, compiled))
            continue;
        // All files are tried with one pattern before the next pattern gets its turn, so a file of
        // the set wins over a plain match listed earlier.
        for (const std::unique_ptr<EffectFileInfo>& entry : m_effectFiles)
        {
            // The returned pointer is owned by the entry and lasts only until ReadHeader drops the
            // effect, unless someone shares it.
            if (std::regex_match(entry->GetName(), compiled) && entry->MatchesCondition(presentMaps))
                return entry->GetEffect().get();
        }
    }
    return nullptr;
}

EffectFileInfo* EffectManager::FindEntryByName(const std::string& name) const
{
    for (const std::unique_ptr<EffectFileInfo>& entry : m_effectFiles)
    {
        if (entry->GetName() == name)
            return entry.get();
    }
    return nullptr;
}

Effect* EffectManager::FindEffectByName(const std::string& name)
{
    ScanOnce();
    // Compares whole names exactly, not as patterns. Without a set name this looks for a name with
    // a leading dot, and the plain lookup follows.
    EffectFileInfo* entry = FindEntryByName(m_materialSetName + "." + name);
    if (!entry)
        entry = FindEntryByName(name);
    return entry ? entry->GetEffect().get() : nullptr;
}

std::shared_ptr<Effect> EffectManager::LoadEffectFile(const std::string& path)
{
    auto effect = std::make_shared<Effect>();
    Storage::IStorageFile* file = m_storage ? m_storage->Open(path.c_str()) : nullptr;
    // A file that does not open gives an empty effect, whereas one that opens but holds neither a
    // meta effect nor an Effect element gives null below.
    if (!file)
        return effect;
    const uint32_t size = file->GetSize();
    std::string bytes(size, '\0');
    if (size > 0)
        file->Read(bytes.data(), size);
    m_storage->Close(file);

    effect->GetMetaText().SetLuaState(&m_luaState);
    effect->SetFilePath(path);
    if (!LoadEffectBytes(*effect, bytes, path))
        return nullptr;
    return effect;
}

Effect* EffectManager::FindCompiledEffect(const std::string& path, const std::map<std::string, int32_t>& values)
{
    const auto found = m_compiledEffects.find(CompiledEffectKey{path, values});
    return found == m_compiledEffects.end() ? nullptr : found->second.get();
}

void EffectManager::CacheCompiledEffect(const std::string& path, const std::map<std::string, int32_t>& values,
                                        const Effect& compiled)
{
    // Stores a copy of its own. An entry with the same key is replaced and destroyed, which ends
    // pointers that FindCompiledEffect returned for it.
    m_compiledEffects[CompiledEffectKey{path, values}] = std::make_unique<Effect>(compiled);
}

void EffectManager::UpdateEffectFiles()
{
    // Only files from the scan are polled. The changes are gathered first, so the cache is emptied
    // once and before any observer runs.
    std::vector<EffectFileInfo*> changed;
    for (const std::unique_ptr<EffectFileInfo>& entry : m_effectFiles)
    {
        if (!entry->HasChanged())
            continue;
        LogPrintf(GetMainLog(), "Update effect file: %s\n", entry->GetName().c_str());
        changed.push_back(entry.get());
    }
    if (changed.empty())
        return;
    // Drops the compiled effects of unchanged files as well, so pointers from FindCompiledEffect
    // must not be kept across this call.
    m_compiledEffects.clear();
    for (EffectFileInfo* entry : changed)
    {
        // Must come before GetEffect, which would otherwise return the old effect. Files are
        // handled one by one, so a callback for the first may still see the old state of the
        // second.
        entry->ReadHeader();
        NotifyObservers(entry->GetEffect());
    }
}

void EffectManager::SetMaterialSetName(const std::string& name)
{
    // Logs only; the new name is taken all the same and governs later lookups.
    if (!m_materialSetName.empty())
        LogPrintf(GetMainLog(), "EffectManager::SetMaterialSetName(): Material set name is already set. "
                                "Loaded materials won't be changed.\n");
    m_materialSetName = name;
}
