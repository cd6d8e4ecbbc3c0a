// DirectShow graphs played in processes of their own, as the renderer plays
// them: each object starts a host (here the stand-in host built beside the
// tests, whose graph logs its calls), the calls reach the graph there and
// what the graph does comes back, a graph stuck in its Stop costs only its
// process, which is ended within the stop bound, a host whose renderer is
// gone ends by itself, and a host that cannot start or dies says so.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "HostedDirectShow.h"
#include "LogCapture.h"
#include "Sound/DirectShow/DirectShowHost.h"
#include "Sound/DirectShow/HostMessages.h"
#include "Sound/DirectShowObject.h"
#include "Sound/Workers/SoundWorker.h"
#include "SoundTestSupport.h"
#include "System/ChildProcess.h"
#include "TestPaths.h"
#include "Utils/TextEncoding.h"

using namespace SoundTest;

namespace
{
// How long a test waits for a host to answer: far beyond what a busy machine
// needs (a host starts in 1 to 3 s under load here), never a measure of speed.
constexpr DWORD kHostAnswers = TestSupport::kProgramStepMs;

class DirectShowHostTest : public testing::Test
{
protected:
    // The stand-in host plays any name; the file need not exist.
    std::string Song(const char* name) const { return m_dir.File(name); }

    // Waits, looking at the object (which takes the host's answers and log
    // lines), until the log holds the text.
    static bool LogShows(const TestSupport::LogCapture& log, const DirectShowObject& object, const std::string& text)
    {
        return TestSupport::WaitUntil(
            [&] {
                object.WaitUntilSettled(0);
                return log.Text().find(text) != std::string::npos;
            },
            kHostAnswers);
    }

    static bool Settle(const DirectShowObject& object) { return object.WaitUntilSettled(kHostAnswers); }

    CHostedDirectShow m_hosted;
    TestSupport::ScopedTempDir m_dir;
};

// The calls reach the graph in the host and what the graph does comes back:
// its length, its moving position, the volume it was set to and muted at,
// and the state each call leads to; its calls are in this process's log.
TEST_F(DirectShowHostTest, TheGraphPlaysInAProcessOfItsOwn)
{
    TestSupport::LogCapture log;
    const std::string song = Song("Кириллица.mp3");
    DirectShowObject object;
    ASSERT_TRUE(object.Init()) << object.GetFailure();
    ASSERT_TRUE(object.Open(song)) << object.GetFailure();
    EXPECT_EQ(object.GetDuration(), 10.0f);
    ASSERT_TRUE(object.Play(false));
    EXPECT_EQ(object.GetState(), DirectShowObject::Running);
    ASSERT_TRUE(object.SetVolume(50));
    ASSERT_TRUE(Settle(object));
    EXPECT_EQ(object.GetVolume(), 50u);
    object.ToggleMute();
    EXPECT_TRUE(object.IsMuted());
    ASSERT_TRUE(Settle(object));
    EXPECT_EQ(object.GetVolume(), 0u);
    object.ToggleMute();
    ASSERT_TRUE(Settle(object));
    EXPECT_EQ(object.GetVolume(), 50u);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return object.GetPosition() > 0.0f; }, kHostAnswers));
    EXPECT_EQ(object.GetState(), DirectShowObject::Running);
    ASSERT_TRUE(object.Stop());
    ASSERT_TRUE(Settle(object));
    EXPECT_EQ(object.GetState(), DirectShowObject::Stopped);
    EXPECT_EQ(object.GetPosition(), 0.0f);
    const std::string text = log.Text();
    for (const std::string& call : {"RenderFile " + song, std::string("Run"), std::string("Stop")})
        EXPECT_NE(text.find("Stand-in graph: " + call + "\n"), std::string::npos) << call << "\n" << text;
    object.Release();
    EXPECT_EQ(object.GetState(), DirectShowObject::NotInitialised);
    EXPECT_EQ(log.Text().find("its process was ended"), std::string::npos) << log.Text();
}

// A graph that never returns from Stop (seen under Wine with a random-bytes
// MP3), whether the stop was asked for or comes with the release, holds
// neither the caller nor the release beyond the stop bound: its process is
// ended with a line, nothing of it is left in this process, and the next
// graph plays in a new one.
TEST_F(DirectShowHostTest, AGraphThatNeverStopsHasItsProcessEnded)
{
    const CShortStopBound shortBound;
    for (const bool stopAskedFor : {true, false})
    {
        SCOPED_TRACE(stopAskedFor ? "a stop asked for" : "the stop of the release");
        TestSupport::LogCapture log;
        const int leftBefore = CSoundWorker::LeftRunning();
        {
            DirectShowObject object;
            ASSERT_TRUE(object.Init()) << object.GetFailure();
            ASSERT_TRUE(object.Open(Song("stuck.mp3"))) << object.GetFailure();
            ASSERT_TRUE(object.Play(false));
            ASSERT_TRUE(Settle(object));
            if (stopAskedFor)
            {
                EXPECT_TRUE(object.Stop());  // handed over: the caller goes on
                EXPECT_EQ(object.GetState(), DirectShowObject::Stopped);
                ASSERT_TRUE(LogShows(log, object, "Stand-in graph: Stop\n")) << log.Text();
                EXPECT_FALSE(object.WaitUntilSettled(0));
            }
        }
        EXPECT_NE(log.Text().find("DirectShowObject: the graph did not stop within 200 ms, its process was ended\n"),
                  std::string::npos)
            << log.Text();
        EXPECT_EQ(CSoundWorker::LeftRunning(), leftBefore);
        EXPECT_EQ(DirectShowObject::GraphsLeftRunning(), 0);

        DirectShowObject next;
        ASSERT_TRUE(next.Init()) << next.GetFailure();
        ASSERT_TRUE(next.Open(Song("next.mp3"))) << next.GetFailure();
        ASSERT_TRUE(next.Play(false));
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return next.GetPosition() > 0.0f; }, kHostAnswers));
    }
}

