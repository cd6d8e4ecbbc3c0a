#include "Devices/ManagedRealDevice.h"
#include "Effects/Effect.h"
#include "Effects/Loading/EffectManager.h"
#include "Effects/Technique.h"
#include "Storage/Storage.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
// The embedded fixture effects chosen for map lists, built and applied on a
// real device through the process-wide state manager.
class EffectManagerRealDeviceTest : public TestSupport::CManagedRealDeviceTest
{
protected:
    void SetUp() override
    {
        CManagedRealDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_manager = std::make_unique<EffectManager>(Storage::CMainStorage::Instance());
    }
    void TearDown() override
    {
        m_manager.reset();
        SetLuaMainStorage(m_luaStorage);
        CManagedRealDeviceTest::TearDown();
    }

    // Applies pass 0 of the effect's first technique.
    void ApplyFirstPass(Effect& effect)
    {
        ASSERT_GE(effect.GetTechniqueCount(), 1);
        ASSERT_GE(effect.GetTechnique(0).GetPassCount(), 1);
        effect.GetTechnique(0).ApplyPass(0);
    }

    std::unique_ptr<EffectManager> m_manager;

private:
    Storage::IStorage* m_luaStorage = GetLuaMainStorage();
};

TEST_F(EffectManagerRealDeviceTest, PlainEffectsChosenByMapsApplyTheirStates)
{
    Effect* diffuse = m_manager->FindEffect({"Diffuse"}, "MgrTest.*");
    ASSERT_NE(nullptr, diffuse);
    Effect copy(*diffuse);
    ApplyFirstPass(copy);
    EXPECT_EQ(static_cast<DWORD>(FALSE), RenderState(D3DRS_LIGHTING));
    EXPECT_EQ(static_cast<DWORD>(D3DTOP_SELECTARG1), StageState(0, D3DTSS_COLOROP));

    Effect* bump = m_manager->FindEffect({"Bump", "Diffuse"}, "MgrTest.*");
    ASSERT_NE(nullptr, bump);
    Effect bumpCopy(*bump);
    ApplyFirstPass(bumpCopy);
    EXPECT_EQ(static_cast<DWORD>(TRUE), RenderState(D3DRS_LIGHTING));
}

TEST_F(EffectManagerRealDeviceTest, MetaEffectExpandedWithStaticValuesAppliesAndIsCached)
{
    Effect* meta = m_manager->FindEffect({"Light"}, "MgrTest.*");
    ASSERT_NE(nullptr, meta);
    ASSERT_TRUE(meta->IsMetaEffect());

    // As a material compiles it: expand its own copy with its values, build,
    // and keep the built effect in the manager's cache.
    Effect copy(*meta);
    int32_t channel = 1;
    const StaticVariableMap variables = {{"LightTexCoordIndex", &channel}};
    copy.GetMetaText().Parse();
    ASSERT_TRUE(copy.GetMetaText().Update(variables).empty());
    copy.BuildFromMetaText();
    EXPECT_EQ("MgrTestMetaLight", copy.GetName());
    const std::map<std::string, int32_t> values = {{"LightTexCoordIndex", 1}};
    ASSERT_EQ(nullptr, m_manager->FindCompiledEffect(copy.GetFilePath(), values));
    m_manager->CacheCompiledEffect(copy.GetFilePath(), values, copy);

    Effect* cached = m_manager->FindCompiledEffect(copy.GetFilePath(), values);
    ASSERT_NE(nullptr, cached);
    Effect fromCache(*cached);
    ApplyFirstPass(fromCache);
    EXPECT_EQ(static_cast<DWORD>(FALSE), RenderState(D3DRS_LIGHTING));
    EXPECT_EQ(static_cast<DWORD>(D3DTOP_ADD), StageState(0, D3DTSS_COLOROP));
    EXPECT_EQ(1u, StageState(0, D3DTSS_TEXCOORDINDEX));
    // The manager's own effect stays unexpanded for the next material.
    EXPECT_FALSE(meta->GetMetaText().IsExpanded());
    EXPECT_EQ(0, meta->GetTechniqueCount());
}
}
