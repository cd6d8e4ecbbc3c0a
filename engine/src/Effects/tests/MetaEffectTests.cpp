/*
 * Checks how an effect whose XML text carries lua blocks is loaded, expanded and built, beginning
 * with the scanner that finds a tagged block on one line. The effect tests follow one path: Load
 * hands the script state and the raw text to the effect, Update on the meta text runs the scripts
 * with the static variables, and BuildFromMetaText turns the expanded text into name, conditions
 * and techniques. MakeMetaEffectWithoutStaticVariables is tested as the call that does the last
 * two steps when they are needed. Checks on the log take a mark first and read what was written
 * after it, so the mark has to come before the call under test.
 */
#include "Effects/Effect.h"
#include "Effects/Scripting/MetaEffect.h"

#include "ScriptHost.h"
#include "Storage/Storage.h"
#include "StoredFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using TestSupport::LogMark;
using TestSupport::LogSince;

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace
{
// Wraps the getter, which fills a list passed to it, so that a matcher can take the texture names
// as one value.
std::vector<std::string> ConditionTextures(const Effect& effect)
{
    std::vector<std::string> textures;
    effect.GetConditionTextures(textures);
    return textures;
}

// One render state value of the built effect's first pass, or -1.
long long RenderStateValue(const Effect& effect, D3DRENDERSTATETYPE state)
{
    // Evaluated left to right, so technique 0 is asked for its passes only once it is known to
    // exist.
    if (effect.GetTechniqueCount() == 0 || effect.GetTechnique(0).GetPassCount() == 0)
        return -1;
    for (const EffectPass::RenderStateEntry& entry : effect.GetTechnique(0).GetPass(0).GetRenderStates())
    {
        // The first entry for the state wins, and its value is read through the variable at the
        // time of the call.
        if (entry.state == state)
            return *entry.variable->GetDWORDPtr();
    }
    // A DWORD widened to long long is never negative, so -1 cannot be confused with a real value,
    // not even 0xFFFFFFFF.
    return -1;
}

// Name fits on one line while Condition spans three, so the two are read at different stages. With
// Ref at 77 the script prints a RenderState tag for AlphaRef with the value 77.
const char kMetaText[] =
    "<Effect>\r\n"
    "<Name>Tinted</Name>\r\n"
    "<Condition>\r\n"
    "  <Texture>DiffuseMap</Texture>\r\n"
    "</Condition>\r\n"
    "<Technique><Name>T</Name><Pass>\r\n"
    "<lua>print('<RenderState State=\"AlphaRef\" Value=\"' .. Variable.Ref .. '\"/>')</lua>\r\n"
    "</Pass></Technique>\r\n"
    "</Effect>\r\n";

// Meta effects expanded by a Lua host set up as the effect manager sets it up.
class MetaEffectTest : public testing::Test
{
protected:
    bool Load(Effect& effect, const std::string& text)
    {
        // Passes the address of the host's state. The host belongs to the fixture and so outlives
        // the effects, which are locals of the test bodies.
        effect.GetMetaText().SetLuaState(&m_host.Lua());
        return effect.LoadMetaText(text.data(), text.size());
    }

    // GoogleTest makes a new fixture object for every test, so the host is new as well. Its
    // destructor also undoes the storage switch made in the last test.
    ScriptHost m_host;
};
}  // namespace

// ---- The one-line block scanner ---------------------------------------------------

struct BlockCase
{
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // only letters, digits or underscores.
    const char* name;
    std::string text;
    // Where the search starts. The expected offsets still count from the start of the text, not
    // from here.
    size_t from;
    size_t begin;  // npos: not found
    // One past the closing tag, so a block at 0 holding one letter ends at 14: 6 for the opening
    // tag, 1, and 7 for the closing tag.
    size_t end;
};

class MetaBlockScanTest : public testing::TestWithParam<BlockCase>
{
};

TEST_P(MetaBlockScanTest, FindsTheFirstBlockOnOneLine)
{
    const BlockCase& c = GetParam();
    const MetaBlockMatch match = FindOneLineBlock(c.text, "Name", c.from);
    EXPECT_EQ(match.begin, c.begin);
    // When nothing is to be found the end is not compared, so the 0 in those cases is just a
    // filler.
    if (c.begin != std::string::npos)
        EXPECT_EQ(match.end, c.end);
    else
        EXPECT_FALSE(match.Found());
}

