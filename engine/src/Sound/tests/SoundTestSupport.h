#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FakeDirectSound.h"
#include "Sound/DirectShowObject.h"
#include "Sound/MusicPlayer.h"
#include "Sound/OggSoundRead.h"
#include "Sound/OggStream.h"
#include "Sound/SoundObject.h"
#include "Sound/SoundSystem.h"
#include "Sound/Thread.h"

namespace SoundTest
{
// The sound layer's system calls answered by the test: a fake DirectSound
// device, a clock the test moves, sleeps that return at once, and the
// optional music library found only where the test says.
class CTestSoundSystem : public CSoundSystem
{
public:
    HRESULT CoInitialize() override { return S_OK; }
    void CoUninitialize() override {}
    HRESULT EnumerateDevices(LPDSENUMCALLBACKA callback, void* context) override;
    HRESULT CreateDirectSound8(IDirectSound8** device) override;
    HRESULT CreateFilterGraph(IGraphBuilder** graph) override;
    // The clock's present time; the calling thread's last reading is kept
    // (LastReadOnThisThread).
    DWORD TimeGetTime() override;
    void Sleep(DWORD milliseconds) override { ++sleeps; }
    HMODULE LoadModule(const char* name) override;

    CFakeDirectSound* device = nullptr;  // not owned; a test may put another in
    HRESULT createResult = S_OK;
    std::atomic<int> creates{0};  // calls of CreateDirectSound8
    // The thread of each call of CreateDirectSound8, in order.
    std::vector<DWORD> CreateThreads();
    // Graph factory for DirectShow objects; without one, creation fails.
    std::function<HRESULT(IGraphBuilder**)> graphFactory;
    // Path that "bass.dll" resolves to; empty: the library is absent.
    std::string bassPath;
    std::atomic<DWORD> now{100000};
    std::atomic<int> sleeps{0};
    // What TimeGetTime last gave the calling thread (of any test system);
    // 0 before it asked.
    static DWORD LastReadOnThisThread();

private:
    CRecursiveLock m_createLock;
    std::vector<DWORD> m_createThreads;
};

// Waits (up to ten seconds of real time) for a condition that the sound
// threads bring about; the threads run on real time, the tests never time
// them. It looks again at once at first, then ever less often: what a
// thread was woken for mostly comes within a millisecond.
bool Eventually(const std::function<bool()>& condition);

// A fake device installed as the process's DirectSound, started through
// InitDirectSound, and everything undone afterwards.
class FakeSoundFixture : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    CTestSoundSystem m_system;
    std::unique_ptr<CFakeDirectSound> m_device;
};

// The machine's own DirectSound (under Wine: the null ALSA device the test
// session sets up, whose play cursor runs faster than real time; states and
// order are asserted, never durations), started on a window of its own. Its
// tests play on real time, as only the machine's own device can prove that
// sound goes through it: no clock of theirs is the test's to move.
class RealSoundFixture : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    HWND m_window = nullptr;
};

// A RIFF/WAVE image: the "fmt " chunk holds `format` (its cbSize extra bytes
// included when `withExtraBytes`), then `data` bytes of PCM.
std::string MakeWave(const WAVEFORMATEX& format, const std::vector<BYTE>& extra, std::uint32_t dataBytes,
                     const char* formType = "WAVE");
WAVEFORMATEX PcmFormat(WORD channels, DWORD rate, WORD bits);
// A stereo 16-bit extensible format and the 22 bytes that follow its first 18
// (valid bits, channel mask, PCM sub-format).
WAVEFORMATEX ExtensibleFormat();
std::vector<BYTE> ExtensibleExtraBytes();

// Bytes of a resource of the test program.
std::string ResourceBytes(const char* name);
std::string ResourceBytes(int id);

// Ogg pages with the last page's granule position multiplied, the CRC
// corrected: the stream then announces more samples than it holds.
std::string InflateOggLength(const std::string& ogg, std::uint64_t factor);
// The same Vorbis stream with its identification header claiming another
// sample rate (the first page's CRC corrected): it decodes as before.
std::string WithHeaderRate(const std::string& ogg, std::uint32_t rate);

