// DirectShow graphs played in processes of their own, as the renderer plays
// them: each object takes a host (here the stand-in host built beside the
// tests, whose graph logs its calls), the calls reach the graph there and
// what the graph does comes back. A spare host is started ahead of the graph
// that needs it, above normal priority; a host whose graph went in order
// carries the next one, one whose graph sticks never does and ends; a host
// ends in order on every path with a code of its own, takes one file a graph
// and a bounded number of commands, and ends with its renderer even when it
// never reads its pipe; a host killed from outside is named with its file and
// exit code, a spare that ends is named and replaced at once; a host that
// cannot start or dies says so. A spare whose render ahead hangs is left for
// another host; hosts retired all at once carry no graph again, and one taken
// as they were is not counted among the new ones; a spare kept across the
// device's returns keeps the one watch it had, and renders the file asked for
// last, however late that comes. A host says with each status whether its own
// sound moves, and makes it anew when asked.
//
// Index of this file:
//   fixture and the host's pipes
//   playing in a host
//   spare hosts and hosts that carry the next graph
//   retired hosts
//   how hosts end
//   hosts that fail
//   a host's own sound
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HostPoolTestAccess.h"
#include "HostedDirectShow.h"
#include "LogCapture.h"
#include "Sound/DirectShow/DirectShowHost.h"
#include "Sound/DirectShow/HostMessages.h"
#include "Sound/DirectShow/HostPool.h"
#include "Sound/DirectShow/HostRenewal.h"
#include "Sound/DirectShow/RenderRequest.h"
#include "Sound/DirectShowObject.h"
#include "Sound/Thread.h"
#include "Sound/Workers/SoundWorker.h"
#include "SoundTestSupport.h"
#include "System/ChildProcess.h"
#include "TestPaths.h"
#include "Utils/Log.h"
#include "Utils/TextEncoding.h"

using namespace SoundTest;
using DirectShowHost::Kind;

namespace
{
// ---------------------------------------------------------------- fixture and the host's pipes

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

    CRecordingHostSystem m_hostSystem;
    CHostedDirectShow m_hosted;
    TestSupport::ScopedTempDir m_dir;
};

// A spare wanted during a change of track waits for music only as long as
// a test says so.
class CMusicHeardOnlyWhenSaid
{
public:
    CMusicHeardOnlyWhenSaid() { CHostPoolTestAccess::SetStartWait(INFINITE); }
    ~CMusicHeardOnlyWhenSaid()
    {
        CHostPoolTestAccess::SetStartWait(CHostPool::kStartWait);
        CHostPool::Instance().MusicHeard();
    }
    CMusicHeardOnlyWhenSaid(const CMusicHeardOnlyWhenSaid&) = delete;
    CMusicHeardOnlyWhenSaid& operator=(const CMusicHeardOnlyWhenSaid&) = delete;
};

// How long a spare's render ahead may take, while it lives.
class CPrepareBound
{
public:
    explicit CPrepareBound(DWORD milliseconds) { CHostPoolTestAccess::SetPrepareBound(milliseconds); }
    ~CPrepareBound() { CHostPoolTestAccess::SetPrepareBound(CHostPool::kPrepareBound); }
    CPrepareBound(const CPrepareBound&) = delete;
    CPrepareBound& operator=(const CPrepareBound&) = delete;
};

// How long Init and Open wait without a cancel flag, while it lives.
class CAnswerBound
{
public:
    explicit CAnswerBound(DWORD milliseconds) { DirectShowObject::SetAnswerBound(milliseconds); }
    ~CAnswerBound() { DirectShowObject::SetAnswerBound(DirectShowObject::kDefaultAnswerBound); }
    CAnswerBound(const CAnswerBound&) = delete;
    CAnswerBound& operator=(const CAnswerBound&) = delete;
};

// While it lives, the threads the sound layer makes are counted: how many
// of those made since still run.
class CCountedThreads : public CThreadSystem
{
public:
    CCountedThreads() { SetThreadSystem(this); }
    ~CCountedThreads() override
    {
        SetThreadSystem(nullptr);
        for (HANDLE thread : m_threads)
            CloseHandle(thread);
    }
    CCountedThreads(const CCountedThreads&) = delete;
    CCountedThreads& operator=(const CCountedThreads&) = delete;

    HANDLE MakeThread(LPTHREAD_START_ROUTINE routine, void* parameter, DWORD flags, DWORD* threadId) override
    {
        const HANDLE thread = CThreadSystem::MakeThread(routine, parameter, flags, threadId);
        HANDLE own = nullptr;
        if (thread && DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &own, 0, FALSE,
                                      DUPLICATE_SAME_ACCESS))
        {
            std::lock_guard<CRecursiveLock> guard(m_lock);
            m_threads.push_back(own);
        }
        return thread;
    }
    int Running()
    {
        std::lock_guard<CRecursiveLock> guard(m_lock);
        return static_cast<int>(std::count_if(m_threads.begin(), m_threads.end(), [](HANDLE thread) {
            return WaitForSingleObject(thread, 0) == WAIT_TIMEOUT;
        }));
    }

private:
    CRecursiveLock m_lock;
    std::vector<HANDLE> m_threads;
};

bool Contains(const std::vector<DWORD>& ids, DWORD id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// No spare is kept, and every stand-in host this process started has ended:
// the next test counts its own.
bool AllHostsEnded()
{
    DirectShowObject::KeepSpareHost(false);
    return TestSupport::WaitUntil([] { return StandInHosts().empty(); }, kHostAnswers);
}

// A stand-in host started as the renderer starts one, with the test at the
// other end of its pipes; or, `withPipes` false, as a user would start it,
// with no pipes. `standInSwitch` goes on its command line.
class CHostAtHand
{
public:
    explicit CHostAtHand(bool withPipes = true, const char* standInSwitch = "")
    {
        SECURITY_ATTRIBUTES attributes{sizeof(attributes), nullptr, TRUE};
        HANDLE hostInput = nullptr, hostOutput = nullptr;
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        if (withPipes)
        {
            CreatePipe(&hostInput, &m_toHost, &attributes, 0);
            CreatePipe(&m_fromHost, &hostOutput, &attributes, 0);
            SetHandleInformation(m_toHost, HANDLE_FLAG_INHERIT, 0);
            SetHandleInformation(m_fromHost, HANDLE_FLAG_INHERIT, 0);
            startup.hStdInput = hostInput;
            startup.hStdOutput = hostOutput;
        }
        PROCESS_INFORMATION process{};
        std::string commandLine =
            FormatString("\"%sDirectShowHostStandIn.exe\" %s %s", TestSupport::TestProgramFolder().c_str(),
                         DirectShowHost::kHostSwitch, standInSwitch);
        if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                           &process))
        {
            CloseHandle(process.hThread);
            m_process = process.hProcess;
        }
        else
            m_startError = GetLastError();
        for (HANDLE handle : {hostInput, hostOutput})
            if (handle)
                CloseHandle(handle);
    }
    ~CHostAtHand()
    {
        if (m_process && WaitForSingleObject(m_process, 0) != WAIT_OBJECT_0)
            TerminateProcess(m_process, 99);
        CloseInput();
        for (HANDLE handle : {m_process, m_fromHost})
            if (handle)
                CloseHandle(handle);
    }
    CHostAtHand(const CHostAtHand&) = delete;
    CHostAtHand& operator=(const CHostAtHand&) = delete;

    bool Started() const { return m_process != nullptr; }
    DWORD StartError() const { return m_startError; }
    bool Send(Kind kind, const std::string& text = std::string(), std::int32_t value = 0)
    {
        DirectShowHost::Message command;
        command.kind = kind;
        command.value = value;
        command.sequence = ++m_sequence;
        command.text = text;
        return DirectShowHost::WriteMessage(m_toHost, command);
    }
    bool SendBytes(const std::string& bytes)
    {
        DWORD written = 0;
        return WriteFile(m_toHost, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE;
    }
    // Reads until a message satisfies the condition; false once the pipe
    // broke, or the time ran out, first.
    bool ReadUntil(const std::function<bool(const DirectShowHost::Message&)>& condition,
                   DWORD milliseconds = kHostAnswers)
    {
        const ULONGLONG deadline = GetTickCount64() + milliseconds;
        std::vector<DirectShowHost::Message> messages;
        while (GetTickCount64() < deadline)
        {
            messages.clear();
            if (!m_reader.Take(m_fromHost, messages))
                return false;
            for (const DirectShowHost::Message& message : messages)
            {
                if (message.kind == Kind::Log)
                    m_log += message.text;
                if (condition(message))
                    return true;
            }
            Sleep(10);
        }
        return false;
    }
    bool LogShows(const std::string& text)
    {
        return m_log.find(text) != std::string::npos ||
               ReadUntil([&](const DirectShowHost::Message&) { return m_log.find(text) != std::string::npos; });
    }
    const std::string& Log() const { return m_log; }
    std::uint64_t Sequence() const { return m_sequence; }
    void CloseInput()
    {
        if (m_toHost)
            CloseHandle(m_toHost);
        m_toHost = nullptr;
    }
    // Its exit code, or STILL_ACTIVE when it has not ended in time.
    DWORD Exit(DWORD milliseconds) const
    {
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(m_process, milliseconds) == WAIT_OBJECT_0)
            GetExitCodeProcess(m_process, &code);
        return code;
    }

