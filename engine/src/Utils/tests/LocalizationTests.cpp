/*
 * Checks that CLocalization turns keys into text of the selected language, encoded in that
 * language's code page. A table comes from a file, a resource or a string; a language and a text
 * block are then selected, and lookups see only that pair. Some tests use the shipped resource,
 * one parses that resource directly to check its content, and others use small documents with
 * deliberate gaps. LogCapture shows which misses write a log line and which stay silent.
 */
#include "Utils/Localization.h"

#include "LogCapture.h"
#include "TestPaths.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

using TestSupport::LogCapture;

namespace
{
// The shipped table, linked into this test program as RCDATA 111 (and, for the
// failure path, a table that does not parse as RCDATA 112).
const int kShippedTable = 111;
const int kBrokenTable = 112;
// No resource is expected under this id, so a table built with it holds only what a file or
// LoadText supplies.
const int kMissingTable = 999;

// Block tags must match in full, and the content test expects exactly these two blocks in this
// order.
const char kDialogBlock[] = "Screensaver Settings Dialog";
const char kRendererBlock[] = "Screensaver";

std::string ShippedTableText()
{
    // A null module means the running test program, which carries the table. A missing resource
    // gives an empty text, which the caller's size check turns into a failure.
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(kShippedTable), RT_RCDATA);
    if (!resource)
        return std::string();
    const void* bytes = LockResource(LoadResource(nullptr, resource));
    // Resource data has no terminating zero, so the length has to come from SizeofResource.
    return std::string(static_cast<const char*>(bytes), SizeofResource(nullptr, resource));
}

// The printf conversions of a text, in order.
std::vector<std::string> FormatSpecifiers(const std::string& text)
{
    // "%%" counts as a conversion too: "Loading... %.1i%%" gives "%.1i" and "%%". A space is a
    // valid flag, so a text such as "100% done" would give "% d".
    static const std::regex conversion(
        "%(%|[-+ #0]*([0-9]+|\\*)?(\\.([0-9]+|\\*))?(hh|h|ll|l|L|z|j|t|I64|I32)?[diouxXeEfFgGaAcspn])");
    std::vector<std::string> found;
    // A default-constructed sregex_iterator serves as the end of the matches.
    for (std::sregex_iterator it(text.begin(), text.end(), conversion), end; it != end; ++it)
        found.push_back(it->str());
    return found;
}

// Whether a UTF-8 text survives the trip into the code page without a
// replacement character.
bool FitsCodepage(const std::string& utf8, unsigned codepage)
{
    // MultiByteToWideChar fails on a length of zero, which would look like malformed UTF-8 below.
    if (utf8.empty())
        return true;
    // This call only measures. With MB_ERR_INVALID_CHARS malformed UTF-8 gives 0, so such a text
    // is reported as not fitting.
    const int wideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                               static_cast<int>(utf8.size()), nullptr, 0);
    if (wideLength <= 0)
        return false;
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), wideLength);
    BOOL usedDefault = FALSE;
    // Only the flag is wanted, hence no output buffer. Without WC_NO_BEST_FIT_CHARS a
    // similar-looking character could be substituted without setting the flag.
    WideCharToMultiByte(codepage, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, nullptr, 0, nullptr, &usedDefault);
    return !usedDefault;
}

// The selected language and block are state of the table. A new fixture object for each test keeps
// one test's selection out of the next.
class ShippedTable : public testing::Test
{
protected:
    CLocalization table{std::string(), kShippedTable};
};

// For keys that must be found: a miss fails the test and names the key, but the test goes on with
// the text Translate left in out.
std::string Translated(const CLocalization& table, const std::string& text)
{
    std::string out;
    EXPECT_TRUE(table.Translate(text, out)) << text;
    return out;
}
}

// ---------------------------------------------------------------- the shipped table

