/*
 * Collects the settings of one pass and sends them to the device. Each entry points at a variable
 * whose value is read at apply time, so a change made through a shared variable shows at the next
 * Apply without rebuilding the pass. Apply sends states and textures first, then transforms, the
 * pixel shader and the vertex shader. Shader constants go out only when a shader of their kind
 * matches, and the vertex shader step comes last because it overrides some texture stage states.
 */
#include "Effects/EffectPass.h"

#include "Graphics/DeviceState/RenderStateManager.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace
{
// Stages are numbered 0 to 7; this bounds both the terminating stage and the texture coordinate
// reset.
constexpr int kLastStage = 7;

// A private variable holding a literal value of one entry.
EffectVariablePtr LocalVariable(const char* name)
{
    return std::make_shared<EffectVariable>(name, "");
}

EffectVariablePtr LocalDWORD(const char* name, DWORD value)
{
    EffectVariablePtr variable = LocalVariable(name);
    variable->SetDWORD(value);
    return variable;
}

bool Matches(const EffectVariablePtr& variable, DWORD match)
{
    // The variable is read anew at each apply, so changing it can switch the pass to another
    // shader.
    return !variable || *variable->GetDWORDPtr() == match;
}

template <class Entry>
const Entry* FirstMatch(const std::vector<Entry>& entries)
{
    // The first entry added wins. An entry without a variable matches at once and hides those
    // after it, so a fallback shader belongs last.
    for (const Entry& entry : entries)
    {
        if (Matches(entry.variable, entry.match))
            return &entry;
    }
    return nullptr;
}

// Where the registers of a constant come from and how many there are; a
// count of 0 sends nothing.
std::pair<const float*, UINT> ConstantSource(const EffectPass::ConstantEntry& entry)
{
    // Not null here: the functions that add constants replace a null variable, and Rebind only
    // assigns variables that exist.
    const EffectVariable& variable = *entry.variable;
    switch (entry.type)
    {
    case SCTFloat4:
        return {variable.GetVectorPtr(), 1};
    case SCTMatrix:
        return {&variable.GetMatrixPtr()->_11, 4};
    case SCTMatrixArray:
        // The variable counts whole matrices and a register holds four floats, so 3 matrices take
        // 12 registers.
        return {variable.GetMatrixArray(), variable.GetMatrixArrayCount() * 4};
    case SCTMatrixArray4x3:
    case SCTFloat4Array:
        // The count is already in float4 rows: two 4x3 matrices are stored as 6 rows and fill 6
        // registers.
        return {variable.GetVectorArray(), variable.GetVectorArrayCount()};
    default:
        return {nullptr, 0};
    }
}

template <class SetConstants>
void SendConstants(const std::vector<EffectPass::ConstantEntry>& entries, SetConstants set)
{
    for (const EffectPass::ConstantEntry& entry : entries)
    {
        // The register count follows the variable's present contents; the declared elementCount
        // plays no part in sending.
        const auto [data, registers] = ConstantSource(entry);
        if (data && registers > 0)
            set(entry.firstRegister, data, registers);
    }
}

// Works for each entry type that has a variable member. The lookup goes by name, so private
// variables stay only as long as the table holds no name such as "LocalRenderState".
template <class Entry>
void Rebind(std::vector<Entry>& entries, const EffectVariableTable& table)
{
    for (Entry& entry : entries)
    {
        // Shader entries may carry no variable, which means they match unconditionally.
        if (!entry.variable)
            continue;
        const auto found = table.find(entry.variable->GetName());
        if (found != table.end() && found->second.variable)
            entry.variable = found->second.variable;
    }
}
}  // namespace

void EffectPass::AddTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value,
                                      const EffectVariablePtr& variable)
{
    // The literal value counts only when no variable is given; otherwise it is dropped and the
    // variable decides.
    m_stageStates.push_back({stage, state, variable ? variable : LocalDWORD("LocalTextureStageState", value)});
}

void EffectPass::AddSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value,
                                 const EffectVariablePtr& variable)
{
    m_samplerStates.push_back({sampler, state, variable ? variable : LocalDWORD("LocalSamplerState", value)});
}

void EffectPass::AddRenderState(D3DRENDERSTATETYPE state, DWORD value, const EffectVariablePtr& variable)
{
    m_renderStates.push_back({state, variable ? variable : LocalDWORD("LocalRenderState", value)});
}

