// The shader side of effect files: constant and sampler declarations,
// compiling through D3DX with readable errors, and the readers of the shader
// entries of a pass.
//
// Index of this file:
//   Local helpers and the D3DX compiler
//   Tables and text helpers
//   Readers of the shader entries of a pass
#include "Effects/Loading/EffectShaders.h"

#include "Effects/Effect.h"
#include "Effects/EffectVariable.h"
#include "Effects/Loading/EffectLoader.h"
#include "Utils/DXErrors.h"
#include "Utils/TextSplit.h"

#include <d3dx9.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// ---- Local helpers and the D3DX compiler ---------------------------------------

namespace
{
using Microsoft::WRL::ComPtr;

// Element counts above this are refused as absurd; it keeps the register
// arithmetic far from overflow.
constexpr int kMaxArraySize = 1 << 20;
// Stands in a message for an attribute the element does not have.
const char kMissing[] = "(missing)";

// Keys are upper case because FindKeyword raises the text to upper case before the lookup. A type
// added here also needs a case in DeclarationTypeSize; otherwise its size reads as 0 and the next
// register of the stream gets the same offset.
const KeywordTable& DeclarationTypes()
{
    static const KeywordTable table = {
        {"FLOAT1", D3DDECLTYPE_FLOAT1}, {"FLOAT2", D3DDECLTYPE_FLOAT2}, {"FLOAT3", D3DDECLTYPE_FLOAT3},
        {"FLOAT4", D3DDECLTYPE_FLOAT4}, {"COLOR", D3DDECLTYPE_D3DCOLOR}, {"UBYTE4", D3DDECLTYPE_UBYTE4},
        {"SHORT2", D3DDECLTYPE_SHORT2}, {"SHORT4", D3DDECLTYPE_SHORT4},
    };
    return table;
}

// The names carry no index: TEXCOORD matches, TEXCOORD1 does not. ReadRegister works out the usage
// index by counting how often a usage has appeared in the declaration.
const KeywordTable& DeclarationUsages()
{
    static const KeywordTable table = {
        {"POSITION", D3DDECLUSAGE_POSITION}, {"BLENDWEIGHT", D3DDECLUSAGE_BLENDWEIGHT},
        {"BLENDINDICES", D3DDECLUSAGE_BLENDINDICES}, {"NORMAL", D3DDECLUSAGE_NORMAL},
        {"TEXCOORD", D3DDECLUSAGE_TEXCOORD}, {"TANGENT", D3DDECLUSAGE_TANGENT},
        {"BINORMAL", D3DDECLUSAGE_BINORMAL}, {"COLOR", D3DDECLUSAGE_COLOR},
    };
    return table;
}

// Returns a copy, so the fallback may point into a string that the caller drops afterwards. The
// fallback itself must not be null.
std::string AttributeOr(const TiXmlElement& element, const char* name, const char* fallback)
{
    const char* value = element.Attribute(name);
    return value ? std::string(value) : std::string(fallback);
}

// Reads a run of decimal digits at `pos`, saturating; false when there is none.
bool ReadDigits(const std::string& text, size_t& pos, unsigned long long& value)
{
    const size_t start = pos;
    value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
    {
        // The value sticks at 0xFFFFFFFF. One more step from there gives at most about 43 billion,
        // which 64 bits hold, so a digit run of whatever length cannot wrap round to a small,
        // plausible number.
        value = std::min<unsigned long long>(value * 10 + static_cast<unsigned>(text[pos] - '0'), 0xFFFFFFFFull);
        ++pos;
    }
    return pos > start;
}

// The last "(line,column):" of the line, as a greedy ".*\((\d+),(\d+)\):.*"
// match takes it. A scanner: regular-expression engines are slow and deep on
// long compiler output.
bool FindErrorPosition(const std::string& line, unsigned long long& row, unsigned long long& column)
{
    // Walks the opening brackets from right to left, so the first match found is the last position
    // in the line: in "a(1,2): b (3,4): c" it is row 3, column 4. An opening bracket at index 0
    // ends the loop, since open - 1 would wrap to npos and start the search over from the end.
    // After a false return, row and column may hold leftovers of a failed try.
    for (size_t open = line.rfind('('); open != std::string::npos; open = open ? line.rfind('(', open - 1) : std::string::npos)
    {
        size_t pos = open + 1;
        if (!ReadDigits(line, pos, row) || pos >= line.size() || line[pos] != ',')
            continue;
        ++pos;
        // ReadDigits may leave pos at the end of the line; compare then sees an empty piece and
        // reports a mismatch, with no read past the end.
        if (!ReadDigits(line, pos, column) || line.compare(pos, 2, "):") != 0)
            continue;
        return true;
    }
    return false;
}

// The buffer must not be null. The division drops a trailing part of a token, so 10 bytes give two
// DWORDs.
void ShaderCodeFromBuffer(ID3DXBuffer* buffer, std::vector<DWORD>& code)
{
    const DWORD* tokens = static_cast<const DWORD*>(buffer->GetBufferPointer());
    code.assign(tokens, tokens + buffer->GetBufferSize() / sizeof(DWORD));
}

std::string BufferText(ID3DXBuffer* buffer)
{
    // D3DX leaves the error buffer null when it has nothing to say, so null has to read as an
    // empty text.
    if (buffer == nullptr || buffer->GetBufferSize() == 0)
        return {};
    const char* text = static_cast<const char*>(buffer->GetBufferPointer());
    // Stops at the terminating zero but never reads beyond the buffer. Leaving the zero out
    // matters: a buffer that holds nothing else must give an empty string, because
    // MakeShaderBuildResult tests the text with empty().
    return std::string(text, strnlen(text, buffer->GetBufferSize()));
}

// Holds no state between calls. Both methods hand their D3DX buffers to MakeShaderBuildResult,
// which copies tokens and text out before the ComPtrs release the buffers on return.
class CD3DXShaderCompiler final : public IShaderCompiler
{
public:
    ShaderBuildResult Assemble(const std::string& source) override
    {
        ComPtr<ID3DXBuffer> code;
        ComPtr<ID3DXBuffer> errors;
        const HRESULT hr = D3DXAssembleShader(source.c_str(), static_cast<UINT>(source.size()), nullptr, nullptr,
                                              0, &code, &errors);
        // The last argument is false here: text left by the assembler is passed on in the result
        // but does not turn a successful call into a failure, unlike in Compile.
        return MakeShaderBuildResult(hr, code.Get(), errors.Get(), false);
    }

