#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

// Turns the English texts of the user interface into the selected language,
// from an XML table of languages and named text blocks. Every lookup walks the
// document; nothing is cached and nothing is written back.
class CLocalization
{
public:
    // The renderer's table is RCDATA 111, the settings program's RCDATA 11.
    static constexpr int kRendererResourceId = 111;
    static constexpr int kSettingsResourceId = 11;

    // Loads the table (a disk file when the name names one that parses, else
    // the RCDATA resource) and selects "en".
    CLocalization(const std::string& fileName, int resourceId);
    ~CLocalization();
    CLocalization(const CLocalization&) = delete;
    CLocalization& operator=(const CLocalization&) = delete;

    // The process-wide table, built on first use from the resource id set
    // before that use (the renderer's by default).
    static CLocalization& Instance();
    static void SetProcessResourceId(int resourceId);

    // Adds a document's languages and blocks; a document that is missing, does
    // not parse or lacks Root, Languages or Language is dropped silently.
    void Load(const std::string& fileName, int resourceId);
    // The same with the document's text in memory.
    void LoadText(const std::string& text);

    bool SelectLanguage(const std::string& tag);
    bool SelectTextBlock(const std::string& tag);
    // Empty while no language is current.
    std::string GetLanguageTag() const;
    std::string GetLanguage() const { return GetLanguageTag(); }
    std::string GetLanguageName() const;
    // The current language's Windows code page; 0 (the ANSI code page) when
    // the table does not say.
    unsigned GetCodepage() const;

    // The translation of an ANSI text in the current block and language, in
    // the language's code page; on false, out holds the text unchanged.
    bool Translate(const std::string& text, std::string& out) const;
    // Translates the window's text and those of its direct children. The
    // texts are set as Unicode, so that every language shows whatever code
    // page the system runs with.
    void TranslateWindow(HWND window) const;
    // A text in the current language's code page (what Translate gives) as
    // Unicode, for showing it in a window.
    std::wstring ToWide(const std::string& text) const;
    // The current language's text for a UTF-8 key, "translate me!" when none.
    std::wstring GetWideText(const std::string& tag) const;
    std::string GetText(const std::string& tag) const;

private:
    bool AddDocument(std::unique_ptr<TiXmlDocument> document);
    const TiXmlElement* CurrentLanguage() const;
    const TiXmlElement* CurrentBlock() const;
    bool TranslateUnguarded(const std::string& text, std::string& out) const;
    void TranslateWindowText(HWND window) const;

    std::vector<std::unique_ptr<TiXmlDocument>> m_documents;
    std::vector<const TiXmlElement*> m_languages;
    std::vector<const TiXmlElement*> m_blocks;
    // Positions in the lists; -1 for none.
    int m_currentLanguage = -1;
    int m_currentBlock = -1;
};

// The process-wide table's translation of the text, or the text itself.
std::string TranslateString(const std::string& text);

// ANSI (the system code page) to UTF-8.
std::string AnsiToUtf8(const std::string& text);
// UTF-8 to the code page; characters it lacks become its default character.
std::string Utf8ToCodepage(const std::string& text, unsigned codepage);
