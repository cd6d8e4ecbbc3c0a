/*
 * Checks that components of a technique variable can be driven by named tuning values. A pass
 * declares parameter names on a constant, registration creates them under a prefix, and a change
 * notification must then show up in the variable read back by the fixture.
 */
#include "Effects/Materials/Material.h"

#include "MaterialTestSupport.h"
#include "Utils/TuningControl/TuningControl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::ElementsAre;

namespace
{
class TechniqueTuningTest : public MaterialTest
{
protected:
    std::vector<float> Glow(Material& material)
    {
        const float* v = material.GetTechnique()->GetVariable("Glow")->GetVectorPtr();
        return std::vector<float>(v, v + 4);
    }

    TuningControl tuning;
};

TEST_F(TechniqueTuningTest, NamedComponentsFollowTheirTuningValues)
{
    storage.Add("Plain.xml",
                MaterialEffectXml("BasicPlain", {}, "Main",
                                  {"<VertexShaderConstant Type=\"Float4\" Value=\"Variable:Glow\" Params=\"GlowAll\" "
                                   "ParamY=\"GlowY\"/>"}));
    Material material;
    material.RegisterTuning(&tuning, "Dial.");
    EXPECT_TRUE(tuning.HasValue("Dial.GlowAll"));
    EXPECT_TRUE(tuning.HasValue("Dial.GlowY"));
    EXPECT_THAT(Glow(material), ElementsAre(0.0f, 0.0f, 0.0f, 0.0f)) << "new parameters start at 0";

    // Params names a value for the whole vector, but y has its own ParamY, so 0.5 reaches x, z and
    // w while y stays 0. GlowY then changes y alone.
    tuning.NotifyChange("Dial.GlowAll", 0.5f);
    EXPECT_THAT(Glow(material), ElementsAre(0.5f, 0.0f, 0.5f, 0.5f));
    tuning.NotifyChange("Dial.GlowY", 2.0f);
    EXPECT_THAT(Glow(material), ElementsAre(0.5f, 2.0f, 0.5f, 0.5f));
}

TEST_F(TechniqueTuningTest, AVariableNoPassUsesGetsNoParameter)
{
    storage.Add("Plain.xml", MaterialEffectXml("BasicPlain", {}));
    Material material;
    ASSERT_NE(material.GetTechnique(), nullptr);
    // Asks the technique for a variable that no pass refers to, so registration has nothing to
    // tune.
    material.GetTechnique()->GetVariable("Loose");
    material.RegisterTuning(&tuning, "Dial.");
    EXPECT_FALSE(tuning.HasValue("Dial.Loose"));
}

TEST_F(TechniqueTuningTest, ATechniqueCanBeTunedOnItsOwn)
{
    storage.Add("Plain.xml",
                MaterialEffectXml("BasicPlain", {}, "Main",
                                  {"<VertexShaderConstant Type=\"Float4\" Value=\"Variable:Glow\" ParamW=\"GlowW\"/>"}));
    Material material;
    Technique* technique = material.GetTechnique();
    ASSERT_NE(technique, nullptr);
    // Binds the technique directly instead of through the material. Since w alone has a parameter,
    // x, y and z keep their 0.
    technique->BindTechniqueTuning(&tuning, "");
    tuning.NotifyChange("GlowW", 3.0f);
    EXPECT_THAT(Glow(material), ElementsAre(0.0f, 0.0f, 0.0f, 3.0f));
}
}  // namespace