    ShaderBuildResult Compile(const std::string& source, const std::string& entry,
                              const std::string& profile) override
    {
        ComPtr<ID3DXBuffer> code;
        ComPtr<ID3DXBuffer> errors;
        const HRESULT hr = D3DXCompileShader(source.c_str(), static_cast<UINT>(source.size()), nullptr, nullptr,
                                             entry.c_str(), profile.c_str(), 0, &code, &errors, nullptr);
        return MakeShaderBuildResult(hr, code.Get(), errors.Get(), true);
    }
};
}  // namespace

// ---- Tables and text helpers ---------------------------------------------------

DWORD ParseConstantType(const std::string& text, std::string& expected)
{
    // The position in this array is the returned type value, so the order must stay in step with
    // ShaderConstantType.
    static const char* const names[] = {"Float4", "Matrix", "MatrixArray", "MatrixArray4x3", "Float4Array"};
    for (DWORD i = 0; i < 5; ++i)
    {
        if (EqualsNoCase(text.c_str(), names[i]))
            return i;
    }
    // The returned 0 is also the value of Float4, so a caller can tell a miss only by the filled
    // `expected`. A hit leaves `expected` alone, which means it has to be empty on entry.
    expected = "\"Matrix\", \"Float4\", \"MatrixArray\", \"MatrixArray4x3\" or \"Float4Array\"";
    return 0;
}

// Works on the count from the file and must run once per constant, as it changes the count for 4x3
// arrays. With a count of 2, MatrixArray gives 8 registers and keeps 2, MatrixArray4x3 gives 6 and
// stores 6, and Float4Array gives 2.
int ConstantRegisterCount(DWORD type, int& count)
{
    switch (type)
    {
    case SCTMatrix:
    case SCTMatrixArray:
        return 4 * count;
    case SCTMatrixArray4x3:
        count *= 3;
        return count;
    default:
        return count;
    }
}

