#include <gtest/gtest.h>

#include <evcode.h>
#include <vfwmsgs.h>

#include <chrono>
#include <functional>
#include <thread>

#include "FakeFilterGraph.h"
#include "LogCapture.h"
#include "Sound/DirectShowObject.h"
#include "SoundTestSupport.h"
#include "TestPaths.h"

using namespace SoundTest;

namespace
{
class DirectShowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_system.graphFactory = [this](IGraphBuilder** graph) {
            m_graph.AddRef();
            *graph = &m_graph;
            return S_OK;
        };
        SetSoundSystem(&m_system);
    }
    void TearDown() override { SetSoundSystem(nullptr); }

    std::unique_ptr<DirectShowObject> Opened()
    {
        auto object = std::make_unique<DirectShowObject>();
        EXPECT_TRUE(object->Init());
        EXPECT_TRUE(object->Open("music.mp3"));
        m_graph.Shared().ClearJournal();
        return object;
    }

    std::vector<std::string> Journal() { return m_graph.Shared().Journal(); }

    CTestSoundSystem m_system;
    CFakeFilterGraph m_graph;
};

TEST_F(DirectShowTest, OneShotFileEndsStoppedAndRewound)
{
    auto object = Opened();
    ASSERT_TRUE(object->Play(false));
    EXPECT_TRUE(m_graph.IsRunning());
    EXPECT_EQ(object->GetState(), DirectShowObject::Running);
    m_graph.Deliver(EC_COMPLETE);
    ASSERT_TRUE(Eventually([&] { return object->GetState() == DirectShowObject::Stopped; }));
    EXPECT_FALSE(m_graph.IsRunning());
    EXPECT_EQ(m_graph.Position(), 0.0);
    // The next play starts it again and its end is noticed again.
    ASSERT_TRUE(object->Play(false));
    m_graph.Deliver(EC_COMPLETE);
    ASSERT_TRUE(Eventually([&] { return object->GetState() == DirectShowObject::Stopped; }));
}

// An object whose completion thread (or one of its events) cannot be made
// refuses to start, in one line of the log: nothing would notice the end of
// its file.
TEST_F(DirectShowTest, ObjectWithoutItsThreadFailsCleanly)
{
    const struct
    {
        int failThread, failEvent;
        const char* line;
    } cases[] = {
        {1, 0, "DirectShowObject::Init FAILED, CreateThread returned NULL\n"},
        {0, 2, "DirectShowObject::Init FAILED, CreateEvent returned NULL\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        TestSupport::LogCapture log;
        CFailingThreadSystem failing(c.failThread, c.failEvent);
        DirectShowObject object;
        EXPECT_FALSE(object.Init());
        EXPECT_FALSE(object.Open("music.mp3"));
        EXPECT_FALSE(object.Play(false));
        EXPECT_FALSE(object.IsPlaying());
        EXPECT_EQ(log.Text(), c.line);
    }
}

TEST_F(DirectShowTest, LoopingFilePlaysOnFromItsStart)
{
    auto object = Opened();
    ASSERT_TRUE(object->Play(true));
    for (int i = 0; i < 3; ++i)
    {
        m_graph.Deliver(EC_COMPLETE);
        ASSERT_TRUE(Eventually([&] { return m_graph.Position() == 0.0; }));
    }
    ASSERT_TRUE(Eventually([&] { return Journal().size() >= 7u; }));
    EXPECT_EQ(object->GetState(), DirectShowObject::Running);
    EXPECT_TRUE(m_graph.IsRunning());
    const auto journal = Journal();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "Stop"), 0);
}

TEST_F(DirectShowTest, PlayWhileRunningStartsTheFileAgain)
{
    auto object = Opened();
    ASSERT_TRUE(object->Play(false));
    ASSERT_TRUE(object->Play(false));
    EXPECT_EQ(Journal(), (std::vector<std::string>{"Run", "Stop", "put_CurrentPosition", "Run"}));
    ASSERT_TRUE(object->Stop());
    m_graph.Shared().ClearJournal();
    EXPECT_TRUE(object->Stop());  // already stopped: the graph is not asked
    EXPECT_TRUE(Journal().empty());
}

// An aborted graph plays no more: the object counts as stopped, so a player
// waiting for the end of the file moves on, and later plays still work.
TEST_F(DirectShowTest, AbortStopsThePlayback)
{
    auto object = Opened();
    ASSERT_TRUE(object->Play(false));
    TestSupport::LogCapture log;
    m_graph.Deliver(EC_ERRORABORT);
    ASSERT_TRUE(Eventually([&] { return object->GetState() == DirectShowObject::Stopped; }));
    EXPECT_NE(log.Text().find("DirectShowObject: playback aborted, event 3\n"), std::string::npos);
    ASSERT_TRUE(object->Play(false));
    m_graph.Deliver(EC_COMPLETE);
    ASSERT_TRUE(Eventually([&] { return object->GetState() == DirectShowObject::Stopped; }));
}

