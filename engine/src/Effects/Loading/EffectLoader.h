#pragma once

#include "Effects/EffectPass.h"
#include "Effects/Loading/EffectShaders.h"
#include "Effects/Technique.h"

#include <windows.h>

#include <d3d9.h>
#include <wrl/client.h>

#include <cstddef>
#include <exception>
#include <map>
#include <string>
#include <vector>

class Effect;
class TiXmlDocument;
class TiXmlElement;
class TiXmlNode;

// The device could not create a shader or vertex declaration of a technique;
// the loader drops that technique.
class ErrorShaderLoading : public std::exception
{
public:
    const char* what() const noexcept override { return "shader loading failed"; }
};

class ErrorVertexShaderLoading : public ErrorShaderLoading
{
public:
    const char* what() const noexcept override { return "vertex shader loading failed"; }
};

class ErrorPixelShaderLoading : public ErrorShaderLoading
{
public:
    const char* what() const noexcept override { return "pixel shader loading failed"; }
};

// True, and the name after the prefix, when the value begins with "Variable:"
// (prefix in any case); `name` is left alone otherwise.
bool ParseVariableReference(const std::string& value, std::string& name);
// Equal texts when ASCII letters are compared without regard to case.
bool EqualsNoCase(const char* a, const char* b);

// Reads one effect XML document into an Effect: its name, condition list and
// one Technique per usable technique element. Bad entries become messages
// (the loader writes nothing to the log while it reads; the caller prints
// them, with LogMessages) and are left out. A loader reads one document and
// is then thrown away.
//
// The readers of the pass entries live beside their tables: states in
// EffectStateBlocks.cpp, shaders and constants in EffectShaders.cpp.
//
// Main thread only. Shaders and declarations are created on the device of the
// process-wide CRenderStateManager.
class EffectLoader
{
public:
    EffectLoader();
    ~EffectLoader();
    EffectLoader(const EffectLoader&) = delete;
    EffectLoader& operator=(const EffectLoader&) = delete;

    // Parses the text and reads it into the effect; true when the document
    // has an "Effect" element. A broken document yields what came before the
    // break.
    bool Load(const char* text, size_t length, Effect* effect);
    // The same for a file on disk; false also when the file cannot be read.
    bool LoadFile(const std::string& path, Effect* effect);
    bool ReadDocument(const TiXmlDocument& document);
    bool ReadEffect(const TiXmlElement& element);
    void ReadCondition(const TiXmlElement& element);
    void ReadConditionTexture(const TiXmlElement& element);
    // Condition entries or name from a document of their own.
    bool LoadCondition(const std::string& text, Effect* effect);
    bool LoadName(const std::string& text, Effect* effect);
    void ReadTechnique(const TiXmlElement& element);
    void ReadPass(const TiXmlElement& element);

    // The element's text: its first child when that is text (CDATA verbatim),
    // else empty.
    static std::string ElementText(const TiXmlNode& element);
    // Element names are compared without regard to ASCII case.
    static bool NameIs(const TiXmlElement& element, const char* name);

    void SetEffect(Effect* effect) { m_effect = effect; }
    // Replaces the D3DX shader tools (tests); null restores them.
    void SetShaderCompiler(IShaderCompiler* compiler);

    void AddMessage(const std::string& message) { m_messages.push_back(message); }
    void GetMessages(std::vector<std::string>& messages) const { messages = m_messages; }
    const std::vector<std::string>& Messages() const { return m_messages; }
    // Logs the heading and then each message on a line of its own; nothing
    // at all when there are no messages.
    void LogMessages(const std::string& heading) const;

    // ---- State entries (EffectStateBlocks.cpp) ------------------------------
    void ReadStage(const TiXmlElement& element, DWORD stage);
    void ReadTextureStageState(const TiXmlElement& element, DWORD stage);
    void ReadSamplerState(const TiXmlElement& element, DWORD stage);
    void ReadTexture(const TiXmlElement& element, DWORD stage);
    void ReadRenderState(const TiXmlElement& element);
    void ReadTransform(const TiXmlElement& element);

    // ---- Shaders and constants (EffectShaders.cpp) --------------------------
    void ReadVertexShaderConstant(const TiXmlElement& element);
    void ReadPixelShaderConstant(const TiXmlElement& element);
    void ReadVertexShader(const TiXmlElement& element);
    void ReadPixelShader(const TiXmlElement& element);
    void ReadMatch(const TiXmlElement& element);
    void ReadVertexShaderCode(const TiXmlElement& element);
    void ReadPixelShaderCode(const TiXmlElement& element);
    void ReadDeclaration(const TiXmlElement& element);
    void ReadStream(const TiXmlElement& element);
    void ReadRegister(const TiXmlElement& element);
    std::string MakeVertexShaderDeclarations(const std::string& code) const;
    std::string MakePixelShaderDeclarations(const std::string& code) const;

    // Read-only views for tests and callers that inspect a load.
    const Technique& CurrentTechnique() const { return m_technique; }
    const EffectPass& CurrentPass() const { return m_pass; }
    const std::vector<D3DVERTEXELEMENT9>& DeclarationElements() const { return m_declarationElements; }
    const std::vector<std::string>& DeclarationSemantics() const { return m_declarationSemantics; }
    const std::vector<ConstantDeclaration>& VertexConstantDeclarations() const { return m_vertexConstantDeclarations; }
    const std::vector<ConstantDeclaration>& PixelConstantDeclarations() const { return m_pixelConstantDeclarations; }
    const std::vector<SamplerDeclaration>& SamplerDeclarations() const { return m_samplerDeclarations; }

private:
    // What distinguishes the vertex from the pixel constant reader.
    struct ConstantTarget;

    // Shared steps of the state readers.
    EffectVariablePtr DeclareReference(const std::string& name);
    template <class AddEntry>
    void ReadStateEntry(const TiXmlElement& element, DWORD (*findState)(const std::string&, std::string&),
                        DWORD (*parseValue)(DWORD, const std::string&, std::string&), AddEntry addEntry);

    void ReadShaderConstant(const TiXmlElement& element, const ConstantTarget& target);
    void ResetShaderElement(const TiXmlElement& element);
    // The match variable of the shader element being read (null when none),
    // after giving it the match default.
    EffectVariablePtr ResolveMatch();
    ShaderBuildResult BuildShader(const TiXmlElement& code, const std::string& defaultProfile, bool vertex,
                                  std::string& source);
    IDirect3DDevice9* Device() const;
    IShaderCompiler& Compiler() const;

    std::vector<std::string> m_messages;
    Effect* m_effect = nullptr;
    Technique m_technique;
    EffectPass m_pass;
    int m_passIndex = 0;
    short m_streamIndex = 0;
    std::vector<D3DVERTEXELEMENT9> m_declarationElements;
    std::vector<std::string> m_declarationSemantics;
    std::map<DWORD, DWORD> m_usageIndices;
    short m_streamOffset = 0;
    std::string m_shaderName;
    int m_nextVertexRegister = 0;
    int m_nextPixelRegister = 0;
    std::map<std::string, LinkedVertexShader> m_vertexShadersByName;
    std::map<std::string, Microsoft::WRL::ComPtr<IDirect3DPixelShader9>> m_pixelShadersByName;
    std::string m_matchVariable;
    DWORD m_matchValue = 0;
    int m_matchDefault = -1;
    std::vector<ConstantDeclaration> m_vertexConstantDeclarations;
    std::vector<ConstantDeclaration> m_pixelConstantDeclarations;
    std::vector<SamplerDeclaration> m_samplerDeclarations;
    IShaderCompiler* m_compiler = nullptr;
};