bool ParseVector4(const std::string& text, EffectVariable& variable)
{
    float x = 0, y = 0, z = 0, w = 0;
    // The format ends at the fourth number, so what follows it is not looked at. The variable is
    // touched only after all four numbers have been read.
    if (std::sscanf(text.c_str(), "(%f, %f, %f, %f", &x, &y, &z, &w) != 4)
        return false;
    variable.SetVector(x, y, z, w);
    return true;
}

// Takes what ParseDecOrHex takes: "12" gives 12, "0x10" gives 16 and "010" gives 8. A negative
// number keeps its sign through the DWORD, so "-5" comes back as -5, and a written "-1" looks the
// same as an absent attribute.
int ParseIntegerAttribute(const char* text)
{
    if (text == nullptr)
        return -1;
    DWORD value = 0;
    if (!ParseDecOrHex(text, value))
        return -1;
    return static_cast<int>(value);
}

DWORD FindDeclarationType(const std::string& text, std::string& expected)
{
    return FindKeyword(DeclarationTypes(), text, expected);
}

DWORD FindDeclarationUsage(const std::string& text, std::string& expected)
{
    return FindKeyword(DeclarationUsages(), text, expected);
}

// ReadRegister adds this to the stream offset. The sizes follow from the components: SHORT4 is
// four times 2 bytes, FLOAT3 three times 4, while UBYTE4 and D3DCOLOR pack four single bytes.
WORD DeclarationTypeSize(DWORD type)
{
    switch (type)
    {
    case D3DDECLTYPE_FLOAT1:
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_SHORT2:
        return 4;
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_SHORT4:
        return 8;
    case D3DDECLTYPE_FLOAT3:
        return 12;
    case D3DDECLTYPE_FLOAT4:
        return 16;
    default:
        return 0;
    }
}

// The text goes in front of the HLSL code, so that code can use the constants by variable name and
// finds them in the registers the pass fills. A MatrixArray4x3 "bones" at register 10 with a
// stored count of 6 becomes "float4x3 bones[2] : register(c10);".
std::string MakeConstantDeclarationLines(const std::vector<ConstantDeclaration>& constants)
{
    std::string lines;
    for (const ConstantDeclaration& constant : constants)
    {
        std::string unknownType;
        const DWORD constantType = ParseConstantType(constant.typeText, unknownType);
        // A type that does not parse gets no line, since its default of 0 would declare it as a
        // float4.
        if (!unknownType.empty())
            continue;
        const char* type = "float4";
        int n = 1;
        switch (constantType)
        {
        case SCTMatrix:
            type = "float4x4";
            break;
        case SCTMatrixArray:
            type = "float4x4";
            n = constant.count;
            break;
        case SCTMatrixArray4x3:
            type = "float4x3";
            // Undoes the tripling of ConstantRegisterCount: HLSL wants the number of matrices, not
            // of rows.
            n = constant.count / 3;
            break;
        case SCTFloat4Array:
            n = constant.count;
            break;
        default:
            break;
        }
        const std::string registerText = " : register(c" + std::to_string(constant.firstRegister) + ");\n";
        lines += std::string(type) + " " + constant.variableName;
        // An array of one element is declared without brackets, as a plain float4 or matrix.
        if (n > 1)
            lines += "[" + std::to_string(n) + "]";
        lines += registerText;
    }
    return lines;
}

// A sampler "diffuse" on stage 0 becomes "sampler diffuse : register(s0);", which ties the name in
// the HLSL code to the stage that ReadTexture gave the texture to.
std::string MakeSamplerDeclarationLines(const std::vector<SamplerDeclaration>& samplers)
{
    std::string lines;
    for (const SamplerDeclaration& sampler : samplers)
        lines += "sampler " + sampler.variableName + " : register(s" + std::to_string(sampler.stage) + ");\n";
    return lines;
}