void EffectPass::AddTexture(DWORD stage, const EffectVariablePtr& variable)
{
    EffectVariablePtr bound = variable;
    if (!bound)
    {
        bound = LocalVariable("LocalTexture");
        // Setting null also fixes the variable's type as a texture. At apply such an entry unbinds
        // whatever texture the stage held.
        bound->SetTexture(nullptr);
    }
    m_textures.push_back({stage, std::move(bound)});
}

void EffectPass::AddTransform(D3DTRANSFORMSTATETYPE transform, const EffectVariablePtr& variable)
{
    // A fresh variable starts with an identity matrix, so an entry without a variable sends
    // identity.
    m_transforms.push_back({transform, variable ? variable : LocalVariable("LocalTransformationVariable")});
}

void EffectPass::AddPixelShader(IDirect3DPixelShader9* shader, DWORD match, const EffectVariablePtr& variable)
{
    // Null is kept here and not replaced by a private variable, since Matches reads it as
    // "always". The entry's ComPtr takes its own reference to the shader.
    m_pixelShaders.push_back({match, variable, shader});
}

void EffectPass::AddVertexShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration,
                                 DWORD match, const EffectVariablePtr& variable)
{
    m_vertexShaders.push_back({match, variable, shader, declaration});
}

void EffectPass::AddPixelShaderConstant(UINT firstRegister, DWORD type, UINT elementCount,
                                        const EffectVariablePtr& variable)
{
    m_pixelConstants.push_back(
        {firstRegister, type, variable ? variable : LocalVariable("LocalPixelShaderConstant"), elementCount});
}

void EffectPass::AddVertexShaderConstant(UINT firstRegister, DWORD type, UINT elementCount,
                                         const EffectVariablePtr& variable)
{
    m_vertexConstants.push_back(
        {firstRegister, type, variable ? variable : LocalVariable("LocalVertexShaderConstant"), elementCount});
}

void EffectPass::AddPixelShaderConstantCopy(UINT firstRegister, DWORD type, const EffectVariable& source)
{
    EffectVariablePtr copy = LocalVariable("LocalPixelShaderConstant");
    // Takes the source's value as it is now, so setting the source later does not change this
    // constant. The element count of 0 does no harm, because sending does not use it.
    copy->CopyFrom(source);
    m_pixelConstants.push_back({firstRegister, type, std::move(copy), 0});
}

void EffectPass::AddVertexShaderConstantCopy(UINT firstRegister, DWORD type, const EffectVariable& source)
{
    EffectVariablePtr copy = LocalVariable("LocalVertexShaderConstant");
    copy->CopyFrom(source);
    m_vertexConstants.push_back({firstRegister, type, std::move(copy), 0});
}

void EffectPass::AddDeclarationSemantics(const std::vector<std::string>& semantics)
{
    static const std::pair<const char*, DWORD> kBits[] = {
        {"Position", SemanticPosition}, {"Normal", SemanticNormal},     {"TexCoord", SemanticTexCoord},
        {"Tangent", SemanticTangent},   {"Binormal", SemanticBinormal},
    };
    for (const std::string& name : semantics)
    {
        // Starting from Position makes an unknown name fall back to that bit.
        DWORD bit = SemanticPosition;
        for (const auto& [known, knownBit] : kBits)
        {
            if (name == known)
                bit = knownBit;
        }
        // The enum values are bit positions, not masks: "Normal" (1) and "Tangent" (3) give 2 + 8
        // = 10. Repeated names change nothing.
        m_semanticMask |= 1u << bit;
    }
}

void EffectPass::Clear()
{
    *this = EffectPass();
}

bool EffectPass::UsesTangent() const
{
    return (m_semanticMask & (1u << SemanticTangent)) != 0;
}

void EffectPass::RebindVariables(const EffectVariableTable& table)
{
    // Copying a pass copies its pointers, so the copy goes on reading the source's variables until
    // this call points it at those of another table. Every entry list must be covered here, or its
    // entries would keep following the old variables.
    Rebind(m_stageStates, table);
    Rebind(m_samplerStates, table);
    Rebind(m_renderStates, table);
    Rebind(m_textures, table);
    Rebind(m_transforms, table);
    Rebind(m_pixelConstants, table);
    Rebind(m_vertexConstants, table);
    Rebind(m_pixelShaders, table);
    Rebind(m_vertexShaders, table);
}