TEST_F(ShippedTable, StartsInEnglishWithTheDialogBlock)
{
    // Russian stands first in the document, so the starting language is not simply the first one
    // listed.
    EXPECT_EQ("en", table.GetLanguageTag());
    EXPECT_EQ("English", table.GetLanguageName());
    EXPECT_EQ(1252u, table.GetCodepage());
    // The English text differs from its key here, which proves that English is looked up as well
    // and not just echoed.
    EXPECT_EQ("Black screen on other monitors", Translated(table, "Show a blank screen on all monitors"));

    // A key of the renderer's block only is not found until that block is selected.
    LogCapture log;
    // A miss hands back the key itself, so the return value is what tells it from a translation
    // that equals its key.
    std::string out;
    EXPECT_FALSE(table.Translate("Loading... %.1i%%", out));
    EXPECT_EQ("Loading... %.1i%%", out);
    ASSERT_TRUE(table.SelectTextBlock(kRendererBlock));
    EXPECT_EQ("Loading... %.1i%%", Translated(table, "Loading... %.1i%%"));
    // Read after both lookups: the miss wrote one line and the later hit added none.
    EXPECT_EQ(std::vector<std::string>{"Can't translate string \"Loading... %.1i%%\""}, log.Lines());
}

TEST_F(ShippedTable, LanguagesInDocumentOrderWithTheirCodepages)
{
    struct Case
    {
        const char* tag;
        unsigned codepage;
        const char* name;
    };
    // Names are expected in UTF-8 whatever the language's code page. The French literal is split
    // because the "a" after \xA7 would be read as another hex digit.
    const Case cases[] = {
        {"ru", 1251, "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9"},
        {"en", 1252, "English"},
        {"de", 1252, "Deutsch"},
        {"fr", 1252, "Fran\xC3\xA7" "ais"},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(table.SelectLanguage(c.tag)) << c.tag;
        EXPECT_EQ(c.tag, table.GetLanguageTag());
        EXPECT_EQ(c.codepage, table.GetCodepage()) << c.tag;
        EXPECT_EQ(c.name, table.GetLanguageName()) << c.tag;
    }
}

TEST_F(ShippedTable, TranslatesIntoEachLanguagesCodepage)
{
    struct Case
    {
        const char* language;
        const char* block;
        const char* key;
        std::string expected;
    };
    // Expected texts are bytes of the language's own code page: the Russian "Exit" is five bytes
    // in 1251, where UTF-8 would need ten. Split literals keep a following hex digit out of the
    // escape.
    const Case cases[] = {
        {"ru", kRendererBlock, "Exit", "\xC2\xFB\xF5\xEE\xE4"},
        {"de", kRendererBlock, "Exit", "Beenden"},
        {"fr", kRendererBlock, "Settings...", "Param\xE8tres..."},
        {"de", kRendererBlock, "- Open settings", "- Einstellungen \xF6" "ffnen"},
        {"en", kRendererBlock, "Loading... %.1i%%", "Loading... %.1i%%"},
        {"ru", kRendererBlock, "Loading... %.1i%%", "\xC7\xE0\xE3\xF0\xF3\xE7\xEA\xE0... %.1i%%"},
        // The first of the two "Name" entries wins.
        {"ru", kDialogBlock, "Name", "\xC8\xEC\xFF"},
        {"de", kDialogBlock, "Name", "Name"},
        // Stays English in every language.
        {"ru", kDialogBlock, "Enable tick-tock", "Enable tick-tock"},
        {"fr", kDialogBlock, "Tick-tock volume: %u%%", "Tick-tock volume: %u%%"},
        {"de", kDialogBlock, "Chimes volume: %u%%", "Glockenlautst\xE4rke: %u%%"},
        {"en", kDialogBlock, "Show a blank screen on all monitors", "Black screen on other monitors"},
        {"en", kDialogBlock, "5:4 (most LCDs 17-19\")", "5:4 (most LCDs 17-19\")"},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(table.SelectLanguage(c.language));
        ASSERT_TRUE(table.SelectTextBlock(c.block));
        EXPECT_EQ(c.expected, Translated(table, c.key)) << c.language << " " << c.key;
    }
}