private:
    HANDLE m_process = nullptr;
    DWORD m_startError = 0;
    HANDLE m_toHost = nullptr;
    HANDLE m_fromHost = nullptr;
    std::uint64_t m_sequence = 0;
    DirectShowHost::CMessageReader m_reader;
    std::string m_log;
};

// ---------------------------------------------------------------- playing in a host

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
    EXPECT_EQ(log.Text().find("did not stop"), std::string::npos) << log.Text();
}

// A graph set to a position (a track played on in a new host from where it
// was last heard) has its graph put there before it runs, and plays on from
// there; callers see that position at once.
TEST_F(DirectShowHostTest, AGraphPlaysOnFromThePositionSet)
{
    TestSupport::LogCapture log;
    DirectShowObject object;
    ASSERT_TRUE(object.Init()) << object.GetFailure();
    ASSERT_TRUE(object.Open(Song("song.mp3"))) << object.GetFailure();
    const std::size_t mark = log.Text().size();
    ASSERT_TRUE(object.SetPosition(4.0f));
    EXPECT_EQ(object.GetPosition(), 4.0f);
    ASSERT_TRUE(object.Play(false));
    ASSERT_TRUE(Settle(object));
    EXPECT_GE(object.GetPosition(), 4.0f);
    ASSERT_TRUE(LogShows(log, object, "Stand-in graph: Run\n")) << log.Text();
    const std::string text = log.Text().substr(mark);
    const std::size_t seek = text.find("Stand-in graph: put_CurrentPosition\n");
    EXPECT_NE(seek, std::string::npos) << text;
    EXPECT_LT(seek, text.find("Stand-in graph: Run\n")) << text;
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return object.GetPosition() > 4.0f; }, kHostAnswers));
    EXPECT_EQ(object.GetState(), DirectShowObject::Running);
}

// A host runs above normal priority, its graph's thread above that: on a
// busy machine the music comes before the renderer's frames.
TEST_F(DirectShowHostTest, HostsRunAboveTheRenderer)
{
    TestSupport::LogCapture log;
    DirectShowObject object;
    ASSERT_TRUE(object.Init()) << object.GetFailure();
    ASSERT_TRUE(object.Open(Song("song.mp3"))) << object.GetFailure();
    ASSERT_TRUE(LogShows(log, object, ": thread priority ")) << log.Text();
    EXPECT_NE(log.Text().find(": thread priority " + std::to_string(THREAD_PRIORITY_HIGHEST) + "\n"),
              std::string::npos)
        << log.Text();
    const std::vector<DWORD> flags = m_hostSystem.StartFlags();
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0] & ABOVE_NORMAL_PRIORITY_CLASS, static_cast<DWORD>(ABOVE_NORMAL_PRIORITY_CLASS));
    EXPECT_EQ(m_hostSystem.PriorityClasses(), std::vector<DWORD>{ABOVE_NORMAL_PRIORITY_CLASS});
    // The system keeps the class it was given.
    const DWORD host = GraphHostIn(log.Text());
    ASSERT_NE(host, 0u);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, host);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(GetPriorityClass(process), static_cast<DWORD>(ABOVE_NORMAL_PRIORITY_CLASS));
    CloseHandle(process);
}

// A graph whose file did not render would run its clock and play nothing (a
// device named as a file): Play is refused, and it never shows itself
// running.
TEST_F(DirectShowHostTest, PlayNeedsARenderedFile)
{
    DirectShowObject object;
    ASSERT_TRUE(object.Init()) << object.GetFailure();
    EXPECT_FALSE(object.Open(Song("Z unplayable zero")));
    EXPECT_FALSE(object.Play(false));
    ASSERT_TRUE(Settle(object));
    EXPECT_NE(object.GetState(), DirectShowObject::Running);
    EXPECT_EQ(object.GetPosition(), 0.0f);
}

// A graph takes one file: a second Open (no renderer sends one) is refused
// with the reason, and adds nothing to the graph, whose filters and threads
// would otherwise grow for as long as the host lives.
TEST_F(DirectShowHostTest, AGraphTakesOneFile)
{
    CHostAtHand host;
    ASSERT_TRUE(host.Started()) << host.StartError();
    ASSERT_TRUE(host.Send(Kind::Init));
    ASSERT_TRUE(host.Send(Kind::Open, Song("first.mp3")));
    ASSERT_TRUE(host.Send(Kind::Open, Song("second.mp3")));
    const std::uint64_t second = host.Sequence();
    DirectShowHost::Message answer;
    ASSERT_TRUE(host.ReadUntil([&](const DirectShowHost::Message& message) {
        answer = message;
        return message.kind == Kind::Status && message.sequence >= second;
    }));
    EXPECT_EQ(answer.text, "its graph has a file already");
    EXPECT_NE(answer.flags & DirectShowHost::kRendered, 0u);  // the first file still is
    ASSERT_TRUE(host.Send(Kind::Quit));
    EXPECT_EQ(host.Exit(kHostAnswers), static_cast<DWORD>(DirectShowHost::kExitDone));
    EXPECT_TRUE(host.LogShows("Stand-in graph: RenderFile " + Song("first.mp3")));
    EXPECT_EQ(host.Log().find("RenderFile " + Song("second.mp3")), std::string::npos) << host.Log();
}

// ---------------------------------------------------------------- spare hosts and hosts that carry the next graph

// A file rendered ahead (the spare host is told the next file while the
// track before plays) waits paused, its first sound decoded, and answers the
// renderer's Open of it at once, without a second render; an Open of another
// file renders that one instead.
TEST_F(DirectShowHostTest, AFileRenderedAheadAnswersItsOpenAtOnce)
{
    for (const bool sameFile : {true, false})
    {
        SCOPED_TRACE(sameFile ? "the file rendered ahead" : "another file");
        CHostAtHand host;
        ASSERT_TRUE(host.Started()) << host.StartError();
        ASSERT_TRUE(host.Send(Kind::Prepare, Song("next.mp3")));
        ASSERT_TRUE(host.LogShows("Stand-in graph: Pause\n")) << host.Log();
        const std::string opened = Song(sameFile ? "next.mp3" : "other.mp3");
        ASSERT_TRUE(host.Send(Kind::Init, {}, 2000));
        ASSERT_TRUE(host.Send(Kind::Open, opened));
        const std::uint64_t open = host.Sequence();
        DirectShowHost::Message answer;
        ASSERT_TRUE(host.ReadUntil([&](const DirectShowHost::Message& message) {
            answer = message;
            return message.kind == Kind::Status && message.sequence >= open;
        }));
        EXPECT_NE(answer.flags & DirectShowHost::kRendered, 0u);
        EXPECT_EQ(answer.text, "");
        ASSERT_TRUE(host.Send(Kind::Play));
        ASSERT_TRUE(host.LogShows("Stand-in graph: Run\n")) << host.Log();
        EXPECT_EQ(TestSupport::CountOf(host.Log(), "Stand-in graph: RenderFile " + opened + "\n"), 1u) << host.Log();
        ASSERT_TRUE(host.Send(Kind::Quit, {}, 2000));
        EXPECT_EQ(host.Exit(kHostAnswers), static_cast<DWORD>(DirectShowHost::kExitDone));
    }
    // As the renderer does it: the spare renders the next file ahead.
    TestSupport::LogCapture log;
    DirectShowObject::KeepSpareHost(true);
    DirectShowObject::PrepareNext(Song("ahead.mp3"));
    ASSERT_TRUE(CHostPoolTestAccess::WaitForSpare(kHostAnswers));
    DirectShowObject object;
    ASSERT_TRUE(object.Init()) << object.GetFailure();
    ASSERT_TRUE(object.Open(Song("ahead.mp3"))) << object.GetFailure();
    ASSERT_TRUE(object.Play(false));
    ASSERT_TRUE(LogShows(log, object, "Stand-in graph: Run\n")) << log.Text();
    const std::string text = log.Text();
    EXPECT_EQ(TestSupport::CountOf(text, "Stand-in graph: RenderFile " + Song("ahead.mp3") + "\n"), 1u) << text;
    EXPECT_LT(text.find("Stand-in graph: Pause\n"), text.find("Stand-in graph: Run\n")) << text;
}

