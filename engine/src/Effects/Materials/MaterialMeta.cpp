// Two steps of a material's update that adapt the copied effect: the diffuse
// colour mix asked for by the material's settings, and the expansion and
// compilation of a meta effect with the material's static variables.
#include "Effects/Materials/Material.h"

#include "Effects/Loading/EffectManager.h"
#include "Storage/Storage.h"
#include "Utils/Log.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace
{
bool g_dumpCompiledMetaEffects = false;

const std::map<std::string, int>& ColourMixModes()
{
    static const std::map<std::string, int> modes = {
        {"MULTIPLY", 1}, {"OVERLAY", 2}, {"ADD", 3}, {"COLOR", 4}, {"SCREEN", 5},
    };
    return modes;
}

// The index setting as a number: booleans give 0 or 1, floats are truncated
// toward zero; any other type throws the JSON library's type error.
int32_t MixIndex(const nlohmann::json& value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_number_float())
    {
        const double number = std::trunc(value.get<double>());
        if (!(number == number))
            return 0;
        if (number >= static_cast<double>(std::numeric_limits<int32_t>::max()))
            return std::numeric_limits<int32_t>::max();
        if (number <= static_cast<double>(std::numeric_limits<int32_t>::min()))
            return std::numeric_limits<int32_t>::min();
        return static_cast<int32_t>(number);
    }
    if (value.is_number_unsigned())
        return static_cast<int32_t>(value.get<uint64_t>());
    return static_cast<int32_t>(value.get<int64_t>());
}

void DumpExpansion(const std::string& effectName, const std::string& text)
{
    CreateDirectoryA("CompiledMetaEffects", nullptr);
    const std::string path = "CompiledMetaEffects\\" + effectName + ".xml";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}
}  // namespace

void Material::SetDumpCompiledMetaEffects(bool dump)
{
    g_dumpCompiledMetaEffects = dump;
}

bool Material::GetDumpCompiledMetaEffects()
{
    return g_dumpCompiledMetaEffects;
}

void Material::ApplyColourMix()
{
    if (!m_settings.is_object() || !m_settings.contains("diffuseMixMode"))
        return;
    if (m_effect.GetName().find("MatDiffMix") == std::string::npos)
    {
        m_effect.SetEffectPattern("MatDiffMix.*");
        m_effect.TakeManagerDevice();
        m_effect.SelectEffect();
    }
    StaticValue("MatDiffMixType");
    StaticValue("MatDiffMixIndex");

    const std::string modeName = m_settings["diffuseMixMode"].get<std::string>();
    int mode = 1;
    const auto found = ColourMixModes().find(modeName);
    if (found != ColourMixModes().end())
        mode = found->second;
    else
        LogPrintf(GetMainLog(), "Error: Unknown color mix mode: %s in material %s.\n", modeName.c_str(),
                  m_name.c_str());
    SetValue("MatDiffMixType", static_cast<DWORD>(mode));

    const int32_t index = m_settings.contains("diffuseMixIndex") ? MixIndex(m_settings["diffuseMixIndex"]) : 0;
    SetValue("MatDiffMixIndex", static_cast<DWORD>(index));
}

void Material::CompileMetaEffect()
{
    if (!m_effect.IsMetaEffect())
    {
        m_values.clear();
        // The table's values lived in the named values.
        m_staticVariables.clear();
        return;
    }
    ResetStaticVariables();

    CLuaMetaText& metaText = m_effect.GetMetaText();
    if (!metaText.IsExpanded())
    {
        m_effect.ClearBuilt();
        SetLuaEffectFilePath(m_effect.GetFilePath());
        // Each run reports the names its scripts read that the table lacks; they
        // join the table for the next run. The runs are bounded, so a script that
        // reads a fresh name every time cannot hold the renderer.
        metaText.UpdateUntilResolved(m_staticVariables, [this](const std::string& name) {
            MaterialValue& value = StaticValue(name);
            auto entry = m_staticVariables.emplace(name, nullptr).first;
            if (!m_effect.ResolveStaticVariable(*entry))
                entry->second = reinterpret_cast<int32_t*>(&value.value);
        });
        SetStaticVariableMap(nullptr);
        if (g_dumpCompiledMetaEffects)
            DumpExpansion(m_effect.GetName(), metaText.GetExpandedText());
    }
    if (m_effect.IsBuilt())
        return;

    std::map<std::string, int32_t> values;
    for (const auto& entry : m_staticVariables)
        if (entry.second)
            values[entry.first] = *entry.second;
    const std::string path = m_effect.GetFilePath();
    if (Effect* cached = EffectManager::MainInstance()->FindCompiledEffect(path, values))
    {
        static_cast<Effect&>(m_effect) = *cached;
    }
    else
    {
        m_effect.BuildFromMetaText();
        EffectManager::MainInstance()->CacheCompiledEffect(path, values, m_effect);
    }
    m_effect.ClearReady();
}
