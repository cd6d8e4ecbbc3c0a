#pragma once

// The process-wide owner of the effect files: lists them once, answers which
// effect suits a material's maps and name pattern, builds each effect on first
// use, caches compiled meta effects and owns the one Lua host.
#include "Effects/Scripting/LuaHost.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Effect;
class EffectUpdateObserver;

namespace pugi
{
class xml_document;
}

namespace Storage
{
class IStorage;
class IStorageFile;
}

// Keeps the observers told when an effect file on disk changed. It has no
// virtual destructor: the manager is always destroyed through its own type.
class EffectUpdateManager
{
public:
    // The same observer may be added more than once.
    virtual void AddObserver(EffectUpdateObserver* observer);
    // Removes every entry of the observer.
    virtual void RemoveObserver(EffectUpdateObserver* observer);
    // Each observer in registration order; one removed by an earlier
    // observer's callback is not called.
    virtual void NotifyObservers(const std::shared_ptr<Effect>& effect);

    const std::list<EffectUpdateObserver*>& GetObservers() const { return m_observers; }

protected:
    EffectUpdateManager() = default;
    ~EffectUpdateManager() = default;

private:
    std::list<EffectUpdateObserver*> m_observers;
};

// Registers itself with the manager for its lifetime.
class EffectUpdateObserver
{
public:
    EffectUpdateObserver();
    virtual ~EffectUpdateObserver();
    EffectUpdateObserver(const EffectUpdateObserver&) = delete;
    EffectUpdateObserver& operator=(const EffectUpdateObserver&) = delete;

    virtual void OnEffectUpdated(const std::shared_ptr<Effect>& effect) = 0;
};

// One listed effect file: its Name and Condition from a quick read, and the
// effect built from it on first request. The file stays open so the effect is
// built from the same bytes.
class EffectFileInfo
{
public:
    EffectFileInfo(const std::string& path, Storage::IStorage* storage, CLuaState* luaState);
    ~EffectFileInfo();
    EffectFileInfo(const EffectFileInfo&) = delete;
    EffectFileInfo& operator=(const EffectFileInfo&) = delete;

    // A file the storage no longer opens gets an empty Name and Condition.
    void ReadHeader();
    std::shared_ptr<Effect> GetEffect();
    bool HasChanged();
    // Every present name occurs in the Condition and the counts are equal.
    bool MatchesCondition(const std::vector<std::string>& presentMaps) const;

    const std::string& GetName() const { return m_name; }
    const std::string& GetPath() const { return m_path; }
    const std::vector<std::string>& GetCondition() const { return m_condition; }
    bool IsOnDisk() const { return m_onDisk; }
    bool HasEffect() const { return m_effect != nullptr; }

private:
    friend class EffectManager;

    void CloseFile();
    // The whole open file as text; empty when no file is open.
    std::string ReadMappedBytes();

    Storage::IStorage* m_storage;
    Storage::IStorageFile* m_file = nullptr;
    CLuaState* m_luaState;
    std::string m_path;
    std::string m_name;
    std::vector<std::string> m_condition;
    std::shared_ptr<Effect> m_effect;
    std::shared_ptr<pugi::xml_document> m_document;
    int64_t m_modificationTime = 0;
    bool m_onDisk = false;
};

// Effect file path and static-variable values of one compiled meta effect.
struct CompiledEffectKey
{
    std::string path;
    std::map<std::string, int32_t> values;

    // By path, then over the (name, value) pairs; a leading part first.
    bool operator<(const CompiledEffectKey& other) const;
};

class EffectManager final : public EffectUpdateManager
{
public:
    explicit EffectManager(Storage::IStorage* storage);
    ~EffectManager();
    EffectManager(const EffectManager&) = delete;
    EffectManager& operator=(const EffectManager&) = delete;

    // The process-wide manager, made with the storage on the first call; later
    // calls ignore the argument.
    static EffectManager* Instance(Storage::IStorage* storage);
    // The process-wide manager, made over the main storage when there is none.
    static EffectManager* MainInstance();
    // The manager or null, without making one.
    static EffectManager* PeekInstance();
    static void Release();

    void ScanEffectFiles();
    // The first file whose whole Name matches the pattern (set name first, when
    // one is set) and whose Condition holds exactly the present maps; the
    // effect belongs to the file entry. Null when none matches.
    Effect* FindEffect(const std::vector<std::string>& presentMaps, const std::string& namePattern);
    Effect* FindEffectByName(const std::string& name);
    std::shared_ptr<Effect> LoadEffectFile(const std::string& path);

    Effect* FindCompiledEffect(const std::string& path, const std::map<std::string, int32_t>& values);
    void CacheCompiledEffect(const std::string& path, const std::map<std::string, int32_t>& values,
                             const Effect& compiled);
    size_t GetCompiledEffectCount() const { return m_compiledEffects.size(); }

    void UpdateEffectFiles();
    void SetMaterialSetName(const std::string& name);
    const std::string& GetMaterialSetName() const { return m_materialSetName; }
    CLuaState& GetLuaState() { return m_luaState; }
    const std::vector<std::unique_ptr<EffectFileInfo>>& GetEffectFiles() const { return m_effectFiles; }

private:
    void ScanOnce();
    EffectFileInfo* FindEntryByName(const std::string& name) const;

    std::vector<std::unique_ptr<EffectFileInfo>> m_effectFiles;
    bool m_scanned = false;
    Storage::IStorage* m_storage;
    CLuaState m_luaState;
    std::map<CompiledEffectKey, std::unique_ptr<Effect>> m_compiledEffects;
    std::string m_materialSetName;
};