TEST_F(ShippedTable, EmptyTextTranslatesToEmptyWithoutLogLine)
{
    LogCapture log;
    // Each block ends with an entry for the empty key, so this is a hit and not a tolerated miss.
    // The block is selected before the language here, the reverse of other tests; either order
    // must work.
    for (const char* block : {kDialogBlock, kRendererBlock})
    {
        for (const char* language : {"ru", "en", "de", "fr"})
        {
            ASSERT_TRUE(table.SelectTextBlock(block));
            ASSERT_TRUE(table.SelectLanguage(language));
            EXPECT_EQ("", Translated(table, ""));
        }
    }
    EXPECT_EQ("", log.Text());
}

TEST_F(ShippedTable, UnknownKeyStaysAndLogsOnce)
{
    LogCapture log;
    // The old content shows that a failed lookup overwrites the output instead of leaving it
    // alone.
    std::string out = "stale";
    EXPECT_FALSE(table.Translate("No such key", out));
    EXPECT_EQ("No such key", out);
    EXPECT_EQ(std::vector<std::string>{"Can't translate string \"No such key\""}, log.Lines());
}

TEST_F(ShippedTable, UnknownLanguageOrBlockKeepsTheSelection)
{
    ASSERT_TRUE(table.SelectLanguage("de"));
    EXPECT_FALSE(table.SelectLanguage("xx"));
    // "d" is the start of "de", as "Screensaver Settings" below is the start of the dialog block's
    // tag: a partial match must not select anything.
    EXPECT_FALSE(table.SelectLanguage("d"));
    EXPECT_EQ("de", table.GetLanguageTag());
    EXPECT_FALSE(table.SelectTextBlock("Screensaver Settings"));
    // Getting the German text proves two things at once: the language is still "de" and the dialog
    // block is still in use.
    EXPECT_EQ("Abbrechen", Translated(table, "Cancel"));
}

TEST_F(ShippedTable, WideAndCodepageTextByTag)
{
    ASSERT_TRUE(table.SelectLanguage("ru"));
    ASSERT_TRUE(table.SelectTextBlock(kRendererBlock));
    // The wide text is plain UTF-16, while GetText gives the same word in code page 1251.
    EXPECT_EQ(std::wstring(L"\x0412\x044B\x0445\x043E\x0434"), table.GetWideText("Exit"));
    EXPECT_EQ("\xC2\xFB\xF5\xEE\xE4", table.GetText("Exit"));
    // Unlike Translate, GetWideText answers a miss with this fixed text and not with the key.
    EXPECT_EQ(std::wstring(L"translate me!"), table.GetWideText("Not a key"));
    EXPECT_EQ("", table.GetText(""));
}