// The source must be the very text the compiler was given, generated declarations included,
// because the rows in the error lines count from its first line. BuildShader hands that text back
// for this purpose.
std::string FormatShaderErrors(const std::string& source, const std::string& errors)
{
    const std::vector<std::string> sourceLines = SplitText(source, "\n");
    std::string out;
    for (const std::string& line : SplitText(errors, "\n\r"))
    {
        unsigned long long row = 0;
        unsigned long long column = 0;
        if (!FindErrorPosition(line, row, column))
            continue;
        out += line + "\n";
        // Rows count from 1. Row 0 would wrap in the subtraction below, and a saturated or foreign
        // row would index past the end; for both, the error line stands alone.
        if (row < 1 || row > sourceLines.size())
            continue;
        std::string sourceLine = sourceLines[static_cast<size_t>(row - 1)];
        // The source is split at "\n" only, so lines with Windows endings still carry a "\r",
        // which would upset the output.
        while (!sourceLine.empty() && sourceLine.back() == '\r')
            sourceLine.pop_back();
        out += sourceLine + "\n";
        // A caret beyond the end of the line points at nothing; keep it there.
        out += std::string(static_cast<size_t>(std::min<unsigned long long>(column, sourceLine.size() + 1)), ' ');
        out += "^\n";
    }
    return out;
}

// Requires at least one whole DWORD of code, so a succeeded result never has an empty token list;
// the readers pass built.code.data() straight to the device. The error text is kept on success as
// well as on failure.
ShaderBuildResult MakeShaderBuildResult(HRESULT result, ID3DXBuffer* code, ID3DXBuffer* errors, bool errorTextFails)
{
    ShaderBuildResult built;
    built.errors = BufferText(errors);
    built.succeeded = SUCCEEDED(result) && code != nullptr && code->GetBufferSize() >= sizeof(DWORD) &&
                      !(errorTextFails && !built.errors.empty());
    if (built.succeeded)
        ShaderCodeFromBuffer(code, built.code);
    return built;
}

IShaderCompiler& GetD3DXShaderCompiler()
{
    // Created on the first call and kept until the program ends, so the reference may be stored.
    static CD3DXShaderCompiler compiler;
    return compiler;
}

// ---- Readers of the shader entries of a pass -------------------------------------

struct EffectLoader::ConstantTarget
{
    const char* element;  // "VertexShaderConstant" or "PixelShaderConstant"
    // This and the list below are references into the loader, so one shared reader moves the right
    // counter and fills the right list. Vertex and pixel constants are numbered independently of
    // each other.
    int& nextRegister;
    std::vector<ConstantDeclaration>& declarations;
    void (EffectPass::*add)(UINT, DWORD, UINT, const EffectVariablePtr&);
    void (EffectPass::*addCopy)(UINT, DWORD, const EffectVariable&);
};

void EffectLoader::ReadVertexShaderConstant(const TiXmlElement& element)
{
    ReadShaderConstant(element, {"VertexShaderConstant", m_nextVertexRegister, m_vertexConstantDeclarations,
                                 &EffectPass::AddVertexShaderConstant, &EffectPass::AddVertexShaderConstantCopy});
}

void EffectLoader::ReadPixelShaderConstant(const TiXmlElement& element)
{
    ReadShaderConstant(element, {"PixelShaderConstant", m_nextPixelRegister, m_pixelConstantDeclarations,
                                 &EffectPass::AddPixelShaderConstant, &EffectPass::AddPixelShaderConstantCopy});
}

