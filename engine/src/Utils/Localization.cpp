/*
 * Looks up translations in XML tables that stay in memory as parsed documents. Load takes a file
 * or else a program resource, AddDocument indexes its languages and text blocks, and the Select
 * methods choose the current one of each. A lookup walks the Vars of the current block for a
 * String in the current language, then converts its UTF-8 text to that language's code page or to
 * UTF-16. SetProcessResourceId has to come before the first Instance call, which reads the id
 * once.
 */
#include "Utils/Localization.h"

#include "Utils/Log.h"
#include "Utils/SystemFunctions.h"
#include "Utils/TextEncoding.h"

#include <tinyxml.h>

#include <climits>
#include <cstring>

namespace
{
const char kUntranslated[] = "translate me!";
// GetWindowTextA buffer: a longer window text is cut to one less character.
constexpr int kWindowTextBuffer = 1023;

int s_processResourceId = CLocalization::kRendererResourceId;

bool Equals(const char* attribute, const std::string& text)
{
    // A missing attribute matches nothing, not even an empty text.
    return attribute && text == attribute;
}

// The String of a Var for a language; a later String of the same language
// replaces an earlier one.
const TiXmlElement* FindString(const TiXmlElement* var, const char* languageTag)
{
    const TiXmlElement* found = nullptr;
    if (!languageTag)
        return nullptr;
    for (const TiXmlElement* string = var->FirstChildElement("String"); string;
         string = string->NextSiblingElement("String"))
    {
        const char* lang = string->Attribute("Lang");
        if (lang && std::strcmp(lang, languageTag) == 0)
            found = string;
    }
    return found;
}
}

std::string AnsiToUtf8(const std::string& text)
{
    // Windows converts between code pages only by way of UTF-16, hence the two steps.
    return WideToMultiByte(MultiByteToWide(text, CP_ACP), CP_UTF8);
}

std::string Utf8ToCodepage(const std::string& text, unsigned codepage)
{
    return WideToMultiByte(MultiByteToWide(text, CP_UTF8), codepage);
}

// ---------------------------------------------------------------- CLocalization

CLocalization::CLocalization(const std::string& fileName, int resourceId)
{
    Load(fileName, resourceId);
    // Without an "en" entry this changes nothing, and the first language, chosen by AddDocument,
    // stays current.
    SelectLanguage("en");
}

// Defined here because a unique_ptr can delete a TiXmlDocument only where the type is complete.
CLocalization::~CLocalization() = default;

CLocalization& CLocalization::Instance()
{
    // The empty file name sends Load straight to the resource.
    static CLocalization table(std::string(), s_processResourceId);
    return table;
}

void CLocalization::SetProcessResourceId(int resourceId)
{
    s_processResourceId = resourceId;
}

void CLocalization::Load(const std::string& fileName, int resourceId)
{
    // Dropped first, so that when nothing can be loaded the lookups find no language or block and
    // give their fallback results.
    m_currentLanguage = -1;
    m_currentBlock = -1;
    if (!fileName.empty() && GetFileAttributesA(fileName.c_str()) != INVALID_FILE_ATTRIBUTES)
    {
        auto document = std::make_unique<TiXmlDocument>();
        if (document->LoadFile(fileName.c_str()))
        {
            // A file that parses settles the matter, even if AddDocument turns it down; the
            // resource is for a missing or unparsable file.
            AddDocument(std::move(document));
            return;
        }
    }
    // An empty resource gives no document, like one that does not parse.
    std::string text;
    if (ReadProgramResource(resourceId, RT_RCDATA, text) && !text.empty())
        LoadText(text);
}

void CLocalization::LoadText(const std::string& text)
{
    m_currentLanguage = -1;
    m_currentBlock = -1;
    auto document = std::make_unique<TiXmlDocument>();
    try
    {
        document->Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    }
    catch (...)
    {
        return;
    }
    if (!document->Error())
        AddDocument(std::move(document));
}

// Takes over the document. All checks come before the first push_back, so a refused one is freed
// on return with no pointer to it left in the lists.
bool CLocalization::AddDocument(std::unique_ptr<TiXmlDocument> document)
{
    const TiXmlElement* root = document->FirstChildElement("Root");
    const TiXmlElement* languages = root ? root->FirstChildElement("Languages") : nullptr;
    const TiXmlElement* language = languages ? languages->FirstChildElement("Language") : nullptr;
    if (!language)
        return false;
    // Appends to what earlier documents gave, so index 0 below is the first entry of the whole
    // list.
    for (; language; language = language->NextSiblingElement("Language"))
        m_languages.push_back(language);
    m_currentLanguage = 0;
    for (const TiXmlElement* block = root->FirstChildElement("TextBlock"); block;
         block = block->NextSiblingElement("TextBlock"))
        m_blocks.push_back(block);
    m_currentBlock = m_blocks.empty() ? -1 : 0;
    // The lists hold bare pointers into the document, which must live as long as they do. Moving
    // the unique_ptr leaves the elements where they are.
    m_documents.push_back(std::move(document));
    return true;
}

const TiXmlElement* CLocalization::CurrentLanguage() const
{
    // -1 stands for no selection; any other value was set from a valid index of the list.
    return m_currentLanguage < 0 ? nullptr : m_languages[m_currentLanguage];
}

const TiXmlElement* CLocalization::CurrentBlock() const
{
    return m_currentBlock < 0 ? nullptr : m_blocks[m_currentBlock];
}

