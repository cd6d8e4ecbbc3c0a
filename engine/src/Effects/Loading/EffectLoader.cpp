/*
 * Walks a parsed XML document from Effect elements down to techniques and passes and fills the
 * Effect handed in by the caller. At each level a loop visits the child elements in document order
 * and picks a reader by element name. A pass gathers in m_pass and is added to m_technique when
 * its element ends; the technique reaches the effect only if its element was read to the end, with
 * no Disabled child and no shader failure. The readers use m_effect unchecked, so it must be set
 * before they run, as the Load functions do.
 */
#include "Effects/Loading/EffectLoader.h"

#include "Effects/Effect.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Utils/Log.h"

#include <tinyxml.h>

namespace
{
const char kVariablePrefix[] = "Variable:";
// sizeof counts the terminating zero, so one is taken off: "Variable:" gives 9, not 10.
constexpr size_t kVariablePrefixLength = sizeof kVariablePrefix - 1;

// Does not depend on the C locale and, unlike tolower, is defined for negative char values; bytes
// outside A to Z pass unchanged.
char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

void ParseText(TiXmlDocument& document, const std::string& text)
{
    // The parser's error state is of no interest: whatever it built before
    // an error is read like a complete document.
    document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
}
}  // namespace

bool EqualsNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
    {
        if (AsciiLower(*a) != AsciiLower(*b))
            return false;
    }
    // The loop ends where the shorter text ends, so the texts are equal only if both stand on
    // their terminator: "Pass" against "PassX" compares 0 with 'X' and fails.
    return *a == *b;
}

bool ParseVariableReference(const std::string& value, std::string& name)
{
    // Keeps the loop below inside the text. A value that is just the prefix passes and yields an
    // empty name.
    if (value.size() < kVariablePrefixLength)
        return false;
    for (size_t i = 0; i < kVariablePrefixLength; ++i)
    {
        if (AsciiLower(value[i]) != AsciiLower(kVariablePrefix[i]))
            return false;
    }
    // "variable:Glow" gives "Glow"; the name keeps its case and any leading blanks.
    name = value.substr(kVariablePrefixLength);
    return true;
}

EffectLoader::EffectLoader() = default;
EffectLoader::~EffectLoader() = default;

void EffectLoader::SetShaderCompiler(IShaderCompiler* compiler)
{
    m_compiler = compiler;
}

void EffectLoader::LogMessages(const std::string& heading) const
{
    if (m_messages.empty())
        return;
    LogPrintf(GetMainLog(), "%s", heading.c_str());
    for (const std::string& message : m_messages)
        LogPrintf(GetMainLog(), "%s\n", message.c_str());
}

IShaderCompiler& EffectLoader::Compiler() const
{
    // Chosen anew at each call, so a compiler set or reset between two shaders takes effect with
    // the next one.
    return m_compiler ? *m_compiler : GetD3DXShaderCompiler();
}

IDirect3DDevice9* EffectLoader::Device() const
{
    return CRenderStateManager::Instance()->GetDevice();
}

bool EffectLoader::NameIs(const TiXmlElement& element, const char* name)
{
    return EqualsNoCase(element.Value(), name);
}

std::string EffectLoader::ElementText(const TiXmlNode& element)
{
    // Only the first child counts: a comment placed before the text makes the result empty, and
    // text after a nested element is ignored.
    const TiXmlNode* first = element.FirstChild();
    if (first == nullptr)
        return {};
    const TiXmlText* text = first->ToText();
    return text ? std::string(text->Value()) : std::string();
}

bool EffectLoader::Load(const char* text, size_t length, Effect* effect)
{
    m_effect = effect;
    // The text need not end in a zero, because the copy supplies one for the parser. Null or zero
    // length becomes an empty document, for which the result is false.
    const std::string copy = (length > 0 && text) ? std::string(text, length) : std::string();
    TiXmlDocument document;
    ParseText(document, copy);
    return ReadDocument(document);
}

bool EffectLoader::LoadFile(const std::string& path, Effect* effect)
{
    m_effect = effect;
    TiXmlDocument document;
    if (!document.LoadFile(path.c_str(), TIXML_DEFAULT_ENCODING))
    {
        // A document that breaks off is still read up to the break; only a
        // file that could not be opened at all stops here.
        if (document.ErrorId() == TiXmlBase::TIXML_ERROR_OPENING_FILE)
            return false;
    }
    return ReadDocument(document);
}

bool EffectLoader::ReadDocument(const TiXmlDocument& document)
{
    m_messages.clear();
    bool found = false;
    for (const TiXmlElement* child = document.FirstChildElement(); child; child = child->NextSiblingElement())
    {
        // Several top-level Effect elements are all read into the same effect, one after the
        // other.
        if (NameIs(*child, "Effect"))
        {
            ReadEffect(*child);
            found = true;
        }
    }
    return found;
}