// The steps run in a fixed order: type, register, array size, counter, then value. A value is
// either a variable reference, which is bound and declared for HLSL, or a literal vector, which is
// handed to the pass without an HLSL line.
void EffectLoader::ReadShaderConstant(const TiXmlElement& element, const ConstantTarget& target)
{
    const std::string prefix = std::string("Error in ") + target.element;
    const char* typeAttribute = element.Attribute("Type");
    std::string expected;
    // An absent Type reads as an empty text, which matches no name. Past the check below,
    // typeAttribute is therefore not null, and the declaration list can store it as a string.
    const DWORD type = ParseConstantType(typeAttribute ? typeAttribute : "", expected);
    if (!expected.empty())
    {
        AddMessage(prefix + "->Type: Find " + (typeAttribute ? typeAttribute : kMissing) + "; Expected " + expected +
                   "\n");
        return;
    }

    int firstRegister = target.nextRegister;
    if (const char* registerText = element.Attribute("Register"))
    {
        firstRegister = ParseIntegerAttribute(registerText);
        // A register that cannot be used leaves the counter where it was
        // rather than at -1, which would lay the next constants over the
        // registers of earlier ones.
        if (firstRegister >= 0)
            target.nextRegister = firstRegister;
    }
    int count = 1;
    if (const char* arraySize = element.Attribute("ArraySize"))
    {
        // Reads leading digits by hand: "16" gives 16, and a text without a leading digit gives 0.
        // The loop stops once the count passes the limit, so it reaches 10485769 at most and
        // cannot overflow an int before the clamp.
        count = 0;
        for (const char* c = arraySize; *c >= '0' && *c <= '9' && count <= kMaxArraySize; ++c)
            count = count * 10 + (*c - '0');
        count = std::min(count, kMaxArraySize);
    }
    // Also turns `count` into the stored count, so it has to come before the uses of `count`
    // below. It runs ahead of the register and value checks: a constant refused there still moves
    // the counter. A Matrix at register 4 moves it to 8.
    target.nextRegister += ConstantRegisterCount(type, count);
    // A negative register, not only an unreadable one, names registers that
    // do not exist.
    if (firstRegister < 0)
    {
        AddMessage(prefix + "->Register: Find " + AttributeOr(element, "Register", kMissing) + "; Expected Integer\n");
        return;
    }

    const std::string valueText = AttributeOr(element, "Value", "");
    std::string name;
    if (ParseVariableReference(valueText, name))
    {
        // Params serves as the default for each of the four single parameters; a ParamX of its own
        // wins over it for that component.
        const std::string all = AttributeOr(element, "Params", "");
        m_technique.DeclareVariable(name, m_passIndex, AttributeOr(element, "ParamX", all.c_str()),
                                        AttributeOr(element, "ParamY", all.c_str()),
                                        AttributeOr(element, "ParamZ", all.c_str()),
                                        AttributeOr(element, "ParamW", all.c_str()));
        const EffectVariablePtr variable = m_technique.GetVariable(name);
        variable->SetArraySize(static_cast<UINT>(count));
        if (type == SCTMatrixArray)
            variable->SetMatrixArray(nullptr, 0);
        else if (type == SCTMatrixArray4x3 || type == SCTFloat4Array)
            variable->SetVectorArray(nullptr, 0);
        (m_pass.*target.add)(static_cast<UINT>(firstRegister), type, static_cast<UINT>(count), variable);
        // BuildShader reads this list at the moment it meets a Code element, so a constant must
        // stand before the shader code that uses it by name.
        target.declarations.push_back({firstRegister, typeAttribute, name, count});
        return;
    }
    // A local holder for the literal vector. It is gone when this method returns, which is why it
    // goes through addCopy and not through the shared pointer that add takes.
    EffectVariable scratch("", "");
    if (ParseVector4(valueText, scratch))
    {
        (m_pass.*target.addCopy)(static_cast<UINT>(firstRegister), type, scratch);
        return;
    }
    AddMessage(prefix + "->Value: Find " + AttributeOr(element, "Value", kMissing) +
               "; Expected variable or vector\n");
}

// Clears what Match and Name left behind, so that one shader element does not inherit the
// condition or the name of the one before. A default of -1 means that none was given. The vertex
// declaration lists are not touched here; ReadDeclaration resets those.
void EffectLoader::ResetShaderElement(const TiXmlElement& element)
{
    m_matchVariable.clear();
    m_matchValue = 0;
    m_matchDefault = -1;
    m_shaderName = AttributeOr(element, "Name", "");
}

