#pragma once

#include "Effects/Loading/EffectManager.h"
#include "Effects/Scripting/LuaMetaText.h"
#include "LogCapture.h"
#include "MemoryStorage.h"

#include <string>

// A Lua host set up as the effect manager sets it up, over a storage the test
// fills; it puts back the host's previous storage when it goes.
class ScriptHost
{
public:
    ScriptHost() = default;
    ~ScriptHost() { SetLuaMainStorage(m_previousStorage); }
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    // Parses and expands the text once.
    std::string Run(const std::string& text, const StaticVariableMap& variables = {},
                    VariableNameSet* unresolved = nullptr)
    {
        metaText.SetText(text.data(), text.size());
        metaText.Parse();
        const VariableNameSet names = metaText.Update(variables);
        if (unresolved)
            *unresolved = names;
        return metaText.GetExpandedText();
    }

    CLuaState& Lua() { return manager.GetLuaState(); }

private:
    Storage::IStorage* m_previousStorage = GetLuaMainStorage();

public:
    CMemoryStorage storage;
    EffectManager manager{&storage};
    CLuaMetaText metaText = WithHost(manager);

private:
    static CLuaMetaText WithHost(EffectManager& owner)
    {
        CLuaMetaText text;
        text.SetLuaState(&owner.GetLuaState());
        return text;
    }
};
