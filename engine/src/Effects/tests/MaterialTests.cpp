#include "Effects/Material.h"

#include "MaterialTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;
using TestSupport::LogCapture;

namespace
{
TEST_F(MaterialTest, DefaultMaterialDrawsWithTheBasicEffectForNoMaps)
{
    storage.Add("Plain.xml", MaterialEffectXml("BasicPlain", {}));
    storage.Add("Other.xml", MaterialEffectXml("OtherPlain", {}));
    Material material;
    EXPECT_TRUE(material.IsDirty());
    EXPECT_EQ(material.GetPassCount(), 1);
    EXPECT_FALSE(material.IsDirty());
    EXPECT_EQ(material.GetEffectBinding().GetName(), "BasicPlain");
    EXPECT_TRUE(material.IsTwoSided());
    EXPECT_EQ(material.GetColors().Diffuse.r, 1.0f);
    EXPECT_EQ(material.GetColors().Ambient.g, 1.0f);
    EXPECT_EQ(material.BeginPass(device.Get(), 0), S_OK);
    EXPECT_EQ(CRenderStateManager::Instance()->GetRenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
}

TEST_F(MaterialTest, WithoutASuitableEffectTheMaterialDrawsNothing)
{
    const LogCapture log;
    Material material;
    material.SetName("Lonely");
    EXPECT_EQ(material.GetPassCount(), 0);
    EXPECT_EQ(material.BeginPass(device.Get(), 0), E_FAIL);
    EXPECT_THAT(log.Text(), HasSubstr("Lonely: FAILED to find suitable effect \"Basic.*\" with maps:\n"));
}
}  // namespace
