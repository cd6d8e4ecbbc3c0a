#pragma once

// The part of a material that binds it to an effect: its eleven texture-map
// slots, the private copy of the effect chosen for the maps that are present,
// the selected technique with its map and standard-parameter bindings, and
// per-light lighting with an ambient technique for techniques named
// "OmniPass". Implemented over MaterialEffect.cpp (slots, selection, passes),
// MaterialLighting.cpp (per-light passes) and StandardParameters.cpp.
//
// Main thread only.
#include "Effects/Effect.h"
#include "Effects/Scripting/LuaHost.h"
#include "Effects/Technique.h"
#include "Graphics/Images/TexMap.h"
#include "Utils/Timer.h"

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <array>
#include <map>
#include <string>
#include <vector>

class CRenderStateManager;
class CSceneTextures;
class Material;

namespace ScenePack
{
class Material;
}

// The light of the first enabled device slot; false when no slot is enabled.
bool FindFirstEnabledDeviceLight(const CRenderStateManager& manager, D3DLIGHT9& light);

// The normalization cube map: 256 texels a side, each texel the direction from
// the cube's centre as a colour.
bool CreateNormalizationCubeMap();
bool FillNormalizationCubeMap();

// When false, the "Light" maps of the scene pack are ignored (devices with a
// single texture stage).
extern bool LightMapsEnabled;

// The six effect variables of one map slot, found by name prefix: the texture
// and its coordinate channel, transform matrix, transform flags and address
// modes. The pointers lead into the technique they were bound to.
struct MapParameters
{
    enum Bit : BYTE
    {
        TextureBit = 1,
        TexCoordIndexBit = 2,
        TransformMatrixBit = 4,
        TransformFlagsBit = 8,
        AddressUBit = 16,
        AddressVBit = 32,
    };

    BYTE flags = 0;
    EffectVariable* texture = nullptr;
    EffectVariable* texCoordIndex = nullptr;
    EffectVariable* transformMatrix = nullptr;
    EffectVariable* transformFlags = nullptr;
    EffectVariable* addressU = nullptr;
    EffectVariable* addressV = nullptr;

    // Binds each name the technique declares.
    void Bind(Technique& technique, const std::string& prefix);
    // Writes the map's values; a map that is not frame-animated writes only
    // when it changed or when forced.
    void Apply(Map& map, bool force);
    void Clear() { *this = MapParameters(); }
};

struct MapSlot
{
    std::string name;  // the name effects use
    Map* map = nullptr;
    bool present = false;
};

// One standard variable of a technique with its parameter id.
struct StandardParameterBinding
{
    EffectVariablePtr variable;
    int id = -1;
};

class MaterialEffect : public Effect
{
public:
    static constexpr int kSlotCount = 11;
    enum SlotId : int
    {
        SlotDiffuse = 0,
        SlotDiffuse2 = 1,
        SlotDiffuse3 = 2,
        SlotBump = 3,
        SlotEnvironment = 4,
        SlotAlpha = 5,
        SlotLight = 6,
        SlotDiffuseAlpha = 7,
        SlotEnvironmentAlpha = 8,
        SlotProjection = 9,
        SlotSpecular = 10,
    };
    // Standard-parameter ids of the light values (the others in
    // StandardParameters.cpp).
    enum LightingVariable : int
    {
        LightPositionVariable = 0,
        LightMaterialDiffuseVariable,
        LightMaterialAmbientVariable,
        LightMaterialSpecularVariable,
        LightRangeValuesVariable,
        LightAttenuationsVariable,
        LightRangeVariable,
        ShaderLightParametersVariable,
        LightingVariableCount,
    };
    // Work arrays of the array forms of the light parameters.
    enum WorkArray : int
    {
        LightRangeArray = 0,
        LightDirectionArray,
        ShaderLightParametersArray,
        LightPositionArray,
        LightMaterialDiffuseArray,
        LightMaterialSpecularArray,
        LightMaterialAmbientArray,
        LightRangeValuesArray,
        WorkArrayCount,
    };
    using Float4 = std::array<float, 4>;
    // Who is being drawn, for the missing-effect message; the scene installs it.
    using CurrentObjectNameFunction = std::string (*)();

    explicit MaterialEffect(Material* owner);
    // Copies every field; the copy's array variables read the copy's own
    // work arrays, never the source's.
    MaterialEffect(const MaterialEffect& other);
    MaterialEffect& operator=(const MaterialEffect& other);
    ~MaterialEffect();

    // ---- Set-up from the scene pack -----------------------------------------

    // The slot of a pack type name; 11 for any other name.
    static int GetMapId(const std::string& typeName);
    void SetupMaps(const ScenePack::Material& material, const TextureImageMap& images, CSceneTextures* scene);
    // Eleven slots, each naming this binding's own map; present marks stay.
    void SetSlotNames();

    // ---- Effect selection and technique set-up ------------------------------

    void SelectEffect();
    // SelectEffect with the state manager's device when none is set.
    void ReselectEffect();
    void SetupTechnique();
    bool SelectTechnique(const std::string& name);

