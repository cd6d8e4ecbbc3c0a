#pragma once

// Everything a mesh needs to be drawn: the fixed-function material colours, a
// name, the two-sided switch, the alpha-test reference, the effect binding
// with the texture maps, the named values a meta effect reads as static
// variables, and the JSON settings of the scene pack. All work is lazy: a
// change marks the material dirty and the next use runs Update.
//
// Main thread only.
#include "Effects/Loading/EffectManager.h"
#include "Effects/Materials/MaterialEffect.h"
#include "Effects/Scripting/LuaHost.h"

#include <windows.h>

#include <d3d9.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>

class CSceneTextures;
class TuningControl;

namespace ScenePack
{
class Material;
}

// A named 32-bit value of a material: pushed into the effect variable of
// that name, or offered to a meta effect as a static variable.
struct MaterialValue
{
    EffectVariablePtr variable;
    bool isStatic = false;
    DWORD value = 0;
};

class Material : public EffectUpdateObserver
{
public:
    // The default material: white, two-sided, pattern "Basic.*", no maps.
    Material();
    // A material of the scene pack; bad JSON metadata throws the parser's
    // error. No effect is selected yet.
    Material(const ScenePack::Material& material, const TextureImageMap& textureImages, CSceneTextures* scene);
    // A copy under a new name, with its own maps and an effect selected at once.
    Material(const Material& source, const std::string& name);
    ~Material() override;
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    // Marks the material dirty when the reloaded effect is its own or its
    // ambient effect.
    void OnEffectUpdated(const std::shared_ptr<Effect>& effect) override;

    // ---- Drawing ---------------------------------------------------------------

    // Selects the effect, mixes colours, expands a meta effect and sets up the
    // technique. A failure leaves the material not ready; nothing escapes.
    void Update();
    bool IsDirty() const { return m_dirty; }
    bool IsReady() const { return m_effect.IsReady(); }
    // 0 while the material is not ready.
    int GetPassCount();
    // E_FAIL, with no state changed, while the material is not ready.
    HRESULT BeginPass(IDirect3DDevice9* device, int pass);
    void ApplyValues();
    void SetValue(const std::string& name, DWORD value);
    bool NeedsTangentStream() const;

    // ---- Effect and tuning --------------------------------------------------------

    void RegisterTuning(TuningControl* tuningControl, const std::string& path);
    Technique* GetTechnique();
    bool SelectTechnique(const std::string& name);
    Technique* GetAmbientTechnique();
    bool IsAdvancedLighting() const { return m_effect.IsAdvancedLighting(); }
    void SetEffectPattern(const std::string& pattern);
    void SetAmbientEffectPattern(const std::string& pattern);
    const std::string& GetEffectPattern() const { return m_effect.GetEffectPattern(); }
    CLocalTimer& GetTimer() { return m_effect.GetTimer(); }
    // The effect binding, whose base part is the material's copy of its effect.
    MaterialEffect& GetEffectBinding() { return m_effect; }
    const MaterialEffect& GetEffectBinding() const { return m_effect; }

    // ---- Maps ------------------------------------------------------------------

    bool IsMapPresent(int slot) const { return m_effect.IsMapPresent(slot); }
    bool HasAlphaMap() const { return m_effect.HasAlphaMap(); }
    DWORD GetPresentMapMask() const { return m_effect.GetPresentMapMask(); }
    void SetMapFrameRate(unsigned rate, int slot) { m_effect.SetMapFrameRate(rate, slot); }
    void SetProjectionMapEnabled(bool enabled);

    DiffuseMap& GetDiffuse2Map() { return m_effect.GetDiffuse2Map(); }
    DiffuseMap& GetDiffuse3Map() { return m_effect.GetDiffuse3Map(); }
    DiffuseMap& GetBumpMap() { return m_effect.GetBumpMap(); }
    EnvironmentMap& GetEnvironmentMap() { return m_effect.GetEnvironmentMap(); }
    AlphaMap& GetAlphaMap() { return m_effect.GetAlphaMap(); }
    LightMap& GetLightMap() { return m_effect.GetLightMap(); }
    DiffuseAlphaMap& GetDiffuseAlphaMap() { return m_effect.GetDiffuseAlphaMap(); }
    AlphaMap& GetEnvironmentAlphaMap() { return m_effect.GetEnvironmentAlphaMap(); }
    ProjectionMap& GetProjectionMap() { return m_effect.GetProjectionMap(); }
    EnvironmentMap& GetSpecularMap() { return m_effect.GetSpecularMap(); }

    // ---- Other ---------------------------------------------------------------------

    void SetAlphaRef(DWORD value) { m_alphaRef = value; }
    DWORD GetAlphaRef() const { return m_alphaRef; }
    std::string GetName() const { return m_name; }
    // Names a default material after the name a mesh asked for.
    void SetName(const std::string& name) { m_name = name; }
    bool IsTwoSided() const { return m_twoSided != 0; }
    D3DMATERIAL9& GetColors() { return m_colors; }
    const D3DMATERIAL9& GetColors() const { return m_colors; }
    // Null when the pack gave no metadata.
    const nlohmann::json& GetSettings() const { return m_settings; }
    const std::map<std::string, MaterialValue>& GetValues() const { return m_values; }
    const StaticVariableMap& GetStaticVariables() const { return m_staticVariables; }
    void ResetStaticVariables();
    // Logs the name and the pack names of the present maps.
    void Dump() const;

    // ---- Colour mix and meta effects (MaterialMeta.cpp) ----------------------------

    void ApplyColourMix();
    void CompileMetaEffect();
    // Writes every expansion to "CompiledMetaEffects\<effect name>.xml".
    static void SetDumpCompiledMetaEffects(bool dump);
    static bool GetDumpCompiledMetaEffects();

private:
    void UpdateSteps();
    MaterialValue& StaticValue(const std::string& name);

    D3DMATERIAL9 m_colors{};
    std::string m_name;
    DWORD m_twoSided = 1;
    MaterialEffect m_effect;
    DWORD m_alphaRef = 0;
    std::map<std::string, MaterialValue> m_values;
    StaticVariableMap m_staticVariables;
    bool m_dirty = true;
    nlohmann::json m_settings;
};