// A host whose input breaks (its renderer is gone, however it went: the
// system closes the renderer's end of the pipe) ends by itself at once, with
// a code of its own, even while its graph is stuck in Stop.
TEST_F(DirectShowHostTest, AHostWhoseRendererIsGoneEndsByItself)
{
    for (const bool stuck : {false, true})
    {
        SCOPED_TRACE(stuck ? "its graph stuck in Stop" : "its graph stopped");
        SECURITY_ATTRIBUTES attributes{sizeof(attributes), nullptr, TRUE};
        HANDLE hostInput = nullptr, toHost = nullptr, fromHost = nullptr, hostOutput = nullptr;
        ASSERT_TRUE(CreatePipe(&hostInput, &toHost, &attributes, 0));
        ASSERT_TRUE(CreatePipe(&fromHost, &hostOutput, &attributes, 0));
        SetHandleInformation(toHost, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(fromHost, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = hostInput;
        startup.hStdOutput = hostOutput;
        PROCESS_INFORMATION process{};
        std::string commandLine = "\"" + TestSupport::TestProgramFolder() + "DirectShowHostStandIn.exe\"";
        ASSERT_TRUE(CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                   &startup, &process));
        CloseHandle(hostInput);
        CloseHandle(hostOutput);
        CloseHandle(process.hThread);
        using DirectShowHost::Kind;
        std::uint64_t sequence = 0;
        for (const Kind kind : {Kind::Init, Kind::Open, Kind::Play, Kind::Stop})
        {
            DirectShowHost::Message command;
            command.kind = kind;
            command.sequence = ++sequence;
            command.text = kind == Kind::Open ? Song(stuck ? "stuck.mp3" : "song.mp3") : std::string();
            ASSERT_TRUE(DirectShowHost::WriteMessage(toHost, command));
        }
        // Once the host has the stop in hand (its graph's log line says so).
        DirectShowHost::Message answer;
        while (answer.text.find("Stand-in graph: Stop") == std::string::npos)
            ASSERT_TRUE(DirectShowHost::ReadMessage(fromHost, answer));
        CloseHandle(toHost);
        ASSERT_EQ(WaitForSingleObject(process.hProcess, kHostAnswers), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        EXPECT_EQ(code, static_cast<DWORD>(DirectShowHost::kExitParentGone));
        CloseHandle(process.hProcess);
        CloseHandle(fromHost);
    }
}

// A host that cannot be started, or that dies (a crash inside DirectShow),
// fails the open with the reason, in one line of the log; the renderer goes
// on.
TEST_F(DirectShowHostTest, AHostThatCannotStartOrDiesFailsTheOpen)
{
    {
        TestSupport::LogCapture log;
        const CHostedDirectShow missing(m_dir.File("no such host.exe"));
        DirectShowObject object;
        EXPECT_FALSE(object.Init());
        EXPECT_EQ(object.GetFailure().rfind("DirectShow's playback process could not be started (error 2", 0), 0u)
            << object.GetFailure();
        EXPECT_NE(log.Text().find("DirectShowObject::Init FAILED, its playback process could not be started: error 2"),
                  std::string::npos)
            << log.Text();
        EXPECT_FALSE(object.Open(Song("song.mp3")));
        EXPECT_FALSE(object.Play(false));
    }
    // The missing host is no longer named: the stand-in host is again.
    const CHostedDirectShow standIn;
    TestSupport::LogCapture log;
    DirectShowObject object;
    ASSERT_TRUE(object.Init()) << object.GetFailure();
    EXPECT_FALSE(object.Open(Song("crash.mp3")));
    EXPECT_EQ(object.GetFailure(), "DirectShow's playback process ended (exit code c0000005)");
    EXPECT_FALSE(object.Play(false));
    EXPECT_FALSE(object.IsPlaying());
    EXPECT_NE(log.Text().find("DirectShowObject: its playback process ended unexpectedly (exit code c0000005)\n"),
              std::string::npos)
        << log.Text();
}
}  // namespace
