// Sections: the shared graph and its commands; the graph thread (making the
// graph, its loop, the commands, the graph's events, release); the object's
// calls, made on other threads (each handed to the host process in host
// mode).
#include "Sound/DirectShowObject.h"

#include <control.h>
#include <evcode.h>
#include <strmif.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "Sound/DirectShow/HostPool.h"
#include "Sound/DirectShow/HostSystem.h"
#include "Sound/DirectShow/HostedGraph.h"
#include "Sound/DirectSound.h"
#include "Sound/SoundSystem.h"
#include "Sound/Thread.h"
#include "Utils/Log.h"
#include "Utils/TextEncoding.h"

namespace
{
std::atomic<DWORD> g_directShowStopBound{DirectShowObject::kDefaultStopBound};
std::atomic<DWORD> g_directShowAnswerBound{DirectShowObject::kDefaultAnswerBound};
// Graph threads left behind by their objects that have not ended yet.
std::atomic<int> g_graphsLeftRunning{0};

// While the graph runs its thread reads the play position this often.
constexpr DWORD kGraphPositionPollMs = 100;
// The longest a waiter sleeps before it looks at its condition again.
constexpr DWORD kGraphWaitSliceMs = 50;
// A wait bounded only by its cancel flag and the graph thread's end.
constexpr ULONGLONG kNoDeadline = ~0ull;
// How long the end of a file, handed to the sound device when the graph says
// it is over, still plays: under Wine the audio renderer says so with up to
// 0.15 s still in its buffer, and the device and the sound server hold some
// more.
constexpr DWORD kTailMs = 500;
// How far past a file's length its stream is let run after a seek, so that
// the file's own end ends it (see LeaveTheEndToTheFile).
constexpr double kStopPastTheEnd = 1.0;
// The part of it the audio renderer holds: callers are told the file is over
// once it has played.
constexpr DWORD kHeldMs = 150;

// Init and Open wait as long as their cancel flag lets them; without one,
// within a bound.
ULONGLONG AnswerDeadline(const DirectShowObject::CancelFlag& cancel)
{
    return cancel ? kNoDeadline : GetTickCount64() + DirectShowObject::AnswerBound();
}

template <class T>
void ReleaseGraphInterface(T*& pointer)
{
    if (pointer)
        pointer->Release();
    pointer = nullptr;
}

std::string NoAnswer(const DirectShowObject::CancelFlag& cancel)
{
    return cancel ? "its open was cancelled"
                  : "DirectShow did not answer within " + std::to_string(DirectShowObject::AnswerBound()) + " ms";
}

void LogGraphFailure(const char* text, HRESULT hr)
{
    LogPrintf(GetMainLog(), text, static_cast<unsigned>(hr));
}

std::string HexText(const char* what, HRESULT hr)
{
    char text[128];
    std::snprintf(text, sizeof(text), "%s (error %x)", what, static_cast<unsigned>(hr));
    return text;
}

enum class GraphCommand
{
    Render,
    Play,
    Stop,
    Rewind,
    Seek,
    Volume,
    Mute,
    Pause,
    Resume,
};
}  // namespace

// ---------------------------------------------------------------- the shared graph

struct DirectShowObject::CGraph
{
    struct Command
    {
        GraphCommand kind;
        std::uint64_t sequence;
        std::uint32_t value;
        std::wstring name;
        double seconds;
    };

    CGraph();
    ~CGraph();

    // ---- either thread
    // Queues a command; `shown` (unless NotInitialised) is the state callers
    // see from now on, and a seek's `seconds` the position. Returns the
    // command's number.
    std::uint64_t Post(GraphCommand kind, std::uint32_t value, std::wstring name, State shown,
                       double seconds = 0.0);
    // The state the graph thread reached, shown only when no later call that
    // sets a state waits: a caller's newer Play or Stop decides what callers
    // see. `byItself`: the play ended by itself, which the end look tells.
    void ShowStateReached(State reached, bool byItself = false);
    // The same for the position: a caller's seek that waits decides.
    void ShowPosition(double seconds);
    // Waits until the condition holds, the graph thread has ended, the
    // cancel flag (when given) turns true or the deadline (a tick count)
    // has passed; whether the condition holds.
    bool WaitFor(const std::function<bool()>& condition, const CancelFlag& cancel, const CSoundWorker& thread,
                 ULONGLONG deadline) const;

