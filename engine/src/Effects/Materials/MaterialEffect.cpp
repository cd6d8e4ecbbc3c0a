// Material effect binding: map slots, effect selection, technique set-up and
// the passes of a mesh draw. Per-light lighting is in MaterialLighting.cpp,
// the standard parameters in StandardParameters.cpp.
//
// Index of this file:
//   Slot names and shared state
//   MapParameters
//   Construction and copies
//   Set-up from the scene pack
//   Slots
//   Process-wide switches
//   Selection and set-up
//   Passes
//   Meta effects
#include "Effects/Materials/MaterialEffect.h"

#include "Effects/Loading/EffectManager.h"
#include "Effects/Materials/Material.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/DeviceState/ShaderLights.h"
#include "Scene/Scene.pb.h"
#include "Storage/Storage.h"
#include "Utils/Log.h"

#include <algorithm>

// ---- Slot names and shared state ----------------------------------------------------------------

bool LightMapsEnabled = true;

namespace
{
// Holds only the ids that were explicitly switched; IsMapKindEnabled treats an id without an entry
// as enabled. As a function-local static it is built on the first call, so its users don't depend
// on static initialisation order.
std::map<int, bool>& MapKinds()
{
    static std::map<int, bool> kinds;
    return kinds;
}

// Null until a function is installed; CurrentObjectName then yields an empty string.
MaterialEffect::CurrentObjectNameFunction g_currentObjectName = nullptr;

// The two names serve different lookups: GetMapId compares packName with the type name in the
// scene pack, while slotName goes into the effect search and is the prefix of the effect's
// variables.
struct SlotName
{
    const char* slotName;
    const char* packName;
};

// Slot order; slot 7 (diffuse with alpha) matches the effects of a diffuse map.
constexpr SlotName kSlotNames[MaterialEffect::kSlotCount] = {
    {"Diffuse", "Diffuse"},         {"Diffuse2", "Diffuse2"},     {"Diffuse3", "Diffuse3"},
    {"Bump", "Bump"},               {"Environment", "Environment"}, {"Alpha", "Alpha"},
    {"Light", "Light"},             {"Diffuse", "DiffuseAlpha"},  {"EnvironmentAlpha", "EnvAlpha"},
    {"Projection", "Projection"},   {"Specular", "Specular"},
};
}  // namespace

// ---- MapParameters ------------------------------------------------------------------------------

void MapParameters::Bind(Technique& technique, const std::string& prefix)
{
    // The position k ties together suffix, target pointer and flag bit, so all three orders must
    // match MapParameters::Bit. For example k = 3 is "TransformFlags", writes transformFlags and
    // sets 1 << 3 = 8, TransformFlagsBit. The empty first suffix means the texture variable
    // carries the bare slot name.
    static const char* const kSuffixes[] = {"", "TexCoordIndex", "TransformMatrix", "TransformFlags", "AddressU",
                                            "AddressV"};
    EffectVariable** targets[] = {&texture, &texCoordIndex, &transformMatrix, &transformFlags, &addressU, &addressV};
    flags = 0;
    for (int k = 0; k < 6; ++k)
    {
        const std::string name = prefix + kSuffixes[k];
        // Testing for the name first keeps bit and pointer in step: a name the technique lacks
        // leaves its bit clear and its pointer null. Apply tests the bits alone before it
        // dereferences.
        if (technique.GetVariables().count(name))
        {
            // The stored pointer is raw and does not own the variable, so the binding must be
            // dropped or renewed before the technique's variables go away.
            flags = static_cast<BYTE>(flags | (1u << k));
            *targets[k] = technique.GetVariable(name).get();
        }
        else
        {
            *targets[k] = nullptr;
        }
    }
}

