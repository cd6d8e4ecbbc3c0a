/*
 * Keeps a technique's passes together with the named variables they read. Two tables work side by
 * side: one maps a name to its variable, the other records which passes declared that name.
 * DeclareVariable fills both, GetVariable touches the first alone, and the SetXxxByName writers go
 * through FindForWrite, which never creates anything. Values written by name take effect when a
 * pass is next applied.
 */
#include "Effects/Technique.h"

#include "Utils/Log.h"

#include <algorithm>

Technique::Technique(const Technique& other)
{
    *this = other;
}

// The copied passes still refer to the other technique's variables until the loop at the end, so
// rebinding has to wait until the new table is complete. The self-assignment test matters because
// the table is cleared before it is filled from the other one.
Technique& Technique::operator=(const Technique& other)
{
    if (this == &other)
        return *this;
    m_passes = other.m_passes;
    m_name = other.m_name;
    m_effectName = other.m_effectName;
    m_callback = other.m_callback;
    m_usedVariables = other.m_usedVariables;

    // Own variables with the same values, so that writes into this copy never
    // reach the other technique.
    m_variables.clear();
    for (const auto& [name, entry] : other.m_variables)
    {
        TechniqueVariable copy;
        // An entry without a variable is copied as such and keeps its tuning names.
        if (entry.variable)
        {
            copy.variable = std::make_shared<EffectVariable>();
            copy.variable->CopyFrom(*entry.variable);
        }
        copy.tuningNames = entry.tuningNames;
        m_variables.emplace(name, std::move(copy));
    }
    for (EffectPass& pass : m_passes)
        pass.RebindVariables(m_variables);
    return *this;
}

void Technique::Clear()
{
    m_name.clear();
    m_passes.clear();
    m_variables.clear();
    m_usedVariables.clear();
}

// A null name becomes an empty one. Variables created later take m_effectName in their
// constructor, so old and new entries carry the same name.
void Technique::SetEffectName(const char* effectName)
{
    m_effectName = effectName ? effectName : "";
    for (auto& [name, entry] : m_variables)
    {
        if (entry.variable)
            entry.variable->SetEffectName(m_effectName.c_str());
    }
}

void Technique::ApplyPass(int index)
{
    // The callback comes first so that it can still set variables for this pass. It also runs for
    // an index out of range, and the range is tested afterwards, against the passes as the
    // callback left them.
    if (m_callback)
        m_callback(*this);
    if (index >= 0 && index < GetPassCount())
        m_passes[static_cast<size_t>(index)].Apply();
}

EffectVariablePtr Technique::DeclareVariable(const std::string& name, int passIndex, const std::string& tuningX,
                                             const std::string& tuningY, const std::string& tuningZ,
                                             const std::string& tuningW)
{
    auto found = m_variables.find(name);
    // Declaring "Tint" in pass 0 with tuning name "R" and again in pass 1 with "Red" yields one
    // variable, tuning name "R" and the used passes {0, 1}.
    if (found == m_variables.end())
    {
        TechniqueVariable entry;
        entry.variable = std::make_shared<EffectVariable>(name.c_str(), m_effectName.c_str());
        entry.tuningNames = {tuningX, tuningY, tuningZ, tuningW};
        found = m_variables.emplace(name, std::move(entry)).first;
    }
    m_usedVariables[name].insert(passIndex);
    return found->second.variable;
}

EffectVariablePtr Technique::GetVariable(const std::string& name)
{
    // The lookup inserts an empty entry for an unknown name, which the next lines complete.
    // Callers that must not add names have to check first.
    TechniqueVariable& entry = m_variables[name];
    if (!entry.variable)
        entry.variable = std::make_shared<EffectVariable>(name.c_str(), m_effectName.c_str());
    return entry.variable;
}

bool Technique::IsVariableUsed(const std::string& name) const
{
    // Entries appear here through DeclareVariable, which adds a pass index at once, so a present
    // name has at least one pass.
    return m_usedVariables.count(name) != 0;
}

bool Technique::IsVariableUsedInPass(int passIndex, const std::string& name) const
{
    // Uses find because indexing would insert the name, which a const query cannot do.
    const auto found = m_usedVariables.find(name);
    return found != m_usedVariables.end() && found->second.count(passIndex) != 0;
}

// Unlike GetVariable this reports an unknown name instead of creating it, so a misspelled name
// shows up in the log. The table keeps ownership of the returned pointer, which is meant for
// immediate use.
EffectVariable* Technique::FindForWrite(const std::string& name)
{
    const auto found = m_variables.find(name);
    if (found == m_variables.end() || !found->second.variable)
    {
        LogPrintf(GetMainLog(), "Error: Can't find variable \"%s\" in effect \"%s\"\n", name.c_str(),
                  m_effectName.c_str());
        return nullptr;
    }
    return found->second.variable.get();
}

void Technique::SetTextureByName(const std::string& name, IDirect3DBaseTexture9* texture)
{
    if (EffectVariable* variable = FindForWrite(name))
        variable->SetTexture(texture);
}

void Technique::SetDWORDByName(const std::string& name, DWORD value)
{
    if (EffectVariable* variable = FindForWrite(name))
        variable->SetDWORD(value);
}

void Technique::SetMatrixByName(const std::string& name, const D3DXMATRIX& matrix)
{
    if (EffectVariable* variable = FindForWrite(name))
        variable->SetMatrix(matrix);
}

void Technique::SetVectorByName(const std::string& name, const D3DXVECTOR4& vector)
{
    if (EffectVariable* variable = FindForWrite(name))
        variable->SetVector(vector.x, vector.y, vector.z, vector.w);
}

void Technique::SetMatrixArrayByName(const std::string& name, const float* matrices, UINT count)
{
    if (EffectVariable* variable = FindForWrite(name))
        variable->SetMatrixArray(matrices, count);
}

void Technique::SetVectorArrayByName(const std::string& name, const float* vectors, UINT count)
{
    if (EffectVariable* variable = FindForWrite(name))
        variable->SetVectorArray(vectors, count);
}

bool Technique::NeedsTangentStream() const
{
    // One pass that reads tangents is enough; a technique without passes needs none.
    return std::any_of(m_passes.begin(), m_passes.end(), [](const EffectPass& pass) { return pass.UsesTangent(); });
}

void Technique::PrintVariables() const
{
    CLog& log = GetMainLog();
    LogPrintf(log, "Variables========================= \n");
    for (const auto& [name, entry] : m_variables)
    {
        LogPrintf(log, ">>> %s >>>", name.c_str());
        if (entry.variable)
            entry.variable->Print();
        LogPrintf(log, "\n");
    }
    LogPrintf(log, "================================== \n");
}