TEST(ShippedTableContent, EveryTranslationKeepsTheFormatAndFitsItsCodepage)
{
    // The resource is parsed here without CLocalization, so entries that its lookups would pass
    // over, such as a second string for one language, still show up.
    const std::string text = ShippedTableText();
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ("\xEF\xBB\xBF", text.substr(0, 3));
    EXPECT_NE(std::string::npos, text.find("encoding=\"utf-8\""));

    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    ASSERT_FALSE(document.Error()) << document.ErrorDesc();
    const TiXmlElement* root = document.FirstChildElement("Root");
    ASSERT_NE(nullptr, root);

    // Compared as a whole with each entry's languages, so a missing, doubled or misplaced string
    // fails.
    const std::vector<std::string> languageOrder = {"ru", "en", "de", "fr"};
    const std::map<std::string, unsigned> codepages = {{"ru", 1251}, {"en", 1252}, {"de", 1252}, {"fr", 1252}};
    const std::set<std::string> englishEverywhere = {"Enable tick-tock", "Tick-tock volume: %u%%"};
    std::vector<std::string> blocks;
    int vars = 0;
    for (const TiXmlElement* block = root->FirstChildElement("TextBlock"); block;
         block = block->NextSiblingElement("TextBlock"))
    {
        blocks.push_back(block->Attribute("Tag"));
        // Stays null for a block without entries, and the assertion after the loop then stops the
        // test before the pointer is used.
        const TiXmlElement* last = nullptr;
        for (const TiXmlElement* var = block->FirstChildElement("Var"); var; var = var->NextSiblingElement("Var"))
        {
            ++vars;
            last = var;
            const std::string key = var->Attribute("Tag");
            std::vector<std::string> order;
            for (const TiXmlElement* s = var->FirstChildElement("String"); s; s = s->NextSiblingElement("String"))
            {
                const std::string language = s->Attribute("Lang");
                const std::string translation = s->Attribute("Text");
                order.push_back(language);
                // The number, kind and order of conversions must agree, because the caller's
                // arguments are fixed by the key: a "%s" in place of "%u" would make the formatter
                // read a number as a pointer.
                EXPECT_EQ(FormatSpecifiers(key), FormatSpecifiers(translation)) << language << ": " << key;
                // The const map is read with at, which throws for a language it does not list, so
                // an unexpected one ends the test.
                EXPECT_TRUE(FitsCodepage(translation, codepages.at(language))) << language << ": " << key;
                // In English the key is the text itself, with this one exception, whose wording
                // was changed in the table but not in the key.
                if (language == "en" && key != "Show a blank screen on all monitors")
                {
                    EXPECT_EQ(key, translation);
                }
                // Checked for every language, so translating one of these texts means changing
                // this set too.
                if (englishEverywhere.count(key))
                {
                    EXPECT_EQ(key, translation) << language;
                }
            }
            EXPECT_EQ(languageOrder, order) << key;
        }
        ASSERT_NE(nullptr, last);
        EXPECT_STREQ("", last->Attribute("Tag")) << "each block ends with the empty key";
    }
    // The extra parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ((std::vector<std::string>{kDialogBlock, kRendererBlock}), blocks);
    // A lower bound, since the loops above would pass just as well on a nearly empty table.
    EXPECT_GT(vars, 60);
}

// Every text that the renderer and the settings program pass through the table.
TEST_F(ShippedTable, HoldsEveryTextTheProgramsTranslate)
{
    // Part of two renderer keys. A key must match the table's text exactly, so a change here has
    // to be made in the table as well.
    const std::string helpPage = "https://www.quorvatek.example/help";
    // A lookup sees only the selected block, so a text needed in both, such as "Error!" or "Enable
    // music", appears in both lists and must be in both blocks.
    const std::vector<std::string> dialogKeys = {
        "Video mode selection", "Use desktop settings", "Monitor selection", "Show a blank screen on all monitors",
        "OK", "Cancel", "Options", "High texture quality", "Gamma control: %.2f", "Exit on mouse move",
        "Monitor aspect ratio:", "Disable monitor sleep mode", "Animated Wallpaper options",
        "Run at Windows startup", "Sound options", "Enable tick-tock", "Tick-tock volume: %u%%", "Enable chimes",
        "Chimes volume: %u%%", "Enable music", "Music volume: %.01i%%", "Edit Playlist...", "Products",
        "Please take a look at our web site for more great 3D screensavers", "Visit...", "%s %s Configuration",
        "Multi-monitor: %s master", "5:4 (most LCDs 17-19\")", "4:3 (CRT, most LCDs 15, 20-21\")",
        "16:9 (widescreen LCDs)", "16:10 (most widescreen LCDs)", "21:9 (ultra widescreen LCDs)", "Autodetect",
        "Playlist", "Add...", "Remove", "All supported files", "Playlist Files", "Name", "Error!",
        "Can't find the main file! Please reinstall screensaver.",
        "Can't start the screensaver! Error code: %u. Please try to restart your computer.",
        "Error writing to the system registry. Please NOTE: You need to have sufficient administrative rights to "
        "run this program successfully.",
        "Can't find the resource file! Please reinstall screensaver.",
    };
    const std::vector<std::string> rendererKeys = {
        "Error!", "Can't find the resource file! Please reinstall screensaver.", "Loading... %.1i%%", "- Help",
        "- Widescreen emulation", "- Show FPS", "- Mute", "- Take a screenshot to My Pictures", "- Open settings",
        "- Start/stop video recording", "Start", "Stop", "Restart", "Enable sounds", "Enable music", "Settings...",
        "Run at Windows startup", "Exit", "Wallpaper has been stopped.", "Not enough memory.",
        "Not enough video memory for selected mode.",
        "Could not find any compatible Direct3D devices.\nPlease refer to " + helpPage,
        "No hardware-accelerated Direct3D devices were found.\nPlease refer to " + helpPage,
        "Could not initialize wallpaper mode. Please write us at support@quorvatek.example",
        "This screensaver will now exit.",
    };
    LogCapture log;
    for (const char* language : {"ru", "en", "de", "fr"})
    {
        ASSERT_TRUE(table.SelectLanguage(language));
        ASSERT_TRUE(table.SelectTextBlock(kDialogBlock));
        // The returned text is not needed: the check inside Translated reports each missing key.
        for (const std::string& key : dialogKeys)
            Translated(table, key);
        ASSERT_TRUE(table.SelectTextBlock(kRendererBlock));
        for (const std::string& key : rendererKeys)
            Translated(table, key);
    }
    EXPECT_EQ("", log.Text());
}