    // ---- the graph thread
    void Run();
    bool Create();
    void Loop();
    void CarryCommands();
    void Carry(const Command& command);
    bool Render(const std::wstring& name);
    void PlayGraph(bool loop);
    bool StopGraph();
    void RewindGraph();
    void SeekGraph(double seconds);
    void LeaveTheEndToTheFile();
    void SetGraphVolume(std::uint32_t percent);
    void ToggleGraphMute();
    void PutAttenuation(long attenuation);
    std::uint32_t ReadVolumePercent();
    void TakeGraphEvents();
    void OnGraphEvent(long code);
    void RefreshPosition();
    // Where a one-shot play that the graph says is over ended, for the
    // callers: its length when it played that long, else how long it ran.
    double EndedAt() const;
    void ReleaseGraph();

    // Whether the graph thread was left behind by its object and whether it
    // has ended, so that the two sides count a thread left running once.
    enum class Fate
    {
        Running,
        LeftBehind,
        Ended,
    };
    std::atomic<Fate> fate{Fate::Running};
    void LeaveBehind();
    void MarkEnded();

    // ---- made at construction
    HANDLE commandEvent = nullptr;   // auto-reset: commands wait
    HANDLE quitEvent = nullptr;      // manual-reset: the thread is to end
    HANDLE progressEvent = nullptr;  // auto-reset: the thread did a step
    const char* failedCall = nullptr;
    // Why the graph could not be made or could not render the file, for
    // the object's GetFailure; written by the graph thread before it says
    // it is done (created, carried).
    std::string failure;

    // ---- under the lock, which is never held across a graph call
    CRecursiveLock lock;
    std::deque<Command> commands;
    std::uint64_t posted = 0;

    // ---- written by the graph thread, read by anyone
    std::atomic<std::uint64_t> carried{0};
    std::atomic<bool> created{false};
    std::atomic<bool> usable{false};
    std::atomic<bool> hasControl{false};
    std::atomic<bool> hasPosition{false};
    std::atomic<bool> hasAudio{false};
    std::atomic<bool> rendered{false};
    std::atomic<State> shownState{NotInitialised};
    std::atomic<bool> endedByItself{false};  // the play shown last
    std::atomic<bool> callerMuted{false};
    std::atomic<double> position{0.0};
    std::atomic<double> duration{0.0};
    std::atomic<long> attenuation{0};

    // ---- the graph thread's own
    IGraphBuilder* builder = nullptr;
    IMediaControl* control = nullptr;
    IMediaPosition* mediaPosition = nullptr;
    IMediaEvent* mediaEvent = nullptr;
    IBasicAudio* audio = nullptr;
    HANDLE graphEvent = nullptr;  // the graph's, not ours to close
    State graphState = Stopped;
    ULONGLONG runAt = 0;  // when it last started to run
    double startedFrom = 0.0;  // ... and from where
    double startAt = 0.0;      // where the next Play starts: its start, or where a seek put it
    bool loop = false;
    bool muted = false;
    std::uint32_t savedVolume = 0;
    bool positionFailureLogged = false;
};

DirectShowObject::CGraph::CGraph()
{
    // Without its events the graph thread could be neither woken nor ended.
    commandEvent = ThreadSystem().MakeEvent(FALSE);
    quitEvent = commandEvent ? ThreadSystem().MakeEvent(TRUE) : nullptr;
    progressEvent = quitEvent ? ThreadSystem().MakeEvent(FALSE) : nullptr;
    if (!progressEvent)
        failedCall = "CreateEvent";
}

DirectShowObject::CGraph::~CGraph()
{
    for (HANDLE handle : {commandEvent, quitEvent, progressEvent})
        if (handle)
            CloseHandle(handle);
}

std::uint64_t DirectShowObject::CGraph::Post(GraphCommand kind, std::uint32_t value, std::wstring name, State shown,
                                             double seconds)
{
    std::uint64_t sequence = 0;
    {
        std::lock_guard<CRecursiveLock> guard(lock);
        sequence = ++posted;
        commands.push_back(Command{kind, sequence, value, std::move(name), seconds});
        if (shown != NotInitialised)
        {
            shownState = shown;
            endedByItself = false;
        }
        if (kind == GraphCommand::Seek)
            position = seconds;
    }
    SetEvent(commandEvent);
    return sequence;
}

