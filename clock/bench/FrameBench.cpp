// The clock's frame benchmark: the shipped pack loaded and a fixed number of
// frames drawn by the clock on a real device through the recording device,
// as the renderer's testing mode draws them (fixed steps of 0.04 s). Per
// frame it prints the device calls, draw calls, state and texture changes and
// redundant sets (a set of the value the device already holds); then the
// time from start-up to the first frame against the time of parsing the pack
// and decoding its images alone, both measured in this one run.
//
//   GallowmereFrameBench.exe [--frames N] [--size WxH] [--outage S]
//
// The project keeps redundant sets at zero and draw calls at the count of
// visible mesh parts; the figures show where a change moved them.
//
// With --outage, the clock then draws on while its sound device goes for S
// seconds and comes back (the machine's own device, under the Wine session
// its null one; while it is away every device the sound layer makes is made
// and let go again, at what that costs, and reported gone), and the longest
// frame before, while the device is away and as it comes back is printed:
// what a stopped device costs the frames, and the longest step of the device
// watch alone (timed just before each frame): what it costs the main thread;
// then the frame that takes the device that answers, and the frames drawn
// while the answer hook ran, each on their own. Each frame asks the hosts'
// pool what the music's frames ask of it. The hook is the music's own (the
// spare playback process, this program started as a host, renewed through
// the pool, whose lock it holds while it writes into the spare's pipe), with
// each write into a host's pipe taking kSlowWriteMs, as into the full pipe of
// a host slow to read: a frame that waited for the pool would show it.
//
// Sections of this file: a frame's figures (redundant sets, calls, mesh
// parts); the pack parsed alone; the outage (its sound system and host
// pipes, the spans of frames, the run); the arguments; main.
#include <windows.h>

#include <d3dx9.h>
#include <google/protobuf/io/coded_stream.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ClockTestApp.h"
#include "Devices/DeviceCallLog.h"
#include "Devices/RealDevice.h"
#include "Devices/TestDevice.h"
#include "Effects/Loading/EffectManager.h"
#include "Effects/Materials/MaterialEffect.h"
#include "Graphics/DeviceState/BufferManager.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/Images/TextureLoading.h"
#include "Scene/Objects/GeomObject.h"
#include "Scene/Scene.h"
#include "Scene/Scene.pb.h"
#include "Scene/StorageFileInputStream.h"
#include "ShadowObject.h"
#include "Sound/Device/SoundDeviceWatch.h"
#include "Sound/DirectShow/DirectShowHost.h"
#include "Sound/DirectShow/HostRenewal.h"
#include "Sound/DirectShow/HostSystem.h"
#include "Sound/DirectShowObject.h"
#include "Sound/DirectSound.h"
#include "Sound/SoundSystem.h"
#include "Storage/Storage.h"
#include "Utils/Timer.h"

namespace
{
using Clock = std::chrono::steady_clock;
using TestSupport::DeviceCall;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The device's state slots as the calls set them: a set whose value equals
// the slot's last one is redundant. A slot never set before is not known, so
// its first set never counts.
class CRedundancyTracker
{
public:
    // True when the call set a value its slot already held.
    bool Feed(const DeviceCall& call)
    {
        const bool isSet = call.method.rfind("Set", 0) == 0 || call.method == "LightEnable";
        if (call.object != "Device" || !isSet || call.args.empty() || FAILED(call.result))
            return false;
        std::string where;
        std::string value;
        const bool constants = call.method.find("ShaderConstant") != std::string::npos;
        const std::size_t slotArguments = SlotArguments(call.method);
        for (std::size_t i = 0; i < call.args.size(); ++i)
        {
            // A constant set's slot is its first register and count.
            const bool isValue = constants ? i == 1 : i >= slotArguments;
            std::string& part = isValue ? value : where;
            if (!part.empty())
                part += ", ";
            part += TestSupport::FormatArg(call.args[i]);
        }
        const std::string slot = call.method + "(" + where + ")";
        auto [entry, added] = m_slots.try_emplace(slot, value);
        if (added)
            return false;
        if (entry->second == value)
        {
            ++m_bySlot[slot];
            return true;
        }
        entry->second = value;
        return false;
    }

