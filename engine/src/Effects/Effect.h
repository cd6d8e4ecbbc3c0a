#pragma once

#include "Effects/Scripting/LuaHost.h"
#include "Effects/Scripting/LuaMetaText.h"
#include "Effects/Technique.h"

#include <cstddef>
#include <string>
#include <vector>

// A texture map that a material must have for the effect to apply.
struct EffectCondition
{
    std::string texture;
    std::string type;  // the "Type" attribute, empty when absent
};

// One effect file in memory: name, texture conditions, techniques and, for a
// file with Lua blocks (a meta effect), its meta text. Copies copy every
// technique with the technique copy constructor, so no named variable is
// shared between copies.
//
// Main thread only.
class Effect
{
public:
    Effect() = default;
    Effect(const Effect& other) = default;
    Effect& operator=(const Effect& other) = default;

    // Appends a copy carrying the effect's name as its effect name.
    void AddTechnique(const Technique& technique);
    int GetTechniqueCount() const { return static_cast<int>(m_techniques.size()); }
    // The index is not checked: stay below GetTechniqueCount.
    Technique& GetTechnique(int index) { return m_techniques[static_cast<size_t>(index)]; }
    const Technique& GetTechnique(int index) const { return m_techniques[static_cast<size_t>(index)]; }
    void ClearTechniques() { m_techniques.clear(); }

    std::string GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    std::string GetFilePath() const { return m_filePath; }
    void SetFilePath(const std::string& path) { m_filePath = path; }

    // A null type is an empty one.
    void AddCondition(const char* texture, const char* type);
    void ClearConditions() { m_conditions.clear(); }
    const std::vector<EffectCondition>& GetConditions() const { return m_conditions; }
    // Appends each condition's texture name in order.
    void GetConditionTextures(std::vector<std::string>& textures) const;
    // Same number of names, and every condition's texture among them.
    bool MatchesTextures(const std::vector<std::string>& textures) const;

    // The first technique whose passes all validate on the device of the
    // process-wide state manager; an empty technique when none does.
    Technique& FindValidTechnique();

    // Loads an effect XML file from the file system.
    bool LoadFromFile(const std::string& path);

    bool IsMetaEffect() const { return m_metaEffect; }
    bool IsBuilt() const { return m_built; }
    void ClearBuilt() { m_built = false; }
    CLuaMetaText& GetMetaText() { return m_metaText; }
    const CLuaMetaText& GetMetaText() const { return m_metaText; }

    // Keeps the text as meta text; true (and name and conditions read from
    // their one-line blocks) when it holds Lua blocks. Length 0: no text.
    bool LoadMetaText(const char* text, size_t length);
    // Reads the one-line block "Name" or "Condition" from the raw text.
    void ReadMetaBlock(const std::string& blockName);
    // Rebuilds name, conditions and techniques from the expanded text.
    void BuildFromMetaText();

private:
    std::vector<Technique> m_techniques;
    std::string m_name;
    std::vector<EffectCondition> m_conditions;
    CLuaMetaText m_metaText;
    bool m_metaEffect = false;
    bool m_built = false;
    std::string m_filePath;
};