void MapParameters::Apply(Map& map, bool force)
{
    // The order of the tests matters: a frame-animated map is written each time without
    // ConsumeChanged being called, while for other maps ConsumeChanged is called even when force
    // is set.
    if (!map.IsFrameAnimated() && !map.ConsumeChanged() && !force)
        return;
    if (flags & TextureBit)
        texture->SetTexture(map.GetCurrentTexture());
    if (flags & TexCoordIndexBit)
        texCoordIndex->SetDWORD(map.GetTexCoordIndex());
    if (flags & TransformMatrixBit)
        transformMatrix->SetMatrix(map.GetCurrentTransform());
    if (flags & TransformFlagsBit)
        transformFlags->SetDWORD(map.GetTransformFlags());
    if (flags & AddressUBit)
        addressU->SetDWORD(map.GetAddressU());
    if (flags & AddressVBit)
        addressV->SetDWORD(map.GetAddressV());
}

// ---- Construction and copies ---------------------------------------------------------------------

MaterialEffect::MaterialEffect(Material* owner)
    : m_stateManager(CRenderStateManager::Instance()), m_owner(owner), m_timer(1.0f, 0.0f, GetGlobalTimer())
{
    m_projectionMap.SetSize(1024.0f, 768.0f);
    // The slots store addresses of this object's own map members, so they can be filled only here,
    // once those members are constructed.
    SetSlotNames();
}

// The Effect base is copied first because CopyFrom looks for the selected technique among the
// techniques the copy already has. The owner is copied too, so a copy meant for another material
// needs SetOwner.
MaterialEffect::MaterialEffect(const MaterialEffect& other)
    : Effect(other), m_stateManager(other.m_stateManager), m_owner(other.m_owner), m_timer(other.m_timer)
{
    CopyFrom(other);
}

MaterialEffect& MaterialEffect::operator=(const MaterialEffect& other)
{
    // Needed for correctness, not just speed: CopyFrom nulls m_technique before comparing against
    // the source's pointer, so a self-assignment would lose the selected technique.
    if (this == &other)
        return *this;
    Effect::operator=(other);
    m_stateManager = other.m_stateManager;
    m_owner = other.m_owner;
    m_timer = other.m_timer;
    CopyFrom(other);
    return *this;
}

MaterialEffect::~MaterialEffect() = default;

// Precondition: the Effect base of this object already equals that of the source. Plain values are
// copied first; bindings that hold pointers are then rebuilt from the copied technique.
void MaterialEffect::CopyFrom(const MaterialEffect& other)
{
    m_effectFound = other.m_effectFound;
    m_staticVariablesInvalid = other.m_staticVariablesInvalid;
    m_reportMissingEffect = other.m_reportMissingEffect;
    m_effectPattern = other.m_effectPattern;
    m_device = other.m_device;
    m_diffuseMap = other.m_diffuseMap;
    m_diffuse2Map = other.m_diffuse2Map;
    m_diffuse3Map = other.m_diffuse3Map;
    m_alphaMap = other.m_alphaMap;
    m_lightMap = other.m_lightMap;
    m_environmentMap = other.m_environmentMap;
    m_diffuseAlphaMap = other.m_diffuseAlphaMap;
    m_environmentAlphaMap = other.m_environmentAlphaMap;
    m_projectionMap = other.m_projectionMap;
    m_bumpMap = other.m_bumpMap;
    m_specularMap = other.m_specularMap;
    m_slots = other.m_slots;
    // The slots just copied still point at the source's maps; this turns them to the maps of this
    // object and leaves the copied present marks alone.
    SetSlotNames();
    m_standardParameterIds = other.m_standardParameterIds;
    m_advancedLighting = other.m_advancedLighting;
    m_ambientEffect = other.m_ambientEffect;
    m_ambientEffectName = other.m_ambientEffectName;
    m_ambientTechnique = other.m_ambientTechnique;
    m_ambientEffectPattern = other.m_ambientEffectPattern;
    // Must come before RepointWorkArrays, which relies on both sides having arrays of equal size.
    m_workArrays = other.m_workArrays;
    m_passCount = other.m_passCount;
    m_ready = other.m_ready;
    m_texCoordChanged = other.m_texCoordChanged;
    m_texCoordIndices = other.m_texCoordIndices;
    m_techniqueName = other.m_techniqueName;

    // Every pointer of the source leads into the source: find the same
    // technique in the copy and bind again, so nothing here reads storage of a
    // material that may go first.
    m_technique = nullptr;
    // The technique is identified by position: if the source selected its technique 2, the copy
    // selects its own technique 2. If the source had none selected, no address matches and
    // m_technique stays null.
    for (int i = 0; i < other.GetTechniqueCount() && i < GetTechniqueCount(); ++i)
        if (&other.GetTechnique(i) == other.m_technique)
            m_technique = &GetTechnique(i);
    m_mapParameters.clear();
    m_standardParameters.clear();
    m_lightingVariables = {};
    m_textureFactorVariable.reset();
    ClearAmbientParameters();
    // Runs even without a selected technique, since the ambient technique and the unselected ones
    // may hold array pointers as well.
    RepointWorkArrays(other);
    if (!m_technique)
        return;
    BindMapParameters();
    BindStandardParameters(*m_technique);
    if (m_advancedLighting)
    {
        BindLightingVariables();
        BindAmbientParameters();
    }
}

