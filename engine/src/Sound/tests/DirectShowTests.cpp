// DirectShowObject over a fake graph, played on threads of this process:
// files play, loop and end, set positions hold, what a graph lacks or fails
// is refused with the reason, and the graph lives on a thread of its own;
// and one run of Wine's own DirectShow.
//
// Sections: the fixture; playing and ending; positions and the end of a
// file; what a graph lacks, and failures; volume, names and the graph's
// thread; Wine's own DirectShow.
#include <gtest/gtest.h>

#include <evcode.h>
#include <vfwmsgs.h>

#include <functional>
#include <set>
#include <thread>

#include "FakeFilterGraph.h"
#include "HostedDirectShow.h"
#include "LogCapture.h"
#include "Sound/DirectShowObject.h"
#include "SoundTestSupport.h"
#include "TestPaths.h"
#include "Utils/TextEncoding.h"

using namespace SoundTest;

namespace
{
// ---------------------------------------------------------------- the fixture

// How long a test waits for the graph thread to carry its calls out: far
// beyond what a busy machine needs, never a measure of speed.
constexpr DWORD kGraphSettles = 60000;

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

    std::unique_ptr<DirectShowObject> Opened(const std::string& name = "music.mp3")
    {
        auto object = std::make_unique<DirectShowObject>();
        EXPECT_TRUE(object->Init());
        EXPECT_TRUE(object->Open(name));
        m_graph.Shared().ClearJournal();
        return object;
    }

    static void Settle(const DirectShowObject& object) { ASSERT_TRUE(object.WaitUntilSettled(kGraphSettles)); }

    std::vector<std::string> Journal() { return m_graph.Shared().Journal(); }

    CTestSoundSystem m_system;
    CFakeFilterGraph m_graph;
    CRecordingHostSystem m_hostSystem;
};

// ---------------------------------------------------------------- playing and ending

TEST_F(DirectShowTest, OneShotFileEndsStoppedAndRewound)
{
    auto object = Opened();
    ASSERT_TRUE(object->Play(false));
    EXPECT_EQ(object->GetState(), DirectShowObject::Running);
    Settle(*object);
    EXPECT_TRUE(m_graph.IsRunning());
    m_graph.Deliver(EC_COMPLETE);
    ASSERT_TRUE(Eventually([&] { return object->GetState() == DirectShowObject::Stopped; }));
    // Callers see the end before the graph is asked to stop, and its last
    // sound plays out between: the graph stops and rewinds after that.
    EXPECT_TRUE(Eventually([&] { return !m_graph.IsRunning() && m_graph.Position() == 0.0; }))
        << "running " << m_graph.IsRunning() << ", at " << m_graph.Position() << " s";
    // The next play starts it again and its end is noticed again.
    ASSERT_TRUE(object->Play(false));
    m_graph.Deliver(EC_COMPLETE);
    ASSERT_TRUE(Eventually([&] { return object->GetState() == DirectShowObject::Stopped; }));
}

// A call that sets no state of its own (a volume step, the mute key), made
// while the graph takes the end of its file, does not keep the file shown
// as running: it ends as any other.
TEST_F(DirectShowTest, AnEndMeetingACallThatSetsNoStateIsShown)
{
    const struct
    {
        const char* what;
        void (*call)(DirectShowObject&);
    } cases[] = {
        {"a volume step", [](DirectShowObject& object) { object.SetVolume(40); }},
        {"the mute key", [](DirectShowObject& object) { object.ToggleMute(); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto object = Opened();
        ASSERT_TRUE(object->Play(false));
        Settle(*object);
        m_graph.Shared().HoldNext("put_CurrentPosition");
        m_graph.Deliver(EC_COMPLETE);
        ASSERT_EQ(WaitForSingleObject(m_graph.Shared().HeldEvent(), kGraphSettles), WAIT_OBJECT_0);
        c.call(*object);
        m_graph.Shared().ReleaseHold();
        Settle(*object);
        EXPECT_EQ(object->GetState(), DirectShowObject::Stopped);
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
    Settle(*object);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"Run", "Stop", "put_CurrentPosition", "Run"}));
    ASSERT_TRUE(object->Stop());
    Settle(*object);
    m_graph.Shared().ClearJournal();
    EXPECT_TRUE(object->Stop());  // already stopped: the graph is not asked
    Settle(*object);
    EXPECT_TRUE(Journal().empty());
}

