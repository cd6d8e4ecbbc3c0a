/*
 * Keeps an effect's techniques and texture conditions and picks the technique that the current
 * device can run. Both lists hold their entries in the order of adding, and FindValidTechnique
 * tries techniques in that order, so a preferred technique has to be added before its fallbacks.
 */
#include "Effects/Effect.h"

#include "Effects/Loading/EffectLoader.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Utils/Log.h"

#include <algorithm>

namespace
{
// Handed out when no technique of an effect validates: it has no passes, so
// a material using it draws nothing.
Technique& EmptyTechnique()
{
    // Static because callers get a reference that must outlive the call; every failed search
    // shares this one object.
    static Technique empty;
    return empty;
}

bool ValidatesOnDevice(Technique& technique, CRenderStateManager& manager, IDirect3DDevice9* device)
{
    for (int pass = 0; pass < technique.GetPassCount(); ++pass)
    {
        // ValidateDevice judges the states now set, so the pass is really applied. The pop comes
        // before the result is tested, which keeps push and pop paired when a pass fails.
        manager.PushStates();
        technique.ApplyPass(pass);
        DWORD passCount = 0;
        const HRESULT result = device->ValidateDevice(&passCount);
        manager.PopStates();
        if (FAILED(result))
            return false;
    }
    // A technique without passes skips the loop and counts as valid.
    return true;
}
}  // namespace

void Effect::AddTechnique(const Technique& technique)
{
    m_techniques.push_back(technique);
    // The name is taken at this moment; a later SetName does not reach techniques already added.
    m_techniques.back().SetEffectName(m_name.c_str());
}

void Effect::AddCondition(const char* texture, const char* type)
{
    m_conditions.push_back({texture ? texture : "", type ? type : ""});
}

void Effect::GetConditionTextures(std::vector<std::string>& textures) const
{
    for (const EffectCondition& condition : m_conditions)
        textures.push_back(condition.texture);
}

bool Effect::MatchesTextures(const std::vector<std::string>& textures) const
{
    // Order is free: conditions A, B match textures B, A. Without conditions only an empty list
    // matches.
    if (textures.size() != m_conditions.size())
        return false;
    return std::all_of(m_conditions.begin(), m_conditions.end(), [&textures](const EffectCondition& condition) {
        return std::find(textures.begin(), textures.end(), condition.texture) != textures.end();
    });
}

Technique& Effect::FindValidTechnique()
{
    CRenderStateManager& manager = *CRenderStateManager::Instance();
    // Without a device nothing can be validated.
    if (IDirect3DDevice9* device = manager.GetDevice())
    {
        for (Technique& technique : m_techniques)
        {
            if (ValidatesOnDevice(technique, manager, device))
                return technique;
        }
    }
    LogPrintf(GetMainLog(), "Error: Can't find valid technique in effect %s\n", m_name.c_str());
    return EmptyTechnique();
}

bool Effect::LoadFromFile(const std::string& path)
{
    EffectLoader loader;
    return loader.LoadFile(path, this);
}