void DirectShowObject::CGraph::ShowStateReached(State reached, bool byItself)
{
    // A queued volume step, mute, rewind or seek leaves the state as it is:
    // only a call that sets a state of its own decides what callers see.
    // Otherwise a fade step meeting the end of a file would show it running
    // for good.
    const auto setsAState = [](const Command& command) {
        return command.kind != GraphCommand::Volume && command.kind != GraphCommand::Mute &&
               command.kind != GraphCommand::Rewind && command.kind != GraphCommand::Seek;
    };
    std::lock_guard<CRecursiveLock> guard(lock);
    if (std::none_of(commands.begin(), commands.end(), setsAState))
    {
        shownState = reached;
        endedByItself = byItself;
    }
}

void DirectShowObject::CGraph::ShowPosition(double seconds)
{
    std::lock_guard<CRecursiveLock> guard(lock);
    if (std::none_of(commands.begin(), commands.end(),
                     [](const Command& command) { return command.kind == GraphCommand::Seek; }))
        position = seconds;
}

void DirectShowObject::CGraph::LeaveBehind()
{
    ++g_graphsLeftRunning;
    Fate running = Fate::Running;
    if (!fate.compare_exchange_strong(running, Fate::LeftBehind))
        --g_graphsLeftRunning;  // it ended meanwhile
}

void DirectShowObject::CGraph::MarkEnded()
{
    if (fate.exchange(Fate::Ended) == Fate::LeftBehind)
        --g_graphsLeftRunning;
}

bool DirectShowObject::CGraph::WaitFor(const std::function<bool()>& condition, const CancelFlag& cancel,
                                       const CSoundWorker& thread, ULONGLONG deadline) const
{
    for (;;)
    {
        if (condition())
            return true;
        if ((cancel && cancel->load()) || GetTickCount64() >= deadline)
            return false;
        if (thread.Wait(0))
            return condition();
        WaitForSingleObject(progressEvent, kGraphWaitSliceMs);
    }
}

// ---------------------------------------------------------------- the graph thread

void DirectShowObject::CGraph::Run()
{
    // Its sound comes before frames on a busy machine.
    HostSystem().SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    // The graph's own apartment: it is made, used and released here only.
    const bool com = SUCCEEDED(SoundSystem().CoInitialize());
    if (Create())
        Loop();
    ReleaseGraph();
    if (com)
        SoundSystem().CoUninitialize();
}

bool DirectShowObject::CGraph::Create()
{
    HRESULT hr = SoundSystem().CreateFilterGraph(&builder);
    if (FAILED(hr) || !builder)
    {
        builder = nullptr;
        LogGraphFailure("CoCreateInstance(CLSID_FilterGraph) FAILED: %x\n", hr);
        failure = HexText("DirectShow is not available", hr);
        created = true;
        SetEvent(progressEvent);
        return false;
    }
    const struct
    {
        const IID& iid;
        void** target;
        const char* message;
    } interfaces[] = {
        {IID_IMediaControl, reinterpret_cast<void**>(&control),
         "m_pGraphBuilder->QueryInterface(IID_IMediaControl) FAILED: %x\n"},
        {IID_IMediaEvent, reinterpret_cast<void**>(&mediaEvent),
         "m_pGraphBuilder->QueryInterface(IID_IMediaEvent) FAILED: %x\n"},
        {IID_IMediaPosition, reinterpret_cast<void**>(&mediaPosition),
         "m_pGraphBuilder->QueryInterface(IID_IMediaPosition) FAILED: %x\n"},
        {IID_IBasicAudio, reinterpret_cast<void**>(&audio),
         "m_pGraphBuilder->QueryInterface(IID_IBasicAudio) FAILED: %x\n"},
    };
    for (const auto& entry : interfaces)
    {
        hr = builder->QueryInterface(entry.iid, entry.target);
        if (FAILED(hr))
        {
            *entry.target = nullptr;
            LogGraphFailure(entry.message, hr);
        }
    }
    if (mediaEvent)
    {
        OAEVENT handle = 0;
        hr = mediaEvent->GetEventHandle(&handle);
        if (FAILED(hr) || !handle)
            LogGraphFailure("m_pMediaEvent->GetEventHandle FAILED: %x\n", hr);
        else
            graphEvent = reinterpret_cast<HANDLE>(handle);
    }
    hasControl = control != nullptr;
    hasPosition = mediaPosition != nullptr;
    hasAudio = audio != nullptr;
    shownState = Stopped;
    usable = true;
    created = true;
    SetEvent(progressEvent);
    return true;
}