// While a spare is wanted, one host is started ahead of the graph that needs
// it: the graph takes it (no process is started for the graph itself), and
// a new spare is started behind it. A host whose graph went in order is the
// spare again while the graph after it plays, and carries the next graph;
// a host whose graph stuck ends and is replaced. At most one spare is kept,
// and none once no spare is wanted.
TEST_F(DirectShowHostTest, SpareHostsAreStartedAheadAndCarryTheNextGraph)
{
    const CShortStopBound shortBound;
    const CMusicHeardOnlyWhenSaid heardWhenSaid;
    TestSupport::LogCapture log;
    DirectShowObject::KeepSpareHost(true);
    ASSERT_TRUE(CHostPoolTestAccess::WaitForSpare(kHostAnswers));
    const DWORD first = GetProcessId(CHostPoolTestAccess::SpareProcess());
    EXPECT_EQ(m_hostSystem.StartFlags().size(), 1u);

    auto a = std::make_unique<DirectShowObject>();
    ASSERT_TRUE(a->Init()) << a->GetFailure();
    ASSERT_TRUE(a->Open(Song("a.mp3"))) << a->GetFailure();
    EXPECT_EQ(GraphHostIn(log.Text()), first) << log.Text();
    ASSERT_TRUE(a->Play(false));
    // The spare behind it is started once music is heard: a process started
    // while the music changes track would hold up the change.
    EXPECT_TRUE(CHostPoolTestAccess::SpareWaitsForMusic());
    EXPECT_EQ(m_hostSystem.StartFlags().size(), 1u);
    DirectShowObject::NoteMusicHeard();
    ASSERT_TRUE(CHostPoolTestAccess::WaitForSpare(kHostAnswers));
    const DWORD second = GetProcessId(CHostPoolTestAccess::SpareProcess());
    EXPECT_NE(second, first);
    EXPECT_EQ(m_hostSystem.StartFlags().size(), 2u);

    // The next graph takes the spare while the first still plays; the
    // first's host, once its graph has gone, is the spare.
    const std::size_t mark = log.Text().size();
    auto b = std::make_unique<DirectShowObject>();
    ASSERT_TRUE(b->Init()) << b->GetFailure();
    ASSERT_TRUE(b->Open(Song("b.mp3"))) << b->GetFailure();
    EXPECT_EQ(GraphHostIn(log.Text(), mark), second) << log.Text();
    a.reset();
    ASSERT_NE(CHostPoolTestAccess::SpareProcess(), nullptr);
    EXPECT_EQ(GetProcessId(CHostPoolTestAccess::SpareProcess()), first);
    auto c = std::make_unique<DirectShowObject>();
    ASSERT_TRUE(c->Init()) << c->GetFailure();
    ASSERT_TRUE(c->Open(Song("c.mp3"))) << c->GetFailure();
    EXPECT_EQ(m_hostSystem.StartFlags().size(), 2u);
    EXPECT_EQ(StandInHosts().size(), 2u);

    // A graph that sticks ends its host, which never carries another graph.
    ASSERT_TRUE(b->Play(false));
    b.reset();
    c.reset();
    // The next graph takes the spare.
    ASSERT_TRUE(CHostPoolTestAccess::WaitForSpare(kHostAnswers));
    const DWORD stuck = GetProcessId(CHostPoolTestAccess::SpareProcess());
    auto d = std::make_unique<DirectShowObject>();
    ASSERT_TRUE(d->Init()) << d->GetFailure();
    ASSERT_TRUE(d->Open(Song("stuck.mp3"))) << d->GetFailure();
    ASSERT_TRUE(d->Play(false));
    ASSERT_TRUE(d->WaitUntilSettled(kHostAnswers));
    d.reset();
    EXPECT_NE(log.Text().find("DirectShowObject: the graph did not stop within 200 ms, its process ends once it has\n"),
              std::string::npos)
        << log.Text();
    // No host can come back: the next graph has one started at once, never
    // beside the stuck graph, and the spare still waits for music.
    EXPECT_TRUE(CHostPoolTestAccess::SpareWaitsForMusic());
    const std::size_t beforeNext = log.Text().size();
    auto e = std::make_unique<DirectShowObject>();
    ASSERT_TRUE(e->Init()) << e->GetFailure();
    ASSERT_TRUE(e->Open(Song("e.mp3"))) << e->GetFailure();
    EXPECT_NE(GraphHostIn(log.Text(), beforeNext), stuck) << log.Text();
    EXPECT_TRUE(CHostPoolTestAccess::SpareWaitsForMusic());
    EXPECT_EQ(CHostPoolTestAccess::SpareProcess(), nullptr);
    e.reset();
    EXPECT_TRUE(TestSupport::WaitUntil([] { return StandInHosts().size() == 1u; }, kHostAnswers));

    DirectShowObject::KeepSpareHost(false);
    EXPECT_EQ(CHostPoolTestAccess::SpareProcess(), nullptr);
    EXPECT_TRUE(TestSupport::WaitUntil([] { return StandInHosts().empty(); }, kHostAnswers));
}

// A spare whose render ahead hangs inside DirectShow is not handed out once
// its bound has passed, which would leave the next track's open waiting for
// good: it is let go, named with its file, and the graph plays in another
// host.
TEST_F(DirectShowHostTest, ASpareWhoseRenderAheadHangsIsLeftForAnother)
{
    // The host let go ends soon after (its stuck graph has the short bound).
    const CShortStopBound shortStop;
    const CPrepareBound prepareBound(300);
    // The code before this bound handed the spare out, whose open then
    // waited for the hung render.
    const CAnswerBound answerBound(kHostAnswers);
    TestSupport::LogCapture log;
    const std::string hang = Song("hang.mp3");
    DirectShowObject::KeepSpareHost(true);
    DirectShowObject::PrepareNext(hang);
    ASSERT_TRUE(CHostPoolTestAccess::WaitForSpare(kHostAnswers));
    const DWORD hung = GetProcessId(CHostPoolTestAccess::SpareProcess());
    {
        DirectShowObject object;
        ASSERT_TRUE(object.Init()) << object.GetFailure();
        ASSERT_TRUE(object.Open(Song("next.mp3"))) << object.GetFailure();
        ASSERT_TRUE(object.Play(false));
        ASSERT_TRUE(Settle(object));
        EXPECT_EQ(object.GetState(), DirectShowObject::Running);
        const std::string text = log.Text();
        const std::size_t line = text.find("DirectShowObject: the spare playback process did not render " + hang +
                                           " ahead within 300 ms, another one plays the next track\n");
        ASSERT_NE(line, std::string::npos) << text;
        const DWORD player = GraphHostIn(text, line);
        EXPECT_NE(player, 0u) << text;
        EXPECT_NE(player, hung) << text;
    }
    EXPECT_TRUE(AllHostsEnded());
}

// A render ahead that is merely slow, still running when the graph wants its
// host, is waited for within its bound: the graph takes that spare and its
// open is answered by the render, with no other host started.
TEST_F(DirectShowHostTest, ASlowRenderAheadWithinItsBoundIsUsed)
{
    const CPrepareBound prepareBound(kHostAnswers);
    const CMusicHeardOnlyWhenSaid heardWhenSaid;
    TestSupport::LogCapture log;
    const std::string gated = Song("gated.mp3");
    DirectShowObject::KeepSpareHost(true);
    DirectShowObject::PrepareNext(gated);
    ASSERT_TRUE(CHostPoolTestAccess::WaitForSpare(kHostAnswers));
    {
        DirectShowObject object;
        bool opened = false;
        std::thread opener([&] { opened = object.Init() && object.Open(gated); });
        // The graph has taken the spare, whose render cannot have ended.
        const bool taken = TestSupport::WaitUntil([&] { return !CHostPoolTestAccess::SpareProcess(); }, kHostAnswers);
        EXPECT_TRUE(TestSupport::WriteFileBytes(gated + ".go", std::string()));
        opener.join();
        ASSERT_TRUE(taken);
        ASSERT_TRUE(opened) << object.GetFailure();
        ASSERT_TRUE(object.Play(false));
        ASSERT_TRUE(LogShows(log, object, "Stand-in graph: Run\n")) << log.Text();
    }
    const std::string text = log.Text();
    EXPECT_EQ(text.find("did not render"), std::string::npos) << text;
    EXPECT_EQ(TestSupport::CountOf(text, "Stand-in graph: RenderFile " + gated + "\n"), 1u) << text;
    EXPECT_EQ(m_hostSystem.StartFlags().size(), 1u);
    EXPECT_TRUE(AllHostsEnded());
}