TEST(ProcessTable, TranslateStringUsesTheProgramsTable)
{
    LogCapture log;
    // A hit and a miss would both return "Cancel" here; only the empty log shows that the key was
    // found.
    EXPECT_EQ("Cancel", TranslateString("Cancel"));
    EXPECT_EQ("", log.Text());
    EXPECT_EQ("Not in the table", TranslateString("Not in the table"));
    EXPECT_EQ(std::vector<std::string>{"Can't translate string \"Not in the table\""}, log.Lines());
}

// ---------------------------------------------------------------- tables that fail to load

TEST(FailedTable, TranslatesNothingAndLogsNothing)
{
    for (int resourceId : {kBrokenTable, kMissingTable})
    {
        // Created before the table, so anything logged while loading would be caught too.
        LogCapture log;
        CLocalization table(std::string(), resourceId);
        std::string out;
        EXPECT_FALSE(table.Translate("Cancel", out)) << resourceId;
        // A table that failed to load still hands back the key, leaving the caller a readable
        // English text.
        EXPECT_EQ("Cancel", out);
        EXPECT_FALSE(table.SelectLanguage("en"));
        EXPECT_FALSE(table.SelectTextBlock(kDialogBlock));
        EXPECT_EQ("", table.GetLanguageTag());
        EXPECT_EQ(0u, table.GetCodepage());
        EXPECT_EQ(std::wstring(L"translate me!"), table.GetWideText("Cancel"));
        EXPECT_EQ("", log.Text()) << resourceId;
    }
}

TEST(FailedTable, DocumentWithoutLanguagesIsDropped)
{
    CLocalization table(std::string(), kMissingTable);
    // The block itself is well formed, but without a Languages section the whole document is
    // refused, so not even the block can be selected.
    table.LoadText("<Root><TextBlock Tag=\"B\"><Var Tag=\"a\"><String Lang=\"en\" Text=\"b\"/></Var></TextBlock></Root>");
    EXPECT_FALSE(table.SelectTextBlock("B"));
    std::string out;
    EXPECT_FALSE(table.Translate("a", out));
}

// ---------------------------------------------------------------- documents of the tests' own

class OwnTable : public testing::Test
{
protected:
    // The file has to exist before the table is built from it. The missing resource id rules out a
    // fallback, so selecting "de" proves the file was read. No block is selected: the tests rely
    // on the document's only one being in use after loading.
    void SetUp() override
    {
        ASSERT_TRUE(TestSupport::WriteFileBytes(m_file, kDocument));
        m_table = std::make_unique<CLocalization>(m_file, kMissingTable);
        ASSERT_TRUE(m_table->SelectLanguage("de"));
    }

    // Unlike Translated, this does not treat a miss as a failure; a test that cares passes found.
    std::string Translate(const std::string& text, bool* found = nullptr)
    {
        std::string out;
        const bool result = m_table->Translate(text, out);
        if (found)
            *found = result;
        return out;
    }

