#include "Sound/DirectShow/DirectShowHost.h"

#include <windows.h>

#include <deque>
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

class CHost
{
public:
    CHost(HANDLE input, HANDLE output) : m_input(input), m_output(output) {}
    ~CHost()
    {
        if (m_arrived)
            CloseHandle(m_arrived);
    }
    CHost(const CHost&) = delete;
    CHost& operator=(const CHost&) = delete;

    int Run();

private:
    void ReadCommands();
    std::deque<Message> TakeCommands();
    void Carry(const Message& command);
    // Sends the status when it changed, and the log lines written since.
    bool Report();
    Message Status() const;

    HANDLE m_input;
    HANDLE m_output;
    HANDLE m_arrived = nullptr;  // auto-reset: commands are queued
    CRecursiveLock m_lock;
    std::deque<Message> m_commands;
    CSoundWorker m_reader;

    DirectShowObject m_object;
    std::uint64_t m_taken = 0;
    std::uint64_t m_carried = 0;
    bool m_rendered = false;
    std::string m_failure;
    Message m_sent;
    bool m_anySent = false;
    std::size_t m_logMark = 0;
};

int CHost::Run()
{
    // The renderer ends the host when its graph sticks: the graph's own
    // wait is not bounded here.
    DirectShowObject::SetStopBound(INFINITE);
    m_logMark = GetMainLog().GetText().size();
    m_arrived = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!m_arrived || !m_reader.Start([this] { ReadCommands(); }))
        return kExitNoPipes;
    for (;;)
    {
        const bool busy = m_carried < m_taken || m_object.GetState() == DirectShowObject::Running;
        WaitForSingleObject(m_arrived, busy ? kHostPollMs : INFINITE);
        for (const Message& command : TakeCommands())
        {
            if (command.kind == Kind::Quit)
            {
                m_object.Release();
                Report();
                return kExitDone;
            }
            Carry(command);
            m_taken = command.sequence;
        }
        if (m_object.WaitUntilSettled(0))
            m_carried = m_taken;
        if (!Report())
            return kExitParentGone;
    }
}

void CHost::ReadCommands()
{
    Message command;
    while (ReadMessage(m_input, command))
    {
        {
            std::lock_guard<CRecursiveLock> guard(m_lock);
            m_commands.push_back(std::move(command));
        }
        SetEvent(m_arrived);
    }
    // The renderer is gone (or broke the pipe): nobody is left to hear the
    // graph, which may be stuck where no orderly end can reach it.
    TerminateProcess(GetCurrentProcess(), kExitParentGone);
}

std::deque<Message> CHost::TakeCommands()
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    return std::exchange(m_commands, {});
}

void CHost::Carry(const Message& command)
{
    switch (command.kind)
    {
    case Kind::Init:
        if (!m_object.Init())
            m_failure = m_object.GetFailure();
        break;
    case Kind::Open:
        m_rendered = m_object.Open(command.text);
        m_failure = m_rendered ? std::string() : m_object.GetFailure();
        break;
    case Kind::Play:
        m_object.Play(command.value != 0);
        break;
    case Kind::Stop:
        m_object.Stop();
        break;
    case Kind::Rewind:
        m_object.Rewind();
        break;
    case Kind::Volume:
        m_object.SetVolume(static_cast<std::uint32_t>(command.value));
        break;
    case Kind::Mute:
        m_object.ToggleMute();
        break;
    case Kind::Pause:
        m_object.Pause();
        break;
    case Kind::Resume:
        m_object.Resume();
        break;
    default:
        break;
    }
}

Message CHost::Status() const
{
    const DirectShowObject::Offers offers = m_object.GetOffers();
    Message status;
    status.kind = Kind::Status;
    status.flags = (offers.graph ? kUsable : 0u) | (offers.control ? kHasControl : 0u) |
                   (offers.position ? kHasPosition : 0u) | (offers.audio ? kHasAudio : 0u) |
                   (m_rendered ? kRendered : 0u);
    status.value = m_object.GetState();
    status.volume = static_cast<std::int32_t>(m_object.GetVolume());
    status.sequence = m_carried;
    status.position = m_object.GetPosition();
    status.duration = m_object.GetDuration();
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
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!input || input == INVALID_HANDLE_VALUE || !output || output == INVALID_HANDLE_VALUE)
        return kExitNoPipes;
    // A crash inside DirectShow ends the host without a box on the user's
    // screen: the renderer notes it in its log and plays on.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    CHost host(input, output);
    return host.Run();
}
}  // namespace DirectShowHost