// Thread and event creation that fails at the call the test names (counted
// from 1, each kind on its own; 0 fails none), installed for its lifetime
// over the calls installed before, which do the rest.
class CFailingThreadSystem : public CThreadSystem
{
public:
    CFailingThreadSystem(int failThread, int failEvent);
    ~CFailingThreadSystem() override;

    HANDLE MakeThread(LPTHREAD_START_ROUTINE routine, void* parameter, DWORD flags, DWORD* threadId) override;
    bool SetPriority(HANDLE thread, int priority) override;
    HANDLE MakeEvent(BOOL manualReset) override;
    DWORD Pause(HANDLE quit, DWORD milliseconds) override;
    void EnterContended(CRITICAL_SECTION& section) override;

private:
    CThreadSystem& m_before;
    int m_failThread, m_failEvent;
    int m_threads = 0, m_events = 0;
};

// A reader stand-in for streams: `bytes` of PCM in `format`. Every Read
// gives bytes of one value, the next for the next Read (1, 2 ... 255, then 1
// again), so that what a ring holds is told apart from silence and older
// reads at a glance. Opens whatever it is asked to.
class CPatternReader : public COggSoundRead
{
public:
    CPatternReader(const WAVEFORMATEX& format, std::uint32_t bytes) : m_format(format), m_size(bytes) {}

    HRESULT Open(WORD, const std::string&) override { return S_OK; }
    HRESULT Reset() override;
    HRESULT Read(std::uint32_t wanted, BYTE* destination, std::uint32_t* delivered) override;
    HRESULT Close() override { return S_OK; }
    std::uint32_t GetSize() override { return m_size; }
    WAVEFORMATEX* GetFormat(WAVEFORMATEX* format) override;
    std::uint32_t GetRemaining() override;
    const WAVEFORMATEX* GetFormatRecord() const override { return &m_format; }

private:
    WAVEFORMATEX m_format;
    std::uint32_t m_size;
    BYTE m_value = 1;
    std::uint32_t m_read = 0;
};

// A thread of the test's own, made with the system call (no C++ library
// thread state, which could hold kernel objects of its own), joined at the
// latest when the object goes.
class CTestThread
{
public:
    explicit CTestThread(std::function<void()> body);
    ~CTestThread();
    CTestThread(const CTestThread&) = delete;
    CTestThread& operator=(const CTestThread&) = delete;

    DWORD Id() const { return m_id; }
    // True once the body has returned; waits at most that long.
    bool Join(DWORD milliseconds = INFINITE);

private:
    static DWORD WINAPI Run(void* self);

    std::function<void()> m_body;
    HANDLE m_handle = nullptr;
    DWORD m_id = 0;
};

// A test's own thread (CTestThread) that makes the calls it is handed, one
// at a time, for as long as the object lives: for tests that need a thread
// of their own for many calls in a row, as the start and end of a thread
// take tens of milliseconds under Wine on a busy machine. Its events are
// made once, with it.
class CTestCaller
{
public:
    CTestCaller();
    // Waits for the call in progress, then ends the thread.
    ~CTestCaller();
    CTestCaller(const CTestCaller&) = delete;
    CTestCaller& operator=(const CTestCaller&) = delete;

    DWORD Id() const { return m_thread.Id(); }
    // Hands the call over, once the one before has returned, and returns
    // at once.
    void Call(std::function<void()> call);
    // True once the call handed over last has returned; waits at most that
    // long.
    bool Returned(DWORD milliseconds = INFINITE);

private:
    void Serve();

    HANDLE m_go;        // auto-reset: a call (or the end) was handed over
    HANDLE m_returned;  // manual-reset: set while no call runs
    std::function<void()> m_call;
    bool m_end = false;
    CTestThread m_thread;  // last: it serves the above
};

