#pragma once

#include "Effects/EffectVariable.h"

#include <windows.h>

#include <d3d9.h>
#include <wrl/client.h>

#include <string>
#include <vector>

class CRenderStateManager;

// The effect file's constant "Type" values.
enum ShaderConstantType : DWORD
{
    SCTFloat4 = 0,          // 1 register from the vector
    SCTMatrix = 1,          // 4 registers, the matrix rows in order
    SCTMatrixArray = 2,     // 4 registers per float4x4 array element
    SCTMatrixArray4x3 = 3,  // 1 register per float4 row (three per matrix)
    SCTFloat4Array = 4,     // 1 register per float4 array element
};

// Bits of the semantic mask: vertex-declaration semantics that the pass's
// vertex shaders read.
enum DeclarationSemanticBit : DWORD
{
    SemanticPosition = 0,
    SemanticNormal = 1,
    SemanticTexCoord = 2,
    SemanticTangent = 3,
    SemanticBinormal = 4,
};

// One pass of a technique: states, textures, transforms, shader constants and
// shaders, each entry bound to an effect variable that is read when the pass
// is applied. Entries bound to a named variable share the technique's
// variable; literal values live in private variables.
//
// Main thread only; applying allocates nothing.
class EffectPass
{
public:
    template <class T>
    using ComPtr = Microsoft::WRL::ComPtr<T>;

    struct StageStateEntry
    {
        DWORD stage;
        D3DTEXTURESTAGESTATETYPE state;
        EffectVariablePtr variable;
    };
    struct SamplerStateEntry
    {
        DWORD sampler;
        D3DSAMPLERSTATETYPE state;
        EffectVariablePtr variable;
    };
    struct RenderStateEntry
    {
        D3DRENDERSTATETYPE state;
        EffectVariablePtr variable;
    };
    struct TextureEntry
    {
        DWORD stage;
        EffectVariablePtr variable;
    };
    struct TransformEntry
    {
        D3DTRANSFORMSTATETYPE transform;
        EffectVariablePtr variable;
    };
    struct PixelShaderEntry
    {
        DWORD match;
        EffectVariablePtr variable;  // may be null: always matches
        ComPtr<IDirect3DPixelShader9> shader;
    };
    struct VertexShaderEntry
    {
        DWORD match;
        EffectVariablePtr variable;  // may be null: always matches
        ComPtr<IDirect3DVertexShader9> shader;
        ComPtr<IDirect3DVertexDeclaration9> declaration;
    };
    struct ConstantEntry
    {
        UINT firstRegister;
        DWORD type;  // a ShaderConstantType; other values are ignored at apply
        EffectVariablePtr variable;
        UINT elementCount;  // as declared
    };

    EffectPass() = default;

    // Building (a null variable means a literal value in a private variable).
    void AddTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value,
                              const EffectVariablePtr& variable);
    void AddSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value, const EffectVariablePtr& variable);
    void AddRenderState(D3DRENDERSTATETYPE state, DWORD value, const EffectVariablePtr& variable);
    void AddTexture(DWORD stage, const EffectVariablePtr& variable);
    void AddTransform(D3DTRANSFORMSTATETYPE transform, const EffectVariablePtr& variable);
    void AddPixelShader(IDirect3DPixelShader9* shader, DWORD match, const EffectVariablePtr& variable);
    void AddVertexShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration, DWORD match,
                         const EffectVariablePtr& variable);
    void AddPixelShaderConstant(UINT firstRegister, DWORD type, UINT elementCount, const EffectVariablePtr& variable);
    void AddVertexShaderConstant(UINT firstRegister, DWORD type, UINT elementCount,
                                 const EffectVariablePtr& variable);
    // Entries with a private full copy of the source variable (element count 0).
    void AddPixelShaderConstantCopy(UINT firstRegister, DWORD type, const EffectVariable& source);
    void AddVertexShaderConstantCopy(UINT firstRegister, DWORD type, const EffectVariable& source);
    // Adds the mask bits of the names; an unknown name counts as "Position".
    void AddDeclarationSemantics(const std::vector<std::string>& semantics);
    void Clear();

    // Sends the pass through the process-wide state manager and its device.
    void Apply() const;
    // The same through a given manager and its device (tests use their own).
    void Apply(CRenderStateManager& manager) const;
    bool UsesTangent() const;
    DWORD GetSemanticMask() const { return m_semanticMask; }
    // Points every entry whose variable name is in the table at the table's
    // variable; private variables stay.
    void RebindVariables(const EffectVariableTable& table);

    const std::vector<StageStateEntry>& GetTextureStageStates() const { return m_stageStates; }
    const std::vector<SamplerStateEntry>& GetSamplerStates() const { return m_samplerStates; }
    const std::vector<RenderStateEntry>& GetRenderStates() const { return m_renderStates; }
    const std::vector<TextureEntry>& GetTextures() const { return m_textures; }
    const std::vector<TransformEntry>& GetTransforms() const { return m_transforms; }
    const std::vector<PixelShaderEntry>& GetPixelShaders() const { return m_pixelShaders; }
    const std::vector<VertexShaderEntry>& GetVertexShaders() const { return m_vertexShaders; }
    const std::vector<ConstantEntry>& GetPixelShaderConstants() const { return m_pixelConstants; }
    const std::vector<ConstantEntry>& GetVertexShaderConstants() const { return m_vertexConstants; }

private:
    void ApplyStates(CRenderStateManager& manager) const;
    void ApplyPixelShader(CRenderStateManager& manager, IDirect3DDevice9* device) const;
    void ApplyVertexShader(CRenderStateManager& manager, IDirect3DDevice9* device) const;

    std::vector<StageStateEntry> m_stageStates;
    std::vector<SamplerStateEntry> m_samplerStates;
    std::vector<RenderStateEntry> m_renderStates;
    std::vector<TextureEntry> m_textures;
    std::vector<TransformEntry> m_transforms;
    std::vector<PixelShaderEntry> m_pixelShaders;
    std::vector<VertexShaderEntry> m_vertexShaders;
    std::vector<ConstantEntry> m_pixelConstants;
    std::vector<ConstantEntry> m_vertexConstants;
    DWORD m_semanticMask = 0;
};
