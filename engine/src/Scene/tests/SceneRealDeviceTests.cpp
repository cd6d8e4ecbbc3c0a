// The shipped scene on a real device: loaded from the program's resources
// with its textures and materials.
#include "LogCapture.h"
#include "ManagedRealDevice.h"
#include "RecordingProgress.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
bool HasErrorLine(const std::string& log)
{
    for (const char* word : {"FAILED", "ERROR", "Error", "error"})
        if (log.find(word) != std::string::npos)
            return true;
    return false;
}

class ShippedSceneTest : public TestSupport::CManagedRealDeviceTest
{
protected:
    static constexpr UINT kPictureWidth = 480;
    static constexpr UINT kPictureHeight = 270;

    ShippedSceneTest() : CManagedRealDeviceTest(kPictureWidth, kPictureHeight) {}

    void TearDown() override
    {
        m_scene.reset();
        CManagedRealDeviceTest::TearDown();
    }

    std::unique_ptr<Scene> m_scene;
};
}

TEST_F(ShippedSceneTest, LoadsWithEveryItemReportedAndNoErrorLine)
{
    TestSupport::LogCapture log;
    m_scene = std::make_unique<Scene>(Device());
    RecordingProgress progress;
    EXPECT_EQ(m_scene->ParseSceneFile("Clock.SSS"), 176u);
    m_scene->Load("Clock.SSS", &progress);
    EXPECT_FALSE(HasErrorLine(log.Text())) << log.Text();
    ASSERT_EQ(progress.calls.size(), 176u);
    for (uint32_t i = 0; i < 176; ++i)
        ASSERT_EQ(progress.calls[i], std::make_pair(i, 176u));
    EXPECT_EQ(m_scene->GetObjects().size(), 72u);  // 68 geometry objects and 4 cameras
    EXPECT_EQ(m_scene->GetMaterialCount(), 52u);
    ASSERT_NE(m_scene->GetCurrentCamera(), nullptr);
    EXPECT_EQ(m_scene->GetCurrentCamera()->GetName(), "Camera01");
    EXPECT_EQ(m_scene->GetName(), "Clock.SSS");
    // Every node hangs under the root, directly or through its parents.
    for (const auto& [name, object] : m_scene->GetObjects())
    {
        const Object* top = object;
        while (top->GetParent() && top->GetParent() != m_scene->GetRoot())
            top = top->GetParent();
        EXPECT_EQ(top->GetParent(), m_scene->GetRoot()) << name;
    }
}
