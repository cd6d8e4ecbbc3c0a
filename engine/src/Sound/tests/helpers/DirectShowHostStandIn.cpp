// The DirectShow host of the renderer over a stand-in graph, for the tests of
// graphs played in processes of their own. What a file does follows its name:
//   "stuck"      plays without its position ever moving, and its graph never
//                returns from Stop (as Wine's graph of a random-bytes MP3
//                once did);
//   "crash"      its host dies as it renders it;
//   "hang"       its RenderFile never returns;
//   "gated"      its RenderFile returns once a file of its name with ".go"
//                added exists (a render as slow as the test wants);
//   "unplayable" its RenderFile fails (as for a device named as a file);
//   "noise"      gives a length of 29 s and ends at once, once it runs (as
//                DirectShow does with noise named .mp3);
//   "short"      lasts a second and ends by itself;
//   "long"       lasts ten minutes, its position moving on with real time;
//   "slow exit"  as its graph stops, the host closes its output and ends
//                with code 0 a moment later (a host that quits in time, its
//                pipe broken before its process is seen to end);
//   any other    lasts 10 s, its position moving on with real time.
// Every graph call goes to the log, which the host hands to the test that
// started it, and so do the file each host renders, pauses and runs
// ("Stand-in graph of host <process id>: renders <file>", "…: pauses
// <file>", "…: runs <file>", "…: runs at volume N"), the volume at each
// Stop ("Stand-in graph: stops at volume N"), the priority of its graph's
// thread ("Stand-in host <process id>: thread priority N") and each tail it
// plays out (at once). Started with kStandInNoReader on its command line, it
// cannot make its first thread (the one that reads its input); with
// kStandInDeaf, it sleeps for good before it runs as a host, never reading
// its input (as a host once stuck in Wine's start of its process).
//
// Started with kStandInRenderer and a file's path on its command line, it
// acts as a renderer instead: it starts a deaf host of itself as the
// renderer starts its hosts (CHostProcess::Start), writes the host's process
// id into the file, whole ("<id>\n"; "no host: <why>" when it could not be
// started, with exit code 1), and then waits for good, to be ended from
// outside. With kStandInEndsAtHostStart after the file, the host it starts
// reads its input, and it writes the id and ends (exit code 2) as soon as
// the host's process is made.
//
// Started with kStandInSoundFolder in its environment, its own sound (the
// host's probe, DirectShow/HostSoundProbe.h) plays on stand-in devices whose
// cursors run in real time, each made with a line ("Stand-in sound of host
// <process id>: device made"); they stand still while a file named "mute", or
// "mute<process id>" for this host alone, exists in that folder, or one named
// "away", while which no device can be made either (the sound server is
// gone). Without it no device answers the host, which then has no sound of
// its own. The graph's position runs on meanwhile, as a graph's clock does
// under Wine when its sound goes nowhere.
#include <windows.h>

#include <evcode.h>
#include <shellapi.h>
#include <vfwmsgs.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FakeFilterGraph.h"
#include "HostedDirectShow.h"
#include "Sound/DirectShow/DirectShowHost.h"
#include "Sound/DirectShow/HostProcess.h"
#include "Sound/DirectShow/HostSystem.h"
#include "SoundTestSupport.h"
#include "TestPaths.h"
#include "Utils/Log.h"
#include "Utils/TextEncoding.h"

namespace
{
// Waits until the file exists: the test that started the host decides.
void WaitForGate(const std::string& name)
{
    const std::wstring gate = Utf8ToWide(name + ".go");
    while (GetFileAttributesW(gate.c_str()) == INVALID_FILE_ATTRIBUTES)
        Sleep(10);
}

class CStandInSoundSystem : public SoundTest::CTestSoundSystem
{
public:
    CStandInSoundSystem()
    {
        char folder[MAX_PATH] = {};
        const DWORD length = GetEnvironmentVariableA(SoundTest::kStandInSoundFolder, folder, MAX_PATH);
        if (length > 0 && length < MAX_PATH)
        {
            const std::string base = std::string(folder) + "\\mute";
            m_away = Utf8ToWide(std::string(folder) + "\\away");
            m_gates = {Utf8ToWide(base), Utf8ToWide(base + std::to_string(GetCurrentProcessId())), m_away};
        }
    }