// Stores the condition for ResolveMatch. The Match element has to stand before the Code element it
// belongs to, because the code readers resolve the match as soon as they have built the shader.
void EffectLoader::ReadMatch(const TiXmlElement& element)
{
    std::string name;
    const char* value = element.Attribute("Value");
    if (value == nullptr || !ParseVariableReference(value, name))
    {
        AddMessage("Expected variable in 'Value' attribute\n");
        return;
    }
    m_matchVariable = name;
    const char* equal = element.Attribute("Equal");
    unsigned int matchValue = 0;
    if (equal == nullptr || std::sscanf(equal, "%u", &matchValue) != 1)
    {
        AddMessage("Expected integer in 'Equal' attribute\n");
        return;
    }
    m_matchValue = matchValue;
    m_matchDefault = ParseIntegerAttribute(element.Attribute("Default"));
}

// Gives null when the element has no Match; callers then pass the value 0 with it, meaning no
// condition. The variable is declared before it is fetched, so it need not have appeared earlier
// in the file.
EffectVariablePtr EffectLoader::ResolveMatch()
{
    if (m_matchVariable.empty())
        return nullptr;
    m_technique.DeclareVariable(m_matchVariable, m_passIndex);
    EffectVariablePtr variable = m_technique.GetVariable(m_matchVariable);
    // A default of 0 counts as given; negative values do not.
    if (m_matchDefault >= 0)
        variable->SetDWORD(static_cast<DWORD>(m_matchDefault));
    return variable;
}

// Children are handled in file order, so Declaration and Match must come before Code. Link is
// looked at after the children, wherever they stand, so a Match also applies to a linked shader.
// Links find only shaders whose named element was read earlier.
void EffectLoader::ReadVertexShader(const TiXmlElement& element)
{
    ResetShaderElement(element);
    for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
    {
        if (NameIs(*child, "Declaration"))
            ReadDeclaration(*child);
        else if (NameIs(*child, "Code"))
            ReadVertexShaderCode(*child);
        else if (NameIs(*child, "Match"))
            ReadMatch(*child);
    }
    const char* link = element.Attribute("Link");
    if (link == nullptr)
        return;
    const auto found = m_vertexShadersByName.find(link);
    if (found == m_vertexShadersByName.end())
    {
        AddMessage(std::string("Can't find link to vertex shader ") + link + "\n");
        return;
    }
    const EffectVariablePtr variable = ResolveMatch();
    m_pass.AddVertexShader(found->second.shader.Get(), found->second.declaration.Get(), variable ? m_matchValue : 0,
                           variable);
    m_pass.AddDeclarationSemantics(found->second.semantics);
}

// Works like ReadVertexShader but without a declaration: the map holds just the shader under its
// name.
void EffectLoader::ReadPixelShader(const TiXmlElement& element)
{
    ResetShaderElement(element);
    for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
    {
        if (NameIs(*child, "Code"))
            ReadPixelShaderCode(*child);
        else if (NameIs(*child, "Match"))
            ReadMatch(*child);
    }
    const char* link = element.Attribute("Link");
    if (link == nullptr)
        return;
    const auto found = m_pixelShadersByName.find(link);
    if (found == m_pixelShadersByName.end())
    {
        AddMessage(std::string("Can't find link to pixel shader ") + link + "\n");
        return;
    }
    const EffectVariablePtr variable = ResolveMatch();
    m_pass.AddPixelShader(found->second.Get(), variable ? m_matchValue : 0, variable);
}

// Only the Type "hlsl", in any case, is compiled; an absent or different type goes to the
// assembler with no declarations in front. `source` receives the exact text handed over. With two
// vertex constants declared, row 3 in a compiler message is the first row of the code in the file.
ShaderBuildResult EffectLoader::BuildShader(const TiXmlElement& code, const std::string& defaultProfile, bool vertex,
                                            std::string& source)
{
    const std::string text = ElementText(code);
    const char* type = code.Attribute("Type");
    if (type == nullptr || !EqualsNoCase(type, "hlsl"))
    {
        source = text;
        return Compiler().Assemble(source);
    }
    source = vertex ? MakeVertexShaderDeclarations(text) : MakePixelShaderDeclarations(text);
    return Compiler().Compile(source, AttributeOr(code, "Entry", "main"),
                              AttributeOr(code, "Profile", defaultProfile.c_str()));
}