// Thread calls that report what the sound threads do, installed for the
// object's lifetime: the pauses each thread took between its rounds of work,
// and which threads began to wait for a lock that another thread held (each
// such wait also sets LockWaitEvent, auto-reset). A test whose sound clock
// moves only when it says can cut the pauses short while it waits for the
// threads to look at the time it set (HurryUntil).
class CWatchingThreadSystem : public CThreadSystem
{
public:
    CWatchingThreadSystem();
    ~CWatchingThreadSystem() override;

    DWORD Pause(HANDLE quit, DWORD milliseconds) override;
    void EnterContended(CRITICAL_SECTION& section) override;
    bool SetPriority(HANDLE thread, int priority) override;

    int Pauses(DWORD threadId);
    // The priority the thread was given last; THREAD_PRIORITY_NORMAL when
    // none was.
    int Priority(DWORD threadId);
    bool HasWaitedForLock(DWORD threadId);
    // Forgets the waits seen so far (thread ids come back in use).
    void ForgetLockWaits();
    HANDLE LockWaitEvent() const { return m_lockWait; }
    // Every pause ends at once until `done` holds (Eventually's bound):
    // whether it did.
    bool HurryUntil(const std::function<bool()>& done);

private:
    // Not the C++ library's mutex, which keeps a Windows event from its first
    // contention that a test counting events would see come. Its own waits
    // are not reported.
    CRecursiveLock m_lock;
    std::map<DWORD, int> m_pauses;
    std::map<DWORD, int> m_priorities;
    std::set<DWORD> m_lockWaiters;
    HANDLE m_lockWait = nullptr;
    HANDLE m_hurry = nullptr;  // manual-reset, set while pauses end at once
};

// Counts the loading steps sounds report; the sound layer reports each step
// without a count of its own (done and total 0).
class CCountingProgress : public SoundObject::CLoadingProgressHandler
{
public:
    bool OnLoadingProgress(std::int32_t done, std::int32_t total) override
    {
        ++calls;
        if (done != 0 || total != 0)
            ++withCounts;
        return true;
    }
    int calls = 0;
    int withCounts = 0;
};

// What the process holds: its threads (from a snapshot of the system's) and
// the C runtime's open files. (Wine answers no count of kernel handles.)
struct ProcessHoldings
{
    int threads = 0;
    int files = 0;
};
ProcessHoldings CurrentHoldings();

// While it lives, DirectShow objects wait 200 ms for their graph's thread
// when released, then leave it behind: tests of graphs that never stop.
class CShortStopBound
{
public:
    CShortStopBound() { DirectShowObject::SetStopBound(200); }
    ~CShortStopBound() { DirectShowObject::SetStopBound(DirectShowObject::kDefaultStopBound); }
    CShortStopBound(const CShortStopBound&) = delete;
    CShortStopBound& operator=(const CShortStopBound&) = delete;
};

// How long a test waits for a worker of the music player, in milliseconds:
// far beyond what a busy machine needs, never a measure of speed.
constexpr DWORD kWorkerWaitMs = 60000;

// Thread calls for tests whose sound clock moves only when they say
// (CTestSoundSystem::now), installed for the object's lifetime. A thread
// made on the test's thread while `Pacing` runs (the device watch's step,
// whose try of a new device works on a thread of its own) is paced by that
// clock: each pause lasts until the clock has moved from the time the
// thread last read, however long that takes on a busy machine, so that it
// does what each time the test sets asks of it once; the test waits until
// each such thread has done so (paused again at the present time) or
// ended. The wait wakes each paced thread to look at the clock, and each
// pause, and end, wakes the wait: neither polls the other. (A clock moved
// without that wait is seen within a few milliseconds.) Other threads
// pause in real time.
class CClockPacedThreads : public CThreadSystem
{
public:
    explicit CClockPacedThreads(CTestSoundSystem& clock);
    // Waits (up to kWorkerWaitMs) for the paced threads to end: their
    // owners let them go first.
    ~CClockPacedThreads() override;
    CClockPacedThreads(const CClockPacedThreads&) = delete;
    CClockPacedThreads& operator=(const CClockPacedThreads&) = delete;