    HRESULT CreateDirectSound8(IDirectSound8** device) override
    {
        // Without the folder no device answers, as for a host of before.
        if (m_gates.empty())
            return CTestSoundSystem::CreateDirectSound8(device);
        // Under Wine no device is made while the sound server is gone.
        if (GetFileAttributesW(m_away.c_str()) != INVALID_FILE_ATTRIBUTES)
            return E_INVALIDARG;
        SoundTest::FakeDirectSoundOptions options;
        options.cursorSpeed = 1.0;
        options.oneShotsEnd = true;
        std::lock_guard<std::mutex> guard(m_mutex);
        m_devices.push_back(std::make_unique<SoundTest::CFakeDirectSound>(options));
        m_devices.back()->AddRef();
        *device = m_devices.back().get();
        LogPrintf(GetMainLog(), "Stand-in sound of host %lu: device made\n", GetCurrentProcessId());
        return S_OK;
    }

    // Real time, standing still while a gate is there.
    DWORD TimeGetTime() override
    {
        const DWORD real = timeGetTime();
        bool shut = false;
        for (const std::wstring& gate : m_gates)
            shut = shut || GetFileAttributesW(gate.c_str()) != INVALID_FILE_ATTRIBUTES;
        std::lock_guard<std::mutex> guard(m_mutex);
        if (shut && !m_standing)
            m_stoodAt = real - m_lost;
        else if (!shut && m_standing)
            m_lost = real - m_stoodAt;
        m_standing = shut;
        return m_standing ? m_stoodAt : real - m_lost;
    }

private:
    std::vector<std::wstring> m_gates;
    std::wstring m_away;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<SoundTest::CFakeDirectSound>> m_devices;
    bool m_standing = false;
    DWORD m_stoodAt = 0;  // the clock where it stands
    DWORD m_lost = 0;     // what it stood, behind real time
};

class CStandInHostSystem : public CHostSystem
{
public:
    BOOL SetThreadPriority(HANDLE thread, int priority) override
    {
        LogPrintf(GetMainLog(), "Stand-in host %lu: thread priority %d\n", GetCurrentProcessId(), priority);
        return CHostSystem::SetThreadPriority(thread, priority);
    }
    void PlayOutTail(DWORD milliseconds) override
    {
        LogPrintf(GetMainLog(), "Stand-in host: tail of %u ms\n", static_cast<unsigned>(milliseconds));
    }
};

bool Names(const std::string& name, const char* what)
{
    return name.find(what) != std::string::npos;
}

// Ends the file a second after it started, as a short file ends.
DWORD WINAPI EndAfterASecond(void* graph)
{
    Sleep(1000);
    static_cast<SoundTest::CFakeFilterGraph*>(graph)->Deliver(EC_COMPLETE);
    return 0;
}

DWORD WINAPI EndSlowly(void*)
{
    Sleep(300);
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}

// One graph a file, as DirectShow makes them; the host ends with them.
class CStandInGraph : public SoundTest::CFakeFilterGraph
{
public:
    CStandInGraph()
    {
        logCalls = true;
        onRender = [this](const std::string& name) {
            m_file = name;
            LogPrintf(GetMainLog(), "Stand-in graph of host %lu: renders %s\n", GetCurrentProcessId(), name.c_str());
            if (Names(name, "crash"))
                TerminateProcess(GetCurrentProcess(), 0xC0000005);
            if (Names(name, "hang"))
                Sleep(INFINITE);
            if (Names(name, "gated"))
                WaitForGate(name);
            if (Names(name, "unplayable"))
                Shared().FailNext("RenderFile", VFW_E_CANNOT_RENDER);
            if (Names(name, "stuck"))
                HoldStop();
            else
                positionFollowsClock = true;
            duration = Names(name, "noise")   ? 29.0
                       : Names(name, "short") ? 1.0
                       : Names(name, "long")  ? 600.0
                                              : 10.0;
        };
        onRun = [this] {
            LogPrintf(GetMainLog(), "Stand-in graph of host %lu: runs %s\n", GetCurrentProcessId(), m_file.c_str());
            LogPrintf(GetMainLog(), "Stand-in graph of host %lu: runs at volume %ld\n", GetCurrentProcessId(), Volume());
            if (Names(m_file, "noise"))
                Deliver(EC_COMPLETE);
            else if (Names(m_file, "short"))
                CloseHandle(CreateThread(nullptr, 0, &EndAfterASecond, this, 0, nullptr));
        };
        onPause = [this] {
            LogPrintf(GetMainLog(), "Stand-in graph of host %lu: pauses %s\n", GetCurrentProcessId(), m_file.c_str());
        };
        onStop = [this] {
            LogPrintf(GetMainLog(), "Stand-in graph: stops at volume %ld\n", Volume());
            if (!Names(m_file, "slow exit"))
                return;
            CloseHandle(GetStdHandle(STD_OUTPUT_HANDLE));
            CloseHandle(CreateThread(nullptr, 0, &EndSlowly, nullptr, 0, nullptr));
            Sleep(INFINITE);
        };
    }

private:
    std::string m_file;
};

// A renderer that ends the moment its host's process is made.
class CEndsAtHostStart : public CHostSystem
{
public:
    explicit CEndsAtHostStart(std::wstring idFile) : m_idFile(std::move(idFile)) {}