// Copied vector-array variables may still point into the source's work arrays. Each such pointer
// is moved to the same offset in this object's array; a pointer outside those arrays stays as it
// is.
void MaterialEffect::RepointWorkArrays(const MaterialEffect& other)
{
    const auto repoint = [&](Technique& technique) {
        for (const auto& entry : technique.GetVariables())
        {
            EffectVariable* variable = entry.second.variable.get();
            if (!variable || variable->GetType() != TVVectorArray || !variable->GetVectorArray())
                continue;
            for (int k = 0; k < WorkArrayCount; ++k)
            {
                const std::vector<Float4>& theirs = other.m_workArrays[k];
                // An empty array has no front element to take an address from, and nothing can
                // point into it.
                if (theirs.empty())
                    continue;
                const float* begin = theirs.front().data();
                // The range is counted in floats, four per element, with the end exclusive: 3
                // elements span 12 floats.
                const float* end = begin + theirs.size() * 4;
                const float* at = variable->GetVectorArray();
                if (at < begin || at >= end)
                    continue;
                const UINT count = variable->GetVectorArrayCount();
                // Keeps the offset as well as the array: a variable that pointed at float 8 of the
                // source, the start of element 2, now points at float 8 here.
                variable->SetVectorArray(m_workArrays[k].front().data() + (at - begin), count);
                break;
            }
        }
    };
    for (int i = 0; i < GetTechniqueCount(); ++i)
        repoint(GetTechnique(i));
    repoint(m_ambientTechnique);
}

// ---- Set-up from the scene pack ----------------------------------------------------------------------

int MaterialEffect::GetMapId(const std::string& typeName)
{
    // The comparison is exact and uses the pack name, so "DiffuseAlpha" gives 7 although that slot
    // is called "Diffuse" towards effects. An unknown name gives 11, which the bounds checks of
    // SlotMap and IsMapPresent turn into null and false.
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (typeName == kSlotNames[slot].packName)
            return slot;
    return kSlotCount;
}

Map* MaterialEffect::SlotMap(int slot) const
{
    return slot >= 0 && slot < static_cast<int>(m_slots.size()) ? m_slots[static_cast<size_t>(slot)].map : nullptr;
}

void MaterialEffect::SetSlotNames()
{
    Map* const maps[kSlotCount] = {&m_diffuseMap,      &m_diffuse2Map,    &m_diffuse3Map,
                                   &m_bumpMap,         &m_environmentMap, &m_alphaMap,
                                   &m_lightMap,        &m_diffuseAlphaMap, &m_environmentAlphaMap,
                                   &m_projectionMap,   &m_specularMap};
    // Resizing to the size already reached keeps the existing entries, and with them their present
    // marks; new entries start as not present.
    m_slots.resize(kSlotCount);
    for (int slot = 0; slot < kSlotCount; ++slot)
    {
        m_slots[static_cast<size_t>(slot)].name = kSlotNames[slot].slotName;
        m_slots[static_cast<size_t>(slot)].map = maps[slot];
    }
}

