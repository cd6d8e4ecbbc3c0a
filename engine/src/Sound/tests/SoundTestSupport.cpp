// Sections, in order: the test's sound system; the fixtures; wave and Ogg
// images; the thread seams (failing, watching, clock-paced), with the
// pattern reader and the test's own thread among them; the process's
// holdings; the music helpers.
#include "SoundTestSupport.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <io.h>
#include <mutex>

#include "LogCapture.h"
#include "Sound/DirectSound.h"
#include "Sound/OggStream.h"

namespace SoundTest
{
// Reports a single device with a null GUID and does not look at what the callback returns, since
// there is no second device to go on to.
HRESULT CTestSoundSystem::EnumerateDevices(LPDSENUMCALLBACKA callback, void* context)
{
    callback(nullptr, "Fake sound device", "fake.drv", context);
    return S_OK;
}

// Notes the calling thread and counts the call before the result is decided, so a creation that is
// set to fail still shows up in CreateThreads and creates. On failure *out is left untouched.
HRESULT CTestSoundSystem::CreateDirectSound8(IDirectSound8** out)
{
    {
        std::lock_guard<CRecursiveLock> lock(m_createLock);
        m_createThreads.push_back(GetCurrentThreadId());
    }
    ++creates;
    if (FAILED(createResult) || !device)
        return FAILED(createResult) ? createResult : E_INVALIDARG;
    // The caller gets a reference of its own to release; the fixture keeps its device in a
    // unique_ptr apart from that count.
    device->AddRef();
    *out = device;
    return S_OK;
}

namespace
{
// Kept per thread so that a paced pause compares the clock with what this very thread last saw,
// not with another thread's later reading.
thread_local DWORD t_lastRead = 0;
}

DWORD CTestSoundSystem::TimeGetTime()
{
    // The clock is read once and the stored copy returned: a second read of now could differ from
    // the value remembered if the test moves the clock in between.
    t_lastRead = now;
    return t_lastRead;
}

DWORD CTestSoundSystem::LastReadOnThisThread()
{
    return t_lastRead;
}

std::vector<DWORD> CTestSoundSystem::CreateThreads()
{
    std::lock_guard<CRecursiveLock> lock(m_createLock);
    return m_createThreads;
}

HRESULT CTestSoundSystem::CreateFilterGraph(IGraphBuilder** graph)
{
    // With no factory set, the caller sees the failure of a machine where the filter graph class
    // is not registered.
    if (!graphFactory)
        return REGDB_E_CLASSNOTREG;
    return graphFactory(graph);
}

HMODULE CTestSoundSystem::LoadModule(const char* name)
{
    // The match is exact and case-sensitive. An empty bassPath plays the part of a missing
    // library; other names go on to the real loader.
    if (std::string(name) == "bass.dll")
        return bassPath.empty() ? nullptr : LoadLibraryA(bassPath.c_str());
    return CSoundSystem::LoadModule(name);
}

// Polls on the calling thread, with pauses that grow by 1 ms from 0 to 10, so a quick condition
// costs little and a slow one does not keep a core busy. At the deadline the condition gets one
// last try, so a thread that slept past the bound does not report a false failure.
bool Eventually(const std::function<bool()>& condition)
{
    constexpr ULONGLONG kBoundMs = 10000;
    constexpr DWORD kLongestPauseMs = 10;
    const ULONGLONG deadline = GetTickCount64() + kBoundMs;
    for (DWORD pause = 0; !condition(); pause = std::min(pause + 1, kLongestPauseMs))
    {
        if (GetTickCount64() >= deadline)
            return condition();
        Sleep(pause);
    }
    return true;
}

// The fake device has to be in m_system, and m_system installed, before InitDirectSound asks for a
// device. The journal is cleared last so that a test sees its own calls and not those of the
// initialisation.
void FakeSoundFixture::SetUp()
{
    m_device = std::make_unique<CFakeDirectSound>();
    m_system.device = m_device.get();
    SetSoundSystem(&m_system);
    ASSERT_EQ(InitDirectSound(nullptr), S_OK);
    m_device->Shared().ClearJournal();
}

void FakeSoundFixture::TearDown()
{
    // Released while m_system is still the installed system; the swap comes after.
    ReleaseDirectSound();
    SetSoundSystem(nullptr);
}

void RealSoundFixture::SetUp()
{
    SetSoundSystem(nullptr);
    // Marked before the initialisation so that a failed assertion prints just the lines logged
    // from here on.
    const std::size_t mark = TestSupport::LogMark();
    m_window = CreateWindowExA(0, "STATIC", "sound test", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(m_window, nullptr);
    ASSERT_EQ(InitDirectSound(m_window), S_OK) << TestSupport::LogSince(mark);
}

void RealSoundFixture::TearDown()
{
    ReleaseDirectSound();
    DestroyWindow(m_window);
}

namespace
{
// Appends the lowest byte first, as RIFF files store numbers: Put(out, 0x1234, 2) adds 0x34, then
// 0x12. Bytes of the value above the count asked for are dropped.
void Put(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
}

WAVEFORMATEX PcmFormat(WORD channels, DWORD rate, WORD bits)
{
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = bits;
    // Two channels of 16 bits give 2 * 16 / 8 = 4 bytes a frame, and at 44100 Hz 176400 bytes a
    // second. The rate line below uses this result, so the order matters. cbSize stays 0 from the
    // initialiser.
    format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    return format;
}

WAVEFORMATEX ExtensibleFormat()
{
    WAVEFORMATEX format = PcmFormat(2, 44100, 16);
    format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    // Has to match the length of ExtensibleExtraBytes: 2 + 4 + 16 = 22.
    format.cbSize = 22;
    return format;
}

std::vector<BYTE> ExtensibleExtraBytes()
{
    std::string extra;
    Put(extra, 16, 2);  // valid bits
    Put(extra, 3, 4);   // front left and right
    const BYTE pcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                          0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    extra.append(reinterpret_cast<const char*>(pcm), sizeof(pcm));
    return std::vector<BYTE>(extra.begin(), extra.end());
}

// Builds the image from the inside out, because each chunk and the RIFF header state their length
// ahead of their content. The extra bytes' own size goes into the "fmt " chunk, not format.cbSize,
// so the two can be made to differ.
std::string MakeWave(const WAVEFORMATEX& format, const std::vector<BYTE>& extra, std::uint32_t dataBytes,
                     const char* formType)
{
    // The first 16 bytes are the fields before cbSize. Plain PCM without extra bytes stops there;
    // otherwise a 2-byte size and the extra bytes follow, so the extensible format's chunk is 16 +
    // 2 + 22 = 40 bytes long.
    std::string fmt(reinterpret_cast<const char*>(&format), 16);
    if (format.wFormatTag != WAVE_FORMAT_PCM || !extra.empty())
    {
        Put(fmt, static_cast<std::uint32_t>(extra.size()), 2);
        fmt.append(reinterpret_cast<const char*>(extra.data()), extra.size());
    }
    std::string body = formType;
    body += "fmt ";
    Put(body, static_cast<std::uint32_t>(fmt.size()), 4);
    body += fmt;
    // RIFF chunks start at even offsets. The padding byte is left out of the chunk's own size but
    // counts in the RIFF size, which is taken from the finished body.
    if (fmt.size() % 2)
        body.push_back('\0');
    body += "data";
    Put(body, dataBytes, 4);
    // A pattern that tests can check by position: byte 7 is 49, and byte 37 is 259 cut to 3.
    for (std::uint32_t i = 0; i < dataBytes; ++i)
        body.push_back(static_cast<char>(i * 7));
    if (dataBytes % 2)
        body.push_back('\0');
    std::string riff = "RIFF";
    // Counts the form type and the chunks, not "RIFF" or this field: 1000 data bytes in plain PCM
    // give 4 + 8 + 16 + 8 + 1000 = 1036.
    Put(riff, static_cast<std::uint32_t>(body.size()), 4);
    return riff + body;
}

namespace
{
// Copies the resource out of the running executable; a resource that was not found gives an empty
// string.
std::string BytesOf(HRSRC found)
{
    if (!found)
        return {};
    HGLOBAL loaded = LoadResource(nullptr, found);
    const char* data = static_cast<const char*>(LockResource(loaded));
    return std::string(data, SizeofResource(nullptr, found));
}

// The checksum of an Ogg page: highest bit first, starting from 0 and with no final inversion, so
// the usual zlib CRC-32 cannot replace it. The page's own checksum field must be zero while this
// runs.
std::uint32_t OggCrc(const unsigned char* data, std::size_t size)
{
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i)
    {
        crc ^= static_cast<std::uint32_t>(data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}
}

std::string ResourceBytes(const char* name)
{
    return BytesOf(FindResourceA(nullptr, name, MAKEINTRESOURCEA(10)));
}

std::string ResourceBytes(int id)
{
    return BytesOf(FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10)));
}

// Makes a stream claim a length factor times its own without adding sound: the granule position of
// the last page, from which a decoder tells the total length, is multiplied, and that page's
// checksum is made anew so that it is still accepted.
std::string InflateOggLength(const std::string& ogg, std::uint64_t factor)
{
    std::string out = ogg;
    std::size_t last = std::string::npos;
    // Walks from page to page. A page is a 27-byte header, a table of segment sizes and the
    // segments themselves: two segments of 255 and 45 bytes make 27 + 2 + 300 = 329 bytes to the
    // next page. The walk stops at anything that does not begin with "OggS", and last keeps the
    // page before it.
    for (std::size_t at = 0; at + 27 <= out.size();)
    {
        if (out.compare(at, 4, "OggS") != 0)
            break;
        const auto segments = static_cast<unsigned char>(out[at + 26]);
        std::size_t body = 0;
        for (unsigned i = 0; i < segments; ++i)
            body += static_cast<unsigned char>(out[at + 27 + i]);
        last = at;
        at += 27 + segments + body;
    }
    if (last == std::string::npos)
        return out;
    std::uint64_t granule = 0;
    // Copied with memcpy because the field, 6 bytes into the page, need not be aligned for a
    // 64-bit access.
    std::memcpy(&granule, out.data() + last + 6, 8);
    granule *= factor;
    std::memcpy(&out[last + 6], &granule, 8);
    const auto segments = static_cast<unsigned char>(out[last + 26]);
    std::size_t length = 27 + segments;
    for (unsigned i = 0; i < segments; ++i)
        length += static_cast<unsigned char>(out[last + 27 + i]);
    // The checksum is computed over the whole page with its own field zeroed, so this has to come
    // before OggCrc and after the new granule is in place.
    std::memset(&out[last + 22], 0, 4);
    const std::uint32_t crc = OggCrc(reinterpret_cast<const unsigned char*>(out.data() + last), length);
    std::memcpy(&out[last + 22], &crc, 4);
    return out;
}

// Changes the sample rate that the stream states and leaves the sound data alone. Input that does
// not begin with a whole Vorbis identification page comes back unchanged.
std::string WithHeaderRate(const std::string& ogg, std::uint32_t rate)
{
    std::string out = ogg;
    if (out.size() < 28 || out.compare(0, 4, "OggS") != 0)
        return out;
    // The first page holds only the identification packet: type 1, "vorbis",
    // version (4 bytes), channels (1), then the rate.
    const auto segments = static_cast<unsigned char>(out[26]);
    std::size_t length = 27 + segments;
    for (unsigned i = 0; i < segments; ++i)
        length += static_cast<unsigned char>(out[27 + i]);
    const std::size_t packet = 27 + segments;
    if (length > out.size() || out.compare(packet, 7, "\x01vorbis") != 0)
        return out;
    // The rate sits after 1 + 6 + 4 + 1 = 12 bytes of the packet. With one segment in the table
    // the packet starts at 28, so the rate is at 40.
    std::memcpy(&out[packet + 12], &rate, 4);
    std::memset(&out[22], 0, 4);
    const std::uint32_t crc = OggCrc(reinterpret_cast<const unsigned char*>(out.data()), length);
    std::memcpy(&out[22], &crc, 4);
    return out;
}

// Installs itself for its lifetime over the system then in place, to which it passes on the calls
// it does not fail. The destructor puts that one back, so nested instances must end in reverse
// order.
CFailingThreadSystem::CFailingThreadSystem(int failThread, int failEvent)
    : m_before(ThreadSystem()), m_failThread(failThread), m_failEvent(failEvent)
{
    SetThreadSystem(this);
}

CFailingThreadSystem::~CFailingThreadSystem()
{
    SetThreadSystem(&m_before);
}

HANDLE CFailingThreadSystem::MakeThread(LPTHREAD_START_ROUTINE routine, void* parameter, DWORD flags,
                                        DWORD* threadId)
{
    // Counted before the comparison, and compared for equality: one chosen creation fails, and
    // those before and after it go through. MakeEvent counts events separately in the same way.
    if (++m_threads == m_failThread)
        return nullptr;
    return m_before.MakeThread(routine, parameter, flags, threadId);
}

bool CFailingThreadSystem::SetPriority(HANDLE thread, int priority)
{
    return m_before.SetPriority(thread, priority);
}

HANDLE CFailingThreadSystem::MakeEvent(BOOL manualReset)
{
    if (++m_events == m_failEvent)
        return nullptr;
    return m_before.MakeEvent(manualReset);
}

DWORD CFailingThreadSystem::Pause(HANDLE quit, DWORD milliseconds)
{
    return m_before.Pause(quit, milliseconds);
}

void CFailingThreadSystem::EnterContended(CRITICAL_SECTION& section)
{
    m_before.EnterContended(section);
}

// Rewinds the position but not m_value, so data read after a Reset can be told from the data of
// the first pass.
HRESULT CPatternReader::Reset()
{
    m_read = 0;
    return S_OK;
}

// Fills each block with one value and moves on to the next for the following read, which lets a
// test tell from the bytes which read they came from. After 255 comes 1: 0 is skipped, as it would
// look like 16-bit silence. At the end it delivers 0 bytes with S_OK.
HRESULT CPatternReader::Read(std::uint32_t wanted, BYTE* destination, std::uint32_t* delivered)
{
    const std::uint32_t n = std::min(wanted, m_size - m_read);
    std::memset(destination, m_value, n);
    m_value = m_value == 255 ? 1 : m_value + 1;
    m_read += n;
    *delivered = n;
    return S_OK;
}

WAVEFORMATEX* CPatternReader::GetFormat(WAVEFORMATEX* format)
{
    *format = m_format;
    return format;
}

std::uint32_t CPatternReader::GetRemaining()
{
    // In whole frames, not bytes: 10 bytes left at 4 a frame give 2. A format with no block size
    // counts bytes instead of dividing by zero.
    return (m_size - m_read) / (m_format.nBlockAlign ? m_format.nBlockAlign : 1);
}

CTestThread::CTestThread(std::function<void()> body) : m_body(std::move(body))
{
    // The thread may run before this assignment is done, so the body must not rely on m_handle;
    // m_body is already in place.
    m_handle = CreateThread(nullptr, 0, &CTestThread::Run, this, 0, &m_id);
}

CTestThread::~CTestThread()
{
    Join();
    if (m_handle)
        CloseHandle(m_handle);
}

// False means either that the wait ran out or that the thread could not be created. An ended
// thread's handle stays signalled, so joining again, as the destructor does, returns at once.
bool CTestThread::Join(DWORD milliseconds)
{
    return m_handle && WaitForSingleObject(m_handle, milliseconds) == WAIT_OBJECT_0;
}

DWORD WINAPI CTestThread::Run(void* self)
{
    static_cast<CTestThread*>(self)->m_body();
    return 0;
}

// m_go resets itself, so one Call wakes the thread for one round. m_returned starts set because no
// call is pending, which lets the first Call and an unused object's destructor through. The thread
// waits on m_go at once, so the events must exist before it starts.
CTestCaller::CTestCaller()
    : m_go(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_returned(CreateEventA(nullptr, TRUE, TRUE, nullptr)),
      m_thread([this] { Serve(); })
{
}

CTestCaller::~CTestCaller()
{
    Returned();
    // Set before m_go, so that the thread finds it when it wakes and leaves instead of running
    // m_call again. The events are closed after the join because Serve uses them.
    m_end = true;
    SetEvent(m_go);
    m_thread.Join();
    CloseHandle(m_go);
    CloseHandle(m_returned);
}

// Waits for the call before this one, since the thread may still be running m_call, then starts
// the new one and returns without waiting for it.
void CTestCaller::Call(std::function<void()> call)
{
    Returned();
    m_call = std::move(call);
    // Must come before m_go is set: a short call could otherwise finish first, and this reset
    // would wipe out its signal.
    ResetEvent(m_returned);
    SetEvent(m_go);
}

bool CTestCaller::Returned(DWORD milliseconds)
{
    return WaitForSingleObject(m_returned, milliseconds) == WAIT_OBJECT_0;
}

void CTestCaller::Serve()
{
    for (;;)
    {
        WaitForSingleObject(m_go, INFINITE);
        if (m_end)
            return;
        m_call();
        SetEvent(m_returned);
    }
}

namespace
{
// Set while a thread records into the watcher, whose own lock it may have to
// wait for: that wait is the watcher's, not the code's under test.
thread_local bool t_recording = false;
}

// m_hurry stays set until it is reset, so it can end the pauses of several threads at once;
// m_lockWait lets one waiter through for each signal.
CWatchingThreadSystem::CWatchingThreadSystem()
    : m_lockWait(CreateEventA(nullptr, FALSE, FALSE, nullptr)), m_hurry(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
    SetThreadSystem(this);
}

CWatchingThreadSystem::~CWatchingThreadSystem()
{
    SetThreadSystem(nullptr);
    CloseHandle(m_lockWait);
    CloseHandle(m_hurry);
}

DWORD CWatchingThreadSystem::Pause(HANDLE quit, DWORD milliseconds)
{
    {
        // Held for the count alone: a pause that kept the lock would block the test's queries and
        // other threads' pauses.
        std::lock_guard<CRecursiveLock> guard(m_lock);
        ++m_pauses[GetCurrentThreadId()];
    }
    // The quit first, as the pause it stands for.
    const HANDLE wakes[] = {quit, m_hurry};
    // If both are set, the lower index wins, so a quit is not hidden by a hurry. A hurried pause
    // reports a timeout, as if its full time had passed.
    return WaitForMultipleObjects(2, wakes, FALSE, milliseconds) == WAIT_OBJECT_0 ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

// While m_hurry is set, threads that pause through this object go round without waiting. It is
// reset even when the condition did not come true, so later pauses have their length again.
bool CWatchingThreadSystem::HurryUntil(const std::function<bool()>& done)
{
    SetEvent(m_hurry);
    const bool held = Eventually(done);
    ResetEvent(m_hurry);
    return held;
}

void CWatchingThreadSystem::EnterContended(CRITICAL_SECTION& section)
{
    // Taking m_lock can itself be contended and come back into this method. The flag sends that
    // inner call straight to the base class, which prevents endless recursion and a false record.
    if (!t_recording)
    {
        t_recording = true;
        {
            std::lock_guard<CRecursiveLock> guard(m_lock);
            m_lockWaiters.insert(GetCurrentThreadId());
        }
        t_recording = false;
        // Signalled before the wait for the section below, so a test can learn of the waiting
        // thread while it is still blocked.
        SetEvent(m_lockWait);
    }
    CThreadSystem::EnterContended(section);
}

bool CWatchingThreadSystem::SetPriority(HANDLE thread, int priority)
{
    {
        std::lock_guard<CRecursiveLock> guard(m_lock);
        // Kept by thread id, because several handles can refer to one thread. A thread with no
        // entry is reported by Priority as normal.
        m_priorities[GetThreadId(thread)] = priority;
    }
    return CThreadSystem::SetPriority(thread, priority);
}

int CWatchingThreadSystem::Priority(DWORD threadId)
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    const auto found = m_priorities.find(threadId);
    return found == m_priorities.end() ? THREAD_PRIORITY_NORMAL : found->second;
}

int CWatchingThreadSystem::Pauses(DWORD threadId)
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    const auto found = m_pauses.find(threadId);
    return found == m_pauses.end() ? 0 : found->second;
}

bool CWatchingThreadSystem::HasWaitedForLock(DWORD threadId)
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    return m_lockWaiters.count(threadId) != 0;
}

void CWatchingThreadSystem::ForgetLockWaits()
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    m_lockWaiters.clear();
}

