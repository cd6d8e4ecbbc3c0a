#pragma once

#include "Effects/EffectPass.h"
#include "Effects/EffectVariable.h"

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class Material;
class TuningControl;

// One way of drawing with an effect: its passes and the table of named
// variables they read. Copies never share named variables: a copy gets its
// own variables with the same values, and its passes are rebound to them.
//
// Main thread only.
class Technique
{
public:
    // Called just before a pass of the technique is applied.
    using Callback = std::function<void(Technique&)>;

    Technique() = default;
    Technique(const Technique& other);
    Technique& operator=(const Technique& other);

    // Empties name, passes and both tables; keeps effect name and callback.
    void Clear();
    void SetName(const std::string& name) { m_name = name; }
    std::string GetName() const { return m_name; }
    // Also the effect name of every variable in the table.
    void SetEffectName(const char* effectName);
    const std::string& GetEffectName() const { return m_effectName; }

    void AddPass(const EffectPass& pass) { m_passes.push_back(pass); }
    int GetPassCount() const { return static_cast<int>(m_passes.size()); }
    const EffectPass& GetPass(int index) const { return m_passes[static_cast<size_t>(index)]; }
    // Calls the callback, then applies the pass when the index is in range.
    void ApplyPass(int index);

    // The loader declares every variable that a pass names. The tuning names
    // of the first declaration stand. Returns the shared variable.
    EffectVariablePtr DeclareVariable(const std::string& name, int passIndex, const std::string& tuningX = {},
                                      const std::string& tuningY = {}, const std::string& tuningZ = {},
                                      const std::string& tuningW = {});
    // The table's variable, created when missing (not marked as used).
    EffectVariablePtr GetVariable(const std::string& name);
    bool IsVariableUsed(const std::string& name) const;
    bool IsVariableUsedInPass(int passIndex, const std::string& name) const;
    const EffectVariableTable& GetVariables() const { return m_variables; }

    // Writes to a named variable; a missing name is logged and ignored.
    void SetTextureByName(const std::string& name, IDirect3DBaseTexture9* texture);
    void SetDWORDByName(const std::string& name, DWORD value);
    void SetMatrixByName(const std::string& name, const D3DXMATRIX& matrix);
    void SetVectorByName(const std::string& name, const D3DXVECTOR4& vector);
    void SetMatrixArrayByName(const std::string& name, const float* matrices, UINT count);
    void SetVectorArrayByName(const std::string& name, const float* vectors, UINT count);

    bool NeedsTangentStream() const;
    void SetCallback(Callback callback) { m_callback = std::move(callback); }
    void PrintVariables() const;

    // One tuning parameter per named vector component (prefix + tuning name),
    // whose changes go into the component through the material's technique of
    // the moment, or into this technique.
    void BindMaterialTuning(Material* material, TuningControl* tuningControl, const std::string& prefix);
    void BindTechniqueTuning(TuningControl* tuningControl, const std::string& prefix);
    // Writes one component of a vector variable that a pass uses; anything
    // else is left alone.
    void SetVectorComponent(const std::string& name, int component, float value);

private:
    EffectVariable* FindForWrite(const std::string& name);

    std::vector<EffectPass> m_passes;
    EffectVariableTable m_variables;
    std::unordered_map<std::string, std::set<int>> m_usedVariables;
    std::string m_name;
    std::string m_effectName;
    Callback m_callback;
};