    const std::map<std::string, int>& BySlot() const { return m_bySlot; }

private:
    // How many leading arguments name the slot a set writes.
    static std::size_t SlotArguments(const std::string& method)
    {
        static const std::map<std::string, std::size_t> kSlots = {
            {"SetRenderState", 1}, {"SetTextureStageState", 2}, {"SetSamplerState", 2}, {"SetTexture", 1},
            {"SetTransform", 1},   {"SetStreamSource", 1},      {"SetStreamSourceFreq", 1}, {"SetLight", 1},
            {"SetClipPlane", 1},   {"SetRenderTarget", 1},      {"LightEnable", 1},
        };
        const auto found = kSlots.find(method);
        return found == kSlots.end() ? 0 : found->second;
    }

    std::map<std::string, std::string> m_slots;
    std::map<std::string, int> m_bySlot;
};

struct FrameFigures
{
    std::size_t calls = 0, draws = 0, states = 0, textures = 0, redundant = 0;
};

FrameFigures Count(const std::vector<DeviceCall>& calls, CRedundancyTracker& tracker)
{
    FrameFigures figures;
    for (const DeviceCall& call : calls)
    {
        if (tracker.Feed(call))
            ++figures.redundant;
        if (call.object != "Device")
            continue;
        ++figures.calls;
        if (call.method.rfind("Draw", 0) == 0)
            ++figures.draws;
        else if (call.method == "SetRenderState" || call.method == "SetTextureStageState" ||
                 call.method == "SetSamplerState")
            ++figures.states;
        else if (call.method == "SetTexture")
            ++figures.textures;
    }
    return figures;
}

// The mesh parts the render queue would draw (visible owners), the shadow
// objects' meshes and the glowing numerals the clock draws itself.
std::size_t VisibleMeshParts(ClockTest::CTestClockApp& app)
{
    std::size_t parts = 0;
    for (RenderQueueObjectPart* part : app.m_pMainScene->GetRenderQueue().GetParts())
    {
        if (auto* mesh = dynamic_cast<GeomObjectPart*>(part))
            parts += mesh->GetOwner()->GetVisibleFlag() && mesh->GetMesh() ? 1 : 0;
        else if (auto* shadow = dynamic_cast<CShadowObject*>(part))
            parts += shadow->GetNode()->GetVisibleFlag() ? shadow->GetNode()->GetMeshCount() : 0;
    }
    return parts + app.m_GlowDigits.size();
}

// Parsing the pack and decoding its images, nothing else.
double ParseAndDecodeSeconds(IDirect3DDevice9* device, std::size_t* images)
{
    const Clock::time_point start = Clock::now();
    Storage::CMainStorage* storage = Storage::CMainStorage::Instance();
    Storage::IStorageFile* file = storage->Open("Clock.SSS");
    if (!file)
        return -1.0;
    ScenePack::Scene pack;
    {
        StorageFileInputStream stream(file);
        google::protobuf::io::CodedInputStream coded(&stream);
        coded.SetTotalBytesLimit(0x28000000);
        pack.ParseFromCodedStream(&coded);
    }
    storage->Close(file);
    *images = 0;
    for (const ScenePack::TextureImage& image : pack.textureimage())
    {
        IDirect3DTexture9* texture = nullptr;
        if (SUCCEEDED(D3DXCreateTextureFromFileInMemoryEx(device, image.data().data(),
                                                          static_cast<UINT>(image.data().size()), D3DX_DEFAULT_NONPOW2,
                                                          D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_SYSTEMMEM,
                                                          D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr,
                                                          &texture)))
        {
            texture->Release();
            ++*images;
        }
    }
    return SecondsSince(start);
}

// The machine's sound calls, but for a device made while the outage lasts:
// it is made (its making costs what it costs, on whichever thread makes it)
// and let go again, and reported gone, as a device is while the sound
// server is away.
class COutageSoundSystem : public CSoundSystem
{
public:
    HRESULT CreateDirectSound8(IDirectSound8** device) override
    {
        const HRESULT hr = CSoundSystem::CreateDirectSound8(device);
        if (FAILED(hr) || !away)
            return hr;
        (*device)->Release();
        *device = nullptr;
        return DSERR_NODRIVER;
    }

