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
// then the frame that takes the device that answers, on its own. While it
// lasts, the work that a new device sets going on the watch's worker (the
// music's spare host asked to make its sound anew, 0.07-0.13 s measured) is
// stood in for by a hook that takes kAnswerHookMs: a frame that waited for
// it would show it.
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
};

// How long the stand-in for the music's answer hook takes.
constexpr DWORD kAnswerHookMs = 100;

template <class Going>
bool DrawWhile(ClockTest::CTestClockApp& app, IDirect3DDevice9* device, Going going, Span& span)
{
    while (going())
    {
        const Clock::time_point start = Clock::now();
        WatchSoundDevice();
        span.lastWatch = SecondsSince(start);
        span.longestWatch = std::max(span.longestWatch, span.lastWatch);
        if (FAILED(app.DrawOneFrame()) || FAILED(device->Present(nullptr, nullptr, nullptr, nullptr)))
            return false;
        span.lastFrame = SecondsSince(start);
        span.longestFrame = std::max(span.longestFrame, span.lastFrame);
        ++span.frames;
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
    Span live, away, back;
    if (!DrawWhile(app, device, lasting(2.0), live))
        return false;
    CSoundDeviceWatch::Instance().SetAnswerHook([] { Sleep(kAnswerHookMs); });
    // What a device's buffers answer once it has gone.
    sound.away = true;
    NoteSoundDeviceFailure(DSERR_NODRIVER);
    const Clock::time_point gone = Clock::now();
    if (!DrawWhile(app, device, lasting(seconds), away))
        return false;
    const bool noticed = IsSoundDeviceAway();
    sound.away = false;
    const Clock::time_point returned = Clock::now();
    if (!DrawWhile(app, device, [&] { return IsSoundDeviceAway() && SecondsSince(returned) < 60.0; }, back))
        return false;
    const double backSeconds = SecondsSince(returned);
    // The last frame while it was away took the device.
    Span taking;
    taking.longestFrame = back.lastFrame;
    taking.longestWatch = back.lastWatch;
    taking.frames = 1;
    if (!DrawWhile(app, device, lasting(1.0), back))
        return false;
    CSoundDeviceWatch::Instance().SetAnswerHook({});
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
        std::printf("  back %.2f s after it answered again (its answer hook took %lu ms on the try's worker)\n",
                    backSeconds, static_cast<unsigned long>(kAnswerHookMs));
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