void DirectShowObject::CGraph::Loop()
{
    for (;;)
    {
        // Without an event handle the end of the file goes unnoticed.
        HANDLE handles[] = {quitEvent, commandEvent, graphEvent};
        const DWORD count = graphEvent ? 3 : 2;
        const DWORD timeout = graphState == Running && mediaPosition ? kGraphPositionPollMs : INFINITE;
        const DWORD woken = MsgWaitForMultipleObjects(count, handles, FALSE, timeout, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED)
            return;
        // A graph may post to windows of its thread.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        CarryCommands();
        TakeGraphEvents();
        RefreshPosition();
    }
}

void DirectShowObject::CGraph::CarryCommands()
{
    for (;;)
    {
        if (WaitForSingleObject(quitEvent, 0) == WAIT_OBJECT_0)
            return;
        Command command;
        {
            std::lock_guard<CRecursiveLock> guard(lock);
            if (commands.empty())
                return;
            command = std::move(commands.front());
            commands.pop_front();
        }
        Carry(command);
        carried = command.sequence;
        SetEvent(progressEvent);
    }
}

void DirectShowObject::CGraph::Carry(const Command& command)
{
    switch (command.kind)
    {
    case GraphCommand::Render:
        rendered = Render(command.name);
        break;
    case GraphCommand::Play:
        PlayGraph(command.value != 0);
        break;
    case GraphCommand::Stop:
        if (!StopGraph())
            ShowStateReached(graphState);
        break;
    case GraphCommand::Rewind:
        RewindGraph();
        break;
    case GraphCommand::Seek:
        SeekGraph(command.seconds);
        break;
    case GraphCommand::Volume:
        SetGraphVolume(command.value);
        break;
    case GraphCommand::Mute:
        ToggleGraphMute();
        break;
    case GraphCommand::Pause:
        if (const HRESULT hr = control->Pause(); FAILED(hr))
        {
            LogGraphFailure("m_pMediaControl->Pause FAILED: %x\n", hr);
            ShowStateReached(graphState);
        }
        else
            graphState = Paused;
        break;
    case GraphCommand::Resume:
        if (const HRESULT hr = control->Run(); FAILED(hr))
        {
            LogGraphFailure("m_pMediaControl->Run FAILED: %x\n", hr);
            ShowStateReached(graphState);
        }
        else
        {
            graphState = Running;
            runAt = GetTickCount64();
            startedFrom = position;
        }
        break;
    }
}

bool DirectShowObject::CGraph::Render(const std::wstring& name)
{
    const HRESULT hr = builder->RenderFile(name.c_str(), nullptr);
    if (FAILED(hr))
    {
        LogGraphFailure("m_pGraphBuilder->RenderFile FAILED: %x\n", hr);
        failure = HexText("DirectShow cannot play it", hr);
        return false;
    }
    IVideoWindow* video = nullptr;
    if (SUCCEEDED(builder->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&video))) && video)
    {
        video->put_AutoShow(0);  // OAFALSE: no window for a file with pictures
        video->Release();
    }
    if (mediaPosition)
    {
        REFTIME seconds = 0.0;
        if (const HRESULT read = mediaPosition->get_Duration(&seconds); FAILED(read))
            LogGraphFailure("m_pMediaPosition->get_Duration FAILED: %x\n", read);
        else
            duration = seconds;
    }
    return true;
}

void DirectShowObject::CGraph::PlayGraph(bool looping)
{
    if (graphState == Running)
        StopGraph();
    if (const HRESULT hr = control->Run(); FAILED(hr))
    {
        LogGraphFailure("m_pMediaControl->Run FAILED: %x\n", hr);
        ShowStateReached(graphState);
        return;
    }
    loop = looping;
    graphState = Running;
    runAt = GetTickCount64();
    startedFrom = startAt;
    ShowPosition(startAt);
    positionFailureLogged = false;
}

bool DirectShowObject::CGraph::StopGraph()
{
    if (graphState == Stopped)
        return true;
    if (const HRESULT hr = control->Stop(); FAILED(hr))
    {
        LogGraphFailure("m_pMediaControl->Stop FAILED: %x\n", hr);
        return false;
    }
    RewindGraph();
    graphState = Stopped;
    return true;
}