// ---------------------------------------------------------------- positions and the end of a file

// A file set to a position plays from there: a stopped or paused graph (a
// file rendered ahead waits paused) is put there before it runs, a running
// one plays on from there. A position before the start is the start, one past
// the end the end. Callers see the position at once, and the graph thread
// keeps it. The stream is let run past the file's length, so that the file's
// own end ends it: under Wine a seek into an MP3 stamps sound from before the
// place asked with that place, and a stop at the length cut its last tenth of
// a second off.
TEST_F(DirectShowTest, AFilePlaysFromThePositionSet)
{
    const struct
    {
        const char* what;
        void (*before)(DirectShowObject&);
        float seconds;
        double at;
        std::vector<std::string> calls;
    } cases[] = {
        {"stopped, then played", [](DirectShowObject&) {}, 4.5f, 4.5, {"put_CurrentPosition", "put_StopTime", "Run"}},
        {"paused, then played", [](DirectShowObject& object) { object.Pause(); }, 4.5f, 4.5,
         {"put_CurrentPosition", "put_StopTime", "Run"}},
        {"running", [](DirectShowObject& object) { object.Play(false); }, 4.5f, 4.5,
         {"put_CurrentPosition", "put_StopTime"}},
        {"before its start", [](DirectShowObject&) {}, -3.0f, 0.0, {"put_CurrentPosition", "put_StopTime", "Run"}},
        {"past its end", [](DirectShowObject&) {}, 25.0f, 10.0, {"put_CurrentPosition", "put_StopTime", "Run"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto object = Opened();
        c.before(*object);
        Settle(*object);
        const bool running = m_graph.IsRunning();
        m_graph.Shared().ClearJournal();
        m_graph.stopTime = -1.0;
        ASSERT_TRUE(object->SetPosition(c.seconds));
        EXPECT_EQ(object->GetPosition(), static_cast<float>(c.at));
        if (!running)
        {
            ASSERT_TRUE(object->Play(false));
        }
        Settle(*object);
        EXPECT_EQ(Journal(), c.calls);
        EXPECT_EQ(m_graph.Position(), c.at);
        EXPECT_GT(m_graph.stopTime.load(), m_graph.duration.load());
        EXPECT_TRUE(m_graph.IsRunning());
        EXPECT_EQ(object->GetState(), DirectShowObject::Running);
        EXPECT_EQ(object->GetPosition(), static_cast<float>(c.at));
    }
}

// Without its file, or without the graph's position part, a file has
// nowhere to go: the position is refused and the graph is not asked.
TEST_F(DirectShowTest, APositionNeedsAFileAndAGraphThatSeeks)
{
    {
        DirectShowObject notOpened;
        ASSERT_TRUE(notOpened.Init());
        EXPECT_FALSE(notOpened.SetPosition(2.0f));
        EXPECT_EQ(notOpened.GetPosition(), 0.0f);
    }
    m_graph.refused = {"IMediaPosition"};
    auto object = Opened();
    EXPECT_FALSE(object->SetPosition(2.0f));
    EXPECT_EQ(object->GetPosition(), 0.0f);
    Settle(*object);
    EXPECT_TRUE(Journal().empty());
}

// The graph says a one-shot file is over while its last sound is still on
// its way to the device (under Wine the audio renderer says so with up to
// 0.15 s left in its buffer, and the device holds more): callers see the end
// at once, but the graph is stopped, by its end, by a caller's Stop or by its
// release, only once that sound has played out.
TEST_F(DirectShowTest, AFileIsStoppedOnlyOnceItsLastSoundPlayedOut)
{
    const struct
    {
        const char* what;
        std::function<void(std::unique_ptr<DirectShowObject>&)> then;
    } cases[] = {
        {"its end", [](std::unique_ptr<DirectShowObject>&) {}},
        {"a caller's stop", [](std::unique_ptr<DirectShowObject>& object) { object->Stop(); }},
        {"its release", [](std::unique_ptr<DirectShowObject>& object) { object.reset(); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto object = Opened();
        ASSERT_TRUE(object->Play(false));
        // It played to its end.
        m_graph.SetPosition(10.0);
        ASSERT_TRUE(Eventually([&] { return object->GetPosition() == 10.0f; }));
        m_graph.Shared().ClearJournal();
        m_hostSystem.HoldTails();
        m_graph.Deliver(EC_COMPLETE);
        ASSERT_TRUE(m_hostSystem.TailEntered(kGraphSettles));
        // Told once what the audio renderer holds has played: a track
        // started at once would play over it.
        EXPECT_EQ(object->GetState(), DirectShowObject::Running);
        // The release waits for the graph thread, within its bound.
        std::thread caller([&] { c.then(object); });
        EXPECT_TRUE(m_graph.IsRunning());
        auto journal = Journal();
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "Stop"), 0);
        m_hostSystem.ReleaseTails();
        caller.join();
        ASSERT_TRUE(Eventually([&] { return !m_graph.IsRunning(); }));
        journal = Journal();
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "Stop"), 1);
        EXPECT_EQ(object ? object->GetState() : DirectShowObject::Stopped, DirectShowObject::Stopped);
        // At least what the audio renderer keeps in its buffer before the
        // end is told, and more before the stop.
        const std::vector<DWORD> tails = m_hostSystem.Tails();
        ASSERT_GE(tails.size(), 2u);
        EXPECT_GE(tails[tails.size() - 2], 150u);
        EXPECT_GT(tails.back(), 0u);
    }
}

