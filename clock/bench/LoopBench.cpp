// The main loop's benchmark: a window with a real device whose frames are
// only cleared, run through the application frame's loop at a frame-rate cap
// for a number of seconds. It prints the processor time the process and its
// main thread took per second of that span (in cores), measured from the
// first drawn frame on, so that start-up does not count. Everything the loop
// does between frames (waiting, peeking at messages, the timer resolution)
// shows here; the drawing of a cleared frame is small.
//
//   GallowmereLoopBench.exe [--cap F] [--seconds S]
//
// It prints "measuring" when its span starts and "measured" when it ends, so
// that a script can take the Wine server's own processor time over the same
// span (scripts/bench-frame.sh --loop).
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "D3DApplication/d3dapp.h"

namespace
{
using Clock = std::chrono::steady_clock;

double Seconds(const FILETIME& time)
{
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return static_cast<double>(value.QuadPart) * 1e-7;
}

// Processor time (user and kernel) of the main thread and the whole process.
struct CpuSample
{
    Clock::time_point wall;
    double thread = 0.0;
    double process = 0.0;

    static CpuSample Now()
    {
        CpuSample sample;
        sample.wall = Clock::now();
        FILETIME created, exited, kernel, user;
        if (GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
            sample.thread = Seconds(kernel) + Seconds(user);
        if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
            sample.process = Seconds(kernel) + Seconds(user);
        return sample;
    }
};

// The application frame with nothing of its own: a small window, the first
// mode of the first adapter, and frames that are cleared and nothing else.
class CClearedFrameApp : public CD3DApplication
{
public:
    CClearedFrameApp(float cap, double seconds)
        : CD3DApplication("GallowmereLoopBench.exe"), m_cap(cap), m_seconds(seconds)
    {
    }

    void UseCap() { m_fFrameRateCap = m_cap; }

    int framesMeasured = 0;
    CpuSample start, end;

protected:
    HRESULT ChooseInitialSettings() override
    {
        m_bWindowed = true;
        return S_OK;
    }

    void ChooseAdapterDisplayMode(UINT adapter) override
    {
        if (adapter >= m_dwNumAdapters)
            return;
        m_Adapters[adapter].currentDevice = 0;
        m_Adapters[adapter].devices[0].currentMode = 0;
    }

    HRESULT RenderFrame() override
    {
        HRESULT hr = m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0x40, 0x80), 1.0f, 0);
        if (SUCCEEDED(hr) && SUCCEEDED(hr = m_pd3dDevice->BeginScene()))
            hr = m_pd3dDevice->EndScene();
        return hr;
    }

    void OnFrameEnd() override
    {
        if (m_measuring == Measuring::NotYet)
        {
            m_measuring = Measuring::Now;
            std::printf("measuring\n");
            std::fflush(stdout);
            start = CpuSample::Now();
            return;
        }
        if (m_measuring != Measuring::Now)
            return;
        ++framesMeasured;
        const CpuSample now = CpuSample::Now();
        if (std::chrono::duration<double>(now.wall - start.wall).count() < m_seconds)
            return;
        end = now;
        m_measuring = Measuring::Done;
        std::printf("measured\n");
        std::fflush(stdout);
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    }

private:
    enum class Measuring
    {
        NotYet,
        Now,
        Done
    };
    float m_cap;
    double m_seconds;
    Measuring m_measuring = Measuring::NotYet;
};

bool ParseArguments(int argc, char** argv, float& cap, double& seconds)
{
    for (int i = 1; i < argc; ++i)
    {
        if (i + 1 >= argc)
            return false;
        if (std::strcmp(argv[i], "--cap") == 0)
            cap = static_cast<float>(std::atof(argv[++i]));
        else if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atof(argv[++i]);
        else
            return false;
    }
    return cap > 0.0f && seconds > 0.0;
}
}  // namespace

int main(int argc, char** argv)
{
    float cap = 5.0f;
    double seconds = 10.0;
    if (!ParseArguments(argc, argv, cap, seconds))
    {
        std::fprintf(stderr, "usage: GallowmereLoopBench [--cap F] [--seconds S]\n");
        return 2;
    }
    CClearedFrameApp app(cap, seconds);
    if (FAILED(app.Create(GetModuleHandleA(nullptr))))
    {
        std::fprintf(stderr, "no Direct3D 9 device and window\n");
        return 1;
    }
    app.UseCap();
    app.Run();
    const double wall = std::chrono::duration<double>(app.end.wall - app.start.wall).count();
    if (!(wall > 0.0))
    {
        std::fprintf(stderr, "the loop ended before its span was measured\n");
        return 1;
    }
    std::printf("cap %.1f: %.1f s, %d frames drawn (%.2f per second)\n", static_cast<double>(cap), wall,
                app.framesMeasured, app.framesMeasured / wall);
    std::printf("  main thread %.3f cores, process %.3f cores\n", (app.end.thread - app.start.thread) / wall,
                (app.end.process - app.start.process) / wall);
    return 0;
}