void DirectShowObject::CGraph::RewindGraph()
{
    if (!mediaPosition)
        return;
    if (const HRESULT hr = mediaPosition->put_CurrentPosition(0.0); FAILED(hr))
        LogGraphFailure("m_pMediaPosition->put_CurrentPosition FAILED: %x\n", hr);
    else
    {
        startAt = 0.0;
        ShowPosition(0.0);
    }
}

void DirectShowObject::CGraph::SeekGraph(double seconds)
{
    if (!mediaPosition)
        return;
    if (const HRESULT hr = mediaPosition->put_CurrentPosition(seconds); FAILED(hr))
    {
        LogGraphFailure("m_pMediaPosition->put_CurrentPosition FAILED: %x\n", hr);
        // Callers see where the graph stayed.
        REFTIME stayed = 0.0;
        if (SUCCEEDED(mediaPosition->get_CurrentPosition(&stayed)))
            ShowPosition(stayed);
        return;
    }
    LeaveTheEndToTheFile();
    startAt = seconds;
    ShowPosition(seconds);
    // A running graph plays on from there.
    if (graphState == Running)
    {
        runAt = GetTickCount64();
        startedFrom = seconds;
    }
}

void DirectShowObject::CGraph::PutAttenuation(long value)
{
    if (!audio)
        return;
    if (const HRESULT hr = audio->put_Volume(value); FAILED(hr))
        LogGraphFailure("m_pBasicAudio->put_Volume FAILED: %x\n", hr);
    else
        attenuation = value;
}

void DirectShowObject::CGraph::SetGraphVolume(std::uint32_t percent)
{
    if (muted)
        savedVolume = percent;  // applied on unmute
    else
        PutAttenuation(PercentToAttenuation(percent));
}

std::uint32_t DirectShowObject::CGraph::ReadVolumePercent()
{
    if (!audio)
        return 0;
    long value = 0;
    if (const HRESULT hr = audio->get_Volume(&value); FAILED(hr))
    {
        LogGraphFailure("m_pBasicAudio->get_Volume FAILED: %x\n", hr);
        return 0;
    }
    return static_cast<std::uint32_t>(AttenuationToPercent(value));
}

void DirectShowObject::CGraph::ToggleGraphMute()
{
    if (!muted)
    {
        savedVolume = ReadVolumePercent();
        PutAttenuation(DSBVOLUME_MIN);
        muted = true;
    }
    else
    {
        muted = false;
        PutAttenuation(PercentToAttenuation(savedVolume));
    }
}

void DirectShowObject::CGraph::TakeGraphEvents()
{
    if (!graphEvent)
        return;
    long code = 0;
    LONG_PTR first = 0, second = 0;
    while (SUCCEEDED(mediaEvent->GetEvent(&code, &first, &second, 0)))
    {
        mediaEvent->FreeEventParams(code, first, second);
        OnGraphEvent(code);
    }
}

void DirectShowObject::CGraph::OnGraphEvent(long code)
{
    if (code == EC_COMPLETE)
    {
        if (loop || !control || graphState == Stopped)
        {
            // The graph keeps running: a looping file plays on from its start.
            RewindGraph();
            return;
        }
        // Over for the callers before the graph is asked to stop: a Stop
        // that never returns (seen under Wine) then holds only this thread,
        // which the release leaves behind after its bound. Where it ended
        // is kept for whoever asks: a short file may end between two reads
        // of its position, and a file that ends far short of its length
        // played nothing.
        const double endedAt = EndedAt();
        ShowPosition(endedAt);
        // Its last sound is still on its way to the device: stopping or
        // rewinding the graph now would cut it off, and a track started as
        // soon as this one is over would play over what the audio renderer
        // still holds. A file that ended far short of its length has no
        // such sound.
        const double length = duration.load();
        const bool hasLastSound = length <= 0.0 || endedAt >= length / 2.0;
        if (hasLastSound)
            HostSystem().PlayOutTail(kHeldMs);
        ShowStateReached(Stopped, true);
        if (hasLastSound)
            HostSystem().PlayOutTail(kTailMs - kHeldMs);
        if (const HRESULT hr = control->Stop(); FAILED(hr))
            LogGraphFailure("m_pMediaControl->Stop FAILED: %x\n", hr);
        else
        {
            RewindGraph();
            graphState = Stopped;
        }
        ShowPosition(endedAt);
    }
    else if (code == EC_USERABORT || code == EC_ERRORABORT || code == EC_ERRORABORTEX)
    {
        // The graph gave up on the file: it plays no more, so it must not go
        // on counting as running, or whoever waits for its end waits forever.
        LogPrintf(GetMainLog(), "DirectShowObject: playback aborted, event %x\n", static_cast<unsigned>(code));
        if (control && StopGraph())
            ShowStateReached(Stopped);
    }
    // Progress and clock events need nothing.
}