    // ---- Drawing ----------------------------------------------------------------

    int GetPassCount();
    void ApplyPass(int pass);
    bool NeedsTangentStream() const;

    // ---- Slots and maps ----------------------------------------------------------

    bool IsMapPresent(int slot) const;
    void SetMapPresent(int slot, bool present);
    bool HasAlphaMap() const;
    DWORD GetPresentMapMask() const;
    void SetMapFrameRate(unsigned rate, int slot);
    void SetProjectionMapEnabled(bool enabled);
    const std::vector<MapSlot>& GetSlots() const { return m_slots; }
    // The names of the present slots in slot order.
    std::vector<std::string> GetPresentMapNames() const;

    DiffuseMap& GetDiffuseMap() { return m_diffuseMap; }
    DiffuseMap& GetDiffuse2Map() { return m_diffuse2Map; }
    DiffuseMap& GetDiffuse3Map() { return m_diffuse3Map; }
    DiffuseMap& GetBumpMap() { return m_bumpMap; }
    EnvironmentMap& GetEnvironmentMap() { return m_environmentMap; }
    AlphaMap& GetAlphaMap() { return m_alphaMap; }
    LightMap& GetLightMap() { return m_lightMap; }
    DiffuseAlphaMap& GetDiffuseAlphaMap() { return m_diffuseAlphaMap; }
    AlphaMap& GetEnvironmentAlphaMap() { return m_environmentAlphaMap; }
    ProjectionMap& GetProjectionMap() { return m_projectionMap; }
    EnvironmentMap& GetSpecularMap() { return m_specularMap; }

    // ---- Small state ---------------------------------------------------------------

    void SetEffectPattern(const std::string& pattern) { m_effectPattern = pattern; }
    const std::string& GetEffectPattern() const { return m_effectPattern; }
    void SetAmbientEffectPattern(const std::string& pattern) { m_ambientEffectPattern = pattern; }
    const std::string& GetAmbientEffectPattern() const { return m_ambientEffectPattern; }
    // The selected technique (the effect's own GetTechnique(index) stays).
    using Effect::GetTechnique;
    Technique* GetTechnique() const { return m_technique; }
    Technique& GetAmbientTechnique() { return m_ambientTechnique; }
    Effect* GetAmbientEffect() const { return m_ambientEffect; }
    // The name of the ambient effect found last, empty when none.
    const std::string& GetAmbientEffectName() const { return m_ambientEffectName; }
    bool IsAdvancedLighting() const { return m_advancedLighting; }
    bool EnableAdvancedLighting() { return m_advancedLighting = true; }
    bool IsEffectFound() const { return m_effectFound; }
    bool IsReady() const { return m_ready; }
    void ClearReady() { m_ready = false; }
    bool StaticVariablesInvalid() const { return m_staticVariablesInvalid; }
    void ClearStaticVariablesInvalid() { m_staticVariablesInvalid = false; }
    bool TexCoordIndexChanged() const { return m_texCoordChanged; }
    void ClearTexCoordIndexChanged() { m_texCoordChanged = false; }
    void CheckTexCoordIndices();
    void SetFixedFunctionStates();
    CLocalTimer& GetTimer() { return m_timer; }
    void SetOwner(Material* owner) { m_owner = owner; }
    IDirect3DDevice9* GetDevice() const { return m_device; }
    void SetDevice(IDirect3DDevice9* device) { m_device = device; }
    // Takes the state manager's device when none is set.
    void TakeManagerDevice();
    const std::map<int, int>& GetTexCoordIndices() const { return m_texCoordIndices; }
    const std::vector<StandardParameterBinding>& GetStandardParameters() const { return m_standardParameters; }
    const std::map<std::string, int>& GetStandardParameterIds() const { return m_standardParameterIds; }
    const std::vector<Float4>& GetWorkArray(WorkArray which) const { return m_workArrays[which]; }

    // ---- Meta effects ------------------------------------------------------------

    // Points the entry at the recorded channel of a present slot whose name +
    // "TexCoordIndex" is the entry's name; false when no slot matches.
    bool ResolveStaticVariable(StaticVariableMap::value_type& entry);

    // ---- Per-light lighting (MaterialLighting.cpp) ------------------------------

    void BindLightingVariables();
    void SetupAmbientTechnique();
    void BindAmbientParameters();
    // The device slot of the pass's light, or -1.
    int GetLightForPass(int pass) const;
    int GetTechniquePassIndex(int pass) const;
    void SetLightParameters(int deviceSlot);
    void ApplyAmbientPass(int pass);
    void ApplyLightingPass(int pass);
    static void SetMultipassDepthBias(float bias);
    static float GetMultipassDepthBias();

    // ---- Standard parameters (StandardParameters.cpp) ------------------------