// A spare that ends while it waits (killed from outside: under Wine a
// killed process ends with 0), with a file to render ahead or none yet, is
// named once, with that file and its exit code, and another is started at
// once, music heard or not, which renders that file ahead: the next graph
// takes it, its file rendered, with no process started for it. A spare
// ended by the pool itself is not named.
TEST_F(DirectShowHostTest, ASpareThatEndsUnaskedIsNamedAndReplacedAtOnce)
{
    const CMusicHeardOnlyWhenSaid heardWhenSaid;
    const struct
    {
        const char* what;
        const char* ahead;  // the file it renders ahead, when given
        DWORD code;
    } cases[] = {
        {"killed under Wine, a file rendered ahead", "ahead.mp3", 0},
        {"killed with a code of its own, no file yet", nullptr, 77},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestSupport::LogCapture log;
        const std::string opened = Song(c.ahead ? c.ahead : "next.mp3");
        const std::size_t startsBefore = m_hostSystem.StartFlags().size();
        DirectShowObject::KeepSpareHost(true);
        if (c.ahead)
            DirectShowObject::PrepareNext(opened);
        ASSERT_TRUE(CHostPoolTestAccess::WaitForSpare(kHostAnswers));
        const DWORD killed = GetProcessId(CHostPoolTestAccess::SpareProcess());
        HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, killed);
        ASSERT_NE(process, nullptr);
        TerminateProcess(process, c.code);
        CloseHandle(process);

        const std::string exit = "(exit code " + std::to_string(c.code) + ")";
        const std::string line =
            c.ahead ? "DirectShowObject: the spare playback process of " + opened + " ended without being told to " +
                          exit + "; another one is started to render it ahead\n"
                    : "DirectShowObject: the spare playback process ended without being told to " + exit +
                          "; another one is started\n";
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return log.Text().find(line) != std::string::npos; }, kHostAnswers))
            << log.Text();
        const std::size_t mark = log.Text().size();
        ASSERT_TRUE(TestSupport::WaitUntil(
            [&] {
                const HANDLE spare = CHostPoolTestAccess::SpareProcess();
                return spare && GetProcessId(spare) != killed;
            },
            kHostAnswers));
        const DWORD replacement = GetProcessId(CHostPoolTestAccess::SpareProcess());
        EXPECT_EQ(m_hostSystem.StartFlags().size(), startsBefore + 2);

        {
            DirectShowObject object;
            ASSERT_TRUE(object.Init()) << object.GetFailure();
            ASSERT_TRUE(object.Open(opened)) << object.GetFailure();
            ASSERT_TRUE(object.Play(false));
            ASSERT_TRUE(LogShows(log, object, "Stand-in graph: Run\n")) << log.Text();
            EXPECT_EQ(m_hostSystem.StartFlags().size(), startsBefore + 2);
            const std::string text = log.Text().substr(mark);
            EXPECT_EQ(GraphHostIn(text), replacement) << text;
            EXPECT_EQ(TestSupport::CountOf(text, "Stand-in graph: RenderFile " + opened + "\n"), 1u) << text;
            if (c.ahead)
            {
                EXPECT_LT(text.find("Stand-in graph: Pause\n"), text.find("Stand-in graph: Run\n")) << text;
            }
        }
        EXPECT_TRUE(AllHostsEnded());
        EXPECT_EQ(TestSupport::CountOf(log.Text(), "ended without being told to"), 1u) << log.Text();
    }
}

// A spare that keeps ending (here its render ahead brings it down; so would
// a host that cannot start) is replaced once a track: the second is named
// as following the first and no third is started for it; the next graph
// starts a host of its own and plays.
TEST_F(DirectShowHostTest, ASpareThatKeepsEndingIsReplacedOnceATrack)
{
    const CMusicHeardOnlyWhenSaid heardWhenSaid;
    TestSupport::LogCapture log;
    const std::string crash = Song("crash.mp3");
    DirectShowObject::KeepSpareHost(true);
    DirectShowObject::PrepareNext(crash);
    const std::string named = "DirectShowObject: the spare playback process of " + crash +
                              " ended without being told to (exit code 0xc0000005)";
    const std::string second = named + ", as did the one before it: the next track starts one of its own\n";
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return log.Text().find(second) != std::string::npos; }, kHostAnswers))
        << log.Text();
    EXPECT_EQ(TestSupport::CountOf(log.Text(), named + "; another one is started to render it ahead\n"), 1u)
        << log.Text();
    EXPECT_EQ(CHostPoolTestAccess::SpareProcess(), nullptr);
    EXPECT_EQ(m_hostSystem.StartFlags().size(), 2u);

    DirectShowObject object;
    ASSERT_TRUE(object.Init()) << object.GetFailure();
    ASSERT_TRUE(object.Open(Song("next.mp3"))) << object.GetFailure();
    ASSERT_TRUE(object.Play(false));
    ASSERT_TRUE(LogShows(log, object, "Stand-in graph: Run\n")) << log.Text();
    EXPECT_EQ(m_hostSystem.StartFlags().size(), 3u);
    EXPECT_EQ(TestSupport::CountOf(log.Text(), "ended without being told to"), 2u) << log.Text();
}

// ---------------------------------------------------------------- retired hosts

// Once the sound device has come back, no host started before plays again
// (under Wine its sound stays silent) but a spare whose sound, made anew,
// moves; every other is retired (the pool's RetireAll, which each return
// goes through): the spare is ended at once, the host in use is ended when
// its graph lets it go instead of becoming the spare, and the graph that
// plays on what was heard has a new host. The spare behind it, started once
// music is heard, renders ahead again the file that was prepared, and the
// next graph takes it.
TEST_F(DirectShowHostTest, RetiredHostsCarryNoGraphAgain)
{
    const CPrepareBound prepareBound(kHostAnswers);
    const CMusicHeardOnlyWhenSaid heardWhenSaid;
    TestSupport::LogCapture log;
    DirectShowObject::KeepSpareHost(true);
    ASSERT_TRUE(CHostPoolTestAccess::WaitForSpare(kHostAnswers));
    const DWORD played = GetProcessId(CHostPoolTestAccess::SpareProcess());
    auto playing = std::make_unique<DirectShowObject>();
    ASSERT_TRUE(playing->Init()) << playing->GetFailure();
    ASSERT_TRUE(playing->Open(Song("playing.mp3"))) << playing->GetFailure();
    ASSERT_TRUE(playing->Play(false));
    DirectShowObject::NoteMusicHeard();
    ASSERT_TRUE(CHostPoolTestAccess::WaitForSpare(kHostAnswers));
    const DWORD spare = GetProcessId(CHostPoolTestAccess::SpareProcess());
    const std::string next = Song("next.mp3");
    DirectShowObject::PrepareNext(next);

    CHostPoolTestAccess::RetireAll();
    EXPECT_EQ(CHostPoolTestAccess::SpareProcess(), nullptr);
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return !Contains(StandInHosts(), spare); }, kHostAnswers));
    EXPECT_TRUE(CHostPoolTestAccess::SpareWaitsForMusic());

    const std::size_t mark = log.Text().size();
    auto resumed = std::make_unique<DirectShowObject>();
    ASSERT_TRUE(resumed->Init()) << resumed->GetFailure();
    ASSERT_TRUE(resumed->Open(Song("playing.mp3"))) << resumed->GetFailure();
    const DWORD resumedIn = GraphHostIn(log.Text(), mark);
    EXPECT_NE(resumedIn, 0u) << log.Text();
    EXPECT_NE(resumedIn, played);
    EXPECT_NE(resumedIn, spare);
    ASSERT_TRUE(resumed->Play(false));
    DirectShowObject::NoteMusicHeard();
    ASSERT_TRUE(CHostPoolTestAccess::WaitForSpare(kHostAnswers));
    const DWORD renewed = GetProcessId(CHostPoolTestAccess::SpareProcess());
    EXPECT_FALSE(renewed == played || renewed == spare || renewed == resumedIn);

    playing.reset();
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return !Contains(StandInHosts(), played); }, kHostAnswers));
    ASSERT_NE(CHostPoolTestAccess::SpareProcess(), nullptr);
    EXPECT_EQ(GetProcessId(CHostPoolTestAccess::SpareProcess()), renewed);

    const std::size_t started = m_hostSystem.StartFlags().size();
    auto after = std::make_unique<DirectShowObject>();
    ASSERT_TRUE(after->Init()) << after->GetFailure();
    ASSERT_TRUE(after->Open(next)) << after->GetFailure();
    ASSERT_TRUE(after->Play(false));
    ASSERT_TRUE(LogShows(log, *after, "Stand-in graph: Run\n")) << log.Text();
    EXPECT_EQ(m_hostSystem.StartFlags().size(), started);
    const std::string text = log.Text().substr(mark);
    EXPECT_EQ(TestSupport::CountOf(text, "Stand-in graph: RenderFile " + next + "\n"), 1u) << text;
    EXPECT_NE(text.find("Stand-in graph: Pause\n"), std::string::npos) << text;
    after.reset();
    resumed.reset();
    EXPECT_TRUE(AllHostsEnded());
}