void DirectShowObject::CGraph::LeaveTheEndToTheFile()
{
    // Under Wine a seek into an MP3 starts from a frame up to 0.15 s before
    // the place asked and stamps it with that place, so a stream that stops
    // at the file's length stops that much short of its last sound. Its
    // stop goes past the length: the file ends where its sound does. A
    // graph that will not stop past its file's length ends there already.
    const double length = duration.load();
    if (length > 0.0)
        mediaPosition->put_StopTime(length + kStopPastTheEnd);
}

void DirectShowObject::CGraph::RefreshPosition()
{
    if (!mediaPosition || graphState != Running)
        return;
    REFTIME seconds = 0.0;
    if (const HRESULT hr = mediaPosition->get_CurrentPosition(&seconds); FAILED(hr))
    {
        // Read ten times a second: said once a play.
        if (!positionFailureLogged)
            LogGraphFailure("m_pMediaPosition->get_CurrentPosition FAILED: %x\n", hr);
        positionFailureLogged = true;
    }
    else
        ShowPosition(seconds);
}

double DirectShowObject::CGraph::EndedAt() const
{
    // The position last read, or where it ran to when that is more (a
    // short file ends between two reads). Once the graph says a file is
    // over, its own position is its length, however little it played.
    const double ranTo = startedFrom + static_cast<double>(GetTickCount64() - runAt) / 1000.0;
    const double played = std::max(position.load(), ranTo);
    const double length = duration.load();
    return length > 0.0 ? std::min(played, length) : played;
}

void DirectShowObject::CGraph::ReleaseGraph()
{
    // Muted before it stops: a mute its caller asked for just before may be
    // left uncarried by the quit, and what the graph still holds as it stops
    // is not heard.
    if (control && graphState == Running)
    {
        PutAttenuation(DSBVOLUME_MIN);
        StopGraph();
    }
    ReleaseGraphInterface(audio);
    ReleaseGraphInterface(mediaPosition);
    ReleaseGraphInterface(mediaEvent);
    ReleaseGraphInterface(control);
    ReleaseGraphInterface(builder);
    graphEvent = nullptr;
    usable = false;
    hasControl = hasPosition = hasAudio = false;
    shownState = NotInitialised;
}

// ---------------------------------------------------------------- the object

int DirectShowObject::GraphsLeftRunning()
{
    return g_graphsLeftRunning;
}

void DirectShowObject::SetStopBound(DWORD milliseconds)
{
    g_directShowStopBound = milliseconds;
}

DWORD DirectShowObject::StopBound()
{
    return g_directShowStopBound;
}

void DirectShowObject::SetAnswerBound(DWORD milliseconds)
{
    g_directShowAnswerBound = milliseconds;
}

DWORD DirectShowObject::AnswerBound()
{
    return g_directShowAnswerBound;
}

void DirectShowObject::SetHostCommandLine(const std::wstring& commandLine)
{
    CHostPool::Instance().SetCommandLine(commandLine);
}

bool DirectShowObject::PlaysInHosts()
{
    return CHostPool::Instance().HasCommandLine();
}

void DirectShowObject::KeepSpareHost(bool keep)
{
    CHostPool::Instance().KeepSpare(keep);
}

void DirectShowObject::PrepareNext(const std::string& fileName)
{
    if (PlaysInHosts())
        CHostPool::Instance().Prepare(fileName);
}

void DirectShowObject::NoteMusicHeard()
{
    if (PlaysInHosts())
        CHostPool::Instance().MusicHeard();
}

void DirectShowObject::AwaitDevice(std::function<void()> onRenewed)
{
    if (PlaysInHosts())
        CHostPool::Instance().AwaitDevice(std::move(onRenewed));
}

void DirectShowObject::RenewHosts(const CRenderRequest& renderAhead)
{
    if (PlaysInHosts())
        CHostPool::Instance().RenewAll(renderAhead);
}

DirectShowObject::DirectShowObject() : m_graph(std::make_shared<CGraph>())
{
    if (PlaysInHosts())
        m_hosted = std::make_shared<CHostedGraph>();
}

DirectShowObject::~DirectShowObject()
{
    Release();
}