TEST_F(DirectShowTest, MissingInterfacesDisableOnlyWhatNeedsThem)
{
    m_graph.refused = {"IMediaEvent", "IBasicAudio"};
    TestSupport::LogCapture log;
    auto object = Opened();
    EXPECT_NE(log.Text().find("m_pGraphBuilder->QueryInterface(IID_IMediaEvent) FAILED: 80004002\n"),
              std::string::npos);
    EXPECT_NE(log.Text().find("m_pGraphBuilder->QueryInterface(IID_IBasicAudio) FAILED: 80004002\n"),
              std::string::npos);
    EXPECT_FALSE(object->SetVolume(50));
    ASSERT_TRUE(object->Play(false));
    m_graph.Deliver(EC_COMPLETE);  // nobody listens: the end goes unnoticed
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(object->GetState(), DirectShowObject::Running);
    EXPECT_TRUE(object->Stop());

    CFakeFilterGraph other;
    other.refused = {"IMediaControl"};
    m_system.graphFactory = [&other](IGraphBuilder** graph) {
        other.AddRef();
        *graph = &other;
        return S_OK;
    };
    DirectShowObject uncontrolled;
    ASSERT_TRUE(uncontrolled.Init());
    EXPECT_FALSE(uncontrolled.Play(false));
    EXPECT_FALSE(uncontrolled.Stop());
}

TEST_F(DirectShowTest, OpenFailures)
{
    TestSupport::LogCapture log;
    DirectShowObject object;
    EXPECT_FALSE(object.Open("before init.mp3"));
    ASSERT_TRUE(object.Init());
    // A name too long for the wide buffer is refused, not rendered cut off.
    EXPECT_FALSE(object.Open(std::string(300, 'n') + ".mp3"));
    EXPECT_TRUE(Journal().empty());
    m_graph.Shared().FailNext("RenderFile", VFW_E_CANNOT_RENDER);
    EXPECT_FALSE(object.Open("music.mp3"));
    EXPECT_NE(log.Text().find("m_pGraphBuilder->RenderFile FAILED: 80040218\n"), std::string::npos);

    m_system.graphFactory = nullptr;
    DirectShowObject noGraph;
    EXPECT_FALSE(noGraph.Init());
    EXPECT_NE(log.Text().find("CoCreateInstance(CLSID_FilterGraph) FAILED: 80040154\n"), std::string::npos);
}

TEST_F(DirectShowTest, VolumeAndMute)
{
    auto object = Opened();
    ASSERT_TRUE(object->SetVolume(50));
    EXPECT_EQ(m_graph.Volume(), -1505);
    object->ToggleMute();
    EXPECT_EQ(m_graph.Volume(), -10000);
    EXPECT_TRUE(object->SetVolume(25));
    EXPECT_EQ(m_graph.Volume(), -10000);
    object->ToggleMute();
    EXPECT_EQ(m_graph.Volume(), -3010);
    EXPECT_EQ(object->GetVolume(), 25u);
}

// Destruction ends the completion thread wherever it waits and releases
// every interface once.
TEST_F(DirectShowTest, DestructionJoinsAndReleases)
{
    {
        auto object = Opened();
        ASSERT_TRUE(object->Play(false));
        EXPECT_GT(m_graph.RefCount(), 1);
    }
    EXPECT_EQ(m_graph.RefCount(), 1);
    EXPECT_FALSE(m_graph.IsRunning());
    {
        DirectShowObject neverPlayed;
        ASSERT_TRUE(neverPlayed.Init());
    }
    EXPECT_EQ(m_graph.RefCount(), 1);
}

// Wine's own DirectShow under the test session's null sound device: a WAV
// file is rendered, played and its end noticed.
TEST(RealDirectShowTest, WaveFilePlaysToItsEnd)
{
    SetSoundSystem(nullptr);
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    TestSupport::ScopedTempDir dir;
    const std::string path = dir.File("short.wav");
    ASSERT_TRUE(TestSupport::WriteFileBytes(path, MakeWave(PcmFormat(1, 22050, 16), {}, 8820)));
    {
        DirectShowObject object;
        ASSERT_TRUE(object.Init());
        ASSERT_TRUE(object.Open(path)) << TestSupport::LogCapture().Text();
        EXPECT_NEAR(object.GetDuration(), 0.2f, 0.01f);
        ASSERT_TRUE(object.Play(false));
        EXPECT_TRUE(Eventually([&] { return object.GetState() == DirectShowObject::Stopped; }));
    }
    CoUninitialize();
}
}
