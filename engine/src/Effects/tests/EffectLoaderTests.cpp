/*
 * Checks how an EffectLoader turns effect XML into an Effect. Most tests pass a literal document
 * through the Load helper and read the result back through the effect's getters, while the last
 * one loads from disk. The loader fills the caller's effect in place, so the tests on refused or
 * repeated loads also look at what the effect holds from before. Together they pin down how
 * lenient the reader is: element case is ignored, unknown elements are skipped, and a document
 * that breaks off still yields what was read up to there.
 */
#include "Effects/Effect.h"
#include "Effects/Loading/EffectLoader.h"

#include "TestPaths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Gathers the names in index order, so a single vector comparison checks number, order and
// spelling of the techniques at once.
std::vector<std::string> TechniqueNames(const Effect& effect)
{
    std::vector<std::string> names;
    for (int i = 0; i < effect.GetTechniqueCount(); ++i)
        names.push_back(effect.GetTechnique(i).GetName());
    return names;
}

// Passes the length explicitly, so an empty string reaches the loader as a size of zero. The
// loader's own result is returned unchanged.
bool Load(EffectLoader& loader, const std::string& text, Effect& effect)
{
    return loader.Load(text.data(), text.size(), &effect);
}

// Two tests share this document. The second lowers its tag names from a fixed list, so an element
// added here with a new name must be added to that list too.
const char kTwoTechniques[] =
    "<Effect>"
    "  <Name>Plain</Name>"
    "  <Condition><Texture Type=\"2D\">Diffuse</Texture><Texture/><Texture Type=\"Cube\">  Env  Map </Texture>"
    "  </Condition>"
    "  <Technique><Name>First</Name><Pass><RenderState State=\"Lighting\" Value=\"False\"/></Pass></Technique>"
    "  <Technique><Name>Second</Name><Pass/><Pass/></Technique>"
    "</Effect>";