    HANDLE MakeThread(LPTHREAD_START_ROUTINE routine, void* parameter, DWORD flags, DWORD* threadId) override;
    DWORD Pause(HANDLE quit, DWORD milliseconds) override;

    // Runs `body`; the threads it makes on this thread are paced.
    void Pacing(const std::function<void()>& body);
    // The paced thread that calls it runs on its own from now on, late to
    // what it does as a busy machine may make it: nothing waits for it.
    void Unpace();
    // True once every paced thread has paused at the clock's present time
    // or ended; waits at most that long.
    bool CaughtUp(DWORD milliseconds);

private:
    struct Paced
    {
        bool ended = false;
        bool paused = false;
        DWORD pausedAt = 0;  // the time it last read before its pause
        HANDLE look = nullptr;  // auto-reset: the clock may have moved
    };
    // Shared with the paced threads, which end after their last word to it.
    struct Book
    {
        Book();
        ~Book();
        // Forgets the threads that ended, and their events.
        void DropEnded();
        // Not the C++ library's mutex, which keeps a Windows event from its
        // first contention.
        CRecursiveLock lock;
        std::map<DWORD, Paced> paced;
        HANDLE changed;  // auto-reset: a paced thread paused or ended
    };
    struct Start;
    static DWORD WINAPI Run(void* start);
    // The thread's look event while it is paced; null for a thread that is
    // not.
    HANDLE PacedLook(DWORD thread);
    void SetPaused(DWORD thread, bool paused, DWORD at);
    // Waits until every paced thread has ended, or has paused at the
    // clock's present time (`pausedToo`), within `milliseconds`.
    bool WaitForPaced(bool pausedToo, DWORD milliseconds);

    CTestSoundSystem& m_clock;
    std::atomic<DWORD> m_pacingThread{0};
    std::shared_ptr<Book> m_book = std::make_shared<Book>();
};

// An answer hook that says when it began, then holds the try's worker
// until the test lets it go (at the latest when the holder goes).
class CHeldHook
{
public:
    CHeldHook() : m_state(std::make_shared<State>()) {}
    ~CHeldHook() { LetGo(); }
    CHeldHook(const CHeldHook&) = delete;
    CHeldHook& operator=(const CHeldHook&) = delete;

    std::function<void()> Hook() const
    {
        return [state = m_state] {
            SetEvent(state->began);
            WaitForSingleObject(state->go, kWorkerWaitMs);
            state->ended = true;
        };
    }
    bool WaitUntilBegun() const { return WaitForSingleObject(m_state->began, kWorkerWaitMs) == WAIT_OBJECT_0; }
    void LetGo() { SetEvent(m_state->go); }
    bool HasEnded() const { return m_state->ended; }

private:
    struct State
    {
        State() : began(CreateEventA(nullptr, TRUE, FALSE, nullptr)), go(CreateEventA(nullptr, TRUE, FALSE, nullptr))
        {
        }
        ~State()
        {
            CloseHandle(began);
            CloseHandle(go);
        }
        HANDLE began, go;
        std::atomic<bool> ended{false};
    };
    std::shared_ptr<State> m_state;
};

// Short Ogg sounds of the test program, 0.3 to 2.2 s long: its resources by
// id, or by name when the id is 0.
struct ShortOggSound
{
    std::uint32_t id;
    const char* name;
};
extern const ShortOggSound kShortOggSounds[4];
std::string NameOf(const ShortOggSound& sound);

// Whether the stream's ring holds the whole of its track: the worker has
// decoded all of it.
bool HoldsTheWholeTrack(COggStream& stream);

// Ends the track that plays as if it had played to its end: once its
// position has moved and the player has seen it move (a track that ends
// without ever moving counts as one that did not play), it is stopped.
void EndAsIfPlayedThrough(CMusicPlayer& player);

// Frames until the player's play in progress has its track, or has failed:
// each frame first waits for the open's worker, which runs on real time.
// Stops at a wait between rounds of the list, which only the player's timer
// ends.
void SettleOpen(CMusicPlayer& player);
}