// A graph whose host was taken while the spare still rendered its file
// ahead, and the hosts were retired meanwhile, plays in a host of the round
// before, which is not counted among those of the new round that come back:
// the graph after it still has a spare started behind it, and the one after
// that takes it, with no process started for it.
TEST_F(DirectShowHostTest, ATakeAcrossARetireLeavesASpareBehindTheNextGraph)
{
    const CPrepareBound prepareBound(kHostAnswers);
    const CMusicHeardOnlyWhenSaid heardWhenSaid;
    const std::string gated = Song("gated.mp3");
    DirectShowObject::KeepSpareHost(true);
    DirectShowObject::PrepareNext(gated);
    ASSERT_TRUE(CHostPoolTestAccess::WaitForSpare(kHostAnswers));
    auto across = std::make_unique<DirectShowObject>();
    bool opened = false;
    std::thread opener([&] { opened = across->Init() && across->Open(gated); });
    // The graph has taken the spare, whose render cannot have ended.
    const bool taken = TestSupport::WaitUntil([&] { return !CHostPoolTestAccess::SpareProcess(); }, kHostAnswers);
    CHostPoolTestAccess::RetireAll();
    EXPECT_TRUE(TestSupport::WriteFileBytes(gated + ".go", std::string()));
    opener.join();
    ASSERT_TRUE(taken);
    ASSERT_TRUE(opened) << across->GetFailure();
    ASSERT_TRUE(across->Play(false));
    DirectShowObject::NoteMusicHeard();
    ASSERT_TRUE(CHostPoolTestAccess::WaitForSpare(kHostAnswers));

    auto next = std::make_unique<DirectShowObject>();
    ASSERT_TRUE(next->Init()) << next->GetFailure();
    ASSERT_TRUE(CHostPoolTestAccess::SpareWaitsForMusic());
    DirectShowObject::NoteMusicHeard();
    ASSERT_TRUE(CHostPoolTestAccess::WaitForSpare(kHostAnswers));
    const std::size_t started = m_hostSystem.StartFlags().size();
    auto after = std::make_unique<DirectShowObject>();
    ASSERT_TRUE(after->Init()) << after->GetFailure();
    EXPECT_EQ(m_hostSystem.StartFlags().size(), started);
    after.reset();
    next.reset();
    across.reset();
    EXPECT_TRUE(AllHostsEnded());
}

// Every return of the sound device leaves the threads as it found them,
// however many come while one spare is kept across them (a wallpaper whose
// speakers sleep each night has one a day): that spare keeps the one watch
// it had, which still names it and has it replaced once it ends.
TEST_F(DirectShowHostTest, ReturnsOfTheDeviceLeaveTheSpareOneWatch)
{
    const CMusicHeardOnlyWhenSaid heardWhenSaid;
    TestSupport::LogCapture log;
    CCountedThreads threads;
    DirectShowObject::KeepSpareHost(true);
    ASSERT_TRUE(CHostPoolTestAccess::WaitForSpare(kHostAnswers));
    const DWORD spare = GetProcessId(CHostPoolTestAccess::SpareProcess());
    // Its starter gone, its watch runs.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return threads.Running() == 1; }, kHostAnswers));
    // The first return starts the spare behind the next graph, which waits
    // for music; no return after it adds a thread.
    DirectShowObject::RenewHosts({});
    const int afterFirst = threads.Running();
    for (int i = 1; i < 20; ++i)
        DirectShowObject::RenewHosts({});
    EXPECT_EQ(threads.Running(), afterFirst);
    ASSERT_NE(CHostPoolTestAccess::SpareProcess(), nullptr);
    ASSERT_EQ(GetProcessId(CHostPoolTestAccess::SpareProcess()), spare);

    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, spare);
    ASSERT_NE(process, nullptr);
    TerminateProcess(process, 77);
    CloseHandle(process);
    const std::string line = "DirectShowObject: the spare playback process ended without being told to (exit code "
                             "77); another one is started\n";
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return log.Text().find(line) != std::string::npos; }, kHostAnswers))
        << log.Text();
    DirectShowObject::NoteMusicHeard();
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] {
            const HANDLE now = CHostPoolTestAccess::SpareProcess();
            return now && GetProcessId(now) != spare;
        },
        kHostAnswers));
    EXPECT_TRUE(AllHostsEnded());
    EXPECT_EQ(TestSupport::CountOf(log.Text(), "ended without being told to"), 1u) << log.Text();
}

// What the frames ask of the pool (whether graphs play in hosts, the file to
// render ahead, music heard) waits for none of its hosts' pipes: not even
// while the device's return holds the pool as it writes into the spare's
// pipe, which takes as long as a host slow to read takes. The file asked for
// meanwhile is told to that spare once its Listen is written.
TEST_F(DirectShowHostTest, WhatTheFramesAskOfThePoolWaitsForNoHostsPipe)
{
    const CMusicHeardOnlyWhenSaid heardWhenSaid;
    DirectShowObject::KeepSpareHost(true);
    ASSERT_TRUE(CHostPoolTestAccess::WaitForSpare(kHostAnswers));
    m_hostSystem.HoldWrites(Kind::Listen);
    std::thread renewal([] { DirectShowObject::RenewHosts({}); });
    const bool writing = m_hostSystem.WriteEntered(kHostAnswers);
    EXPECT_TRUE(DirectShowObject::PlaysInHosts());
    const std::string next = Song("next.mp3");
    DirectShowObject::PrepareNext(next);
    DirectShowObject::NoteMusicHeard();
    const bool waited = m_hostSystem.WriteHoldRanOut();
    m_hostSystem.ReleaseWrites();
    renewal.join();
    ASSERT_TRUE(writing);
    EXPECT_FALSE(waited) << "a frame's question waited until the renewal's write into the spare's pipe was let go";
    const std::vector<CRecordingHostSystem::Write> writes = m_hostSystem.Writes();
    const auto listen =
        std::find_if(writes.begin(), writes.end(), [](const auto& write) { return write.kind == Kind::Listen; });
    ASSERT_NE(listen, writes.end());
    const auto toldAfter = [&](const auto& write) {
        return write.pipe == listen->pipe && write.kind == Kind::Prepare && write.text == next;
    };
    EXPECT_NE(std::find_if(listen, writes.end(), toldAfter), writes.end())
        << "the file asked for while the renewal wrote was not told to the spare after its Listen";
    EXPECT_TRUE(AllHostsEnded());
}

// The spare, its sound made anew at the device's return, renders the file
// asked for last: the one the return fixed while the device was away, or
// the one a change of track asked for later (between the device's answer
// and the renewal), whether that one was still left for the spare or told
// to it already, on the old device.
TEST_F(DirectShowHostTest, TheSpareRenewedRendersTheFileAskedForLast)
{
    const CMusicHeardOnlyWhenSaid heardWhenSaid;
    enum class Order
    {
        ChangeLeft,  // the return's file, then a change of track left for the spare
        ChangeTold,  // ... told to the spare before the renewal
        ReturnLast,  // a change of track, then the return's file
    };
    const struct
    {
        const char* what;
        Order order;
    } cases[] = {
        {"a change of track after the return's file, left for the spare", Order::ChangeLeft},
        {"a change of track after the return's file, told to the spare", Order::ChangeTold},
        {"the return's file after a change of track", Order::ReturnLast},
    };
    const std::string fixed = Song("fixed on return.mp3");
    const std::string next = Song("next.mp3");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        DirectShowObject::KeepSpareHost(true);
        ASSERT_TRUE(CHostPoolTestAccess::WaitForSpare(kHostAnswers));
        const std::size_t before = m_hostSystem.Writes().size();
        const auto told = [&](const std::string& file, std::size_t from) {
            const std::vector<CRecordingHostSystem::Write> writes = m_hostSystem.Writes();
            return std::any_of(writes.begin() + static_cast<std::ptrdiff_t>(std::min(from, writes.size())),
                               writes.end(),
                               [&](const auto& write) { return write.kind == Kind::Prepare && write.text == file; });
        };
        std::optional<CRenderRequest> onReturn;
        if (c.order != Order::ReturnLast)
            onReturn.emplace(fixed);
        DirectShowObject::PrepareNext(next);
        if (c.order == Order::ChangeTold)
        {
            ASSERT_TRUE(TestSupport::WaitUntil([&] { return told(next, before); }, kHostAnswers));
        }
        if (c.order == Order::ReturnLast)
            onReturn.emplace(fixed);
        DirectShowObject::RenewHosts(*onReturn);
        const std::vector<CRecordingHostSystem::Write> writes = m_hostSystem.Writes();
        const auto listen = std::find_if(writes.begin() + static_cast<std::ptrdiff_t>(before), writes.end(),
                                         [](const auto& write) { return write.kind == Kind::Listen; });
        ASSERT_NE(listen, writes.end());
        const std::string& expected = c.order == Order::ReturnLast ? fixed : next;
        const std::string& other = c.order == Order::ReturnLast ? next : fixed;
        const std::size_t renewedAt = static_cast<std::size_t>(listen - writes.begin());
        // The watch hands a file left over once it looks: waited for.
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return told(expected, renewedAt); }, kHostAnswers))
            << "the spare renewed was not told to render " << expected;
        EXPECT_FALSE(told(other, renewedAt)) << "the spare renewed was told to render " << other;
        EXPECT_TRUE(AllHostsEnded());
    }
}