    std::atomic<bool> away{false};
};

// Writes into a host's pipe as into the full pipe of a host slow to read.
constexpr DWORD kSlowWriteMs = 1000;

class CSlowHostPipes : public CHostSystem
{
public:
    bool WriteCommand(HANDLE pipe, const DirectShowHost::Message& command) override
    {
        Sleep(kSlowWriteMs);
        return CHostSystem::WriteCommand(pipe, command);
    }
};

// The music's answer hook as the bench runs it: whether it runs, how often
// it ended, and how long it took last.
struct HookWatch
{
    std::atomic<bool> running{false};
    std::atomic<int> ended{0};
    std::atomic<double> seconds{0.0};
};

// The frames drawn while `going` says so: the longest, and the longest step
// of the sound device's watch, timed on its own just before each frame (the
// frame's own step then finds nothing left to do).
struct Span
{
    double longestFrame = 0.0;
    double longestWatch = 0.0;
    int frames = 0;
    // The frame drawn last, and its watch step.
    double lastFrame = 0.0;
    double lastWatch = 0.0;

    void Add(double frame, double watch)
    {
        lastFrame = frame;
        lastWatch = watch;
        longestFrame = std::max(longestFrame, frame);
        longestWatch = std::max(longestWatch, watch);
        ++frames;
    }
};

// Each frame asks the hosts' pool what a frame of the music asks of it; a
// frame during which the hook ran is also added to `duringHook`.
template <class Going>
bool DrawWhile(ClockTest::CTestClockApp& app, IDirect3DDevice9* device, Going going, Span& span,
               const HookWatch& hook, Span& duringHook)
{
    while (going())
    {
        const bool hookAtStart = hook.running;
        const int endedBefore = hook.ended;
        const Clock::time_point start = Clock::now();
        WatchSoundDevice();
        const double watch = SecondsSince(start);
        DirectShowObject::PlaysInHosts();
        if (FAILED(app.DrawOneFrame()) || FAILED(device->Present(nullptr, nullptr, nullptr, nullptr)))
            return false;
        const double frame = SecondsSince(start);
        span.Add(frame, watch);
        if (hookAtStart || hook.running || hook.ended != endedBefore)
            duringHook.Add(frame, watch);
    }
    return true;
}

// The device goes for `seconds` and comes back while the clock draws on.
bool RunOutage(ClockTest::CTestClockApp& app, IDirect3DDevice9* device, COutageSoundSystem& sound, double seconds)
{
    if (!GetDirectSound())
    {
        std::printf("\noutage: no sound device at start-up, nothing to measure\n");
        return true;
    }
    const auto lasting = [](double limit) {
        const Clock::time_point start = Clock::now();
        return [start, limit] { return SecondsSince(start) < limit; };
    };
    // A spare host is started now, and is kept by the return.
    CSlowHostPipes slowPipes;
    SetHostSystem(&slowPipes);
    DirectShowObject::SetHostCommandLine(DirectShowHost::HostCommandLineOfThisProgram());
    DirectShowObject::KeepSpareHost(true);
    HookWatch hook;
    Span live, away, back, duringHook;
    if (!DrawWhile(app, device, lasting(2.0), live, hook, duringHook))
        return false;
    auto renewal = std::make_shared<CHostRenewal>();
    CSoundDeviceWatch::Instance().SetAnswerHook([renewal, &hook] {
        hook.running = true;
        const Clock::time_point start = Clock::now();
        renewal->Run();
        hook.seconds = SecondsSince(start);
        hook.running = false;
        ++hook.ended;
    });
    // What a device's buffers answer once it has gone.
    sound.away = true;
    NoteSoundDeviceFailure(DSERR_NODRIVER);
    const Clock::time_point gone = Clock::now();
    if (!DrawWhile(app, device, lasting(seconds), away, hook, duringHook))
        return false;
    const bool noticed = IsSoundDeviceAway();
    sound.away = false;
    const Clock::time_point returned = Clock::now();
    if (!DrawWhile(app, device, [&] { return IsSoundDeviceAway() && SecondsSince(returned) < 60.0; }, back, hook,
                   duringHook))
        return false;
    const double backSeconds = SecondsSince(returned);
    // The last frame while it was away took the device.
    Span taking;
    taking.Add(back.lastFrame, back.lastWatch);
    if (!DrawWhile(app, device, lasting(1.0), back, hook, duringHook))
        return false;
    CSoundDeviceWatch::Instance().SetAnswerHook({});
    const bool hookRan = hook.ended > 0;
    DirectShowObject::KeepSpareHost(false);
    DirectShowObject::SetHostCommandLine(std::wstring());
    SetHostSystem(nullptr);
    std::printf("\noutage of %.1f s (%s):\n", SecondsSince(gone) - SecondsSince(returned),
                noticed ? "noticed" : "NOT noticed");
    std::printf("                              longest frame  longest watch step  frames\n");
    const auto line = [](const char* what, const Span& span) {
        std::printf("  %-26s %10.1f ms %15.1f ms %7d\n", what, span.longestFrame * 1000.0, span.longestWatch * 1000.0,
                    span.frames);
    };
    line("the device live", live);
    line("the device away", away);
    line("as it comes back (+1 s)", back);
    if (IsSoundDeviceAway())
        std::printf("  the device did NOT come back within 60 s\n");
    else
    {
        line("the frame that takes it", taking);
        line("while the answer hook ran", duringHook);
        std::printf("  back %.2f s after it answered again\n", backSeconds);
        if (hookRan)
            std::printf("  its answer hook (the spare host renewed, %lu ms a write into its pipe) took %.0f ms on the "
                        "try's worker\n",
                        static_cast<unsigned long>(kSlowWriteMs), hook.seconds * 1000.0);
        else
            std::printf("  its answer hook did NOT end within 1 s of the return\n");
    }
    return true;
}

bool ParseArguments(int argc, char** argv, int& frames, UINT& width, UINT& height, double& outage)
{
    for (int i = 1; i < argc; ++i)
    {
        if (i + 1 >= argc)
            return false;
        if (std::strcmp(argv[i], "--frames") == 0)
            frames = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--outage") == 0)
        {
            outage = std::atof(argv[++i]);
            if (!(outage > 0.0))
                return false;
        }
        else if (std::strcmp(argv[i], "--size") == 0)
        {
            if (std::sscanf(argv[++i], "%ux%u", &width, &height) != 2)
                return false;
        }
        else
            return false;
    }
    return frames > 0 && width > 0 && height > 0;
}
}  // namespace