bool EffectLoader::ReadEffect(const TiXmlElement& element)
{
    // Order matters here: ReadTechnique passes on the effect's name as it stands at that moment,
    // so a Name that follows a Technique does not reach it.
    for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
    {
        if (NameIs(*child, "Name"))
            m_effect->SetName(ElementText(*child));
        else if (NameIs(*child, "Condition"))
            ReadCondition(*child);
        else if (NameIs(*child, "Technique"))
            ReadTechnique(*child);
    }
    return true;
}

void EffectLoader::ReadCondition(const TiXmlElement& element)
{
    for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
    {
        if (NameIs(*child, "Texture"))
            ReadConditionTexture(*child);
    }
}

void EffectLoader::ReadConditionTexture(const TiXmlElement& element)
{
    // An entry without leading text adds no condition, while a missing Type is passed on as an
    // empty string.
    const TiXmlNode* first = element.FirstChild();
    if (first == nullptr || first->ToText() == nullptr)
        return;
    const char* type = element.Attribute("Type");
    m_effect->AddCondition(first->Value(), type ? type : "");
}

bool EffectLoader::LoadCondition(const std::string& text, Effect* effect)
{
    m_effect = effect;
    TiXmlDocument document;
    ParseText(document, text);
    m_messages.clear();
    // The name of the root element is not checked; its Texture children are read whatever it is
    // called.
    if (const TiXmlElement* first = document.FirstChildElement())
        ReadCondition(*first);
    return true;
}

bool EffectLoader::LoadName(const std::string& text, Effect* effect)
{
    m_effect = effect;
    TiXmlDocument document;
    ParseText(document, text);
    m_messages.clear();
    const TiXmlElement* first = document.FirstChildElement();
    // A document without any element sets an empty name rather than keeping the old one.
    m_effect->SetName(first ? ElementText(*first) : std::string());
    return true;
}

void EffectLoader::ReadTechnique(const TiXmlElement& element)
{
    // One member serves all techniques in turn, so what the previous one left, including after a
    // failure, must go first.
    m_technique.Clear();
    m_technique.SetEffectName(m_effect->GetName().c_str());
    m_passIndex = 0;
    try
    {
        // Disabled leaves the function before AddTechnique, so it drops the whole technique
        // wherever it stands, passes already read included.
        for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
        {
            if (NameIs(*child, "Name"))
                m_technique.SetName(ElementText(*child));
            else if (NameIs(*child, "Pass"))
                ReadPass(*child);
            else if (NameIs(*child, "Disabled"))
                return;
        }
    }
    catch (const ErrorShaderLoading&)
    {
        // The device cannot make this technique's shaders: the next technique
        // of the file serves as the fallback. The messages say why.
        return;
    }
    // A technique without any Pass also gets here and is added.
    m_effect->AddTechnique(m_technique);
}

void EffectLoader::ReadPass(const TiXmlElement& element)
{
    // Constants, samplers and register counters start afresh for each pass. The maps of shaders by
    // name are not touched here.
    m_pass.Clear();
    m_vertexConstantDeclarations.clear();
    m_pixelConstantDeclarations.clear();
    m_samplerDeclarations.clear();
    m_nextVertexRegister = 0;
    m_nextPixelRegister = 0;
    // Counts Stage elements only: the third Stage is stage 2, whatever stands between them.
    DWORD stage = 0;
    for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
    {
        if (NameIs(*child, "Stage"))
            ReadStage(*child, stage++);
        else if (NameIs(*child, "RenderState"))
            ReadRenderState(*child);
        else if (NameIs(*child, "Transform"))
            ReadTransform(*child);
        else if (NameIs(*child, "VertexShaderConstant"))
            ReadVertexShaderConstant(*child);
        else if (NameIs(*child, "PixelShaderConstant"))
            ReadPixelShaderConstant(*child);
        else if (NameIs(*child, "VertexShader"))
            ReadVertexShader(*child);
        else if (NameIs(*child, "PixelShader"))
            ReadPixelShader(*child);
        else if (NameIs(*child, "Disabled"))
            return;
    }
    // A disabled pass has returned by now and uses up no index: if the second of three passes is
    // disabled, the third gets index 1.
    m_technique.AddPass(m_pass);
    ++m_passIndex;
}

EffectVariablePtr EffectLoader::DeclareReference(const std::string& name)
{
    // The index is that of the pass being read, since ReadPass raises it only after adding the
    // pass.
    m_technique.DeclareVariable(name, m_passIndex);
    return m_technique.GetVariable(name);
}