    // Besides normal entries it holds languages without a code page, with one that is no number
    // and without a tag, and entries lacking a key, a German string or its text. "Twice" is
    // doubled both as an entry and within the first entry.
    static constexpr const char* kDocument =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<Root>\n"
        " <Languages>\n"
        "  <Language Tag=\"en\" Codepage=\"1252\" Name=\"English\"/>\n"
        "  <Language Tag=\"de\" Codepage=\"1252\" Name=\"Deutsch\"/>\n"
        "  <Language Tag=\"nopage\" Name=\"No code page\"/>\n"
        "  <Language Tag=\"badpage\" Codepage=\"abc\" Name=\"Bad code page\"/>\n"
        "  <Language Name=\"No tag\"/>\n"
        " </Languages>\n"
        " <TextBlock Tag=\"Links\">\n"
        "  <Var Tag=\"Visit <a>our site</a>\"><String Lang=\"de\" Text=\"Besuchen Sie <a>unsere Seite</a>\"/></Var>\n"
        "  <Var Tag=\"Say &quot;hi&quot;&#xa;twice\"><String Lang=\"de\" Text=\"Sag &quot;hallo&quot;&#xa;zweimal\"/></Var>\n"
        "  <Var><String Lang=\"de\" Text=\"no key\"/></Var>\n"
        "  <Var Tag=\"Only English\"><String Lang=\"en\" Text=\"Only English\"/></Var>\n"
        "  <Var Tag=\"No text\"><String Lang=\"de\"/></Var>\n"
        "  <Var Tag=\"Twice\"><String Lang=\"de\" Text=\"erst\"/><String Lang=\"de\" Text=\"zweit\"/></Var>\n"
        "  <Var Tag=\"Twice\"><String Lang=\"de\" Text=\"anderer Eintrag\"/></Var>\n"
        "  <Var Tag=\"Caption\"><String Lang=\"de\" Text=\"Titel\"/></Var>\n"
        "  <Var Tag=\"Child\"><String Lang=\"de\" Text=\"Kind\"/></Var>\n"
        "  <Var Tag=\"Grandchild\"><String Lang=\"de\" Text=\"Enkel\"/></Var>\n"
        " </TextBlock>\n"
        "</Root>\n";

    // Must stay above m_file, whose initialiser uses it: members are initialised in the order of
    // their declaration. It also outlives the table, since destruction runs in reverse.
    TestSupport::ScopedTempDir m_dir;
    std::string m_file = m_dir.File("table.xml");
    std::unique_ptr<CLocalization> m_table;
};

TEST_F(OwnTable, AcceptsLinkMarkupAndEntitiesInAttributes)
{
    // A bare "<" inside an attribute is not well-formed XML. TinyXML accepts it, but a stricter
    // parser would reject the document.
    EXPECT_EQ("Besuchen Sie <a>unsere Seite</a>", Translate("Visit <a>our site</a>"));
    // The parser decodes the entities, so the key to ask for holds real quotes and a real line
    // break.
    EXPECT_EQ("Sag \"hallo\"\nzweimal", Translate("Say \"hi\"\ntwice"));
}

TEST_F(OwnTable, FirstMatchingEntryDecidesAndItsLastStringWins)
{
    // The first "Twice" entry has "erst" and then "zweit" for German, and the later one wins. The
    // second entry, "anderer Eintrag", is never reached.
    EXPECT_EQ("zweit", Translate("Twice"));
}

TEST_F(OwnTable, EntryWithoutUsableStringFailsWithoutLogLine)
{
    LogCapture log;
    // Both entries exist, but one has no German string and the other's has no Text. The key comes
    // back as for an unknown key, only without the log line.
    for (const char* key : {"Only English", "No text"})
    {
        bool found = true;
        EXPECT_EQ(key, Translate(key, &found));
        EXPECT_FALSE(found) << key;
    }
    // Read before the next lookup, which finds no entry at all and may therefore log.
    EXPECT_EQ("", log.Text());
    // An entry without a key never matches, not even the empty text.
    bool found = true;
    Translate("", &found);
    EXPECT_FALSE(found);
}