bool DirectShowObject::Init(const CancelFlag& cancel)
{
    if (m_hosted)
        return !m_released && m_hosted->Init(cancel, m_failure);
    // Without its thread nothing would make the graph or notice its end.
    if (m_graph->failedCall)
    {
        LogPrintf(GetMainLog(), "DirectShowObject::Init FAILED, %s returned NULL\n", m_graph->failedCall);
        m_failure = std::string("its graph's thread could not be made (") + m_graph->failedCall + ")";
        return false;
    }
    if (m_thread.IsStarted() || m_released)
        return m_graph->usable;
    if (!m_thread.Start([graph = m_graph] {
            graph->Run();
            graph->MarkEnded();
        }))
    {
        LogPrintf(GetMainLog(), "DirectShowObject::Init FAILED, CreateThread returned NULL\n");
        m_failure = "its graph's thread could not be made (CreateThread)";
        return false;
    }
    CGraph& graph = *m_graph;
    if (!graph.WaitFor([&graph] { return graph.created.load(); }, cancel, m_thread, AnswerDeadline(cancel)))
    {
        m_failure = NoAnswer(cancel);
        return false;
    }
    if (!graph.usable)
        m_failure = graph.failure;
    return graph.usable;
}

bool DirectShowObject::Open(const std::string& fileName, const CancelFlag& cancel)
{
    if (!GetOffers().graph)
        return false;
    // Refused rather than cut: a cut name could name another file.
    const std::wstring wide = Utf8ToWide(fileName);
    if (wide.empty() || wide.size() >= static_cast<std::size_t>(kMaxWideName))
    {
        LogPrintf(GetMainLog(), "DirectShowObject::Open FAILED, the name does not fit: %s\n", fileName.c_str());
        m_failure = "its name is too long for DirectShow";
        return false;
    }
    if (m_hosted)
        return m_hosted->Open(fileName, cancel, m_failure);
    CGraph& graph = *m_graph;
    const std::uint64_t sequence = graph.Post(GraphCommand::Render, 0, wide, NotInitialised);
    if (!graph.WaitFor([&graph, sequence] { return graph.carried >= sequence; }, cancel, m_thread,
                       AnswerDeadline(cancel)))
    {
        m_failure = NoAnswer(cancel);
        return false;
    }
    if (!graph.rendered)
        m_failure = graph.failure.empty() ? "DirectShow's graph ended" : graph.failure;
    return graph.rendered;
}

bool DirectShowObject::Play(bool loop)
{
    if (m_hosted)
        return m_hosted->Command(DirectShowHost::Kind::Play, loop ? 1 : 0, Running);
    // A graph without its file would run a clock and nothing else.
    if (!m_graph->hasControl || !m_graph->rendered)
        return false;
    m_graph->Post(GraphCommand::Play, loop ? 1 : 0, {}, Running);
    return true;
}

bool DirectShowObject::Stop()
{
    if (m_hosted)
        return m_hosted->Command(DirectShowHost::Kind::Stop, 0, Stopped);
    if (!m_graph->hasControl)
        return false;
    m_graph->Post(GraphCommand::Stop, 0, {}, Stopped);
    return true;
}

bool DirectShowObject::Rewind()
{
    if (m_hosted)
        return m_hosted->Command(DirectShowHost::Kind::Rewind, 0, NotInitialised);
    if (!m_graph->hasPosition)
        return false;
    m_graph->Post(GraphCommand::Rewind, 0, {}, NotInitialised);
    return true;
}

bool DirectShowObject::SetPosition(float seconds)
{
    // Within the file: before its start is its start (so is no number at
    // all), past its end is its end.
    double at = seconds > 0.0f ? static_cast<double>(seconds) : 0.0;
    if (const double length = GetDuration(); length > 0.0 && at > length)
        at = length;
    if (m_hosted)
        return m_hosted->SetPosition(at);
    // A graph without its file has nowhere to go.
    if (!m_graph->hasPosition || !m_graph->rendered)
        return false;
    m_graph->Post(GraphCommand::Seek, 0, {}, NotInitialised, at);
    return true;
}

bool DirectShowObject::SetVolume(std::uint32_t percent)
{
    if (m_hosted)
        return m_hosted->Command(DirectShowHost::Kind::Volume, static_cast<std::int32_t>(percent), NotInitialised);
    if (!m_graph->hasAudio)
        return false;
    m_graph->Post(GraphCommand::Volume, percent, {}, NotInitialised);
    return true;
}

