#pragma once

#include "Effects/Loading/EffectStateBlocks.h"

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>
#include <wrl/client.h>

#include <string>
#include <vector>

class EffectVariable;

// Shader pieces of an effect file pass: constant declarations for generated
// HLSL, the vertex-declaration keyword tables, compile-error annotation and
// the seam through which shader code is assembled or compiled.

// A shader constant bound to a variable, declared in front of HLSL code.
struct ConstantDeclaration
{
    int firstRegister = 0;
    std::string typeText;  // the "Type" attribute as written
    std::string variableName;
    int count = 0;  // element count as stored (three rows per matrix for MatrixArray4x3)
};

// A texture bound to a variable, declared as a sampler in front of HLSL code.
struct SamplerDeclaration
{
    UINT stage = 0;
    std::string variableName;
};

// A vertex shader kept under its "Name" for later "Link" elements. The
// references keep the objects alive while the loader lasts, even when the
// technique that made them was dropped.
struct LinkedVertexShader
{
    Microsoft::WRL::ComPtr<IDirect3DVertexDeclaration9> declaration;
    std::vector<std::string> semantics;
    Microsoft::WRL::ComPtr<IDirect3DVertexShader9> shader;
};

// Constant "Type" names, any case: 0 to 4 (ShaderConstantType). On a miss 0
// and the list of accepted names in `expected`.
DWORD ParseConstantType(const std::string& text, std::string& expected);
// Registers that a constant of that type and element count takes; `count`
// becomes the stored element count (tripled for MatrixArray4x3).
int ConstantRegisterCount(DWORD type, int& count);

// "(x, y, z, w)" with four floats: true, and the variable takes the vector
// by a typed write (an undefined one becomes a vector).
bool ParseVector4(const std::string& text, EffectVariable& variable);
// The "%i" reading of an attribute; -1 when absent (null) or unreadable.
int ParseIntegerAttribute(const char* text);

// Vertex-declaration keyword tables (lookup as for the state tables).
DWORD FindDeclarationType(const std::string& text, std::string& expected);
DWORD FindDeclarationUsage(const std::string& text, std::string& expected);
// Bytes of one element of a D3DDECLTYPE; 0 for a type outside the table.
WORD DeclarationTypeSize(DWORD type);

// HLSL declaration lines for constants bound to variables, in list order.
std::string MakeConstantDeclarationLines(const std::vector<ConstantDeclaration>& constants);
// HLSL sampler lines for textures bound to variables, in list order.
std::string MakeSamplerDeclarationLines(const std::vector<SamplerDeclaration>& samplers);

// The compiler's error lines that carry a "(line,column):" position, each
// followed by the source line it names and a caret under the column. Lines
// without a position are left out; so are the source line and caret when the
// position lies outside the source.
std::string FormatShaderErrors(const std::string& source, const std::string& errors);

// Outcome of assembling or compiling one shader.
struct ShaderBuildResult
{
    bool succeeded = false;
    std::vector<DWORD> code;  // the shader tokens when succeeded
    std::string errors;       // the tool's error text, possibly empty
};

// The seam to the shader tools. The default one is D3DX; tests hand the loader
// one that returns canned output and records what it was given.
class IShaderCompiler
{
public:
    virtual ~IShaderCompiler() = default;
    virtual ShaderBuildResult Assemble(const std::string& source) = 0;
    virtual ShaderBuildResult Compile(const std::string& source, const std::string& entry,
                                      const std::string& profile) = 0;
};

// What a D3DX call delivered. With `errorTextFails`, an error text makes the
// result a failure whatever the result code says.
ShaderBuildResult MakeShaderBuildResult(HRESULT result, ID3DXBuffer* code, ID3DXBuffer* errors, bool errorTextFails);

// D3DXAssembleShader and D3DXCompileShader. A compile that leaves an error
// text counts as failed even when the call reports success: some D3DX
// builds return S_OK together with errors and wrong code.
IShaderCompiler& GetD3DXShaderCompiler();
