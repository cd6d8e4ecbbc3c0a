#pragma once

// Gives a test the process-wide effect manager over a storage of its choice
// and puts the previous Lua storage back afterwards, so that a test's effects
// never leak into the next test. Header-only: only test programs that link
// the effects library include it, and the test-support library stays free of
// engine code.
#include "Effects/Loading/EffectManager.h"
#include "Effects/Scripting/LuaHost.h"

namespace TestSupport
{
class CScopedEffectManager
{
public:
    explicit CScopedEffectManager(Storage::IStorage* effects) : m_previousLuaStorage(GetLuaMainStorage())
    {
        EffectManager::Release();
        EffectManager::Instance(effects);
    }
    ~CScopedEffectManager()
    {
        EffectManager::Release();
        SetLuaMainStorage(m_previousLuaStorage);
    }
    CScopedEffectManager(const CScopedEffectManager&) = delete;
    CScopedEffectManager& operator=(const CScopedEffectManager&) = delete;

private:
    Storage::IStorage* m_previousLuaStorage;
};
}  // namespace TestSupport
