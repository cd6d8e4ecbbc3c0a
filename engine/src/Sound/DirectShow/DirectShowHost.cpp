#include "Sound/DirectShow/DirectShowHost.h"

#include <windows.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "Sound/DirectShowObject.h"
#include "Sound/DirectShow/HostMessages.h"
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
// at it this often.
constexpr DWORD kHostPollMs = 100;

bool IsPipe(HANDLE handle)
{
    return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_PIPE;
}

// What the reader thread hands the host: the thread holds it too, so that
// the host may end while the thread still waits for input.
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

    // Reads until the input breaks, or carries a flood of commands.
    void Read(HANDLE input);
    std::deque<Message> Take(bool& broken);

    HANDLE arrived;  // auto-reset: commands are queued, or the input broke
    // Set once the input broke: an Init or Open in progress gives up.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    CRecursiveLock lock;
    std::deque<Message> commands;
    bool broken = false;
};

void CInbox::Read(HANDLE input)
{
    Message command;
    bool intact = true;
    while (intact && (intact = ReadMessage(input, command)))
    {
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
    cancel->store(true);
    SetEvent(arrived);
}

std::deque<Message> CInbox::Take(bool& inputBroken)
{
    std::lock_guard<CRecursiveLock> guard(lock);
    inputBroken = broken;
    return std::exchange(commands, {});
}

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
    void OpenFile(const std::string& name);
    // Lets the graph go within the bound; false when it did not go.
    bool LetGraphGo(DWORD bound);
    // The input broke: the graph goes within the renderer's usual bound, and
    // the host with it.
    int EndWithBrokenInput();
    // Sends the status when it changed, and the log lines written since.
    bool Report();
    // The log lines written so far are not sent.
    void SkipLogLines();
    Message Status() const;

    HANDLE m_input;
    HANDLE m_output;
    std::shared_ptr<CInbox> m_inbox = std::make_shared<CInbox>();
    CSoundWorker m_reader;

    std::unique_ptr<DirectShowObject> m_object;
    bool m_opened = false;
    bool m_rendered = false;
    bool m_prepareNext = false;
    std::uint64_t m_taken = 0;
    std::uint64_t m_carried = 0;
    std::string m_failure;
    Message m_sent;
    bool m_anySent = false;
    std::size_t m_logMark = 0;
};

int CHost::Run()
{
    m_logMark = GetMainLog().GetText().size();
    if (!m_inbox->arrived || !m_reader.Start([inbox = m_inbox, input = m_input] { inbox->Read(input); }))
        return kExitNoPipes;
    PrepareGraph();
    // Said once it runs: a spare host is then known to be ready.
    if (!Report())
        return EndWithBrokenInput();
    for (;;)
    {
        const bool busy = m_object && (m_carried < m_taken || m_object->GetState() == DirectShowObject::Running);
        WaitForSingleObject(m_inbox->arrived, busy ? kHostPollMs : INFINITE);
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
        if (!m_object || m_object->WaitUntilSettled(0))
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
    m_rendered = false;
    m_failure = m_object->Init(m_inbox->cancel) ? std::string() : m_object->GetFailure();
}

void CHost::OpenFile(const std::string& name)
{
    if (!m_object)
        PrepareGraph();
    if (m_opened)
    {
        // One file a graph: another would add its filters and threads to
        // the graph for as long as the host lives.
        m_failure = "its graph has a file already";
        return;
    }
    m_opened = true;
    m_rendered = m_object->Open(name, m_inbox->cancel);
    m_failure = m_rendered ? std::string() : m_object->GetFailure();
}

bool CHost::LetGraphGo(DWORD bound)
{
    if (!m_object)
        return true;
    DirectShowObject::SetStopBound(bound);
    m_object.reset();
    m_opened = false;
    m_rendered = false;
    m_failure.clear();
    return DirectShowObject::GraphsLeftRunning() == 0;
}

bool CHost::Carry(const Message& command)
{
    if (command.kind == Kind::Quit || command.kind == Kind::Release)
    {
        // The renderer gives its bound: a graph that does not go within it
        // ends the host, which never plays a graph beside a stuck one.
        if (!LetGraphGo(command.value > 0 ? static_cast<DWORD>(command.value) : INFINITE))
        {
            // What is stuck inside DirectShow cannot be reached in order;
            // the renderer says so in its own words when it sees this code.
            SkipLogLines();
            TerminateProcess(GetCurrentProcess(), kExitGraphStuck);
        }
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
    if (command.kind == Kind::Open)
    {
        OpenFile(command.text);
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

int CHost::EndWithBrokenInput()
{
    // Nobody is left to hear the graph: it goes within the bound the
    // renderer would give it, else the host goes without it.
    if (!LetGraphGo(DirectShowObject::kDefaultStopBound))
        TerminateProcess(GetCurrentProcess(), kExitGraphStuck);
    return kExitInputBroken;
}

void CHost::SkipLogLines()
{
    m_logMark = GetMainLog().GetText().size();
}

Message CHost::Status() const
{
    const DirectShowObject::Offers offers = m_object ? m_object->GetOffers() : DirectShowObject::Offers{};
    Message status;
    status.kind = Kind::Status;
    status.flags = (offers.graph ? kUsable : 0u) | (offers.control ? kHasControl : 0u) |
                   (offers.position ? kHasPosition : 0u) | (offers.audio ? kHasAudio : 0u) |
                   (m_rendered ? kRendered : 0u);
    status.value = m_object ? m_object->GetState() : DirectShowObject::NotInitialised;
    status.volume = m_object ? static_cast<std::int32_t>(m_object->GetVolume()) : 0;
    status.sequence = m_carried;
    status.position = m_object ? m_object->GetPosition() : 0.0;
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
