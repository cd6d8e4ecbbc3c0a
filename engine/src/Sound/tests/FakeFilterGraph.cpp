/*
 * Plays the part of a filter graph with state held in memory: no media is opened, and position is
 * a stored number plus, if asked, elapsed clock time. Playback calls journal themselves through
 * Record, run the test's hook if one is set, and take their result from m_shared.Injected, so a
 * test can make them fail. Deliver and GetEvent form a queue whose manual-reset handle wakes the
 * playing thread. m_mutex guards position, run state, volume, events and thread ids. It is not
 * recursive, so NoteThread and the hooks run before it is taken.
 */
#include "FakeFilterGraph.h"

#include <algorithm>

#include "Utils/Log.h"
#include "Utils/TextEncoding.h"

namespace SoundTest
{
// The stop gate starts signalled, so Stop passes straight through until HoldStop closes it.
CFakeFilterGraph::CFakeFilterGraph()
    : m_event(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      m_stopGate(CreateEventA(nullptr, TRUE, TRUE, nullptr)),
      m_stopEntered(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
}

// GetEventHandle hands out m_event itself, not a duplicate, so no thread may still wait on it, or
// be inside Stop, by now.
CFakeFilterGraph::~CFakeFilterGraph()
{
    CloseHandle(m_event);
    CloseHandle(m_stopGate);
    CloseHandle(m_stopEntered);
}

void CFakeFilterGraph::NoteThread()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_threads.insert(GetCurrentThreadId());
}

std::set<DWORD> CFakeFilterGraph::CallingThreads()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_threads;
}

void CFakeFilterGraph::Record(const std::string& call)
{
    m_shared.Record(call);
    if (logCalls)
        LogPrintf(GetMainLog(), "Stand-in graph: %s\n", call.c_str());
}

void CFakeFilterGraph::HoldStop()
{
    ResetEvent(m_stopEntered);
    ResetEvent(m_stopGate);
}

void CFakeFilterGraph::ReleaseStop()
{
    SetEvent(m_stopGate);
}

bool CFakeFilterGraph::StopEntered(DWORD milliseconds)
{
    return WaitForSingleObject(m_stopEntered, milliseconds) == WAIT_OBJECT_0;
}

HRESULT CFakeFilterGraph::QueryInterface(REFIID riid, void** object)
{
    NoteThread();
    // Several bases derive from IUnknown, so one fixed base answers for it: COM identity needs the
    // same pointer on every query.
    struct Entry
    {
        const IID& iid;
        const char* name;
        void* pointer;
    } entries[] = {
        {IID_IUnknown, "IUnknown", static_cast<IGraphBuilder*>(this)},
        {IID_IGraphBuilder, "IGraphBuilder", static_cast<IGraphBuilder*>(this)},
        {IID_IMediaControl, "IMediaControl", static_cast<IMediaControl*>(this)},
        {IID_IMediaEvent, "IMediaEvent", static_cast<IMediaEvent*>(this)},
        {IID_IMediaPosition, "IMediaPosition", static_cast<IMediaPosition*>(this)},
        {IID_IBasicAudio, "IBasicAudio", static_cast<IBasicAudio*>(this)},
    };
    for (const Entry& entry : entries)
    {
        if (riid != entry.iid)
            continue;
        // A refused interface leaves the loop and ends like an unknown one, with a null pointer
        // and E_NOINTERFACE.
        if (std::find(refused.begin(), refused.end(), entry.name) != refused.end())
            break;
        *object = entry.pointer;
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CFakeFilterGraph::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_refs));
}

// The test owns the graph; releases only count.
ULONG CFakeFilterGraph::Release()
{
    NoteThread();
    return static_cast<ULONG>(InterlockedDecrement(&m_refs));
}

HRESULT CFakeFilterGraph::RenderFile(LPCWSTR file, LPCWSTR)
{
    NoteThread();
    // Recorded in UTF-8, the sound code's own form of a name.
    const std::string name = WideToUtf8(file);
    Record("RenderFile " + name);
    if (onRender)
        onRender(name);
    return m_shared.Injected("RenderFile");
}

HRESULT CFakeFilterGraph::Run()
{
    NoteThread();
    Record("Run");
    // An injected failure leaves the run state as it was and skips onRun.
    if (HRESULT hr = m_shared.Injected("Run"); FAILED(hr))
        return hr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = true;
        m_runSince = GetTickCount64();
    }
    // Called after the lock's scope has closed, so the hook may call IsRunning or SetPosition
    // without deadlocking.
    if (onRun)
        onRun();
    return S_OK;
}