int main(int argc, char** argv)
{
    // Started by the hosts' pool as the spare of the outage's music.
    if (argc == 2 && DirectShowHost::IsHostCommandLine(argv[1]))
        return DirectShowHost::RunHost();
    int frames = 60;
    UINT width = 1280, height = 720;
    double outage = 0.0;
    if (!ParseArguments(argc, argv, frames, width, height, outage))
    {
        std::fprintf(stderr, "usage: GallowmereFrameBench [--frames N] [--size WxH] [--outage S]\n");
        return 2;
    }
    COutageSoundSystem sound;
    if (outage > 0.0)
        SetSoundSystem(&sound);
    // The renderer's testing mode: fixed steps from the fixed date.
    EnableFixedStepTime();
    GetGlobalTimer()->SetTime(0.0f);
    GetGlobalTimer()->SetSpeed(0.04f);

    const Clock::time_point startup = Clock::now();
    TestSupport::CRealDevice real;
    if (real.Create(width, height) != TestSupport::CRealDevice::Outcome::Created)
    {
        std::fprintf(stderr, "no Direct3D 9 device: %s\n", real.Error().c_str());
        return 1;
    }
    const double deviceSeconds = SecondsSince(startup);
    auto log = std::make_shared<TestSupport::CDeviceCallLog>();
    Microsoft::WRL::ComPtr<TestSupport::CTestDevice> device = TestSupport::CTestDevice::Wrap(real.Device(), log);
    CRenderStateManager::Instance()->SetDevice(device.Get());

    CRedundancyTracker tracker;
    std::size_t seen = 0;
    const auto callsSince = [&]() {
        std::vector<DeviceCall> calls = log->CallsSince(seen);
        seen = log->Mark();
        return calls;
    };
    double firstFrameSeconds = 0.0, loadSeconds = 0.0;
    std::size_t parts = 0;
    std::vector<FrameFigures> figures;
    {
        auto app = std::make_unique<ClockTest::CTestClockApp>();
        app->AttachDevice(device.Get(), static_cast<float>(width) / static_cast<float>(height));
        app->LoadShippedSettings();
        app->LoadScene();
        loadSeconds = SecondsSince(startup);
        const FrameFigures loading = Count(callsSince(), tracker);
        std::printf("loading: %zu device calls, %zu redundant sets\n\n", loading.calls, loading.redundant);
        std::printf("frame  calls  draws  states  textures  redundant\n");
        for (int frame = 0; frame < frames; ++frame)
        {
            if (FAILED(app->DrawOneFrame()) || FAILED(device->Present(nullptr, nullptr, nullptr, nullptr)))
            {
                std::fprintf(stderr, "frame %d failed\n", frame);
                return 1;
            }
            if (frame == 0)
                firstFrameSeconds = SecondsSince(startup);
            figures.push_back(Count(callsSince(), tracker));
            const FrameFigures& f = figures.back();
            std::printf("%5d  %5zu  %5zu  %6zu  %8zu  %9zu\n", frame + 1, f.calls, f.draws, f.states, f.textures,
                        f.redundant);
        }
        parts = VisibleMeshParts(*app);
        if (outage > 0.0 && !RunOutage(*app, device.Get(), sound, outage))
        {
            std::fprintf(stderr, "a frame of the outage failed\n");
            return 1;
        }
        app.reset();
    }
    if (outage > 0.0)
    {
        ReleaseDirectSound();
        SetSoundSystem(nullptr);
    }
    EffectManager::Release();
    ClearCubeTextures();
    MaterialEffect::ReleaseNormalizationCubeMap();
    CVertexBufferManager::DestroyInstance();
    CIndexBufferManager::DestroyInstance();
    CRenderStateManager::Instance()->SetDevice(nullptr);

    FrameFigures total;
    for (const FrameFigures& f : figures)
    {
        total.calls += f.calls;
        total.draws += f.draws;
        total.states += f.states;
        total.textures += f.textures;
        total.redundant += f.redundant;
    }
    const double n = static_cast<double>(figures.size());
    std::printf("\nper frame: %.1f calls, %.1f draws, %.1f states, %.1f textures, %.1f redundant sets\n",
                total.calls / n, total.draws / n, total.states / n, total.textures / n, total.redundant / n);
    std::printf("visible mesh parts (queue, shadows, glowing numerals): %zu\n", parts);
    if (!tracker.BySlot().empty())
    {
        std::printf("redundant sets by slot (whole run):\n");
        for (const auto& [slot, count] : tracker.BySlot())
            std::printf("  %6d  %s\n", count, slot.c_str());
    }

    std::size_t images = 0;
    const double parseSeconds = ParseAndDecodeSeconds(real.Device(), &images);
    std::printf("\nstart-up to first frame: %.3f s (device %.3f s, pack loaded and bound %.3f s)\n",
                firstFrameSeconds, deviceSeconds, loadSeconds - deviceSeconds);
    std::printf("parsing the pack and decoding its %zu images alone: %.3f s\n", images, parseSeconds);
    return 0;
}