void EffectLoader::ReadVertexShaderCode(const TiXmlElement& element)
{
    // Only the first child node is looked at. An element that is empty or starts with something
    // other than text is passed over without a message.
    const TiXmlNode* first = element.FirstChild();
    if (first == nullptr || first->ToText() == nullptr)
        return;
    std::string source;
    const ShaderBuildResult built = BuildShader(element, "vs_2_0", true, source);
    // A shader that does not build costs a message and nothing more: reading goes on. When the
    // device refuses an object, further down, the loader throws instead.
    if (!built.succeeded)
    {
        AddMessage("Error in vertex shader: " + FormatShaderErrors(source, built.errors) + "\n");
        return;
    }

    IDirect3DDevice9* device = Device();
    ComPtr<IDirect3DVertexDeclaration9> declaration;
    // A list without a single element before its end marker (or without even
    // the marker, when no declaration was read) is refused here: some
    // runtimes crash on it instead of failing.
    HRESULT hr = D3DERR_INVALIDCALL;
    if (device && m_declarationElements.size() > 1)
        hr = device->CreateVertexDeclaration(m_declarationElements.data(), &declaration);
    if (FAILED(hr) || !declaration)
    {
        // A call that reports success but delivers no object is named as E_FAIL, since its own
        // code would read as success in the message.
        AddMessage("Effect " + m_effect->GetName() + ": Failed to create vertex declaration: " +
                   GetDXErrorName(FAILED(hr) ? hr : E_FAIL) + "\n");
        throw ErrorVertexShaderLoading();
    }
    ComPtr<IDirect3DVertexShader9> shader;
    // The device cannot be null here: without one, hr would still be D3DERR_INVALIDCALL and the
    // block above would have thrown.
    hr = device->CreateVertexShader(built.code.data(), &shader);
    if (FAILED(hr) || !shader)
    {
        AddMessage("Effect " + m_effect->GetName() + ": Failed to create vertex shader: " +
                   GetDXErrorName(FAILED(hr) ? hr : E_FAIL) + "\n");
        throw ErrorVertexShaderLoading();
    }

    const EffectVariablePtr variable = ResolveMatch();
    m_pass.AddVertexShader(shader.Get(), declaration.Get(), variable ? m_matchValue : 0, variable);
    m_pass.AddDeclarationSemantics(m_declarationSemantics);
    // Stored only after both objects exist, so a Link never finds half a shader. The map holds its
    // own references, and a later shader with the same name replaces the entry.
    if (!m_shaderName.empty())
        m_vertexShadersByName[m_shaderName] = {declaration, m_declarationSemantics, shader};
}

void EffectLoader::ReadPixelShaderCode(const TiXmlElement& element)
{
    const TiXmlNode* first = element.FirstChild();
    if (first == nullptr || first->ToText() == nullptr)
        return;
    std::string source;
    const ShaderBuildResult built = BuildShader(element, "ps_2_0", false, source);
    if (!built.succeeded)
    {
        AddMessage("Error in pixel shader: \n" + FormatShaderErrors(source, built.errors) + "\n");
        return;
    }

    IDirect3DDevice9* device = Device();
    ComPtr<IDirect3DPixelShader9> shader;
    // Stands as the result when there is no device, so that case takes the same failure path as a
    // refused shader.
    HRESULT hr = D3DERR_INVALIDCALL;
    if (device)
        hr = device->CreatePixelShader(built.code.data(), &shader);
    if (FAILED(hr) || !shader)
    {
        AddMessage("Effect " + m_effect->GetName() + ": Failed to create pixel shader: " +
                   GetDXErrorName(FAILED(hr) ? hr : E_FAIL) + "\n");
        throw ErrorPixelShaderLoading();
    }

    const EffectVariablePtr variable = ResolveMatch();
    m_pass.AddPixelShader(shader.Get(), variable ? m_matchValue : 0, variable);
    if (!m_shaderName.empty())
        m_pixelShadersByName[m_shaderName] = shader;
}

std::string EffectLoader::MakeVertexShaderDeclarations(const std::string& code) const
{
    return MakeConstantDeclarationLines(m_vertexConstantDeclarations) + code;
}