void MaterialEffect::SetupMaps(const ScenePack::Material& material, const TextureImageMap& images,
                               CSceneTextures* scene)
{
    // Entries are handled in pack order, and that order counts: an alpha entry can join the
    // diffuse map only if the diffuse entry came before it.
    for (const ScenePack::TextureMap& entry : material.texturemap())
    {
        const int id = GetMapId(entry.typename_());
        // A kind that is switched off is skipped without a message, and its present mark is not
        // touched.
        if (!IsMapKindEnabled(id))
            continue;
        switch (id)
        {
        case SlotDiffuse:
        case SlotDiffuse2:
        case SlotDiffuse3:
        case SlotBump:
        case SlotEnvironmentAlpha:
            SlotMap(id)->SetupFromScene(entry, images, scene, std::string());
            // An entry that yields no frames leaves the slot marked absent, so it takes no part in
            // the effect search.
            SetMapPresent(id, SlotMap(id)->GetFrameCount() > 0);
            break;
        case SlotEnvironment:
            m_environmentMap.SetupFromScene(entry, images, scene, std::string());
            // An environment map also counts as present when it has a current texture but no
            // frames.
            SetMapPresent(id, m_environmentMap.GetFrameCount() > 0 || m_environmentMap.GetCurrentTexture());
            break;
        case SlotAlpha:
            // Joining needs a present diffuse map whose address word has the bit of value 2 set: 6
            // (4 + 2) qualifies, 5 (4 + 1) does not. Otherwise the alpha image gets its own slot.
            if (IsMapPresent(SlotDiffuse) && (m_diffuseMap.GetAddressWord() & 2))
            {
                // The alpha image joins the diffuse image in one diffuse-alpha map.
                m_diffuseAlphaMap.SetupWithCompanion(entry, images, scene, &m_diffuseMap);
                // If joining yields no frames, the marks stay as they were and the plain diffuse
                // map remains in use.
                if (m_diffuseAlphaMap.GetFrameCount() > 0)
                {
                    // The two slots share the name "Diffuse" towards effects, so leaving both
                    // marked would list that name twice in the effect search.
                    SetMapPresent(SlotDiffuse, false);
                    SetMapPresent(SlotDiffuseAlpha, true);
                }
            }
            else
            {
                m_alphaMap.SetupFromScene(entry, images, scene, std::string());
                SetMapPresent(SlotAlpha, m_alphaMap.GetFrameCount() > 0);
            }
            break;
        case SlotLight:
            if (!LightMapsEnabled)
                break;
            m_lightMap.SetupFromScene(entry, images, scene, std::string());
            SetMapPresent(SlotLight, m_lightMap.GetFrameCount() > 0);
            break;
        case SlotDiffuseAlpha:
            m_diffuseAlphaMap.SetupWithCompanion(entry, images, scene, nullptr);
            SetMapPresent(SlotDiffuseAlpha, m_diffuseAlphaMap.GetFrameCount() > 0);
            break;
        // Reached by unknown names, id 11, and also by "Projection" and "Specular", whose slots
        // are not filled from pack entries here. SetProjectionMapEnabled marks the projection
        // slot.
        default:
            LogPrintf(GetMainLog(), "ERROR: material %s, unknown map id %s\n", material.name().c_str(),
                      entry.typename_().c_str());
            break;
        }
    }
}

// ---- Slots ----------------------------------------------------------------------------------------

bool MaterialEffect::IsMapPresent(int slot) const
{
    return slot >= 0 && slot < static_cast<int>(m_slots.size()) && m_slots[static_cast<size_t>(slot)].present;
}

void MaterialEffect::SetMapPresent(int slot, bool present)
{
    if (slot >= 0 && slot < static_cast<int>(m_slots.size()))
        m_slots[static_cast<size_t>(slot)].present = present;
}

bool MaterialEffect::HasAlphaMap() const
{
    return IsMapPresent(SlotAlpha) || IsMapPresent(SlotDiffuseAlpha);
}