constexpr size_t kNone = std::string::npos;

// In LineFeedSkipsToTheNext the broken block takes 6 + 1 + 1 + 7 = 15 characters, so the match is
// the next block, from 15 to 29. In LongText the scan crosses 4,194,304 characters before it
// reaches the block.
INSTANTIATE_TEST_SUITE_P(
    Texts, MetaBlockScanTest,
    testing::Values(BlockCase{"Plain", "<Name>A</Name>", 0, 0, 14},
                    BlockCase{"Empty", "x<Name></Name>y", 0, 1, 14},
                    BlockCase{"NearestClose", "<Name>A</Name><Name>B</Name>", 0, 0, 14},
                    BlockCase{"FromAfterTheFirst", "<Name>A</Name><Name>B</Name>", 14, 14, 28},
                    BlockCase{"LineFeedSkipsToTheNext", "<Name>A\n</Name><Name>B</Name>", 0, 15, 29},
                    BlockCase{"CarriageReturn", "<Name>A\r</Name>", 0, kNone, 0},
                    BlockCase{"NestedOpenCountsAsText", "<Name><Name>B</Name>", 0, 0, 20},
                    BlockCase{"NoClose", "<Name>A", 0, kNone, 0},
                    BlockCase{"CaseMatters", "<name>A</name>", 0, kNone, 0},
                    BlockCase{"LongText", std::string(4 << 20, 'x') + "<Name>A</Name>", 0, 4u << 20,
                              (4u << 20) + 14}),
    [](const testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// ---- Loading the raw text ----------------------------------------------------------

TEST_F(MetaEffectTest, TextWithoutBlocksLeavesTheEffectAlone)
{
    Effect effect;
    effect.SetName("Plain");
    effect.AddCondition("DiffuseMap", "");
    effect.AddTechnique(Technique());

    // The text has a one-line Name, but without a lua block the load reports false and must not
    // touch name, conditions or techniques.
    EXPECT_FALSE(Load(effect, "<Effect><Name>Other</Name></Effect>"));
    EXPECT_FALSE(effect.IsMetaEffect());
    EXPECT_EQ(effect.GetName(), "Plain");
    EXPECT_EQ(effect.GetTechniqueCount(), 1);
    EXPECT_THAT(ConditionTextures(effect), ElementsAre("DiffuseMap"));
    // The raw text is kept even when the load reports false.
    EXPECT_EQ(effect.GetMetaText().GetSource(), "<Effect><Name>Other</Name></Effect>");
}

TEST_F(MetaEffectTest, EmptyTextIsNoMetaEffect)
{
    Effect effect;
    // The length decides: with 0 the lua block behind the pointer does not count, and a null
    // pointer is refused whatever the length says.
    EXPECT_FALSE(effect.LoadMetaText("<lua></lua>", 0));
    EXPECT_FALSE(effect.LoadMetaText(nullptr, 12));
    EXPECT_FALSE(effect.IsMetaEffect());
}

TEST_F(MetaEffectTest, OneLineNameIsReadButMultiLineConditionIsNot)
{
    Effect effect;
    effect.SetName("Old");
    effect.AddTechnique(Technique());
    // Loading drops the technique added above and takes the name from its one-line block. The
    // condition spans several lines, so it stays unread until the build.
    EXPECT_TRUE(Load(effect, kMetaText));
    EXPECT_TRUE(effect.IsMetaEffect());
    EXPECT_FALSE(effect.IsBuilt());
    EXPECT_FALSE(effect.GetMetaText().IsExpanded());
    EXPECT_EQ(effect.GetName(), "Tinted");
    EXPECT_EQ(effect.GetTechniqueCount(), 0);
    EXPECT_THAT(ConditionTextures(effect), IsEmpty());
}

TEST_F(MetaEffectTest, SecondConditionBlockIsLoggedAndIgnored)
{
    Effect effect;
    const size_t mark = LogMark();
    EXPECT_TRUE(Load(effect, "<Condition><Texture Type=\"T\">DiffuseMap</Texture></Condition>\n"
                             "<Condition><Texture>BumpMap</Texture></Condition><lua></lua>"));
    EXPECT_THAT(ConditionTextures(effect), ElementsAre("DiffuseMap"));
    EXPECT_EQ(effect.GetConditions()[0].type, "T");
    EXPECT_THAT(LogSince(mark), HasSubstr("Error: second Condition block in meta effect \n"));
}

TEST_F(MetaEffectTest, SecondNameBlockIsIgnoredSilently)
{
    Effect effect;
    const size_t mark = LogMark();
    EXPECT_TRUE(Load(effect, "<Name>First</Name><Name>Second</Name><lua></lua>"));
    EXPECT_EQ(effect.GetName(), "First");
    // Unlike a second Condition, a second Name leaves no message.
    EXPECT_THAT(LogSince(mark), Not(HasSubstr("second")));
}

TEST_F(MetaEffectTest, UnknownBlockNameIsLogged)
{
    Effect effect;
    ASSERT_TRUE(Load(effect, "<Other>x</Other><lua></lua>"));
    // Taken after the load, so the check sees only what the direct call to ReadMetaBlock writes.
    const size_t mark = LogMark();
    effect.ReadMetaBlock("Other");
    EXPECT_THAT(LogSince(mark), HasSubstr("Error: unknown block name 'Other' in meta effect \n"));
    EXPECT_EQ(effect.GetName(), "");
}

// ---- Building ----------------------------------------------------------------------

TEST_F(MetaEffectTest, BuildReadsNameConditionsAndTechniquesFromTheExpansion)
{
    Effect effect;
    ASSERT_TRUE(Load(effect, kMetaText));
    int32_t ref = 77;
    const StaticVariableMap variables{{"Ref", &ref}};
    // Update returns the names the scripts asked for and did not find; an empty set means Ref was
    // resolved.
    EXPECT_THAT(effect.GetMetaText().Update(variables), IsEmpty());

    effect.BuildFromMetaText();

    EXPECT_TRUE(effect.IsBuilt());
    EXPECT_EQ(effect.GetName(), "Tinted");
    EXPECT_THAT(ConditionTextures(effect), ElementsAre("DiffuseMap"));
    ASSERT_EQ(effect.GetTechniqueCount(), 1);
    EXPECT_EQ(effect.GetTechnique(0).GetEffectName(), "Tinted");
    EXPECT_EQ(RenderStateValue(effect, D3DRS_ALPHAREF), 77);

    // A second build replaces, never adds to, conditions and techniques.
    effect.BuildFromMetaText();
    EXPECT_THAT(ConditionTextures(effect), ElementsAre("DiffuseMap"));
    EXPECT_EQ(effect.GetTechniqueCount(), 1);
}

TEST_F(MetaEffectTest, LoaderMessagesAreLoggedAndTheEffectStillCountsAsBuilt)
{
    Effect effect;
    ASSERT_TRUE(Load(effect, "<Effect><Name>Broken</Name><Technique><Pass>"
                             "<lua>print('<RenderState State=\"NoSuchState\" Value=\"1\"/>')</lua>"
                             "</Pass></Technique></Effect>"));
    // The scripts must run before the build even with no variables, because the faulty state name
    // exists only in what they print.
    effect.GetMetaText().Update({});
    const size_t mark = LogMark();
    effect.BuildFromMetaText();
    EXPECT_TRUE(effect.IsBuilt());
    EXPECT_THAT(LogSince(mark), HasSubstr("Messages on load meta effect Broken:\n"));
    EXPECT_THAT(LogSince(mark), HasSubstr("NoSuchState"));
}

TEST_F(MetaEffectTest, BuildFromTextThatIsNotXmlLeavesNoTechniques)
{
    Effect effect;
    ASSERT_TRUE(Load(effect, "<Name>Odd</Name><lua>print('not xml at all')</lua>"));
    effect.GetMetaText().Update({});
    effect.BuildFromMetaText();
    EXPECT_TRUE(effect.IsBuilt());
    EXPECT_EQ(effect.GetTechniqueCount(), 0);
    // The name comes from the one-line block and is still there after a build that gave no
    // technique.
    EXPECT_EQ(effect.GetName(), "Odd");
}

TEST_F(MetaEffectTest, MakeWithoutStaticVariablesIgnoresNullAndPlainEffects)
{
    MakeMetaEffectWithoutStaticVariables(nullptr, nullptr);
    Effect plain;
    plain.SetName("Plain");
    MakeMetaEffectWithoutStaticVariables(&plain, nullptr);
    EXPECT_FALSE(plain.IsBuilt());
    EXPECT_EQ(plain.GetTechniqueCount(), 0);
}

TEST_F(MetaEffectTest, MakeWithoutStaticVariablesReadsMissingNamesAsZeroAndSaysSo)
{
    Effect effect;
    ASSERT_TRUE(Load(effect, kMetaText));
    const size_t mark = LogMark();
    MakeMetaEffectWithoutStaticVariables(&effect, nullptr);
    EXPECT_THAT(LogSince(mark),
                HasSubstr("Error in MakeMetaEffectWithoutStaticVariables - pNewAccessedVariables exist \n"));
    EXPECT_TRUE(effect.IsBuilt());
    // The missing Ref reads as 0, so the state is present with that value; -1 would mean the pass
    // has no such entry.
    EXPECT_EQ(RenderStateValue(effect, D3DRS_ALPHAREF), 0);
}

TEST_F(MetaEffectTest, MakeWithoutStaticVariablesExpandsOnceAndBuildsWhenNeeded)
{
    Effect effect;
    ASSERT_TRUE(Load(effect, kMetaText));
    int32_t ref = 5;
    const StaticVariableMap variables{{"Ref", &ref}};
    MakeMetaEffectWithoutStaticVariables(&effect, &variables);
    EXPECT_EQ(RenderStateValue(effect, D3DRS_ALPHAREF), 5);

    // Already expanded: a new value is not seen, and a built effect stays.
    ref = 6;
    // A rebuild would replace the techniques, so the same address together with the old value 5
    // shows that nothing was rebuilt.
    const Technique* built = &effect.GetTechnique(0);
    MakeMetaEffectWithoutStaticVariables(&effect, &variables);
    EXPECT_EQ(&effect.GetTechnique(0), built);
    EXPECT_EQ(RenderStateValue(effect, D3DRS_ALPHAREF), 5);

    // Dropping the expansion makes the next call run the scripts again.
    effect.GetMetaText().ClearExpanded();
    MakeMetaEffectWithoutStaticVariables(&effect, &variables);
    EXPECT_EQ(RenderStateValue(effect, D3DRS_ALPHAREF), 6);
}

TEST_F(MetaEffectTest, CopyKeepsMetaTextAndFlags)
{
    Effect effect;
    ASSERT_TRUE(Load(effect, kMetaText));
    effect.SetFilePath("MetaEffectTinted.xml");
    const Effect copy = effect;
    EXPECT_TRUE(copy.IsMetaEffect());
    EXPECT_FALSE(copy.IsBuilt());
    EXPECT_EQ(copy.GetMetaText().GetSource(), kMetaText);
    EXPECT_EQ(copy.GetFilePath(), "MetaEffectTinted.xml");
}

TEST_F(MetaEffectTest, FixtureFromResourcesExpandsWithItsLibrary)
{
    const std::vector<uint8_t> bytes = TestSupport::ReadStoredFile("MetaEffectTinted.xml");
    const std::string text(bytes.begin(), bytes.end());
    ASSERT_FALSE(text.empty());
    // Must come before the scripts run: the host's own memory storage has had no files added to it
    // here.
    SetLuaMainStorage(Storage::CMainStorage::Instance());
    Effect effect;
    ASSERT_TRUE(Load(effect, text));
    EXPECT_EQ(effect.GetName(), "MetaEffectTinted");
    // The condition is not visible in the raw text's one-line blocks; it appears after the
    // expansion below.
    EXPECT_THAT(ConditionTextures(effect), IsEmpty());

    int32_t alphaRef = 0x40;
    const StaticVariableMap variables{{"AlphaRef", &alphaRef}};
    const size_t mark = LogMark();
    MakeMetaEffectWithoutStaticVariables(&effect, &variables);

    EXPECT_THAT(LogSince(mark), Not(HasSubstr("Error")));
    ASSERT_EQ(effect.GetConditions().size(), 1u);
    EXPECT_EQ(effect.GetConditions()[0].texture, "DiffuseMap");
    EXPECT_EQ(effect.GetConditions()[0].type, "Diffuse");
    ASSERT_EQ(effect.GetTechniqueCount(), 1);
    EXPECT_EQ(effect.GetTechnique(0).GetName(), "Tinted");
    EXPECT_EQ(RenderStateValue(effect, D3DRS_ALPHABLENDENABLE), 1);
    EXPECT_EQ(RenderStateValue(effect, D3DRS_ALPHAREF), 0x40);
}
