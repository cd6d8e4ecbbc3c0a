/*
 * Keeps a material's colours, flags and named values, and brings its effect up to date just before
 * it is needed. Changes mark the material dirty; the pass, technique and tuning calls then run
 * Update first, which selects the effect, compiles it and sets up a technique. BeginPass sends the
 * fixed states and the named values ahead of the pass itself. Named values live in m_values:
 * ordinary ones are written to technique variables, while static ones feed the build, so changing
 * one forces another update.
 */
#include "Effects/Materials/Material.h"

#include "Graphics/DeviceState/RenderStateManager.h"
#include "Scene/Scene.pb.h"
#include "Utils/Log.h"

#include <exception>

namespace
{
D3DCOLORVALUE ColourOf(const ScenePack::Color& colour)
{
    return {colour.r(), colour.g(), colour.b(), colour.a()};
}

// Pack type names of the slots in byte-wise order, for Dump.
struct PackMapName
{
    const char* name;
    int slot;
};
// Dump prints in this order, not by slot number. Byte order puts digits before capitals and
// capitals before small letters, so "Diffuse2" precedes "DiffuseAlpha" and "EnvAlpha" precedes
// "Environment".
constexpr PackMapName kSortedPackNames[] = {
    {"Alpha", 5},        {"Bump", 3},     {"Diffuse", 0},       {"Diffuse2", 1},
    {"Diffuse3", 2},     {"DiffuseAlpha", 7}, {"EnvAlpha", 8},  {"Environment", 4},
    {"Light", 6},        {"Projection", 9},   {"Specular", 10},
};
}  // namespace

// ---- Construction ------------------------------------------------------------------------------------

Material::Material() : m_effect(this)
{
    m_colors.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    m_colors.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
}

Material::Material(const ScenePack::Material& material, const TextureImageMap& textureImages, CSceneTextures* scene)
    : m_effect(this)
{
    m_name = material.name();
    m_colors.Diffuse = ColourOf(material.diffuse());
    m_colors.Ambient = ColourOf(material.ambient());
    m_colors.Specular = ColourOf(material.specular());
    m_colors.Emissive = ColourOf(material.emissive());
    m_colors.Power = material.power();
    // Malformed metadata makes the parse throw, and nothing here catches it, so the construction
    // fails.
    if (material.has_metadata())
        m_settings = nlohmann::json::parse(material.metadata());
    m_alphaRef = material.has_alpharef() ? static_cast<DWORD>(material.alpharef()) : 0;
    // Both an absent field and a false one give 0, which leaves back faces culled.
    m_twoSided = material.has_twosided() && material.twosided() ? 1 : 0;
    m_effect.SetupMaps(material, textureImages, scene);
    // No effect is selected here; the dirty flag leaves that to the first call that needs one.
    m_dirty = true;
}

Material::Material(const Material& source, const std::string& name)
    : m_colors(source.m_colors),
      m_name(source.m_name),
      m_twoSided(source.m_twoSided),
      m_effect(source.m_effect),
      m_alphaRef(source.m_alphaRef),
      m_values(source.m_values),
      m_dirty(source.m_dirty),
      m_settings(source.m_settings)
{
    // The copied values and table lead into the source: give the copy its own.
    for (auto& entry : m_values)
        entry.second.variable = entry.second.isStatic ? std::make_shared<EffectVariable>() : nullptr;
    // A pointer to the source's own value of the same name is redirected to the copy's value; any
    // other pointer becomes null. The names found are already in the copied m_values, so the
    // lookup by index adds no entry.
    for (const auto& entry : source.m_staticVariables)
    {
        int32_t* value = nullptr;
        const auto named = source.m_values.find(entry.first);
        if (entry.second && named != source.m_values.end() &&
            entry.second == reinterpret_cast<const int32_t*>(&named->second.value))
            value = reinterpret_cast<int32_t*>(&m_values[entry.first].value);
        m_staticVariables.emplace(entry.first, value);
    }
    m_effect.TakeManagerDevice();
    m_effect.SelectEffect();
    // The effect was copied from the source, so it has to be told that this material now owns it.
    m_effect.SetOwner(this);
    m_effect.SetSlotNames();
    m_name = name;
    m_dirty = true;
}

Material::~Material() = default;

// ---- Update ------------------------------------------------------------------------------------------

void Material::UpdateSteps()
{
    m_effect.TakeManagerDevice();
    m_effect.SelectEffect();
    ApplyColourMix();
    CompileMetaEffect();
    // Comes last because it builds on the effect selected and compiled above; an effect that is
    // still ready keeps its technique.
    if (!m_effect.IsReady())
        m_effect.SetupTechnique();
}

void Material::Update()
{
    // Update runs inside drawing: a bad setting must cost this material its
    // effect, not the frame.
    try
    {
        UpdateSteps();
    }
    catch (const std::exception& error)
    {
        LogPrintf(GetMainLog(), "Error: material %s not ready: %s\n", m_name.c_str(), error.what());
        m_effect.ClearReady();
    }
    // Cleared after a failure too, so a broken material is not rebuilt and logged again on every
    // draw, but waits for the next change. A flag set while the steps run is also lost here.
    m_dirty = false;
}

void Material::OnEffectUpdated(const std::shared_ptr<Effect>& effect)
{
    if (!effect)
        return;
    const std::string name = effect->GetName();
    if (name != m_effect.GetName() && name != m_effect.GetAmbientEffectName())
        return;
    m_dirty = true;
    // Variables fetched from the old technique must not be written any more; ApplyValues looks
    // them up again by name.
    for (auto& entry : m_values)
        entry.second.variable.reset();
}