// Bit n stands for slot n: with the diffuse map (0) and the bump map (3) present the mask is 1 + 8
// = 9.
DWORD MaterialEffect::GetPresentMapMask() const
{
    DWORD mask = 0;
    for (int slot = 0; slot < static_cast<int>(m_slots.size()); ++slot)
        if (m_slots[static_cast<size_t>(slot)].present)
            mask |= 1u << slot;
    return mask;
}

void MaterialEffect::SetMapFrameRate(unsigned rate, int slot)
{
    if (Map* map = SlotMap(slot))
        map->SetFrameRate(static_cast<float>(rate));
}

void MaterialEffect::SetProjectionMapEnabled(bool enabled)
{
    // Changes the mark alone; the chosen effect takes it into account at the next SelectEffect.
    SetMapPresent(SlotProjection, enabled);
}

std::vector<std::string> MaterialEffect::GetPresentMapNames() const
{
    std::vector<std::string> names;
    for (const MapSlot& slot : m_slots)
        if (slot.present)
            names.push_back(slot.name);
    return names;
}

// ---- Process-wide switches -------------------------------------------------------------------------

void MaterialEffect::SetMapKindEnabled(int id, bool enabled)
{
    MapKinds()[id] = enabled;
}

bool MaterialEffect::IsMapKindEnabled(int id)
{
    const auto found = MapKinds().find(id);
    return found == MapKinds().end() || found->second;
}

void MaterialEffect::ClearMapKinds()
{
    // With no entries left, every kind counts as enabled again.
    MapKinds().clear();
}

void MaterialEffect::SetCurrentObjectNameFunction(CurrentObjectNameFunction function)
{
    g_currentObjectName = function;
}

std::string MaterialEffect::CurrentObjectName()
{
    return g_currentObjectName ? g_currentObjectName() : std::string();
}

// ---- Selection and set-up ----------------------------------------------------------------------------

std::string MaterialEffect::OwnerName() const
{
    return m_owner ? m_owner->GetName() : std::string();
}

// The caller supplies the name because the two uses differ: SelectEffect passes the owning
// material, ApplyPass the object being drawn.
void MaterialEffect::LogMissingEffect(const std::string& who) const
{
    LogPrintf(GetMainLog(), "%s: FAILED to find suitable effect \"%s\" with maps:", who.c_str(),
              m_effectPattern.c_str());
    for (const std::string& name : GetPresentMapNames())
        LogPrintf(GetMainLog(), " %s", name.c_str());
    LogPrintf(GetMainLog(), "\n");
}

void MaterialEffect::TakeManagerDevice()
{
    if (!m_device)
        m_device = m_stateManager->GetDevice();
}

// Replaces the private effect copy by one matching the present maps and the pattern. It only
// selects: SetupTechnique must follow before the binding is ready. When nothing is found the miss
// is logged, and the earlier copy and m_effectFound stay unchanged.
void MaterialEffect::SelectEffect()
{
    // Reset because it belongs to the previous effect; SetupTechnique sets it again for an
    // "OmniPass" technique.
    m_advancedLighting = false;
    Effect* found = EffectManager::MainInstance()->FindEffect(GetPresentMapNames(), m_effectPattern);
    if (found)
    {
        m_effectFound = true;
        m_staticVariablesInvalid = true;
        // Everything bound so far leads into the copy being replaced.
        m_technique = nullptr;
        m_mapParameters.clear();
        m_standardParameters.clear();
        m_lightingVariables = {};
        // Assigns the Effect base alone, so maps, slots and patterns survive, and later changes to
        // techniques are made on this copy.
        Effect::operator=(*found);
        if (IsMetaEffect())
            GetMetaText().Parse();
        // Without this, SelectTechnique would take a name chosen on the old effect as already
        // selected and leave the new effect alone.
        m_techniqueName.clear();
    }
    else
    {
        LogMissingEffect(OwnerName());
    }
    m_ready = false;
}

void MaterialEffect::ReselectEffect()
{
    TakeManagerDevice();
    SelectEffect();
}

