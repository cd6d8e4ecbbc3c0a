// DirectShowHost: the playback process's side of its pipes.
//
// Index:
//   - the inbox: commands read from the renderer
//   - the host: its run, the graph and the commands it carries out
//   - its ends
//   - the sound device going and coming back
//   - what it tells the renderer
//   - its command line
#include "Sound/DirectShow/DirectShowHost.h"

#include <windows.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "Sound/DirectShowObject.h"
#include "Sound/DirectShow/HostMessages.h"
#include "Sound/DirectShow/HostSoundProbe.h"
#include "Sound/Thread.h"
#include "Sound/Workers/SoundWorker.h"
#include "Utils/Log.h"
#include "Utils/TextEncoding.h"
#include "Utils/TextSplit.h"

namespace DirectShowHost
{
namespace
{
// While the graph runs, or a command is not yet carried out, the host looks
// at it this often: the end of a file reaches the renderer that much later.
constexpr DWORD kHostPollMs = 20;
// While a Listen waits for its answer, the host looks at its sound this
// often: a device that plays moves its cursor every hundredth of a second,
// and the track that goes on waits for the answer.
constexpr DWORD kListenLookMs = 5;

bool IsPipe(HANDLE handle)
{
    return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_PIPE;
}

// What the reader thread hands the host: the thread holds it too, so that
// the host may end while the thread still waits for input.
// ---------------------------------------------------------------- the inbox

struct CInbox
{
    CInbox() : arrived(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
    ~CInbox()
    {
        if (arrived)
            CloseHandle(arrived);
    }
    CInbox(const CInbox&) = delete;
    CInbox& operator=(const CInbox&) = delete;

    // Reads until the input breaks, or carries a flood of commands; then,
    // should the host not have ended in order within its bound, ends it.
    void Read(HANDLE input);
    std::deque<Message> Take(bool& broken);
    // The flag that an Init or Open of the graph to come gives up on: set
    // once the renderer lets that graph go, or the input breaks.
    DirectShowObject::CancelFlag NextGraphCancel();

    HANDLE arrived;  // auto-reset: commands are queued, or the input broke
    // How long the host gives a graph to go, as the renderer last said.
    std::atomic<DWORD> letGoBound{kDefaultLetGoBound};

private:
    void CancelGraph();

    CRecursiveLock lock;
    std::deque<Message> commands;
    bool broken = false;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

void CInbox::Read(HANDLE input)
{
    Message command;
    bool intact = true;
    while (intact && (intact = ReadMessage(input, command)))
    {
        const bool letsGo = command.kind == Kind::Release || command.kind == Kind::Quit;
        if ((letsGo || command.kind == Kind::Init) && command.value > 0)
            letGoBound = static_cast<DWORD>(command.value);
        if (letsGo)
            CancelGraph();
        std::lock_guard<CRecursiveLock> guard(lock);
        // A flood of commands is no renderer's: it waits for what it sent.
        intact = commands.size() < kMostWaitingCommands;
        if (intact)
            commands.push_back(std::move(command));
        SetEvent(arrived);
    }
    {
        std::lock_guard<CRecursiveLock> guard(lock);
        broken = true;
    }
    CancelGraph();
    SetEvent(arrived);
    // The host lets its graph go within the bound and ends; one that has
    // not (its main thread held where no bound reaches) ends here.
    Sleep(letGoBound + kEndingBound);
    TerminateProcess(GetCurrentProcess(), kExitGraphStuck);
}

void CInbox::CancelGraph()
{
    std::lock_guard<CRecursiveLock> guard(lock);
    cancel->store(true);
}

DirectShowObject::CancelFlag CInbox::NextGraphCancel()
{
    std::lock_guard<CRecursiveLock> guard(lock);
    if (cancel->load() && !broken)
        cancel = std::make_shared<std::atomic<bool>>(false);
    return cancel;
}

std::deque<Message> CInbox::Take(bool& inputBroken)
{
    std::lock_guard<CRecursiveLock> guard(lock);
    inputBroken = broken;
    return std::exchange(commands, {});
}

// ---------------------------------------------------------------- the host

class CHost
{
public:
    CHost(HANDLE input, HANDLE output) : m_input(input), m_output(output) {}
    CHost(const CHost&) = delete;
    CHost& operator=(const CHost&) = delete;

    int Run();

private:
    // Carries a command out; false when the host is to end.
    bool Carry(const Message& command);
    // A graph made ahead of the renderer's Init, which then costs nothing.
    void PrepareGraph();
    // Renders the file, for the renderer's Open (`asked`) or ahead of it.
    void OpenFile(const std::string& name, bool asked);
    // Lets the graph go, within the bound the renderer gave; false when it
    // did not go.
    bool LetGraphGo();
    // The input broke: the graph goes within its bound, and the host with
    // it.
    int EndWithBrokenInput();
    // The sound device stopped (Await): what holds it goes, and the host
    // waits for a new one.
    void AwaitDevice();
    // A Listen: it keeps a sound made anew since an Await that still moves,
    // else makes its sound anew as the device came back.
    void StartListening();
    // While the host awaits the device: a new one tried at its pace, and one
    // whose sound does not move within the Listen bound let go.
    void TryDevice(ULONGLONG now);
    // Looks at the host's own sound: whether it moves now, whether an Await
    // is over (the file asked for meanwhile is then rendered ahead) and
    // whether a Listen has had its answer.
    void Listen();
    // Sends the status when it changed, and the log lines written since.
    bool Report();
    // The last resort for a graph that did not go.
    [[noreturn]] void EndWithoutTheGraph();
    Message Status() const;

    HANDLE m_input;
    HANDLE m_output;
    std::shared_ptr<CInbox> m_inbox = std::make_shared<CInbox>();
    CSoundWorker m_reader;
    DirectShowObject::CancelFlag m_cancel;

    std::unique_ptr<DirectShowObject> m_object;
    bool m_opened = false;
    bool m_openAnswered = false;  // the renderer's Open had its answer
    std::string m_openedName;
    bool m_rendered = false;
    bool m_prepareNext = false;
    std::uint64_t m_taken = 0;
    std::uint64_t m_carried = 0;
    std::string m_failure;
    Message m_sent;
    bool m_anySent = false;
    std::size_t m_logMark = 0;
    // The host's own sound: whether it moved at the last look, and the
    // Listen that waits for it to move (0 for none) since when.
    CHostSoundProbe m_probe;
    bool m_soundMoves = false;
    std::uint64_t m_listen = 0;
    ULONGLONG m_listenSince = 0;
    unsigned m_listenLooks = 0;  // the probe's moving looks when the Listen came
    // The device stopped and no sound of the host's moves yet (Await): the
    // next device is tried then, and the probe of the last try was made at
    // `m_triedAt`; the file to render ahead on it, and whether it is.
    bool m_await = false;
    ULONGLONG m_nextTry = 0;
    ULONGLONG m_triedAt = 0;
    std::string m_awaitedFile;
    bool m_awaitedRendered = false;
    // Its sound was made anew after an Await and moved: the next Listen
    // keeps it.
    bool m_renewed = false;
};

int CHost::Run()
{
    m_logMark = GetMainLog().GetText().size();
    // Told apart from a host started by hand: this one had its renderer.
    if (!m_inbox->arrived || !m_reader.Start([inbox = m_inbox, input = m_input] { inbox->Read(input); }))
        return kExitNoReader;
    // Made before any graph, whose audio renderer then shares its device.
    m_probe.Make();
    PrepareGraph();
    // Said once it runs: a spare host is then known to be ready.
    if (!Report())
        return EndWithBrokenInput();
    for (;;)
    {
        // Judged by what the renderer was last told: a graph that stopped
        // since is told once more. A Listen waits for its answer here too.
        const bool busy = m_carried < m_taken || m_sent.value == DirectShowObject::Running || m_await;
        WaitForSingleObject(m_inbox->arrived, m_listen ? kListenLookMs : busy ? kHostPollMs : INFINITE);
        bool broken = false;
        // What arrived before the input broke is carried out first: a Quit
        // then ends the host as asked.
        for (const Message& command : m_inbox->Take(broken))
        {
            if (!Carry(command))
                return kExitDone;
            m_taken = command.sequence;
        }
        if (broken)
            return EndWithBrokenInput();
        Listen();
        if (!m_listen && !m_await && (!m_object || m_object->WaitUntilSettled(0)))
            m_carried = m_taken;
        if (!Report())
            return EndWithBrokenInput();
        if (m_prepareNext)
            PrepareGraph();
    }
}

void CHost::PrepareGraph()
{
    m_prepareNext = false;
    if (m_object)
        return;
    m_object = std::make_unique<DirectShowObject>();
    m_opened = false;
    m_openAnswered = false;
    m_openedName.clear();
    m_rendered = false;
    m_cancel = m_inbox->NextGraphCancel();
    m_failure = m_object->Init(m_cancel) ? std::string() : m_object->GetFailure();
}

void CHost::OpenFile(const std::string& name, bool asked)
{
    // A file rendered ahead answers the renderer's Open of it at once; one
    // the renderer then does not ask for makes way.
    if (m_opened && !m_openAnswered && name != m_openedName && !LetGraphGo())
        EndWithoutTheGraph();
    if (!m_object)
        PrepareGraph();
    if (m_opened)
    {
        // One file a graph: another would add its filters and threads to
        // the graph for as long as the host lives.
        if (asked && (m_openAnswered || name != m_openedName))
            m_failure = "its graph has a file already";
        m_openAnswered = m_openAnswered || asked;
        return;
    }
    m_opened = true;
    m_openAnswered = asked;
    m_openedName = name;
    m_rendered = m_object->Open(name, m_cancel);
    m_failure = m_rendered ? std::string() : m_object->GetFailure();
    // Paused, a graph rendered ahead has its first sound decoded and waiting
    // at the device: its Play starts it at once.
    if (m_rendered && !asked)
        m_object->Pause();
}

bool CHost::LetGraphGo()
{
    if (!m_object)
        return true;
    DirectShowObject::SetStopBound(m_inbox->letGoBound);
    m_object.reset();
    m_opened = false;
    m_openAnswered = false;
    m_openedName.clear();
    m_rendered = false;
    m_failure.clear();
    return DirectShowObject::GraphsLeftRunning() == 0;
}

bool CHost::Carry(const Message& command)
{
    // What was heard of the graph before is not where it is heard after.
    if (command.kind == Kind::Init || command.kind == Kind::Open || command.kind == Kind::Prepare ||
        command.kind == Kind::Seek || command.kind == Kind::Rewind || command.kind == Kind::Release)
        m_probe.NewCourse();
    if (command.kind == Kind::Quit || command.kind == Kind::Release)
    {
        // A graph that does not go within its bound ends the host, which
        // never plays a graph beside a stuck one.
        if (!LetGraphGo())
            EndWithoutTheGraph();
        m_carried = command.sequence;
        Report();
        m_prepareNext = command.kind == Kind::Release;
        return command.kind == Kind::Release;
    }
    if (command.kind == Kind::Init)
    {
        PrepareGraph();
        return true;
    }
    if (command.kind == Kind::Listen)
    {
        m_listen = command.sequence;
        StartListening();
        return true;
    }
    if (command.kind == Kind::Await)
    {
        AwaitDevice();
        return true;
    }
    // A file to render ahead waits for a device.
    if (command.kind == Kind::Prepare && m_await)
    {
        m_awaitedFile = command.text;
        m_awaitedRendered = false;
        return true;
    }
    if (command.kind == Kind::Open || command.kind == Kind::Prepare)
    {
        OpenFile(command.text, command.kind == Kind::Open);
        return true;
    }
    // Commands before the graph, or for a file that did not render, find
    // nothing to play.
    if (!m_object || !m_rendered)
        return true;
    switch (command.kind)
    {
    case Kind::Play:
        m_object->Play(command.value != 0);
        break;
    case Kind::Stop:
        m_object->Stop();
        break;
    case Kind::Rewind:
        m_object->Rewind();
        break;
    case Kind::Seek:
        m_object->SetPosition(static_cast<float>(command.position));
        break;
    case Kind::Volume:
        m_object->SetVolume(static_cast<std::uint32_t>(command.value));
        break;
    case Kind::Mute:
        m_object->ToggleMute();
        break;
    case Kind::Pause:
        m_object->Pause();
        break;
    case Kind::Resume:
        m_object->Resume();
        break;
    default:
        break;
    }
    return true;
}

// ---------------------------------------------------------------- its ends

int CHost::EndWithBrokenInput()
{
    // Nobody is left to hear the graph: it goes within its bound, else the
    // host goes without it.
    if (!LetGraphGo())
        EndWithoutTheGraph();
    return kExitInputBroken;
}

void CHost::EndWithoutTheGraph()
{
    // What is stuck inside DirectShow cannot be reached in order: under
    // Wine a thread ended inside it may fall over on its way out. The
    // renderer says so in its own words when it sees this code.
    m_logMark = GetMainLog().GetText().size();
    Report();
    TerminateProcess(GetCurrentProcess(), kExitGraphStuck);
    ExitProcess(kExitGraphStuck);
}

// ---------------------------------------------------------------- the sound device going and coming back

void CHost::AwaitDevice()
{
    // A graph holds the device it was rendered on, and under Wine a new
    // device of the process is that one while anything holds it: the graph
    // and the probe go at once, rather than as the device comes back.
    if (!LetGraphGo())
        EndWithoutTheGraph();
    m_probe.Drop();
    m_await = true;
    m_renewed = false;
    m_awaitedFile.clear();
    m_awaitedRendered = false;
    // The stop was noticed seconds after it came: a sound server back so
    // soon is rare, and a try costs little.
    m_nextTry = GetTickCount64() + kAwaitRetryMs;
    // An empty graph needs no device: the next render takes only the file.
    m_prepareNext = true;
}

void CHost::StartListening()
{
    m_listenSince = GetTickCount64();
    // A sound made anew since the device stopped that still moves was made
    // on the device that came back, and so was the graph rendered on it:
    // both stay, and the answer comes once a look after this one sees it
    // move (this look restarts a probe that ran to its end meanwhile).
    if (m_renewed && m_probe.Exists())
    {
        m_renewed = false;
        m_probe.Moves(m_listenSince, m_object ? m_object->GetPosition() : 0.0);
        m_listenLooks = m_probe.MovingLooks();
        return;
    }
    m_renewed = false;
    // Still awaiting a device: its next sound that moves answers, within
    // the bound.
    if (m_await)
    {
        m_listenLooks = m_probe.MovingLooks();
        return;
    }
    // A graph holds the device it was rendered on, and under Wine a new
    // device of the process is that one while anything holds it: the graph
    // goes first (the next Init makes an empty one at once).
    if (!LetGraphGo())
        EndWithoutTheGraph();
    m_probe.Make();
    m_listenLooks = 0;
    m_prepareNext = true;
}

void CHost::TryDevice(ULONGLONG now)
{
    if (!m_await)
        return;
    if (m_probe.Exists())
    {
        // Made, but it does not play: another is tried, and the file
        // rendered on it is rendered again on that one.
        if (!m_probe.HasMoved() && now - m_triedAt >= kListenBound)
        {
            if (!LetGraphGo())
                EndWithoutTheGraph();
            m_probe.Drop();
            m_awaitedRendered = false;
            m_prepareNext = true;
        }
        return;
    }
    if (now < m_nextTry)
        return;
    m_nextTry = now + kAwaitRetryMs;
    if (m_probe.Make())
        m_triedAt = now;
}

void CHost::Listen()
{
    const ULONGLONG now = GetTickCount64();
    TryDevice(now);
    // Rendered as soon as a device is made, while its sound starts to
    // move: the graph's audio renderer shares the probe's device, and the
    // await is over, answered, only once that sound moves.
    if (m_await && m_probe.Exists() && !m_awaitedFile.empty() && !m_awaitedRendered)
    {
        m_awaitedRendered = true;
        OpenFile(m_awaitedFile, false);
    }
    m_soundMoves = m_probe.Moves(now, m_object ? m_object->GetPosition() : 0.0);
    if (m_await && m_probe.HasMoved())
    {
        m_await = false;
        m_renewed = true;
        m_awaitedFile.clear();
    }
    if (m_listen && (m_probe.MovingLooks() > m_listenLooks || (!m_await && !m_probe.Exists()) ||
                     now - m_listenSince >= kListenBound))
    {
        m_listen = 0;
        // Answered: a Listen's bound ends the wait as well.
        m_await = false;
        m_awaitedFile.clear();
        m_renewed = false;
    }
}

// ---------------------------------------------------------------- what it tells the renderer

Message CHost::Status() const
{
    const DirectShowObject::Offers offers = m_object ? m_object->GetOffers() : DirectShowObject::Offers{};
    Message status;
    status.kind = Kind::Status;
    status.flags = (offers.graph ? kUsable : 0u) | (offers.control ? kHasControl : 0u) |
                   (offers.position ? kHasPosition : 0u) | (offers.audio ? kHasAudio : 0u) |
                   (m_rendered ? kRendered : 0u) | (m_probe.Exists() ? kProbed : 0u) |
                   (m_soundMoves ? kSoundMoves : 0u);
    status.value = m_object ? m_object->GetState() : DirectShowObject::NotInitialised;
    status.volume = m_object ? static_cast<std::int32_t>(m_object->GetVolume()) : 0;
    status.sequence = m_carried;
    status.position = m_object ? m_object->GetPosition() : 0.0;
    status.heard = m_probe.HeardPosition();
    status.duration = m_object ? m_object->GetDuration() : 0.0;
    status.text = m_failure;
    return status;
}

bool CHost::Report()
{
    // Whole lines only: the renderer writes them into its own log as they
    // are, stamps included.
    const std::string text = GetMainLog().GetText();
    const std::size_t lineEnd = text.rfind('\n');
    if (lineEnd != std::string::npos && lineEnd + 1 > m_logMark)
    {
        Message log;
        log.kind = Kind::Log;
        log.text = text.substr(m_logMark, lineEnd + 1 - m_logMark);
        m_logMark = lineEnd + 1;
        if (!WriteMessage(m_output, log))
            return false;
    }
    const Message status = Status();
    if (m_anySent && status.SameStatus(m_sent))
        return true;
    m_sent = status;
    m_anySent = true;
    return WriteMessage(m_output, status);
}
}  // namespace

// ---------------------------------------------------------------- its command line

bool IsHostCommandLine(const char* commandLine)
{
    const std::string text(TrimmedText(commandLine ? commandLine : ""));
    return _stricmp(text.c_str(), kHostSwitch) == 0;
}

std::wstring HostCommandLineOfThisProgram()
{
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length < path.size() ? length : 0);
    return L"\"" + path + L"\" " + Utf8ToWide(kHostSwitch);
}

int RunHost()
{
    // Started by hand (from a console, a shortcut) it has no renderer to
    // play for: it does nothing.
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!IsPipe(input) || !IsPipe(output))
        return kExitNoPipes;
    // A crash inside DirectShow ends the host without a box on the user's
    // screen: the renderer notes it in its log and plays on.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    CHost host(input, output);
    return host.Run();
}
}  // namespace DirectShowHost