HRESULT CFakeFilterGraph::Pause()
{
    NoteThread();
    Record("Pause");
    if (onPause)
        onPause();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Folded in before m_running is cleared, since PositionLocked adds elapsed time only while
    // running: base 2.0 after 1500 ms gives 3.5. An injected failure still pauses, unlike Stop,
    // which then keeps running.
    m_position = PositionLocked();
    m_running = false;
    return m_shared.Injected("Pause");
}

HRESULT CFakeFilterGraph::Stop()
{
    NoteThread();
    Record("Stop");
    if (onStop)
        onStop();
    // Signalled before the wait, so StopEntered can report a caller that is held. The wait is made
    // without m_mutex, leaving the test free to read state or deliver events meanwhile.
    SetEvent(m_stopEntered);
    WaitForSingleObject(m_stopGate, INFINITE);
    if (HRESULT hr = m_shared.Injected("Stop"); FAILED(hr))
        return hr;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_position = PositionLocked();
    m_running = false;
    return S_OK;
}

HRESULT CFakeFilterGraph::GetEventHandle(OAEVENT* handle)
{
    *handle = reinterpret_cast<OAEVENT>(m_event);
    return S_OK;
}

// Never blocks; the timeout is ignored. The handle is reset only on finding the queue empty, so
// with two events queued it stays signalled until the third call, and callers should read until
// E_ABORT.
HRESULT CFakeFilterGraph::GetEvent(long* code, LONG_PTR* first, LONG_PTR* second, long)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_events.empty())
    {
        ResetEvent(m_event);
        return E_ABORT;
    }
    *code = m_events.front();
    *first = *second = 0;
    m_events.pop_front();
    // The stream reaches its end as the graph tells so, not when a test queues
    // the news: a position read in between must still see where it played to.
    if (*code == 1)
        m_position = duration;
    Record("GetEvent " + std::to_string(*code));
    return S_OK;
}

HRESULT CFakeFilterGraph::get_Duration(REFTIME* length)
{
    *length = duration;
    return m_shared.Injected("get_Duration");
}

HRESULT CFakeFilterGraph::put_CurrentPosition(REFTIME time)
{
    NoteThread();
    Record("put_CurrentPosition");
    const HRESULT hr = m_shared.Injected("put_CurrentPosition");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_position = time;
    // Restarts the clock so time played before the seek is not counted: a seek to 4.0 after 3 s of
    // running reads 4.5 half a second later, not 7.5.
    m_runSince = GetTickCount64();
    return hr;
}

HRESULT CFakeFilterGraph::get_StopTime(REFTIME* time)
{
    // Read once, so the value tested is the value returned even if another thread sets stopTime in
    // between.
    const double stop = stopTime;
    *time = stop < 0.0 ? duration.load() : stop;
    return m_shared.Injected("get_StopTime");
}

HRESULT CFakeFilterGraph::put_StopTime(REFTIME time)
{
    NoteThread();
    Record("put_StopTime");
    const HRESULT hr = m_shared.Injected("put_StopTime");
    if (SUCCEEDED(hr))
        stopTime = time;
    return hr;
}

// The caller must hold m_mutex. The sum is not capped at duration.
double CFakeFilterGraph::PositionLocked() const
{
    if (!m_running || !positionFollowsClock)
        return m_position;
    return m_position + static_cast<double>(GetTickCount64() - m_runSince) / 1000.0;
}

HRESULT CFakeFilterGraph::get_CurrentPosition(REFTIME* time)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    *time = PositionLocked();
    return S_OK;
}

HRESULT CFakeFilterGraph::put_Volume(long volume)
{
    NoteThread();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_volume = volume;
    return m_shared.Injected("put_Volume");
}

HRESULT CFakeFilterGraph::get_Volume(long* volume)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    *volume = m_volume;
    return S_OK;
}

void CFakeFilterGraph::Deliver(long code)
{
    // Queuing and signalling share GetEvent's lock, so its reset cannot wipe out the signal of an
    // event just added.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(code);
    SetEvent(m_event);
}

bool CFakeFilterGraph::IsRunning()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

double CFakeFilterGraph::PlayedPosition()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return PositionLocked();
}

// Gives the stored base alone; time run since then shows only in PlayedPosition.
double CFakeFilterGraph::Position()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_position;
}

void CFakeFilterGraph::SetPosition(double seconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_position = seconds;
    // A wake without an event: GetEvent finds none and resets the handle.
    SetEvent(m_event);
}

long CFakeFilterGraph::Volume()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_volume;
}
}