// Where a one-shot file ended is its position once it is over: its length
// when it played that long, else how long it ran, far short of its length
// for a file that played nothing (DirectShow gives noise named .mp3 a length
// of 9 to 29 s and ends it at once).
TEST_F(DirectShowTest, AFileThatIsOverTellsWhereItEnded)
{
    const struct
    {
        const char* what;
        double length;
        bool playedThrough;
    } cases[] = {
        {"played through", 0.2, true},
        {"ended at once", 29.0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_graph.duration = c.length;
        auto object = Opened();
        ASSERT_TRUE(object->Play(false));
        Settle(*object);
        if (c.playedThrough)
            Sleep(static_cast<DWORD>(c.length * 1000.0) + 50);
        m_graph.Deliver(EC_COMPLETE);
        ASSERT_TRUE(Eventually([&] { return object->GetState() == DirectShowObject::Stopped; }));
        // Stopped, then rewound for the next play.
        ASSERT_TRUE(Eventually([&] { return !m_graph.IsRunning() && m_graph.Position() == 0.0; }));
        if (c.playedThrough)
            EXPECT_EQ(object->GetPosition(), static_cast<float>(c.length));
        else
            EXPECT_LT(object->GetPosition(), static_cast<float>(c.length));
    }
    m_graph.duration = 10.0;
}

// ---------------------------------------------------------------- what a graph lacks, and failures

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

// A graph without its file would run its clock and play nothing (a file the
// graph cannot render, such as a device named as a file): Play refuses it,
// and the object stays stopped at its start.
TEST_F(DirectShowTest, PlayNeedsARenderedFile)
{
    for (const bool opened : {false, true})
    {
        SCOPED_TRACE(opened ? "its open failed" : "never opened");
        DirectShowObject object;
        ASSERT_TRUE(object.Init());
        if (opened)
        {
            m_graph.Shared().FailNext("RenderFile", VFW_E_CANNOT_RENDER);
            EXPECT_FALSE(object.Open("Z:\\dev\\zero"));
        }
        EXPECT_FALSE(object.Play(false));
        EXPECT_FALSE(object.Resume());
        Settle(object);
        EXPECT_EQ(object.GetState(), DirectShowObject::Stopped);
        EXPECT_EQ(object.GetPosition(), 0.0f);
        EXPECT_FALSE(m_graph.IsRunning());
    }
}

// Init and Open made without a cancel flag give up after their bound, with
// the reason, instead of waiting for a graph that never answers.
TEST_F(DirectShowTest, AnOpenWithoutACancelFlagIsBounded)
{
    struct Bound
    {
        Bound() { DirectShowObject::SetAnswerBound(300); }
        ~Bound() { DirectShowObject::SetAnswerBound(DirectShowObject::kDefaultAnswerBound); }
    } shortBound;
    const CShortStopBound shortStop;
    HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m_graph.onRender = [gate](const std::string&) { WaitForSingleObject(gate, INFINITE); };
    {
        DirectShowObject object;
        ASSERT_TRUE(object.Init());
        HANDLE opened = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        bool result = true;
        std::thread opener([&] {
            result = object.Open("never.mp3");
            SetEvent(opened);
        });
        const bool answered = WaitForSingleObject(opened, kGraphSettles) == WAIT_OBJECT_0;
        SetEvent(gate);
        opener.join();
        CloseHandle(opened);
        EXPECT_TRUE(answered);
        EXPECT_FALSE(result);
        EXPECT_EQ(object.GetFailure(), "DirectShow did not answer within 300 ms");
    }
    m_graph.onRender = nullptr;
    CloseHandle(gate);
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
    ASSERT_TRUE(object->Rewind());  // a call the graph thread carries out after the event came
    Settle(*object);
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
    EXPECT_NE(log.Text().find("DirectShowObject::Open FAILED, the name does not fit: nnn"), std::string::npos);
    EXPECT_TRUE(Journal().empty());
    m_graph.Shared().FailNext("RenderFile", VFW_E_CANNOT_RENDER);
    EXPECT_FALSE(object.Open("music.mp3"));
    EXPECT_NE(log.Text().find("m_pGraphBuilder->RenderFile FAILED: 80040218\n"), std::string::npos);

    m_system.graphFactory = nullptr;
    DirectShowObject noGraph;
    EXPECT_FALSE(noGraph.Init());
    EXPECT_NE(log.Text().find("CoCreateInstance(CLSID_FilterGraph) FAILED: 80040154\n"), std::string::npos);
}

// ---------------------------------------------------------------- volume, names and the graph's thread

TEST_F(DirectShowTest, VolumeAndMute)
{
    auto object = Opened();
    ASSERT_TRUE(object->SetVolume(50));
    Settle(*object);
    EXPECT_EQ(m_graph.Volume(), -1505);
    object->ToggleMute();
    EXPECT_TRUE(object->IsMuted());
    Settle(*object);
    EXPECT_EQ(m_graph.Volume(), -10000);
    EXPECT_TRUE(object->SetVolume(25));
    Settle(*object);
    EXPECT_EQ(m_graph.Volume(), -10000);
    object->ToggleMute();
    Settle(*object);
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


// Names are UTF-8 in the sound code: the graph is handed each as the very
// name, in any script, and a name is refused only when it does not fit the
// graph's buffer of 261 wide characters, counted in characters, not bytes.
TEST_F(DirectShowTest, NamesInAnyScriptReachTheGraphAsTheyAre)
{
    std::string cyrillic260;
    for (int i = 0; i < 256; ++i)
        cyrillic260 += "\u0416";
    const struct
    {
        const char* label;
        std::string name;
        bool rendered;
    } cases[] = {
        {"Latin", "C:\\Music\\song.mp3", true},
        {"Cyrillic", "C:\\Музыка\\Кириллица.mp3", true},
        {"CJK", "C:\\音楽\\日本語.mp3", true},
        {"emoji", "C:\\Music\\\U0001F600.mp3", true},
        {"260 characters and the terminator", cyrillic260 + ".mp3", true},
        {"one more", cyrillic260 + "x.mp3", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        DirectShowObject object;
        ASSERT_TRUE(object.Init());
        m_graph.Shared().ClearJournal();
        EXPECT_EQ(object.Open(c.name), c.rendered);
        const std::vector<std::string> wanted =
            c.rendered ? std::vector<std::string>{"RenderFile " + c.name} : std::vector<std::string>{};
        EXPECT_EQ(Journal(), wanted);
    }
}

// The graph's thread runs above the frames: on a busy machine its sound
// comes first.
TEST_F(DirectShowTest, TheGraphThreadRunsAboveNormalPriority)
{
    auto object = Opened();
    const std::set<DWORD> threads = m_graph.CallingThreads();
    ASSERT_EQ(threads.size(), 1u);
    int priority = 0;
    ASSERT_TRUE(m_hostSystem.PriorityOf(*threads.begin(), priority));
    EXPECT_EQ(priority, THREAD_PRIORITY_HIGHEST);
}

// The graph is made, rendered, run, stopped, set and released on one thread
// of its own, never on the thread that calls the object: one COM apartment
// for the graph's whole life, and no caller held by a graph call.
TEST_F(DirectShowTest, TheGraphLivesOnAThreadOfItsOwn)
{
    {
        auto object = Opened();
        ASSERT_TRUE(object->Play(false));
        ASSERT_TRUE(object->SetVolume(40));
        object->ToggleMute();
        ASSERT_TRUE(object->Stop());
        Settle(*object);
    }
    const std::set<DWORD> threads = m_graph.CallingThreads();
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(GetCurrentThreadId()), 0u);
    EXPECT_EQ(m_graph.RefCount(), 1);
}

// A graph that never returns from Stop (seen under Wine with a damaged MP3),
// whether a caller asked for the stop or the graph thread stops the graph at
// the end of the file, holds neither the callers, who see the track stopped,
// nor the object's destruction beyond the bound: the graph thread is left
// behind with a log line and releases the graph once Stop returns after all.
TEST_F(DirectShowTest, AGraphThatNeverStopsIsLeftBehind)
{
    const CShortStopBound shortBound;
    const struct
    {
        const char* what;
        bool atTheEnd;
    } cases[] = {{"a stop asked for", false}, {"the stop at the end of the file", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestSupport::LogCapture log;
        const int leftBefore = CSoundWorker::LeftRunning();
        {
            auto object = Opened();
            ASSERT_TRUE(object->Play(false));
            Settle(*object);
            m_graph.HoldStop();
            if (c.atTheEnd)
                m_graph.Deliver(EC_COMPLETE);
            else
                EXPECT_TRUE(object->Stop());  // handed over: the caller goes on
            ASSERT_TRUE(m_graph.StopEntered(kGraphSettles));
            EXPECT_TRUE(Eventually([&] { return object->GetState() == DirectShowObject::Stopped; }));
            EXPECT_TRUE(object->SetVolume(30));
            EXPECT_FALSE(object->WaitUntilSettled(0));
        }
        EXPECT_NE(log.Text().find("DirectShowObject: the graph did not stop within 200 ms, left behind\n"),
                  std::string::npos);
        // The program learns that work still runs (its end then skips the
        // libraries' teardown, and no graph is made meanwhile).
        EXPECT_EQ(CSoundWorker::LeftRunning(), leftBefore + 1);
        EXPECT_EQ(DirectShowObject::GraphsLeftRunning(), 1);
        m_graph.ReleaseStop();
        EXPECT_TRUE(Eventually([&] { return m_graph.RefCount() == 1; }));
        EXPECT_TRUE(Eventually([] { return DirectShowObject::GraphsLeftRunning() == 0; }));
    }
}

// ---------------------------------------------------------------- Wine's own DirectShow

// Wine's own DirectShow under the test session's null sound device: a WAV
// file, named in any script, is rendered, played and its end noticed; its
// graph is made and used on the object's own thread in an apartment of its
// own, while this thread has none. It plays on real time, as only the
// machine's own graph and device can prove that.
TEST(RealDirectShowTest, WaveFilePlaysToItsEnd)
{
    SetSoundSystem(nullptr);
    TestSupport::ScopedTempDir dir;
    for (const char* name : {"short.wav", "Кириллица.wav", "日本語.wav", "\U0001F600.wav"})
    {
        SCOPED_TRACE(name);
        TestSupport::LogCapture log;
        const std::string path = dir.File("x.wav");
        ASSERT_TRUE(TestSupport::WriteFileBytes(path, MakeWave(PcmFormat(1, 22050, 16), {}, 8820)));
        const std::string named = path.substr(0, path.size() - 5) + name;
        ASSERT_TRUE(MoveFileW(Utf8ToWide(path).c_str(), Utf8ToWide(named).c_str()));
        DirectShowObject object;
        ASSERT_TRUE(object.Init());
        ASSERT_TRUE(object.Open(named)) << log.Text();
        EXPECT_NEAR(object.GetDuration(), 0.2f, 0.01f);
        ASSERT_TRUE(object.Play(false));
        EXPECT_TRUE(Eventually([&] { return object.GetState() == DirectShowObject::Stopped; })) << log.Text();
    }
}
}