// A change of track that comes once the renewal at the device's return has
// begun (while it writes into the spare's pipe, a host slow to read, or once
// it has run) asks for the file the spare renders ahead on its sound made
// anew: that file is the last one the spare is told to render.
TEST_F(DirectShowHostTest, AFileAskedForAfterTheRenewalBeganIsTheOneTheSpareRenders)
{
    const CMusicHeardOnlyWhenSaid heardWhenSaid;
    const struct
    {
        const char* what;
        bool held;
    } cases[] = {
        {"asked while the renewal writes into the spare's pipe", true},
        {"asked once the renewal has run", false},
    };
    const std::string fixed = Song("fixed on return.mp3");
    const std::string next = Song("next.mp3");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        DirectShowObject::KeepSpareHost(true);
        ASSERT_TRUE(CHostPoolTestAccess::WaitForSpare(kHostAnswers));
        const std::size_t before = m_hostSystem.Writes().size();
        CHostRenewal renewal;
        renewal.SetRenderAhead(fixed);
        if (c.held)
            m_hostSystem.HoldWrites(Kind::Listen);
        std::thread runs([&] { renewal.Run(); });
        if (c.held)
        {
            EXPECT_TRUE(m_hostSystem.WriteEntered(kHostAnswers));
        }
        else
            runs.join();
        renewal.SetRenderAhead(next);
        m_hostSystem.ReleaseWrites();
        if (runs.joinable())
            runs.join();
        EXPECT_TRUE(renewal.HasRun());
        // What the spare was told to render after its Listen, last.
        const auto lastTold = [&] {
            const std::vector<CRecordingHostSystem::Write> writes = m_hostSystem.Writes();
            const auto from = writes.begin() + static_cast<std::ptrdiff_t>(std::min(before, writes.size()));
            const auto listen =
                std::find_if(from, writes.end(), [](const auto& write) { return write.kind == Kind::Listen; });
            std::string file;
            for (auto write = listen; write != writes.end(); ++write)
                if (write->pipe == listen->pipe && write->kind == Kind::Prepare)
                    file = write->text;
            return file;
        };
        // The spare's watch hands a file left for it once it looks: waited for.
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return lastTold() == next; }, kHostAnswers))
            << "the spare renewed was last told to render \"" << lastTold() << "\"";
        EXPECT_TRUE(AllHostsEnded());
    }
}

// A return of the device that the renewal sees before the spare's watch has
// told the spare of the stop ends that stop: the spare is told no Await
// after its Listen, which would have it let go of its sound made anew.
TEST_F(DirectShowHostTest, AReturnBeforeTheSpareIsToldOfTheStopEndsThatStop)
{
    const CMusicHeardOnlyWhenSaid heardWhenSaid;
    DirectShowObject::KeepSpareHost(true);
    ASSERT_TRUE(CHostPoolTestAccess::WaitForSpare(kHostAnswers));
    const std::size_t before = m_hostSystem.Writes().size();
    // The watch, woken by the stop, waits for the pool until both are done.
    CHostPoolTestAccess::WithLock([] {
        DirectShowObject::AwaitDevice({});
        DirectShowObject::RenewHosts({});
    });
    // The watch hands a file left for the spare, after any stop left.
    const std::string next = Song("next.mp3");
    DirectShowObject::PrepareNext(next);
    const auto writes = [&] {
        const std::vector<CRecordingHostSystem::Write> all = m_hostSystem.Writes();
        return std::vector<CRecordingHostSystem::Write>(
            all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
    };
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] {
            const auto since = writes();
            return std::any_of(since.begin(), since.end(),
                               [&](const auto& write) { return write.kind == Kind::Prepare && write.text == next; });
        },
        kHostAnswers));
    const auto since = writes();
    const auto listen =
        std::find_if(since.begin(), since.end(), [](const auto& write) { return write.kind == Kind::Listen; });
    ASSERT_NE(listen, since.end());
    EXPECT_EQ(std::find_if(listen, since.end(), [](const auto& write) { return write.kind == Kind::Await; }),
              since.end())
        << "the spare was told to await the device after its Listen";
    EXPECT_TRUE(AllHostsEnded());
}

// ---------------------------------------------------------------- how hosts end

// A graph that never returns from Stop (seen under Wine with a random-bytes
// MP3), whether the stop was asked for or comes with the release, holds
// neither the caller nor the release beyond the stop bound: its host ends
// itself, with a line here, nothing of it is left in this process, and the
// next graph plays in a new one.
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
        EXPECT_NE(log.Text().find("DirectShowObject: the graph did not stop within 200 ms, its process ends once "
                                  "it has\n"),
                  std::string::npos)
            << log.Text();
        EXPECT_EQ(CSoundWorker::LeftRunning(), leftBefore);
        EXPECT_EQ(DirectShowObject::GraphsLeftRunning(), 0);
        EXPECT_TRUE(TestSupport::WaitUntil([] { return StandInHosts().empty(); }, kHostAnswers));

        DirectShowObject next;
        ASSERT_TRUE(next.Init()) << next.GetFailure();
        ASSERT_TRUE(next.Open(Song("next.mp3"))) << next.GetFailure();
        ASSERT_TRUE(next.Play(false));
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return next.GetPosition() > 0.0f; }, kHostAnswers));
    }
}

// A host ends in order on every path, with a code of its own: told to quit;
// its input closed (the renderer is gone, however it went: the system closes
// its end of the pipe), at once, or once its graph, stuck in Stop, has had
// the renderer's bound; bytes no renderer sends, or a flood of commands
// while it is busy; and started by hand, without the renderer's pipes, it
// does nothing at all; nor does it when the thread that reads its input
// cannot be made, which has a code of its own.
TEST_F(DirectShowHostTest, EveryWayAHostEndsHasItsOwnCode)
{
    const std::string noise(64, '\xEE');
    const struct
    {
        const char* what;
        bool withPipes;
        const char* file;  // opened and played first, when given
        std::function<void(CHostAtHand&)> then;
        int code;
        bool renders = true;            // its RenderFile returns
        const char* standInSwitch = "";  // on its command line
        // The bound its Init gives a graph to go: a graph that cannot go has
        // a short one, which it takes all of.
        std::int32_t letGoMs = 2000;
    } cases[] = {
        {"told to quit", true, "song.mp3", [](CHostAtHand& host) { host.Send(Kind::Quit, {}, 3000); },
         DirectShowHost::kExitDone},
        {"its input closed", true, "song.mp3", [](CHostAtHand& host) { host.CloseInput(); },
         DirectShowHost::kExitInputBroken},
        {"its input closed, its graph stuck in Stop", true, "stuck.mp3",
         [](CHostAtHand& host) {
             host.Send(Kind::Stop);
             host.LogShows("Stand-in graph: Stop\n");
             host.CloseInput();
         },
         DirectShowHost::kExitGraphStuck, true, "", 200},
        {"told to quit, its graph stuck in Stop", true, "stuck.mp3",
         [](CHostAtHand& host) { host.Send(Kind::Quit, {}, 200); }, DirectShowHost::kExitGraphStuck},
        {"bytes no renderer sends", true, "song.mp3", [&](CHostAtHand& host) { host.SendBytes(noise); },
         DirectShowHost::kExitInputBroken},
        {"a flood of commands while it is busy", true, "hang.mp3",
         [](CHostAtHand& host) {
             for (std::size_t i = 0; i < 4 * DirectShowHost::kMostWaitingCommands && host.Send(Kind::Volume, {}, 50);
                  ++i)
             {
             }
         },
         DirectShowHost::kExitGraphStuck, false, "", 200},
        {"started by hand", false, nullptr, [](CHostAtHand&) {}, DirectShowHost::kExitNoPipes},
        {"its reader thread cannot be made", true, nullptr, [](CHostAtHand&) {}, DirectShowHost::kExitNoReader, true,
         kStandInNoReader},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CHostAtHand host(c.withPipes, c.standInSwitch);
        ASSERT_TRUE(host.Started()) << host.StartError();
        if (c.file)
        {
            ASSERT_TRUE(host.Send(Kind::Init, {}, c.letGoMs));
            ASSERT_TRUE(host.Send(Kind::Open, Song(c.file)));
            ASSERT_TRUE(host.Send(Kind::Play));
            if (c.renders)
            {
                ASSERT_TRUE(host.LogShows("Stand-in graph: Run\n")) << host.Log();
            }
        }
        c.then(host);
        EXPECT_EQ(host.Exit(kHostAnswers), static_cast<DWORD>(c.code));
    }
}