TEST(EffectLoaderTest, ReadsNameConditionAndTechniquesInDocumentOrder)
{
    Effect effect;
    EffectLoader loader;
    ASSERT_TRUE(Load(loader, kTwoTechniques, effect));
    EXPECT_EQ(effect.GetName(), "Plain");
    // Three Texture elements give two conditions: the empty one adds none. The size is asserted
    // because the next lines index into the vector.
    ASSERT_EQ(effect.GetConditions().size(), 2u);
    EXPECT_EQ(effect.GetConditions()[0].texture, "Diffuse");
    EXPECT_EQ(effect.GetConditions()[0].type, "2D");
    // Plain text is condensed: outer white space dropped, inner runs one blank.
    EXPECT_EQ(effect.GetConditions()[1].texture, "Env Map");
    EXPECT_EQ(TechniqueNames(effect), (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(effect.GetTechnique(1).GetPassCount(), 2);
    EXPECT_EQ(effect.GetTechnique(0).GetEffectName(), "Plain");
    EXPECT_TRUE(loader.Messages().empty());
}

TEST(EffectLoaderTest, ElementNamesInAnyCaseLoadAlike)
{
    // Only tag names are lowered, because each search text starts with "<" or "</". Attribute
    // names, attribute values and element text keep their case, so the expected values stay the
    // same.
    std::string lower = kTwoTechniques;
    for (const char* name : {"Effect", "Name", "Condition", "Texture", "Technique", "Pass", "RenderState"})
    {
        const std::string from = std::string("<") + name;
        std::string to = from;
        for (char& c : to)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        // The search resumes at the same position, which no longer matches once it is lowered.
        // Each listed name needs an upper-case letter: otherwise the replacement equals the search
        // text and the loop never ends.
        for (size_t at = lower.find(from); at != std::string::npos; at = lower.find(from, at))
            lower.replace(at, from.size(), to);
        const std::string closeFrom = std::string("</") + name;
        std::string closeTo = closeFrom;
        for (char& c : closeTo)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        for (size_t at = lower.find(closeFrom); at != std::string::npos; at = lower.find(closeFrom, at))
            lower.replace(at, closeFrom.size(), closeTo);
    }
    // Proves that the replacement took place; without it the test could pass on the unchanged
    // document.
    ASSERT_EQ(lower.find("<Effect"), std::string::npos);

    Effect effect;
    EffectLoader loader;
    ASSERT_TRUE(Load(loader, lower, effect));
    EXPECT_EQ(effect.GetName(), "Plain");
    EXPECT_EQ(effect.GetConditions().size(), 2u);
    EXPECT_EQ(TechniqueNames(effect), (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(effect.GetTechnique(0).GetPass(0).GetRenderStates().size(), 1u);
}

TEST(EffectLoaderTest, TextWithoutAnEffectElementLoadsNothing)
{
    // The last text has a root whose name merely begins with "Effect", so a prefix match on the
    // element name is not enough.
    for (const char* text : {"", "not xml at all", "<Effects><Name>X</Name></Effects>"})
    {
        Effect effect;
        // The name set beforehand shows that a refused load leaves the caller's effect as it was.
        effect.SetName("Before");
        EffectLoader loader;
        EXPECT_FALSE(Load(loader, text, effect)) << text;
        EXPECT_EQ(effect.GetName(), "Before");
        EXPECT_EQ(effect.GetTechniqueCount(), 0);
    }
}

TEST(EffectLoaderTest, BrokenDocumentKeepsWhatCameBeforeTheBreak)
{
    Effect effect;
    EffectLoader loader;
    // The text stops inside the opening tag of a second technique. Load still reports success, and
    // the name and the technique closed before that point remain.
    EXPECT_TRUE(Load(loader, "<Effect><Name>Cut</Name><Technique><Name>T</Name><Pass></Pass></Technique><Techn",
                     effect));
    EXPECT_EQ(effect.GetName(), "Cut");
    EXPECT_EQ(TechniqueNames(effect), (std::vector<std::string>{"T"}));
}

TEST(EffectLoaderTest, DisabledTechniquesAndPassesAreLeftOut)
{
    Effect effect;
    EffectLoader loader;
    // Disabled stands after the passes in one technique and between two render states in one pass,
    // so it has to work wherever it appears among its siblings.
    ASSERT_TRUE(Load(loader,
                     "<Effect><Name>E</Name>"
                     "<Technique><Name>Off</Name><Pass/><Pass/><Disabled/></Technique>"
                     "<Technique><Name>On</Name>"
                     "  <Pass><RenderState State=\"TextureFactor\" Value=\"Variable:A\"/></Pass>"
                     "  <Pass><RenderState State=\"TextureFactor\" Value=\"Variable:B\"/><Disabled/>"
                     "        <RenderState State=\"Lighting\" Value=\"True\"/></Pass>"
                     "  <Pass><RenderState State=\"TextureFactor\" Value=\"Variable:C\"/></Pass>"
                     "</Technique></Effect>",
                     effect));
    ASSERT_EQ(TechniqueNames(effect), (std::vector<std::string>{"On"}));
    Technique& technique = effect.GetTechnique(0);
    ASSERT_EQ(technique.GetPassCount(), 2);
    // The disabled pass did not advance the pass index: C belongs to pass 1.
    EXPECT_TRUE(technique.IsVariableUsedInPass(1, "C"));
    // Two passes remain, with indexes 0 and 1. Both B and C are recorded under index 1, because
    // the disabled pass was read while 1 was still the next free index.
    EXPECT_FALSE(technique.IsVariableUsedInPass(2, "C"));
    // What the disabled pass declared stays in the technique.
    EXPECT_TRUE(technique.IsVariableUsedInPass(1, "B"));
}

TEST(EffectLoaderTest, TechniquesTakeTheEffectNameKnownWhenTheyWereRead)
{
    Effect effect;
    EffectLoader loader;
    // The effect ends up with the last name read, but a technique keeps the one current at its own
    // reading: A is not renamed when "Late" arrives.
    ASSERT_TRUE(Load(loader,
                     "<Effect><Name>Early</Name><Technique><Name>A</Name></Technique>"
                     "<Name>Late</Name><Technique><Name>B</Name></Technique></Effect>",
                     effect));
    EXPECT_EQ(effect.GetName(), "Late");
    ASSERT_EQ(effect.GetTechniqueCount(), 2);
    EXPECT_EQ(effect.GetTechnique(0).GetEffectName(), "Early");
    EXPECT_EQ(effect.GetTechnique(1).GetEffectName(), "Late");
}

TEST(EffectLoaderTest, SeveralEffectElementsAndUnknownElementsAreRead)
{
    Effect effect;
    EffectLoader loader;
    // Both top-level Effect elements feed the same effect. The second has no Name, so "One" stays.
    // The technique inside Description is not found, because the loader does not descend into
    // elements it doesn't know.
    ASSERT_TRUE(Load(loader,
                     "<?xml version=\"1.0\"?><!-- comment --><Effect><Name>One</Name>"
                     "<Description><Technique><Name>Hidden</Name></Technique></Description></Effect>"
                     "<Effect><Technique><Name>Two</Name></Technique></Effect>",
                     effect));
    EXPECT_EQ(effect.GetName(), "One");
    EXPECT_EQ(TechniqueNames(effect), (std::vector<std::string>{"Two"}));
}

TEST(EffectLoaderTest, VariableReferencesNeedTheWholePrefixInAnyCase)
{
    struct Case
    {
        const char* value;
        bool reference;
        // Compared only when a reference is expected.
        const char* name;
    };
    for (const Case& c : {Case{"Variable:Diffuse", true, "Diffuse"}, Case{"variable:Diffuse", true, "Diffuse"},
                          Case{"VARIABLE:MixedCase", true, "MixedCase"}, Case{"Variable:", true, ""},
                          Case{"Variable", false, ""}, Case{"Var:X", false, ""}, Case{" Variable:X", false, ""}})
    {
        // The preset value tells two outcomes apart: "Variable:" is a reference with an empty name
        // and clears the string, while "Var:X" is no reference and leaves it alone.
        std::string name = "untouched";
        EXPECT_EQ(ParseVariableReference(c.value, name), c.reference) << c.value;
        EXPECT_EQ(name, c.reference ? c.name : "untouched") << c.value;
    }
}

TEST(EffectLoaderTest, ConditionAndNameFromDocumentsOfTheirOwn)
{
    Effect effect;
    EffectLoader loader;
    // LoadName and LoadCondition take a document whose root is the part itself, without an Effect
    // element around it, and both add to the same effect.
    EXPECT_TRUE(loader.LoadName("<Name>Meta</Name>", &effect));
    EXPECT_EQ(effect.GetName(), "Meta");
    EXPECT_TRUE(loader.LoadCondition("<Condition><Texture>Diffuse</Texture><Texture Type=\"x\">Light</Texture>"
                                     "</Condition>",
                                     &effect));
    std::vector<std::string> textures;
    effect.GetConditionTextures(textures);
    EXPECT_EQ(textures, (std::vector<std::string>{"Diffuse", "Light"}));
}

TEST(EffectLoaderTest, ElementTextIsVerbatimInCData)
{
    Effect effect;
    EffectLoader loader;
    ASSERT_TRUE(Load(loader, "<Effect><Name><![CDATA[  two\n lines ]]></Name></Effect>", effect));
    EXPECT_EQ(effect.GetName(), "  two\n lines ");
    EffectLoader second;
    ASSERT_TRUE(Load(second, "<Effect><Name><b>bold</b>text</Name></Effect>", effect));
    // The name starts with a child element instead of text, so it reads as empty; the text after
    // the child is not used. The empty name also replaces the one from the first load.
    EXPECT_EQ(effect.GetName(), "");
}

TEST(EffectLoaderTest, LoadFileReadsTheFixtureAndRefusesAMissingFile)
{
    const std::string dir = TestSupport::TestDataDir();
    // An empty directory would turn the paths below into relative ones. They are joined without a
    // separator, so the directory has to end with its own.
    ASSERT_FALSE(dir.empty());
    Effect effect;
    EffectLoader loader;
    ASSERT_TRUE(loader.LoadFile(dir + "loader\\FixedFunction.xml", &effect));
    EXPECT_EQ(effect.GetName(), "FixedDiffuse");
    EXPECT_EQ(TechniqueNames(effect), (std::vector<std::string>{"OnePass"}));
    EXPECT_TRUE(loader.Messages().empty());

    Effect missing;
    EffectLoader other;
    EXPECT_FALSE(other.LoadFile(dir + "loader\\NoSuchEffect.xml", &missing));
}
}  // namespace