void MaterialEffect::BindMapParameters()
{
    // Starts from empty bindings; m_technique must not be null here.
    m_mapParameters.assign(kSlotCount, MapParameters());
    for (int slot = 0; slot < kSlotCount; ++slot)
    {
        MapSlot& entry = m_slots[static_cast<size_t>(slot)];
        MapParameters& parameters = m_mapParameters[static_cast<size_t>(slot)];
        // Absent slots are bound too, so a slot marked present later can be written by
        // UpdatePassParameters without a new binding.
        parameters.Bind(*m_technique, entry.name);
        if (!entry.present)
            continue;
        // The returned matrix is unused; the call comes before Apply reads the current transform,
        // the same order as in UpdatePassParameters.
        entry.map->GetTransformMatrix();
        // Forced, because the newly bound variables must receive the values even if the map has
        // not changed since its last write.
        parameters.Apply(*entry.map, true);
    }
}

// Makes the first technique current, binds its parameters, writes their initial values and applies
// its passes once. Without a found effect it returns with nothing changed.
void MaterialEffect::SetupTechnique()
{
    if (!m_effectFound)
        return;
    // Encloses the state changes of the trial passes below. Each way out after this point has to
    // call PopStates to keep the stack balanced.
    m_stateManager->PushStates();
    if (GetTechniqueCount() == 0)
    {
        LogPrintf(GetMainLog(), "Can't find valid technique in selected effect %s\n%s", GetName().c_str(), "");
        m_technique = nullptr;
        m_ready = false;
        m_stateManager->PopStates();
        return;
    }
    m_technique = &GetTechnique(0);
    BindMapParameters();
    // BindStandardParameters appends, so the bindings of the previous technique have to go first.
    m_standardParameters.clear();
    BindStandardParameters(*m_technique);
    if (m_technique->GetName() == "OmniPass")
    {
        m_advancedLighting = true;
        BindLightingVariables();
        // Has to run before ComputePassCount, which adds the passes of the ambient technique.
        SetupAmbientTechnique();
        const CActiveLights* lights = m_stateManager->GetActiveLights();
        if (lights && lights->GetActiveLightCount() > 0)
            SetLightParameters(0);
    }
    else
    {
        // A technique without per-light passes needs no ambient part. The ambient map bindings
        // hold raw pointers to variables, so they are cleared along with the technique.
        m_ambientTechnique.Clear();
        m_textureFactorVariable.reset();
        ClearAmbientParameters();
    }
    UpdateStandardParameters(0);
    ComputePassCount();
    UpdatePassParameters(0);
    const int techniquePasses = m_technique->GetPassCount();
    // The total can exceed the technique's own passes. With 2 technique passes, 2 enabled lights
    // and 1 ambient pass it is 5: passes 0 and 1 are applied by index, 2 to 4 as -1.
    for (int pass = 0; pass < m_passCount; ++pass)
        m_technique->ApplyPass(pass < techniquePasses ? pass : -1);
    m_ready = true;
    m_stateManager->PopStates();
}

bool MaterialEffect::SelectTechnique(const std::string& name)
{
    // False means that nothing was switched: it is returned for a name selected already as well as
    // for an unknown one, and when no effect was found.
    if (!m_effectFound || name == m_techniqueName)
        return false;
    for (int i = 0; i < GetTechniqueCount(); ++i)
    {
        if (GetTechnique(i).GetName() != name)
            continue;
        m_technique = &GetTechnique(i);
        BindMapParameters();
        m_standardParameters.clear();
        BindStandardParameters(*m_technique);
        m_techniqueName = name;
        return true;
    }
    return false;
}

// ---- Passes ------------------------------------------------------------------------------------------

void MaterialEffect::ComputePassCount()
{
    if (!m_technique)
    {
        // Without a technique one pass remains, which ApplyPass draws with the fixed-function
        // states.
        m_passCount = 1;
        return;
    }
    const int passes = m_technique->GetPassCount();
    if (!m_advancedLighting)
    {
        m_passCount = passes;
        return;
    }
    // The technique's passes repeat for each enabled light and the ambient passes are added once:
    // 2 passes, 3 lights and 1 ambient pass give 2 * 3 + 1 = 7.
    m_passCount = passes * m_stateManager->GetEnabledLightCount() + m_ambientTechnique.GetPassCount();
}