void EffectPass::Apply() const
{
    Apply(*CRenderStateManager::Instance());
}

void EffectPass::Apply(CRenderStateManager& manager) const
{
    IDirect3DDevice9* device = manager.GetDevice();
    // Without a device the whole pass is skipped, including the states that would go through the
    // manager.
    if (!device)
        return;
    ApplyStates(manager);
    for (const TransformEntry& entry : m_transforms)
        manager.SetTransformIfChanged(entry.transform, entry.variable->GetMatrixPtr());
    ApplyPixelShader(manager, device);
    ApplyVertexShader(manager, device);
}

void EffectPass::ApplyStates(CRenderStateManager& manager) const
{
    for (const RenderStateEntry& entry : m_renderStates)
        manager.SetRenderState(entry.state, *entry.variable->GetDWORDPtr());

    // Stays -1 when the pass names no stage, which makes stage 0 the one switched off below.
    int highestStage = -1;
    for (const StageStateEntry& entry : m_stageStates)
    {
        manager.SetTextureStageState(entry.stage, entry.state, *entry.variable->GetDWORDPtr());
        highestStage = std::max(highestStage, static_cast<int>(entry.stage));
    }
    for (const SamplerStateEntry& entry : m_samplerStates)
    {
        manager.SetSamplerState(entry.sampler, entry.state, *entry.variable->GetDWORDPtr());
        // Sampler numbers count as stages, so a sampler state alone also moves the end of the
        // cascade.
        highestStage = std::max(highestStage, static_cast<int>(entry.sampler));
    }
    for (const TextureEntry& entry : m_textures)
    {
        manager.SetTexture(entry.stage, *entry.variable->GetTexturePtr());
        highestStage = std::max(highestStage, static_cast<int>(entry.stage));
    }

    // The stage after the last one the pass uses ends the cascade, so stages
    // left over from an earlier pass do not blend in.
    if (highestStage < kLastStage)
    {
        // With stages 0 and 1 in use, stage 2 is disabled and its texture released. A pass that
        // reaches stage 7 has no later stage to disable.
        const DWORD next = static_cast<DWORD>(highestStage + 1);
        manager.SetTextureStageState(next, D3DTSS_COLOROP, D3DTOP_DISABLE);
        manager.SetTextureStageState(next, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        manager.SetTexture(next, nullptr);
    }
}

void EffectPass::ApplyPixelShader(CRenderStateManager& manager, IDirect3DDevice9* device) const
{
    const PixelShaderEntry* shader = FirstMatch(m_pixelShaders);
    if (!shader)
    {
        // Null returns pixel work to the texture stages; otherwise a shader left by an earlier
        // pass would stay active. The constants are skipped as well, as nothing would read them.
        manager.SetPixelShader(nullptr);
        return;
    }
    SendConstants(m_pixelConstants, [device](UINT first, const float* data, UINT registers) {
        // Constants go straight to the device, not through the manager, so they are sent again at
        // every apply.
        device->SetPixelShaderConstantF(first, data, registers);
    });
    manager.SetPixelShader(shader->shader.Get());
}

void EffectPass::ApplyVertexShader(CRenderStateManager& manager, IDirect3DDevice9* device) const
{
    // Without a matching vertex shader the fixed pipeline (or whatever an
    // earlier pass set) stays in charge.
    const VertexShaderEntry* shader = FirstMatch(m_vertexShaders);
    if (!shader)
        return;
    SendConstants(m_vertexConstants, [device](UINT first, const float* data, UINT registers) {
        device->SetVertexShaderConstantF(first, data, registers);
    });
    // Gives each stage its own coordinate set, stage 3 reading set 3, and turns off texture
    // transforms that an earlier fixed-pipeline pass may have left on. As ApplyStates has already
    // run, these values override the pass's own entries for the same two states.
    for (DWORD stage = 0; stage <= kLastStage; ++stage)
    {
        manager.SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        manager.SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
    manager.SetVertexShader(shader->shader.Get());
    // The declaration travels with its shader, so the vertex layout matches the inputs of the
    // entry chosen.
    manager.SetVertexDeclaration(shader->declaration.Get());
}