bool CLocalization::SelectLanguage(const std::string& tag)
{
    // The first entry with the tag wins, and an unknown tag leaves the selection as it was.
    for (std::size_t i = 0; i < m_languages.size(); ++i)
    {
        if (Equals(m_languages[i]->Attribute("Tag"), tag))
        {
            m_currentLanguage = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

bool CLocalization::SelectTextBlock(const std::string& tag)
{
    for (std::size_t i = 0; i < m_blocks.size(); ++i)
    {
        if (Equals(m_blocks[i]->Attribute("Tag"), tag))
        {
            m_currentBlock = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

std::string CLocalization::GetLanguageTag() const
{
    const TiXmlElement* language = CurrentLanguage();
    const char* tag = language ? language->Attribute("Tag") : nullptr;
    return tag ? tag : "";
}

std::string CLocalization::GetLanguageName() const
{
    const TiXmlElement* language = CurrentLanguage();
    const char* name = language ? language->Attribute("Name") : nullptr;
    return name ? name : "";
}

// Zero for a missing, non-numeric or too large value, which to Windows is CP_ACP, the system's
// ANSI code page.
unsigned CLocalization::GetCodepage() const
{
    const TiXmlElement* language = CurrentLanguage();
    const char* text = language ? language->Attribute("Codepage") : nullptr;
    if (!text)
        return 0;
    unsigned codepage = 0;
    // Stops at the first character that is no digit: "1251" builds 1, 12, 125, 1251, and "1252x"
    // gives 1252.
    for (const char* c = text; *c >= '0' && *c <= '9'; ++c)
    {
        const unsigned digit = static_cast<unsigned>(*c - '0');
        // Tested before multiplying, as unsigned arithmetic would wrap unnoticed. With UINT_MAX
        // 4294967295, 429496729 may still take a 5, but a 6 gives zero.
        if (codepage > (UINT_MAX - digit) / 10)
            return 0;
        codepage = codepage * 10 + digit;
    }
    return codepage;
}

bool CLocalization::Translate(const std::string& text, std::string& out) const
{
    // Set up front, so every way to fail hands back the input and callers can show the result
    // unchecked.
    out = text;
    try
    {
        return TranslateUnguarded(text, out);
    }
    catch (...)
    {
        out = text;
        return false;
    }
}

bool CLocalization::TranslateUnguarded(const std::string& text, std::string& out) const
{
    const TiXmlElement* language = CurrentLanguage();
    const TiXmlElement* block = CurrentBlock();
    if (!language || !block)
        return false;
    // The text comes in the ANSI code page while the Tags are compared as UTF-8, so letters
    // outside ASCII would not match without this.
    const std::string key = AnsiToUtf8(text);
    for (const TiXmlElement* var = block->FirstChildElement("Var"); var; var = var->NextSiblingElement("Var"))
    {
        if (!Equals(var->Attribute("Tag"), key))
            continue;
        // The first Var with the key decides. If it has no text in this language the search ends
        // without a log line; only an unknown key is logged.
        const TiXmlElement* string = FindString(var, language->Attribute("Tag"));
        const char* translated = string ? string->Attribute("Text") : nullptr;
        if (!translated)
            return false;
        out = Utf8ToCodepage(translated, GetCodepage());
        return true;
    }
    LogPrintf(GetMainLog(), "Can't translate string \"%s\"\n", text.c_str());
    return false;
}

void CLocalization::TranslateWindowText(HWND window) const
{
    char buffer[kWindowTextBuffer] = {};
    const int length = GetWindowTextA(window, buffer, kWindowTextBuffer);
    std::string translated;
    // Translate returns the language's code page, and ToWide reads it with the same one. The wide
    // call then shows letters the system's ANSI code page may lack. Without a translation the
    // window keeps its text.
    if (Translate(std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0), translated))
        SetWindowTextW(window, ToWide(translated).c_str());
}

void CLocalization::TranslateWindow(HWND window) const
{
    TranslateWindowText(window);
    // Walks the direct children only; windows nested deeper are not reached.
    for (HWND child = GetTopWindow(window); child; child = GetWindow(child, GW_HWNDNEXT))
        TranslateWindowText(child);
}

std::wstring CLocalization::ToWide(const std::string& text) const
{
    return MultiByteToWide(text, GetCodepage());
}

// Unlike Translate, takes the tag as it is, with no conversion from the ANSI code page, and logs
// nothing.
std::wstring CLocalization::GetWideText(const std::string& tag) const
{
    const TiXmlElement* language = CurrentLanguage();
    const TiXmlElement* block = CurrentBlock();
    const char* languageTag = language ? language->Attribute("Tag") : nullptr;
    if (block && languageTag)
    {
        for (const TiXmlElement* var = block->FirstChildElement("Var"); var; var = var->NextSiblingElement("Var"))
        {
            if (!Equals(var->Attribute("Tag"), tag))
                continue;
            for (const TiXmlElement* string = var->FirstChildElement("String"); string;
                 string = string->NextSiblingElement("String"))
            {
                const char* text = string->Attribute("Text");
                // The first String with a Text wins here, while FindString takes the last: given
                // two for "en", this returns the first and Translate the second.
                if (Equals(string->Attribute("Lang"), languageTag) && text)
                    return MultiByteToWide(text, CP_UTF8);
            }
        }
    }
    // A missing tag, block or language gives a visible marker instead of an empty text.
    return MultiByteToWide(kUntranslated, CP_UTF8);
}

std::string CLocalization::GetText(const std::string& tag) const
{
    // Letters outside the language's code page cannot survive this step; GetWideText keeps them.
    return WideToMultiByte(GetWideText(tag), GetCodepage());
}

// The success flag is dropped because the input comes back when there is no translation. The first
// call may load the shared table.
std::string TranslateString(const std::string& text)
{
    std::string translated;
    CLocalization::Instance().Translate(text, translated);
    return translated;
}