int MaterialEffect::GetPassCount()
{
    // Counted anew on each call, since the number of enabled lights can change between draws.
    ComputePassCount();
    return m_passCount;
}

bool MaterialEffect::NeedsTangentStream() const
{
    return m_technique && m_technique->NeedsTangentStream();
}

// Stage 0 hands on the interpolated vertex colour and alpha without reading a texture; disabling
// stage 1 ends the texture cascade there.
void MaterialEffect::SetFixedFunctionStates()
{
    m_stateManager->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_stateManager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_stateManager->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    m_stateManager->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_stateManager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m_stateManager->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

void MaterialEffect::CheckTexCoordIndices()
{
    // Taken by reference because static variables may point straight at these numbers, see
    // ResolveStaticVariable. Writing the new channel here updates them in place.
    for (auto& entry : m_texCoordIndices)
    {
        const Map* map = SlotMap(entry.first);
        if (!map)
            continue;
        const int channel = static_cast<int>(map->GetTexCoordIndex());
        if (channel != entry.second)
        {
            // Set but not cleared here, so a change stays visible until ClearTexCoordIndexChanged
            // is called.
            m_texCoordChanged = true;
            entry.second = channel;
        }
    }
}

void MaterialEffect::UpdatePassParameters(int lightIndex)
{
    // The list is empty between SelectEffect and the next technique binding; the map writes are
    // then skipped.
    if (m_mapParameters.size() == static_cast<size_t>(kSlotCount))
    {
        for (int slot = 0; slot < kSlotCount; ++slot)
        {
            MapSlot& entry = m_slots[static_cast<size_t>(slot)];
            if (!entry.present)
                continue;
            entry.map->GetTransformMatrix();
            // Not forced: a still map that has not changed costs no variable writes.
            m_mapParameters[static_cast<size_t>(slot)].Apply(*entry.map, false);
        }
    }
    UpdateStandardParameters(lightIndex);
}

void MaterialEffect::ApplyPass(int pass)
{
    // The missing effect is reported at the first draw only, as the flag is dropped afterwards;
    // otherwise every pass would log it.
    if (!m_effectFound && m_reportMissingEffect)
    {
        LogMissingEffect(CurrentObjectName());
        m_reportMissingEffect = false;
    }
    if (!m_technique)
    {
        SetFixedFunctionStates();
        return;
    }
    CheckTexCoordIndices();
    // Parameters are written before the pass is applied, so that it uses the values for its own
    // light.
    UpdatePassParameters(GetLightForPass(pass));
    if (!m_advancedLighting)
    {
        // An index outside the technique is passed as -1: with 2 passes, 0 and 1 go through and 2
        // becomes -1.
        m_technique->ApplyPass(pass >= 0 && pass < m_technique->GetPassCount() ? pass : -1);
        return;
    }
    ApplyLightingPass(pass);
}

// ---- Meta effects ----------------------------------------------------------------------------------

bool MaterialEffect::ResolveStaticVariable(StaticVariableMap::value_type& entry)
{
    bool matched = false;
    for (int slot = 0; slot < static_cast<int>(m_slots.size()); ++slot)
    {
        const MapSlot& candidate = m_slots[static_cast<size_t>(slot)];
        // A present slot named "Bump" answers to "BumpTexCoordIndex" and to no other entry.
        if (!candidate.present || candidate.name + "TexCoordIndex" != entry.first)
            continue;
        // Emplacing never moves the other entries of the ordered map, so the
        // pointers handed out earlier stay valid.
        auto recorded = m_texCoordIndices.emplace(slot, static_cast<int>(candidate.map->GetTexCoordIndex())).first;
        // Emplacing leaves an existing record untouched, so the channel is stored again to refresh
        // an old value.
        recorded->second = static_cast<int>(candidate.map->GetTexCoordIndex());
        // The pointer leads into m_texCoordIndices of this binding and must not outlive it. The
        // loop goes on after a match, so if two present slots share a name, the later slot wins.
        entry.second = &recorded->second;
        matched = true;
    }
    return matched;
}