// What a paced thread needs from MakeThread to Run. It shares ownership of the book, so a thread
// that outlives the CClockPacedThreads object can still record its end.
struct CClockPacedThreads::Start
{
    std::shared_ptr<Book> book;
    LPTHREAD_START_ROUTINE routine;
    void* parameter;
};

CClockPacedThreads::Book::Book() : changed(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

CClockPacedThreads::Book::~Book()
{
    for (const auto& [thread, state] : paced)
        CloseHandle(state.look);
    CloseHandle(changed);
}

// The caller holds the lock. The event is closed as its entry goes, and the book's destructor
// closes those of the entries still left.
void CClockPacedThreads::Book::DropEnded()
{
    std::erase_if(paced, [](const auto& entry) {
        if (entry.second.ended)
            CloseHandle(entry.second.look);
        return entry.second.ended;
    });
}

CClockPacedThreads::CClockPacedThreads(CTestSoundSystem& clock) : m_clock(clock)
{
    SetThreadSystem(this);
}

CClockPacedThreads::~CClockPacedThreads()
{
    // A paced thread pauses through this object while it runs.
    WaitForPaced(false, kWorkerWaitMs);
    SetThreadSystem(nullptr);
}

HANDLE CClockPacedThreads::MakeThread(LPTHREAD_START_ROUTINE routine, void* parameter, DWORD flags,
                                      DWORD* threadId)
{
    // Pacing covers the threads created by the thread that is inside Pacing; others get ordinary
    // timed pauses.
    if (GetCurrentThreadId() != m_pacingThread)
        return CThreadSystem::MakeThread(routine, parameter, flags, threadId);
    // Known as paced before it can run, and end.
    auto* start = new Start{m_book, routine, parameter};
    DWORD id = 0;
    // Created suspended whatever the caller asked for, so that the entry in paced exists before
    // the thread can pause or end. It is resumed below unless the caller wanted it suspended.
    HANDLE thread = CThreadSystem::MakeThread(&CClockPacedThreads::Run, start, flags | CREATE_SUSPENDED, &id);
    if (!thread)
    {
        // Freed here because no thread will run to take it over; otherwise Run owns it.
        delete start;
        return nullptr;
    }
    {
        std::lock_guard<CRecursiveLock> guard(m_book->lock);
        m_book->paced[id] = Paced{false, false, 0, CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    }
    if (threadId)
        *threadId = id;
    if (!(flags & CREATE_SUSPENDED))
        ResumeThread(thread);
    return thread;
}

DWORD WINAPI CClockPacedThreads::Run(void* parameter)
{
    std::unique_ptr<Start> start(static_cast<Start*>(parameter));
    const DWORD result = start->routine(start->parameter);
    // Declared after start, so it is destroyed first: the lock is let go before the last reference
    // to its book can disappear.
    std::lock_guard<CRecursiveLock> guard(start->book->lock);
    start->book->paced[GetCurrentThreadId()].ended = true;
    SetEvent(start->book->changed);
    return result;
}

HANDLE CClockPacedThreads::PacedLook(DWORD thread)
{
    std::lock_guard<CRecursiveLock> guard(m_book->lock);
    const auto found = m_book->paced.find(thread);
    // Null tells Pause to fall back to real time. The handle stays usable after the lock is
    // released, since a running thread's entry is marked ended by that thread alone.
    return found != m_book->paced.end() && !found->second.ended ? found->second.look : nullptr;
}

void CClockPacedThreads::SetPaused(DWORD thread, bool paused, DWORD at)
{
    std::lock_guard<CRecursiveLock> guard(m_book->lock);
    Paced& state = m_book->paced[thread];
    state.paused = paused;
    state.pausedAt = at;
    // Only a new pause can satisfy CaughtUp, so leaving one wakes nobody.
    if (paused)
        SetEvent(m_book->changed);
}

// For a paced thread the milliseconds do not count: the pause lasts until the test's clock differs
// from the time this thread last read, or until quit is set.
DWORD CClockPacedThreads::Pause(HANDLE quit, DWORD milliseconds)
{
    const DWORD thread = GetCurrentThreadId();
    HANDLE look = PacedLook(thread);
    if (!look)
        return CThreadSystem::Pause(quit, milliseconds);
    // Looked at first because the loop below is skipped when the clock has already moved, and a
    // quit would then go unseen.
    if (WaitForSingleObject(quit, 0) == WAIT_OBJECT_0)
        return WAIT_OBJECT_0;
    // From the time it last read: a clock that moved since it read asks
    // for one more round at once.
    constexpr DWORD kClockLookMs = 5;
    const DWORD at = CTestSoundSystem::LastReadOnThisThread();
    SetPaused(thread, true, at);
    const HANDLE wakes[] = {quit, look};
    DWORD result = WAIT_TIMEOUT;
    // Setting the clock signals no event, so it is looked at every 5 ms, or sooner when
    // WaitForPaced sets look. If the thread read 1000 and the clock now says 1010, the loop does
    // not run and the pause ends as a timeout.
    while (m_clock.now == at)
    {
        if (WaitForMultipleObjects(2, wakes, FALSE, kClockLookMs) == WAIT_OBJECT_0)
        {
            result = WAIT_OBJECT_0;
            break;
        }
    }
    SetPaused(thread, false, 0);
    return result;
}

void CClockPacedThreads::Pacing(const std::function<void()>& body)
{
    m_pacingThread = GetCurrentThreadId();
    body();
    m_pacingThread = 0;
}

// Called by a paced thread on itself: from then on its pauses take real time and CaughtUp no
// longer waits for it.
void CClockPacedThreads::Unpace()
{
    // Counted as ended: Run's own end marks it again.
    std::lock_guard<CRecursiveLock> guard(m_book->lock);
    if (const auto found = m_book->paced.find(GetCurrentThreadId()); found != m_book->paced.end())
        found->second.ended = true;
    SetEvent(m_book->changed);
}

bool CClockPacedThreads::CaughtUp(DWORD milliseconds)
{
    return WaitForPaced(true, milliseconds);
}

// With pausedToo, waits until each paced thread has ended or is paused with the present time read;
// without it, until all have ended. No paced threads at all counts as done.
bool CClockPacedThreads::WaitForPaced(bool pausedToo, DWORD milliseconds)
{
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    {
        std::lock_guard<CRecursiveLock> guard(m_book->lock);
        for (const auto& [thread, state] : m_book->paced)
            if (!state.ended)
                SetEvent(state.look);
    }
    for (;;)
    {
        {
            std::lock_guard<CRecursiveLock> guard(m_book->lock);
            m_book->DropEnded();
            const DWORD present = m_clock.now;
            // Being paused is not enough: after the clock goes from 1000 to 1020, a thread still
            // paused at 1000 has yet to do its round for 1020.
            if (std::all_of(m_book->paced.begin(), m_book->paced.end(), [&](const auto& paced) {
                    return pausedToo && paced.second.paused && paced.second.pausedAt == present;
                }))
                return true;
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return false;
        // The lock is free here so that threads can record their state. A change between the check
        // and this wait is not lost, because the event stays set until a wait takes it.
        WaitForSingleObject(m_book->changed, static_cast<DWORD>(deadline - now));
    }
}

ProcessHoldings CurrentHoldings()
{
    ProcessHoldings holdings;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE)
    {
        THREADENTRY32 entry = {sizeof(THREADENTRY32)};
        // A thread snapshot covers the whole system whatever process id it is given, hence the
        // check of the owner.
        for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
            if (entry.th32OwnerProcessID == GetCurrentProcessId())
                ++holdings.threads;
        CloseHandle(snapshot);
    }
    // Every descriptor the C runtime can hand out, open ones counted.
    for (int fd = 0; fd < 8192; ++fd)
        if (_get_osfhandle(fd) != -1)
            ++holdings.files;
    return holdings;
}

// Each entry is found by number or by name; an id of 0 means that the name counts.
const ShortOggSound kShortOggSounds[4] = {{200, ""}, {0, "TONE_MONO"}, {0, "TONE_STEREO"}, {203, ""}};

std::string NameOf(const ShortOggSound& sound)
{
    return sound.id ? std::to_string(sound.id) : sound.name;
}

bool HoldsTheWholeTrack(COggStream& stream)
{
    DirectSoundStream* ring = stream.GetStream();
    const WAVEFORMATEX& format = ring->GetStreamFormat();
    // Rounded to the nearest frame, since a duration a hair under 0.5 s at 22050 Hz would
    // otherwise be cut to 11024 frames instead of 11025.
    const auto frames = static_cast<std::uint64_t>(stream.GetDuration() * format.nSamplesPerSec + 0.5);
    return ring->GetTotalWritten() >= frames * format.nBlockAlign;
}

namespace
{
// The fake device plays one sample frame of the ring that sounds: an Ogg
// track's position follows what its ring has played.
void PlayAFrameOfTheRing(COggStream& stream)
{
    // The ring may be started by another thread, so wait until it sounds before looking for its
    // buffer. The cast below needs the fake device to be the one in use.
    ASSERT_TRUE(Eventually([&] { return stream.GetStream()->IsPlaying(); }));
    const auto& buffers = static_cast<CFakeDirectSound*>(g_pDS)->Buffers();
    for (auto it = buffers.rbegin(); it != buffers.rend(); ++it)
        if (((*it)->Desc().dwFlags & DSBCAPS_CTRLPOSITIONNOTIFY) && (*it)->IsPlaying())
        {
            // The cursor moves on by one frame and wraps at the end of the buffer: with 4-byte
            // frames, size - 4 goes to 0.
            const DSBUFFERDESC desc = (*it)->Desc();
            (*it)->SetPlayCursor(((*it)->PlayCursor() + desc.lpwfxFormat->nBlockAlign) % desc.dwBufferBytes);
            return;
        }
}
}

// The order matters: the position must have left 0 and Update must have run on the playing track
// before Stop, so that the player meets a track that stopped after it had played.
void EndAsIfPlayedThrough(CMusicPlayer& player)
{
    CMusicTrack* track = player.GetTrack(static_cast<std::size_t>(player.GetPlayingIndex()));
    ASSERT_NE(track, nullptr);
    if (COggStream* stream = track->GetOggStream())
        PlayAFrameOfTheRing(*stream);
    ASSERT_TRUE(Eventually([&] { return track->GetPosition() != 0.0f; }));
    player.Update();
    track->Stop();
}

// An Update may leave the player still opening, so waiting and updating are repeated, for 100
// rounds at most. Running out of rounds is not reported here; callers that depend on the outcome
// have to check it.
void SettleOpen(CMusicPlayer& player)
{
    for (int frame = 0; frame < 100 && player.IsOpening(); ++frame)
    {
        ASSERT_TRUE(player.WaitForOpen(kWorkerWaitMs));
        player.Update();
    }
}
}