    // Appends the bindings of the technique's used standard variables.
    void BindStandardParameters(Technique& technique);
    void UpdateStandardParameters(int lightIndex);
    void UpdateLightMaterialAmbient(StandardParameterBinding& binding);
    void UpdateLightMaterialDiffuse(StandardParameterBinding& binding);
    void UpdateLightMaterialSpecular(StandardParameterBinding& binding);
    void UpdateShaderLightParameters(StandardParameterBinding& binding, int lightIndex);
    // The light values of ids 9 to 13 and 25 to 27, array or single form.
    void UpdateLightParameter(StandardParameterBinding& binding, int lightIndex);
    // Single-variable forms of the same computations.
    void SetEnvironmentType(EffectVariable& variable);
    void SetSpecularType(EffectVariable& variable);
    void SetFogColor(EffectVariable& variable);
    void SetFogDensity(EffectVariable& variable);
    void SetFogLinearParameters(EffectVariable& variable);
    void SetAmbient(EffectVariable& variable);
    void SetAmbientColor(EffectVariable& variable);
    void SetFogParams(EffectVariable& variable);
    void SetDepthBias(EffectVariable& variable);
    void SetClipPlane(EffectVariable& variable);
    void SetTime(EffectVariable& variable);
    void SetProjectionMatrix(EffectVariable& variable);
    void SetViewMatrix(EffectVariable& variable);
    void SetLightRange(EffectVariable& variable, int lightIndex);
    void SetLightRangeArray(EffectVariable& variable);
    void SetLightDirection(EffectVariable& variable, int lightIndex);
    void SetLightDirectionArray(EffectVariable& variable);
    // The process-wide normalization cube map, made on first use; null after a
    // failure, and no further attempt is made.
    static IDirect3DCubeTexture9* GetNormalizationCubeMap();
    // Lets the cube map go and forgets a failure (the device it was made on goes).
    static void ReleaseNormalizationCubeMap();

    // ---- Process-wide switches --------------------------------------------------

    static void SetMapKindEnabled(int id, bool enabled);
    static bool IsMapKindEnabled(int id);
    static void ClearMapKinds();
    static void SetCurrentObjectNameFunction(CurrentObjectNameFunction function);
    // The name the error lines give the object being drawn; empty without a
    // name function.
    static std::string CurrentObjectName();

private:
    void CopyFrom(const MaterialEffect& other);
    std::string OwnerName() const;
    void LogMissingEffect(const std::string& who) const;
    void BindMapParameters();
    void ClearAmbientParameters();
    void UpdatePassParameters(int lightIndex);
    void ApplyLightingStep(int pass);
    void ComputePassCount();
    void RepointWorkArrays(const MaterialEffect& other);
    Map* SlotMap(int slot) const;
    // Sizes a work array, fills element i with element(i) and hands it to the
    // array variable; no allocation once the array has reached its size.
    template <class Element>
    void FillWorkArray(EffectVariable& variable, WorkArray which, UINT size, Element element)
    {
        std::vector<Float4>& work = m_workArrays[static_cast<size_t>(which)];
        work.resize(size);
        for (UINT i = 0; i < size; ++i)
            work[i] = element(i);
        variable.SetVectorArray(work.empty() ? nullptr : work.front().data(), size);
    }
    template <class ArrayValue, class SingleValue>
    void UpdateLightColour(EffectVariable& variable, WorkArray which, UINT size, ArrayValue arrayValue,
                           SingleValue singleValue);

    bool m_effectFound = false;
    bool m_staticVariablesInvalid = false;
    bool m_reportMissingEffect = true;
    std::string m_effectPattern = "Basic.*";
    Technique* m_technique = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    CRenderStateManager* m_stateManager;
    Material* m_owner;
    CLocalTimer m_timer;
    std::vector<MapSlot> m_slots;
    DiffuseMap m_diffuseMap;
    DiffuseMap m_diffuse2Map;
    DiffuseMap m_diffuse3Map;
    AlphaMap m_alphaMap;
    LightMap m_lightMap;
    EnvironmentMap m_environmentMap;
    DiffuseAlphaMap m_diffuseAlphaMap;
    AlphaMap m_environmentAlphaMap;
    ProjectionMap m_projectionMap;
    DiffuseMap m_bumpMap;
    EnvironmentMap m_specularMap;
    std::vector<MapParameters> m_mapParameters;
    std::vector<StandardParameterBinding> m_standardParameters;
    std::map<std::string, int> m_standardParameterIds;
    bool m_advancedLighting = false;
    Effect* m_ambientEffect = nullptr;
    std::string m_ambientEffectName;
    Technique m_ambientTechnique;
    std::array<EffectVariablePtr, LightingVariableCount> m_lightingVariables;
    MapParameters m_ambientDiffuseParameters;
    MapParameters m_ambientLightParameters;
    EffectVariablePtr m_textureFactorVariable;
    MapParameters m_ambientEnvironmentParameters;
    MapParameters m_ambientBumpParameters;
    MapParameters m_ambientEnvironmentAlphaParameters;
    std::string m_ambientEffectPattern = "Basic.*";
    std::array<std::vector<Float4>, WorkArrayCount> m_workArrays;
    int m_passCount = 0;
    bool m_ready = false;
    bool m_texCoordChanged = false;
    std::map<int, int> m_texCoordIndices;
    std::string m_techniqueName;
};