// A host that quits in time is not taken for one whose graph stuck, however
// its end reaches the renderer: here its pipe breaks before its process is
// seen to end. No line says its graph did not stop, and it keeps its own
// exit code.
TEST_F(DirectShowHostTest, AHostThatQuitsInTimeIsNotEnded)
{
    TestSupport::LogCapture log;
    {
        DirectShowObject object;
        ASSERT_TRUE(object.Init()) << object.GetFailure();
        ASSERT_TRUE(object.Open(Song("slow exit.mp3"))) << object.GetFailure();
        ASSERT_TRUE(object.Play(false));
        ASSERT_TRUE(Settle(object));
    }
    EXPECT_EQ(log.Text().find("did not stop"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("(exit code 0)\n"), std::string::npos) << log.Text();
}

// A renderer ended from outside takes its hosts with it, even one that never
// read its pipe (under Wine a host once stuck in its own start, asleep before
// any code of ours ran): it would outlive the renderer, holding what it
// inherited, the output a test run waits on among them. Here the stand-in
// acts as the renderer, and its host never reads.
TEST_F(DirectShowHostTest, AHostThatNeverReadsItsPipeEndsWithItsRenderer)
{
    const struct
    {
        const char* what;
        const char* ending;  // how the stand-in renderer ends
    } cases[] = {
        {"a renderer ended from outside, its host deaf", ""},
        // Its host is not yet tied to it: it must not be left held for good.
        {"a renderer that ends as its host's process is made", kStandInEndsAtHostStart},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string idFile = m_dir.File("host id");
        DeleteFileA(idFile.c_str());
        const bool fromOutside = *c.ending == 0;
        TestSupport::CChildProcess renderer("\"" + TestSupport::TestProgramFolder() + "DirectShowHostStandIn.exe\" " +
                                            kStandInRenderer + " \"" + idFile + "\" " + c.ending);
        ASSERT_TRUE(renderer.Started());
        std::string said;
        ASSERT_TRUE(TestSupport::WaitUntil(
            [&] {
                said = TestSupport::ReadFileBytes(idFile);
                return !said.empty();
            },
            kHostAnswers));
        const DWORD id = static_cast<DWORD>(std::strtoul(said.c_str(), nullptr, 10));
        ASSERT_NE(id, 0u) << said;
        // Ended whatever the test saw: one that outlived its renderer would
        // outlive this run too.
        struct Host
        {
            HANDLE handle;
            ~Host()
            {
                if (!handle)
                    return;
                TerminateProcess(handle, 99);
                CloseHandle(handle);
            }
        } host{OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id)};
        ASSERT_NE(host.handle, nullptr) << GetLastError();
        if (fromOutside)
        {
            ASSERT_EQ(WaitForSingleObject(host.handle, 0), static_cast<DWORD>(WAIT_TIMEOUT));
            ASSERT_TRUE(TerminateProcess(renderer.Handle(), 1));
        }
        EXPECT_EQ(WaitForSingleObject(host.handle, kHostAnswers), static_cast<DWORD>(WAIT_OBJECT_0));
        renderer.Exit(kHostAnswers);
    }
}

// ---------------------------------------------------------------- hosts that fail

// A host killed from outside (the task manager, a kill) while its graph
// plays is named with its file and its exit code, once, as a host that was
// not told to quit: under Wine a killed process ends with 0, the code of
// one that was; its graph plays no more, and the object says so.
TEST_F(DirectShowHostTest, AHostKilledFromOutsideIsNamedWithItsFileAndExitCode)
{
    for (const DWORD code : {DWORD{0}, DWORD{77}})
    {
        SCOPED_TRACE(code);
        TestSupport::LogCapture log;
        const std::string song = Song("Кириллица.mp3");
        DirectShowObject object;
        ASSERT_TRUE(object.Init()) << object.GetFailure();
        ASSERT_TRUE(object.Open(song)) << object.GetFailure();
        ASSERT_TRUE(object.Play(false));
        ASSERT_TRUE(LogShows(log, object, ": thread priority ")) << log.Text();
        HANDLE host = OpenProcess(PROCESS_TERMINATE, FALSE, GraphHostIn(log.Text()));
        ASSERT_NE(host, nullptr);
        EXPECT_FALSE(object.LostItsProcess());
        TerminateProcess(host, code);
        CloseHandle(host);
        const std::string line = "DirectShowObject: the playback process of " + song +
                                 " ended without being told to (exit code " + std::to_string(code) + ")\n";
        const auto named = [&] { return object.LostItsProcess() && log.Text().find(line) != std::string::npos; };
        ASSERT_TRUE(TestSupport::WaitUntil(named, kHostAnswers)) << log.Text();
        EXPECT_EQ(object.GetState(), DirectShowObject::NotInitialised);
        EXPECT_FALSE(object.IsPlaying());
        EXPECT_FALSE(object.Play(false));
        object.Release();
        EXPECT_EQ(TestSupport::CountOf(log.Text(), "ended without being told to"), 1u) << log.Text();
    }
}

// A host that cannot be started, or that dies (a crash inside DirectShow),
// fails the open with the reason, in one line of the log; one whose graph
// does not answer fails it after its bound when no cancel flag would; the
// renderer goes on.
TEST_F(DirectShowHostTest, AHostThatCannotStartDiesOrHangsFailsTheOpen)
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
    {
        TestSupport::LogCapture log;
        DirectShowObject object;
        ASSERT_TRUE(object.Init());
        EXPECT_FALSE(object.Open(Song("crash.mp3")));
        EXPECT_EQ(object.GetFailure(), "DirectShow's playback process ended (exit code 0xc0000005)");
        EXPECT_FALSE(object.Play(false));
        EXPECT_FALSE(object.IsPlaying());
    }
    const CShortStopBound shortStop;
    DirectShowObject object;
    // Its host starts within the common bound; only the open is held.
    ASSERT_TRUE(object.Init());
    struct Bound
    {
        Bound() { DirectShowObject::SetAnswerBound(500); }
        ~Bound() { DirectShowObject::SetAnswerBound(DirectShowObject::kDefaultAnswerBound); }
    } shortBound;
    HANDLE opened = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    bool result = true;
    std::thread opener([&] {
        result = object.Open(Song("hang.mp3"));
        SetEvent(opened);
    });
    const bool answered = WaitForSingleObject(opened, kHostAnswers) == WAIT_OBJECT_0;
    if (!answered)
    {
        // Its host ends: the open gives up.
        for (DWORD id : StandInHosts())
            if (HANDLE host = OpenProcess(PROCESS_TERMINATE, FALSE, id))
            {
                TerminateProcess(host, 99);
                CloseHandle(host);
            }
    }
    opener.join();
    CloseHandle(opened);
    EXPECT_TRUE(answered);
    EXPECT_FALSE(result);
    EXPECT_EQ(object.GetFailure(), "DirectShow's playback process did not answer within 500 ms");
}
// ---------------------------------------------------------------- a host's own sound

// The status a host sends next that satisfies the condition.
bool NextStatus(CHostAtHand& host, DirectShowHost::Message& status,
                const std::function<bool(const DirectShowHost::Message&)>& condition)
{
    return host.ReadUntil([&](const DirectShowHost::Message& message) {
        if (message.kind != Kind::Status || !condition(message))
            return false;
        status = message;
        return true;
    });
}

bool Hears(const DirectShowHost::Message& status)
{
    return (status.flags & DirectShowHost::kProbed) && (status.flags & DirectShowHost::kSoundMoves);
}

// With each status a host says whether its own sound moves: while its device
// plays, not while it stands still (its sound gone nowhere) though its
// graph's clock runs on meanwhile, as Wine's does, and again once it moves.
TEST_F(DirectShowHostTest, AHostSaysWithEachStatusWhetherItsSoundMoves)
{
    CStandInSound sound(m_dir.Path());
    CHostAtHand host;
    ASSERT_TRUE(host.Started()) << host.StartError();
    ASSERT_TRUE(host.Send(Kind::Init, {}, 2000));
    ASSERT_TRUE(host.Send(Kind::Open, Song("song.mp3")));
    ASSERT_TRUE(host.Send(Kind::Play));
    DirectShowHost::Message status;
    ASSERT_TRUE(NextStatus(host, status, [](const DirectShowHost::Message& message) {
        return message.value == DirectShowObject::Running && Hears(message);
    })) << host.Log();

    ASSERT_TRUE(sound.Stand());
    ASSERT_TRUE(NextStatus(host, status, [](const DirectShowHost::Message& message) {
        return message.value == DirectShowObject::Running && !Hears(message);
    })) << host.Log();
    EXPECT_NE(status.flags & DirectShowHost::kProbed, 0u);
    const double stood = status.position;
    ASSERT_TRUE(NextStatus(host, status, [&](const DirectShowHost::Message& message) {
        return message.position > stood + 0.5 || Hears(message);
    })) << host.Log();
    EXPECT_FALSE(Hears(status));

    ASSERT_TRUE(sound.Move());
    EXPECT_TRUE(NextStatus(host, status, [](const DirectShowHost::Message& message) { return Hears(message); }))
        << host.Log();
    ASSERT_TRUE(host.Send(Kind::Quit, {}, 2000));
    EXPECT_EQ(host.Exit(kHostAnswers), static_cast<DWORD>(DirectShowHost::kExitDone));
}