TEST_F(OwnTable, CodepageWithoutNumberIsTheAnsiPage)
{
    ASSERT_TRUE(m_table->SelectLanguage("nopage"));
    // Zero is CP_ACP, the system's ANSI code page. A missing number and "abc" both end up there,
    // and the language can still be selected.
    EXPECT_EQ(0u, m_table->GetCodepage());
    ASSERT_TRUE(m_table->SelectLanguage("badpage"));
    EXPECT_EQ(0u, m_table->GetCodepage());
}

TEST_F(OwnTable, LongTextsAreNeitherCutNorOverrun)
{
    const std::string key(3000, 'k');
    std::string translation;
    // Each character is two bytes in UTF-8 but one in code page 1252 and one UTF-16 unit: 5000
    // bytes go in, and both results below have length 2500.
    for (int i = 0; i < 2500; ++i)
        translation += "\xC3\xA4";  // a-umlaut in UTF-8
    const std::string document = std::string("<Root><Languages><Language Tag=\"de\" Codepage=\"1252\"/></Languages>") +
                                 "<TextBlock Tag=\"Long\"><Var Tag=\"" + key + "\"><String Lang=\"de\" Text=\"" +
                                 translation + "\"/></Var></TextBlock></Root>";
    CLocalization table(std::string(), kMissingTable);
    table.LoadText(document);
    // Only the block is selected; the document's single language is already in use after loading.
    ASSERT_TRUE(table.SelectTextBlock("Long"));
    std::string out;
    ASSERT_TRUE(table.Translate(key, out));
    EXPECT_EQ(std::string(2500, '\xE4'), out);
    EXPECT_EQ(2500u, table.GetWideText(key).size());
}

TEST_F(OwnTable, TranslateWindowReachesTheDirectChildrenOnly)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    HWND top = CreateWindowExA(0, "STATIC", "Caption", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                               instance, nullptr);
    ASSERT_NE(nullptr, top);
    HWND child = CreateWindowExA(0, "STATIC", "Child", WS_CHILD, 0, 0, 50, 20, top, nullptr, instance, nullptr);
    // Its caption is no key, so it must keep its text; the one log line shows that it was visited.
    HWND stranger = CreateWindowExA(0, "STATIC", "Not a key", WS_CHILD, 0, 30, 50, 20, top, nullptr, instance, nullptr);
    // Its caption is a key of the table, so if it stays English the reason is its depth and not a
    // missing entry.
    HWND grandchild =
        CreateWindowExA(0, "STATIC", "Grandchild", WS_CHILD, 0, 0, 20, 10, child, nullptr, instance, nullptr);
    ASSERT_TRUE(child && stranger && grandchild);

    LogCapture log;
    m_table->TranslateWindow(top);
    auto text = [](HWND window) {
        char buffer[256] = {};
        GetWindowTextA(window, buffer, sizeof(buffer));
        return std::string(buffer);
    };
    EXPECT_EQ("Titel", text(top));
    EXPECT_EQ("Kind", text(child));
    EXPECT_EQ("Not a key", text(stranger));
    EXPECT_EQ("Grandchild", text(grandchild));
    // One line in all: the grandchild was not even looked up.
    EXPECT_EQ(std::vector<std::string>{"Can't translate string \"Not a key\""}, log.Lines());
    // Destroying the top window destroys its children and the grandchild with it.
    DestroyWindow(top);
}

TEST(Conversions, AnsiAndUtf8)
{
    EXPECT_EQ("plain", AnsiToUtf8("plain"));
    EXPECT_EQ("", AnsiToUtf8(""));
    // Five Cyrillic letters: ten bytes of UTF-8 become five bytes in code page 1251.
    EXPECT_EQ("\xC2\xFB\xF5\xEE\xE4", Utf8ToCodepage("\xD0\x92\xD1\x8B\xD1\x85\xD0\xBE\xD0\xB4", 1251));
    // A character the code page lacks becomes its default character.
    EXPECT_EQ("?", Utf8ToCodepage("\xD0\x92", 1252));
}
