// Per-light lighting of techniques named "OmniPass": an ambient technique from
// a second effect draws first, then every pass of the technique once for each
// light enabled on the device, with that light's values in its variables.
#include "Effects/Loading/EffectManager.h"
#include "Effects/Materials/Material.h"
#include "Effects/Materials/MaterialEffect.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Storage/Storage.h"
#include "Utils/Log.h"

namespace
{
// Turns one running pass number into ambient passes followed by per-light passes of the material's
// own technique. SetupAmbientTechnique picks an effect that suits the material's maps, keeps its
// first technique in m_ambientTechnique and binds the map parameters to it. BindLightingVariables
// looks up the variables that SetLightParameters later fills. ApplyLightingPass then either hands
// the number to ApplyAmbientPass or converts it to a light slot and a technique pass, and finally
// sets the depth states. Both setup steps have to precede the drawing, because the passes write
// through what they bound.
float g_multipassDepthBias = 0.001f;

// Entry i here fills m_lightingVariables[i], which SetLightParameters indexes with the enum of
// MaterialEffect, so the two orders must stay the same.
const char* const kLightingVariableNames[MaterialEffect::LightingVariableCount] = {
    "LightPosition",     "LightMaterialDiffuse", "LightMaterialAmbient", "LightMaterialSpecular",
    "LightRangeValues",  "LightAttenuations",    "LightRange",           "ShaderLightParameters",
};

void WriteVector(const EffectVariablePtr& variable, float x, float y, float z, float w)
{
    // A technique need not declare every lighting variable; an empty pointer is skipped here so
    // that callers need no check of their own.
    if (variable)
        variable->SetVector(x, y, z, w);
}

void WriteProduct(const EffectVariablePtr& variable, const D3DCOLORVALUE& a, const D3DCOLORVALUE& b)
{
    WriteVector(variable, a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
}
}  // namespace

// The bias is one value for all materials and takes effect at the next pass after the first that
// ApplyLightingPass sets up.
void MaterialEffect::SetMultipassDepthBias(float bias)
{
    g_multipassDepthBias = bias;
}

float MaterialEffect::GetMultipassDepthBias()
{
    return g_multipassDepthBias;
}

void MaterialEffect::BindLightingVariables()
{
    // Without a technique the earlier bindings are left as they are.
    if (!m_technique)
        return;
    for (int i = 0; i < LightingVariableCount; ++i)
        m_lightingVariables[static_cast<size_t>(i)] = m_technique->GetVariable(kLightingVariableNames[i]);
}

// ---- Pass numbering --------------------------------------------------------------------------------

int MaterialEffect::GetLightForPass(int pass) const
{
    const int techniquePasses = m_technique ? m_technique->GetPassCount() : 0;
    // n counts how many enabled lights to skip. Without advanced lighting it stays 0, so a pass
    // within the technique's range gets the first enabled slot.
    int n = 0;
    if (m_advancedLighting)
    {
        // A technique without passes has only ambient passes, and they have no light.
        if (techniquePasses <= 0)
            return -1;
        // All technique passes of one light share a quotient. With 1 ambient pass and 2 technique
        // passes, passes 1 and 2 give 0, passes 3 and 4 give 1.
        n = (pass - m_ambientTechnique.GetPassCount()) / techniquePasses;
    }
    else if (pass >= techniquePasses)
    {
        return -1;
    }
    if (n < 0)
        return -1;
    for (DWORD slot = 0; slot < CRenderStateManager::kLightCount; ++slot)
    {
        if (!m_stateManager->IsLightEnabled(slot))
            continue;
        // Slots may have gaps, so only enabled ones count down. With slots 0 and 3 enabled, n = 1
        // passes over slot 0 and returns 3.
        if (n-- == 0)
            return static_cast<int>(slot);
    }
    // Fewer lights are enabled than the pass number asks for.
    return -1;
}

int MaterialEffect::GetTechniquePassIndex(int pass) const
{
    // The counterpart of GetLightForPass: the division there gives the light, the remainder here
    // gives the pass within the technique. With 1 ambient and 2 technique passes, pass 4 becomes
    // (4 - 1) % 2 = 1.
    const int ambientPasses = m_ambientTechnique.GetPassCount();
    if (!m_advancedLighting || pass < ambientPasses)
        return pass;
    const int techniquePasses = m_technique ? m_technique->GetPassCount() : 0;
    // The test also keeps the remainder from dividing by zero when the technique is absent or has
    // no passes.
    return techniquePasses > 0 ? (pass - ambientPasses) % techniquePasses : -1;
}

// ---- Light values -------------------------------------------------------------------------------------

void MaterialEffect::SetLightParameters(int deviceSlot)
{
    // Zeroed first, so a negative slot yields black products and a position at the origin.
    D3DLIGHT9 light{};
    if (deviceSlot >= 0)
        m_stateManager->GetLight(static_cast<DWORD>(deviceSlot), &light);
    // Without a device the material stays zero, which makes all three colour products zero.
    D3DMATERIAL9 material{};
    if (IDirect3DDevice9* device = m_stateManager->GetDevice())
        device->GetMaterial(&material);
    WriteVector(m_lightingVariables[LightPositionVariable], light.Position.x, light.Position.y, light.Position.z,
                0.0f);
    // The products are taken here, component by component, so the shader gets material times light
    // ready made: 0.5 red in the material and 0.8 in the light give 0.4.
    WriteProduct(m_lightingVariables[LightMaterialAmbientVariable], material.Ambient, light.Ambient);
    WriteProduct(m_lightingVariables[LightMaterialDiffuseVariable], material.Diffuse, light.Diffuse);
    WriteProduct(m_lightingVariables[LightMaterialSpecularVariable], material.Specular, light.Specular);
    // The fourth component is derived from the linear attenuation: 0.1 gives 0.04 / 0.1 = 0.4.
    WriteVector(m_lightingVariables[LightRangeValuesVariable], light.Attenuation0, light.Attenuation1,
                light.Attenuation2, static_cast<float>(0.04 / static_cast<double>(light.Attenuation1)));
    WriteVector(m_lightingVariables[LightAttenuationsVariable], light.Attenuation0, light.Attenuation1,
                light.Attenuation2, 0.0f);
}

// ---- Ambient technique -------------------------------------------------------------------------------

void MaterialEffect::SetupAmbientTechnique()
{
    // The names collected here are the search key for the ambient effect. They follow the same
    // conditions as BindAmbientParameters, so a map that is asked for is also bound.
    std::vector<std::string> maps;
    if (IsMapPresent(SlotDiffuse) || IsMapPresent(SlotDiffuseAlpha))
        maps.push_back("Diffuse");
    if (IsMapPresent(SlotLight))
        maps.push_back("Light");
    if (IsMapPresent(SlotEnvironment))
    {
        // Bump and environment alpha maps count only beside an environment map; a bump map alone
        // does not influence the choice of effect.
        maps.push_back("Environment");
        if (IsMapPresent(SlotBump))
            maps.push_back("Bump");
        if (IsMapPresent(SlotEnvironmentAlpha))
            maps.push_back("EnvironmentAlpha");
    }

    Effect* found = EffectManager::MainInstance()->FindEffect(maps,
                                                                                           m_ambientEffectPattern);
    m_ambientEffect = found;
    if (!found)
    {
        m_ambientEffectName.clear();
        LogPrintf(GetMainLog(), "%s: FAILED to find suitable ambient effect \"%s\" with maps:", OwnerName().c_str(),
                  m_ambientEffectPattern.c_str());
        for (const std::string& name : maps)
            LogPrintf(GetMainLog(), " %s", name.c_str());
        LogPrintf(GetMainLog(), "\n");
        return;
    }
    m_ambientEffectName = found->GetName();

    // A meta effect is expanded in a copy of its own: the manager's effect is
    // shared by every material, and each may need other channels.
    Effect ambient(*found);
    if (ambient.IsMetaEffect())
    {
        // The table stores addresses, so these integers must outlive the Update call that reads
        // them.
        int32_t bump = static_cast<int32_t>(m_bumpMap.GetTexCoordIndex());
        int32_t light = static_cast<int32_t>(m_lightMap.GetTexCoordIndex());
        int32_t environmentAlpha = static_cast<int32_t>(m_environmentAlphaMap.GetTexCoordIndex());
        const StaticVariableMap table = {{"BumpTexCoordIndex", &bump},
                                         {"LightTexCoordIndex", &light},
                                         {"EnvironmentAlphaTexCoordIndex", &environmentAlpha}};
        ambient.GetMetaText().Parse();
        SetLuaEffectFilePath(ambient.GetFilePath());
        ambient.GetMetaText().Update(table);
        // The table and its integers end with this block, so the global map is reset before they
        // go.
        SetStaticVariableMap(nullptr);
        ambient.BuildFromMetaText();
    }
    if (ambient.GetTechniqueCount() == 0)
    {
        LogPrintf(GetMainLog(), "%s: ambient effect \"%s\" has no technique\n", OwnerName().c_str(),
                  m_ambientEffectName.c_str());
        // The technique and the parameters that point into it are cleared together, so neither
        // outlives the other.
        m_ambientTechnique.Clear();
        ClearAmbientParameters();
        return;
    }
    // Binding has to follow the assignment, because the parameters must refer to the variables of
    // the member and not to those of the local effect.
    m_ambientTechnique = ambient.GetTechnique(0);
    BindAmbientParameters();
}

void MaterialEffect::ClearAmbientParameters()
{
    for (MapParameters* parameters : {&m_ambientDiffuseParameters, &m_ambientLightParameters,
                                      &m_ambientEnvironmentParameters, &m_ambientBumpParameters,
                                      &m_ambientEnvironmentAlphaParameters})
        parameters->Clear();
}

void MaterialEffect::BindAmbientParameters()
{
    // The parameters point into the ambient technique's variables: a map the
    // material no longer has must not keep pointing into a technique that was
    // replaced since.
    ClearAmbientParameters();
    if (IsMapPresent(SlotDiffuse) || IsMapPresent(SlotDiffuseAlpha))
        m_ambientDiffuseParameters.Bind(m_ambientTechnique, "Diffuse");
    if (IsMapPresent(SlotLight))
        m_ambientLightParameters.Bind(m_ambientTechnique, "Light");
    // The variable is looked up only when the technique declares it; ApplyAmbientPass tests the
    // pointer before writing.
    if (m_ambientTechnique.GetVariables().count("TextureFactor"))
        m_textureFactorVariable = m_ambientTechnique.GetVariable("TextureFactor");
    if (IsMapPresent(SlotEnvironment))
    {
        m_ambientEnvironmentParameters.Bind(m_ambientTechnique, "Environment");
        if (IsMapPresent(SlotBump))
            m_ambientBumpParameters.Bind(m_ambientTechnique, "Bump");
        if (IsMapPresent(SlotEnvironmentAlpha))
            m_ambientEnvironmentAlphaParameters.Bind(m_ambientTechnique, "EnvironmentAlpha");
    }
    // This adds the ambient technique's engine-supplied variables to the list that
    // UpdateStandardParameters refreshes.
    BindStandardParameters(m_ambientTechnique);
}

void MaterialEffect::ApplyAmbientPass(int pass)
{
    // The diffuse alpha map takes precedence; the plain diffuse map is used only when the former
    // has no frames.
    if (m_diffuseAlphaMap.GetFrameCount() > 0)
        m_ambientDiffuseParameters.Apply(m_diffuseAlphaMap, true);
    else if (m_diffuseMap.GetFrameCount() > 0)
        m_ambientDiffuseParameters.Apply(m_diffuseMap, true);
    if (IsMapPresent(SlotLight))
        m_ambientLightParameters.Apply(m_lightMap, true);
    if (IsMapPresent(SlotEnvironment))
    {
        m_ambientEnvironmentParameters.Apply(m_environmentMap, true);
        if (IsMapPresent(SlotBump))
            m_ambientBumpParameters.Apply(m_bumpMap, true);
        if (IsMapPresent(SlotEnvironmentAlpha))
            m_ambientEnvironmentAlphaParameters.Apply(m_environmentAlphaMap, true);
    }
    // The global ambient colour reaches the ambient technique as a packed DWORD through its
    // texture factor.
    if (m_textureFactorVariable)
        m_textureFactorVariable->SetDWORD(m_stateManager->GetRenderState(D3DRS_AMBIENT));
    const int ambientPasses = m_ambientTechnique.GetPassCount();
    // A number outside the ambient range is passed on as -1.
    m_ambientTechnique.ApplyPass(pass >= 0 && pass < ambientPasses ? pass : -1);
    // Set after ApplyPass so that the pass's own states cannot replace it: the second colour
    // argument of stage 0 becomes the texture factor.
    m_stateManager->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    if (m_stateManager->GetRenderState(D3DRS_LIGHTING) == TRUE)
        m_stateManager->SetRenderState(D3DRS_LIGHTING, FALSE);
}

// ---- One pass of advanced lighting --------------------------------------------------------------------

void MaterialEffect::ApplyLightingPass(int pass)
{
    // Pass numbers start at 0 with the ambient passes; the light passes follow directly after
    // them.
    if (!m_technique)
        return;
    if (pass < m_ambientTechnique.GetPassCount())
    {
        ApplyAmbientPass(pass);
    }
    else
    {
        // When no light is found, the variables keep their previous values, the failure is logged
        // and the pass is still applied.
        const int light = GetLightForPass(pass);
        if (light == -1)
            LogPrintf(GetMainLog(),
                      "FAILED to setup advanced lighting technique: can't find any light source for material %s.\n",
                      OwnerName().c_str());
        else
            SetLightParameters(light);
        m_technique->ApplyPass(GetTechniquePassIndex(pass));
    }
    // Only the first pass writes depth; the later ones lie on it, nudged by the bias.
    m_stateManager->SetRenderState(D3DRS_ZWRITEENABLE, pass == 0 ? TRUE : FALSE);
    // This render state takes the bits of a float, hence FloatToDWORD; a plain 0 has the same bits
    // as 0.0f. Both depth states are set after the pass was applied, so they override what it
    // chose.
    m_stateManager->SetRenderState(D3DRS_DEPTHBIAS, pass == 0 ? 0 : FloatToDWORD(g_multipassDepthBias));
}