    BOOL StartProcess(std::wstring commandLine, DWORD creationFlags, STARTUPINFOW& startup,
                      PROCESS_INFORMATION& process) override
    {
        if (!CHostSystem::StartProcess(std::move(commandLine), creationFlags, startup, process))
            return FALSE;
        TestSupport::WriteFileWhole(WideToUtf8(m_idFile), std::to_string(process.dwProcessId) + "\n");
        TerminateProcess(GetCurrentProcess(), 2);
        return TRUE;
    }

private:
    std::wstring m_idFile;
};

// A renderer whose host never reads its pipe: it waits until it is ended.
// Or one that ends as its host starts (see CEndsAtHostStart).
int RunAsRenderer(const std::wstring& idFile, bool endsAtHostStart)
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::string failure;
    CEndsAtHostStart ends(idFile);
    if (endsAtHostStart)
        SetHostSystem(&ends);
    const std::string switches =
        std::string(DirectShowHost::kHostSwitch) + " " + (endsAtHostStart ? "" : SoundTest::kStandInDeaf);
    const std::unique_ptr<CHostProcess> host =
        CHostProcess::Start(L"\"" + std::wstring(self) + L"\" " + Utf8ToWide(switches), failure);
    const std::string said = host ? std::to_string(GetProcessId(host->Process())) + "\n" : "no host: " + failure;
    if (!TestSupport::WriteFileWhole(WideToUtf8(idFile), said) || !host)
        return 1;
    Sleep(INFINITE);
    return 0;
}

// The argument after the switch on this process's command line; empty when
// the switch is not there.
std::wstring ArgumentAfter(const char* name)
{
    const std::wstring wanted = Utf8ToWide(name);
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring found;
    for (int i = 0; arguments && i + 1 < count; ++i)
        if (_wcsicmp(arguments[i], wanted.c_str()) == 0)
            found = arguments[i + 1];
    LocalFree(arguments);
    return found;
}
}  // namespace

// main rather than WinMain: the test support library linked in has a main of
// its own (the test programs'), which this one keeps out.
int main()
{
    const std::wstring idFile = ArgumentAfter(SoundTest::kStandInRenderer);
    if (!idFile.empty())
        return RunAsRenderer(idFile, std::strstr(GetCommandLineA(), SoundTest::kStandInEndsAtHostStart));
    if (std::strstr(GetCommandLineA(), SoundTest::kStandInDeaf))
        Sleep(INFINITE);
    CStandInSoundSystem system;
    CStandInHostSystem hostSystem;
    system.graphFactory = [](IGraphBuilder** made) {
        *made = new CStandInGraph;
        return S_OK;
    };
    SetSoundSystem(&system);
    SetHostSystem(&hostSystem);
    std::optional<SoundTest::CFailingThreadSystem> noReader;
    if (std::strstr(GetCommandLineA(), SoundTest::kStandInNoReader))
        noReader.emplace(1, 0);
    return DirectShowHost::RunHost();
}