void DirectShowObject::ToggleMute()
{
    if (m_hosted)
    {
        m_hosted->ToggleMute();
        return;
    }
    m_graph->callerMuted = !m_graph->callerMuted;
    if (m_graph->usable)
        m_graph->Post(GraphCommand::Mute, 0, {}, NotInitialised);
}

bool DirectShowObject::Pause()
{
    if (m_hosted)
        return m_hosted->Command(DirectShowHost::Kind::Pause, 0, Paused);
    if (!m_graph->hasControl || !m_graph->rendered)
        return false;
    m_graph->Post(GraphCommand::Pause, 0, {}, Paused);
    return true;
}

bool DirectShowObject::Resume()
{
    if (m_hosted)
        return m_hosted->Command(DirectShowHost::Kind::Resume, 0, Running);
    if (!m_graph->hasControl || !m_graph->rendered)
        return false;
    m_graph->Post(GraphCommand::Resume, 0, {}, Running);
    return true;
}

float DirectShowObject::GetDuration() const
{
    if (m_hosted)
        return m_hosted->GetDuration();
    return static_cast<float>(m_graph->duration.load());
}

float DirectShowObject::GetPosition() const
{
    if (m_hosted)
        return m_hosted->GetPosition();
    return static_cast<float>(m_graph->position.load());
}

std::uint32_t DirectShowObject::GetVolume() const
{
    if (m_hosted)
        return GetOffers().audio ? m_hosted->GetVolume() : 0u;
    return m_graph->hasAudio ? static_cast<std::uint32_t>(AttenuationToPercent(m_graph->attenuation)) : 0u;
}

DirectShowObject::State DirectShowObject::GetState() const
{
    if (m_hosted)
        return m_hosted->GetState();
    return m_graph->shownState;
}

std::function<bool()> DirectShowObject::EndLook() const
{
    if (m_hosted)
        return [hosted = std::weak_ptr<CHostedGraph>(m_hosted)] {
            const std::shared_ptr<CHostedGraph> graph = hosted.lock();
            return graph && graph->HasEndedByItself();
        };
    return [graph = m_graph] { return graph->endedByItself.load(); };
}

bool DirectShowObject::IsMuted() const
{
    return m_hosted ? m_hosted->IsMuted() : m_graph->callerMuted.load();
}

bool DirectShowObject::LostItsProcess() const
{
    return m_hosted && m_hosted->LostItsProcess();
}

DirectShowObject::Hearing DirectShowObject::GetHearing() const
{
    return m_hosted ? m_hosted->GetHearing() : Hearing::Unknown;
}

float DirectShowObject::GetHeardPosition() const
{
    return m_hosted ? m_hosted->GetHeardPosition() : -1.0f;
}

void DirectShowObject::RetireHost()
{
    if (m_hosted)
        m_hosted->RetireHost();
}

DirectShowObject::Offers DirectShowObject::GetOffers() const
{
    if (m_hosted)
        return m_hosted->GetOffers();
    return Offers{m_graph->usable, m_graph->hasControl, m_graph->hasPosition, m_graph->hasAudio};
}

bool DirectShowObject::WaitUntilSettled(DWORD milliseconds) const
{
    if (m_hosted)
        return m_hosted->WaitUntilSettled(milliseconds);
    std::uint64_t target = 0;
    {
        std::lock_guard<CRecursiveLock> guard(m_graph->lock);
        target = m_graph->posted;
    }
    const CGraph& graph = *m_graph;
    return graph.WaitFor([&graph, target] { return graph.carried >= target; }, {}, m_thread,
                         GetTickCount64() + milliseconds);
}

void DirectShowObject::Release()
{
    if (m_released)
        return;
    m_released = true;
    if (m_hosted)
    {
        m_hosted->Release(g_directShowStopBound);
        return;
    }
    if (!m_thread.IsStarted())
        return;
    SetEvent(m_graph->quitEvent);
    const DWORD bound = g_directShowStopBound;
    if (!m_thread.Wait(bound))
    {
        // The graph thread keeps the graph; the program goes on without it.
        LogPrintf(GetMainLog(), "DirectShowObject: the graph did not stop within %u ms, left behind\n",
                  static_cast<unsigned>(bound));
        m_graph->shownState = NotInitialised;
        m_graph->LeaveBehind();
    }
}