// Samplers come first, then constants, then the code, each group ended by an empty line. These
// lines count in the rows of compiler messages: one sampler and one constant put the first row of
// the code at row 5.
std::string EffectLoader::MakePixelShaderDeclarations(const std::string& code) const
{
    return MakeSamplerDeclarationLines(m_samplerDeclarations) + "\n" +
           MakeConstantDeclarationLines(m_pixelConstantDeclarations) + "\n" + code;
}

// Usage counters are cleared here and not per stream, so they run across the whole declaration: a
// TEXCOORD in stream 0 and another in stream 1 get the indices 0 and 1.
void EffectLoader::ReadDeclaration(const TiXmlElement& element)
{
    m_streamIndex = 0;
    m_declarationElements.clear();
    m_declarationSemantics.clear();
    m_usageIndices.clear();
    for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
    {
        if (NameIs(*child, "Stream"))
            ReadStream(*child);
    }
    // Needs a named value because D3DDECL_END is a bare brace list. The marker is added even when
    // no register was accepted, which is why ReadVertexShaderCode asks for more than one element.
    const D3DVERTEXELEMENT9 end = D3DDECL_END();
    m_declarationElements.push_back(end);
}

// Offsets start again at 0 in each stream. The index goes up for each Stream element, even one
// without registers, so the position in the file is the stream number.
void EffectLoader::ReadStream(const TiXmlElement& element)
{
    m_streamOffset = 0;
    for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
    {
        if (NameIs(*child, "Register"))
            ReadRegister(*child);
    }
    ++m_streamIndex;
}

void EffectLoader::ReadRegister(const TiXmlElement& element)
{
    const char* semantics = element.Attribute("Semantics");
    if (semantics == nullptr)
    {
        AddMessage("Error in Declaration->Stream->Register->Semantics: empty value\n");
        return;
    }
    // Number has to be readable but does not enter the element; offset and usage index follow from
    // the order in the file.
    if (ParseIntegerAttribute(element.Attribute("Number")) == -1)
    {
        AddMessage("Error in Declaration->Stream->Register->Number: Find " + AttributeOr(element, "Number", kMissing) +
                   "; Expected Integer\n");
        return;
    }
    // Two separate texts let a register with a wrong type and a wrong usage report both.
    std::string typeExpected;
    std::string usageExpected;
    const std::string typeText = AttributeOr(element, "Type", "");
    const DWORD type = FindDeclarationType(typeText, typeExpected);
    const DWORD usage = FindDeclarationUsage(semantics, usageExpected);
    const DWORD usageIndex = m_usageIndices[usage]++;
    if (typeExpected.empty() && usageExpected.empty())
    {
        D3DVERTEXELEMENT9 declared{};
        declared.Stream = static_cast<WORD>(m_streamIndex);
        declared.Offset = static_cast<WORD>(m_streamOffset);
        declared.Type = static_cast<BYTE>(type);
        declared.Method = D3DDECLMETHOD_DEFAULT;
        declared.Usage = static_cast<BYTE>(usage);
        declared.UsageIndex = static_cast<BYTE>(usageIndex);
        m_declarationElements.push_back(declared);
        // Packs the registers without gaps. POSITION as FLOAT3, NORMAL as FLOAT3 and two TEXCOORD
        // as FLOAT2 land at offsets 0, 12, 24 and 32, the two TEXCOORD with usage indices 0 and 1.
        // A refused register takes no space.
        m_streamOffset = static_cast<short>(m_streamOffset + DeclarationTypeSize(type));
    }
    if (!typeExpected.empty())
    {
        AddMessage("Error in Declaration->Stream->Register->Type: Find " + AttributeOr(element, "Type", kMissing) +
                   "; Expected one of: " + typeExpected + "\n");
    }
    if (!usageExpected.empty())
    {
        AddMessage(std::string("Error in Declaration->Stream->Register->Semantic: Find ") + semantics +
                   "; Expected one of: " + usageExpected + "\n");
    }
    m_declarationSemantics.push_back(semantics);
}