// Asked to listen (the sound device came back), a host lets go of the graph
// it rendered ahead on the device of before, makes its own sound anew on a
// new device, and answers once that moves, or after the bound that it does
// not; the next Open renders its file again.
TEST_F(DirectShowHostTest, AHostAskedToListenMakesItsSoundAnew)
{
    for (const bool moves : {true, false})
    {
        SCOPED_TRACE(moves ? "its new sound moves" : "its new sound stands still");
        CStandInSound sound(m_dir.Path());
        CHostAtHand host;
        ASSERT_TRUE(host.Started()) << host.StartError();
        const std::string next = Song("next.mp3");
        ASSERT_TRUE(host.Send(Kind::Prepare, next));
        ASSERT_TRUE(host.LogShows("Stand-in graph: Pause\n")) << host.Log();
        ASSERT_TRUE(host.LogShows("Stand-in sound of host ")) << host.Log();
        if (!moves)
        {
            ASSERT_TRUE(sound.Stand());
        }
        const ULONGLONG asked = GetTickCount64();
        ASSERT_TRUE(host.Send(Kind::Listen));
        const std::uint64_t listen = host.Sequence();
        DirectShowHost::Message answer;
        ASSERT_TRUE(NextStatus(host, answer,
                               [&](const DirectShowHost::Message& message) { return message.sequence >= listen; }))
            << host.Log();
        EXPECT_EQ(Hears(answer), moves);
        EXPECT_NE(answer.flags & DirectShowHost::kProbed, 0u);
        if (!moves)
        {
            EXPECT_GE(GetTickCount64() - asked, DirectShowHost::kListenBound - 50);
        }
        EXPECT_EQ(answer.flags & DirectShowHost::kRendered, 0u);
        EXPECT_EQ(TestSupport::CountOf(host.Log(), "Stand-in sound of host "), 2u) << host.Log();

        ASSERT_TRUE(host.Send(Kind::Init, {}, 2000));
        ASSERT_TRUE(host.Send(Kind::Open, next));
        const std::uint64_t open = host.Sequence();
        ASSERT_TRUE(NextStatus(host, answer,
                               [&](const DirectShowHost::Message& message) { return message.sequence >= open; }))
            << host.Log();
        EXPECT_NE(answer.flags & DirectShowHost::kRendered, 0u);
        EXPECT_EQ(TestSupport::CountOf(host.Log(), "Stand-in graph: RenderFile " + next + "\n"), 2u) << host.Log();
        ASSERT_TRUE(host.Send(Kind::Quit, {}, 2000));
        EXPECT_EQ(host.Exit(kHostAnswers), static_cast<DWORD>(DirectShowHost::kExitDone));
    }
}

// Told that the sound device stopped (Await), a host lets go at once of the
// graph it rendered ahead and of its own sound, which hold the device that
// went, and answers nothing while no device can be made; once one can, it
// makes its sound anew, renders the file asked for meanwhile (paused, ahead
// of its open) and answers. The Listen of the device's return keeps both,
// made since the stop, and answers at once that its sound moves, however
// soon it comes; should the device have gone again before it, the answer
// says that its sound stands.
TEST_F(DirectShowHostTest, AHostThatAwaitsTheDeviceRendersAheadOnTheOneThatComesBack)
{
    enum class Listen
    {
        OnceRendered,
        AsItComesBack,
        AfterItWentAgain,
    };
    const struct
    {
        const char* what;
        Listen listen;
    } cases[] = {
        {"the Listen comes once it has rendered the file", Listen::OnceRendered},
        {"the Listen comes as the device comes back", Listen::AsItComesBack},
        {"the device went again before the Listen", Listen::AfterItWentAgain},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CStandInSound sound(m_dir.Path());
        CHostAtHand host;
        ASSERT_TRUE(host.Started()) << host.StartError();
        ASSERT_TRUE(host.Send(Kind::Prepare, Song("before.mp3")));
        ASSERT_TRUE(host.LogShows("Stand-in graph: Pause\n")) << host.Log();
        ASSERT_TRUE(sound.Away());
        ASSERT_TRUE(host.Send(Kind::Await));
        const std::uint64_t await = host.Sequence();
        const std::string next = Song("next.mp3");
        ASSERT_TRUE(host.Send(Kind::Prepare, next));
        DirectShowHost::Message status;
        ASSERT_TRUE(NextStatus(host, status, [](const DirectShowHost::Message& message) {
            return !(message.flags & (DirectShowHost::kRendered | DirectShowHost::kProbed));
        })) << host.Log();
        EXPECT_LT(status.sequence, await);

        const std::size_t back = host.Log().size();
        ASSERT_TRUE(sound.Back());
        if (c.listen != Listen::AsItComesBack)
        {
            ASSERT_TRUE(NextStatus(host, status, [&](const DirectShowHost::Message& message) {
                return message.sequence >= await;
            })) << host.Log();
            EXPECT_TRUE(Hears(status));
            EXPECT_NE(status.flags & DirectShowHost::kRendered, 0u);
        }
        if (c.listen == Listen::AfterItWentAgain)
        {
            ASSERT_TRUE(sound.Away());
        }
        ASSERT_TRUE(host.Send(Kind::Listen));
        const std::uint64_t listen = host.Sequence();
        ASSERT_TRUE(NextStatus(host, status, [&](const DirectShowHost::Message& message) {
            return message.sequence >= listen;
        })) << host.Log();
        EXPECT_EQ(Hears(status), c.listen != Listen::AfterItWentAgain);
        const std::string since = host.Log().substr(back);
        EXPECT_EQ(TestSupport::CountOf(since, "Stand-in sound of host "), 1u) << since;
        EXPECT_LT(since.find("Stand-in sound of host "), since.find("Stand-in graph: RenderFile " + next + "\n"))
            << since;
        EXPECT_EQ(TestSupport::CountOf(host.Log(), "Stand-in graph: RenderFile " + next + "\n"), 1u) << host.Log();
        if (c.listen != Listen::AfterItWentAgain)
        {
            ASSERT_TRUE(host.Send(Kind::Init, {}, 2000));
            ASSERT_TRUE(host.Send(Kind::Open, next));
            const std::uint64_t open = host.Sequence();
            ASSERT_TRUE(NextStatus(host, status, [&](const DirectShowHost::Message& message) {
                return message.sequence >= open;
            })) << host.Log();
            EXPECT_NE(status.flags & DirectShowHost::kRendered, 0u);
            EXPECT_EQ(TestSupport::CountOf(host.Log(), "Stand-in graph: RenderFile " + next + "\n"), 1u)
                << host.Log();
        }
        ASSERT_TRUE(host.Send(Kind::Quit, {}, 2000));
        EXPECT_EQ(host.Exit(kHostAnswers), static_cast<DWORD>(DirectShowHost::kExitDone));
    }
}

// As the device comes back, the spare is kept for the next graph only when
// its sound made anew moves: no process is started for that graph then.
// One whose sound stands still is let go and the graph plays in another; so
// is one without a sound of its own to listen to.
TEST_F(DirectShowHostTest, ASpareIsKeptAcrossTheDevicesReturnOnlyWhenItsSoundMoves)
{
    const CMusicHeardOnlyWhenSaid heardWhenSaid;
    const struct
    {
        const char* what;
        bool probed;
        bool moves;
        bool kept;
    } cases[] = {
        {"its new sound moves", true, true, true},
        {"its new sound stands still", true, false, false},
        {"it has no sound of its own", false, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::optional<CStandInSound> sound;
        if (c.probed)
            sound.emplace(m_dir.Path());
        TestSupport::LogCapture log;
        DirectShowObject::KeepSpareHost(true);
        ASSERT_TRUE(CHostPoolTestAccess::WaitForSpare(kHostAnswers));
        const DWORD spare = GetProcessId(CHostPoolTestAccess::SpareProcess());
        // The spare runs, as one long kept does when a device comes back: its
        // answer is waited for within the listen bound, and one still
        // starting would take its start as well (its first lines reach the
        // log as the pool sees it run).
        ASSERT_TRUE(TestSupport::WaitUntil(
            [&] { return log.Text().find("Stand-in host " + std::to_string(spare) + ": ") != std::string::npos; },
            kHostAnswers))
            << log.Text();
        if (!c.moves && c.probed)
        {
            ASSERT_TRUE(sound->Stand(spare));
        }
        const std::size_t started = m_hostSystem.StartFlags().size();
        DirectShowObject::RenewHosts({});
        const std::size_t mark = log.Text().size();
        auto object = std::make_unique<DirectShowObject>();
        ASSERT_TRUE(object->Init()) << object->GetFailure();
        ASSERT_TRUE(object->Open(Song("song.mp3"))) << object->GetFailure();
        const DWORD playsIn = RenderedIn(log.Text(), mark, Song("song.mp3"));
        EXPECT_EQ(playsIn == spare, c.kept) << log.Text();
        EXPECT_EQ(m_hostSystem.StartFlags().size() == started, c.kept);
        if (!c.kept)
        {
            EXPECT_TRUE(TestSupport::WaitUntil([&] { return !Contains(StandInHosts(), spare); }, kHostAnswers));
        }
        object.reset();
        EXPECT_TRUE(AllHostsEnded());
    }
}
}  // namespace