// ---- Drawing ----------------------------------------------------------------------------------------------

int Material::GetPassCount()
{
    if (m_dirty)
        Update();
    // Zero passes lets a caller's pass loop skip a material that has no usable effect.
    return m_effect.IsReady() ? m_effect.GetPassCount() : 0;
}

HRESULT Material::BeginPass(IDirect3DDevice9* device, int pass)
{
    if (m_dirty)
        Update();
    if (!m_effect.IsReady())
        return E_FAIL;
    CRenderStateManager* manager = CRenderStateManager::Instance();
    // The device argument is only tested, never used for a call: all states go through the
    // manager.
    if (device || manager->GetDevice())
        manager->SetMaterial(&m_colors);
    manager->SetRenderState(D3DRS_ALPHAREF, m_alphaRef);
    manager->SetRenderState(D3DRS_CULLMODE, m_twoSided ? D3DCULL_NONE : D3DCULL_CCW);
    // The variables must hold the current values before ApplyPass runs.
    ApplyValues();
    m_effect.ApplyPass(pass);
    // The expanded meta text no longer fits the changed indices. Dropping it and marking the
    // material dirty has the next use rebuild the effect; the current pass goes on as applied.
    if (m_effect.TexCoordIndexChanged())
    {
        m_effect.GetMetaText().ClearExpanded();
        m_effect.ClearTexCoordIndexChanged();
        m_dirty = true;
    }
    return S_OK;
}

void Material::ApplyValues()
{
    // An update may drop named values, so it runs before the walk.
    if (m_dirty)
    {
        for (const auto& entry : m_values)
            if (!entry.second.variable)
            {
                Update();
                // Update may have changed m_values, so the loop must not advance its iterator; one
                // update serves all the missing variables.
                break;
            }
    }
    Technique* technique = m_effect.IsReady() ? m_effect.GetTechnique() : nullptr;
    for (auto& entry : m_values)
    {
        MaterialValue& value = entry.second;
        // The variable found is kept for later passes. A name the technique lacks stays null, is
        // skipped below and is looked up again next time.
        if (!value.variable && technique)
            value.variable = technique->GetVariable(entry.first);
        if (value.variable)
            value.variable->SetDWORD(value.value);
    }
}

void Material::SetValue(const std::string& name, DWORD value)
{
    MaterialValue& entry = m_values[name];
    const DWORD old = entry.value;
    entry.value = value;
    // An ordinary value just waits for the next ApplyValues. For a static one, setting 2 over 2
    // stops here, while setting 3 over 2 goes on to force an update.
    if (!entry.isStatic || value == old)
        return;
    m_dirty = true;
    // A static value is for the scripts only: never into a technique's variable.
    if (!entry.variable)
        entry.variable = std::make_shared<EffectVariable>();
}

bool Material::NeedsTangentStream() const
{
    return m_effect.NeedsTangentStream();
}

// ---- Effect and tuning ---------------------------------------------------------------------------------

void Material::RegisterTuning(TuningControl* tuningControl, const std::string& path)
{
    if (m_dirty)
        Update();
    // Without a ready technique nothing is bound, and the call is not repeated later.
    if (m_effect.IsReady() && m_effect.GetTechnique())
        m_effect.GetTechnique()->BindMaterialTuning(this, tuningControl, path);
}

Technique* Material::GetTechnique()
{
    if (m_dirty)
        Update();
    return m_effect.IsReady() ? m_effect.GetTechnique() : nullptr;
}

bool Material::SelectTechnique(const std::string& name)
{
    return m_effect.SelectTechnique(name);
}

Technique* Material::GetAmbientTechnique()
{
    if (m_dirty)
        Update();
    return m_effect.IsReady() ? &m_effect.GetAmbientTechnique() : nullptr;
}

void Material::SetEffectPattern(const std::string& pattern)
{
    m_effect.SetEffectPattern(pattern);
    m_dirty = true;
}

void Material::SetAmbientEffectPattern(const std::string& pattern)
{
    m_effect.SetAmbientEffectPattern(pattern);
    m_dirty = true;
}

void Material::SetProjectionMapEnabled(bool enabled)
{
    // Asking for the state already in force must not cost an update.
    if (m_effect.IsMapPresent(MaterialEffect::SlotProjection) == enabled)
        return;
    m_effect.SetProjectionMapEnabled(enabled);
    m_dirty = true;
}

// ---- Other ------------------------------------------------------------------------------------------------

void Material::ResetStaticVariables()
{
    // Does nothing until the effect reports its static variables invalid. The numbers in m_values
    // survive; only the table and the static marks go, and StaticValue can set a mark again.
    if (!m_effect.StaticVariablesInvalid())
        return;
    m_staticVariables.clear();
    for (auto& entry : m_values)
        entry.second.isStatic = false;
    m_effect.ClearStaticVariablesInvalid();
}

void Material::Dump() const
{
    LogPrintf(GetMainLog(), "Material: %s\n", m_name.c_str());
    std::string maps;
    for (const PackMapName& entry : kSortedPackNames)
    {
        if (!m_effect.IsMapPresent(entry.slot))
            continue;
        if (!maps.empty())
            maps += ", ";
        maps += entry.name;
    }
    LogPrintf(GetMainLog(), "Maps: %s\n", maps.c_str());
}

MaterialValue& Material::StaticValue(const std::string& name)
{
    // Creates the entry if the name is new. The reference leads into m_values, so it is good only
    // while that entry exists.
    MaterialValue& value = m_values[name];
    value.isStatic = true;
    return value;
}
