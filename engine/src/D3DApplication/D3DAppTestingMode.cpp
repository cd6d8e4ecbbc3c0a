// Testing mode: fixed-step frames and numbered pictures of them, then the
// end of the run.
#include "D3DApplication/d3dapp.h"

#include <exception>
#include <string>

#include "Graphics/Images/RenderedFrameCopy.h"
#include "Graphics/Images/Screenshot.h"
#include "Utils/DXErrors.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

namespace
{
// Tries at a first frame when none is due before a picture; each try on a
// lost device waits 100 ms.
constexpr int kFirstFrameTries = 100;
}  // namespace

int CD3DApplication::RunTestingMode()
{
    m_pGlobalTimer->SetSpeed(0.04f);
    // Where the front buffer reads back black, the pictures come from a copy
    // of the frame each of them shows.
    CRenderedFrameCopy shownFrame;
    const ScopedFrontBufferReader reader(FrontBufferOrKeptFrame(shownFrame));
    const UINT swapChain = m_bMultiHead ? m_dwAdapter : 0;

    const int shots = m_testingNumbers[0];
    long long budget = static_cast<long long>(m_testingNumbers[1]) * 25;
    bool frameDrawn = false;
    UINT failure = 0;
    for (int shot = 1; shot <= shots && failure == 0; ++shot)
    {
        const TestingFrame frames = DrawFramesBeforePicture(budget, frameDrawn, shownFrame, swapChain);
        if (frames == TestingFrame::Quit)
        {
            // Whoever asked for the pictures learns that some were never
            // taken; a failure that closed the window keeps its own code.
            NoteFailureExitCode(kExitTestingModeQuit);
            LogPrintf(GetMainLog(), "Testing mode quit before picture %d of %d: exiting with code %u\n", shot, shots,
                      m_failureExitCode);
            return static_cast<int>(m_failureExitCode);
        }
        if (frames == TestingFrame::Failed)
        {
            failure = kExitRunFailed;
            break;
        }
        PresentFrame();
        PresentFrame();
        if (!SaveTestingPicture(shot, frameDrawn))
            failure = kExitPictureLost;
        budget = static_cast<long long>(m_testingNumbers[2]) * 25;
    }
    // The copy is a resource of the device that goes now.
    shownFrame.Release();
    DestroyEnvironment();
    if (failure == 0)
        return 0;
    NoteFailureExitCode(failure);
    LogPrintf(GetMainLog(), "Testing mode failed: exiting with code %u\n", failure);
    return static_cast<int>(failure);
}

CD3DApplication::TestingFrame CD3DApplication::DrawFramesBeforePicture(long long budget, bool& frameDrawn,
                                                                       CRenderedFrameCopy& shownFrame, UINT swapChain)
{
    // A picture shows a drawn frame: with none drawn yet when no more are due
    // (a first wait of 0 s), frames are drawn until one is.
    int tries = kFirstFrameTries;
    while (budget > 0 || (!frameDrawn && tries-- > 0))
    {
        const TestingFrame frame = DrawTestingFrame(shownFrame, swapChain, budget <= 1);
        if (frame == TestingFrame::Quit || frame == TestingFrame::Failed)
            return frame;
        frameDrawn = frameDrawn || frame == TestingFrame::Drawn;
        if (budget > 0)
            --budget;
    }
    return TestingFrame::Drawn;
}

CD3DApplication::TestingFrame CD3DApplication::DrawTestingFrame(CRenderedFrameCopy& shownFrame, UINT swapChain,
                                                                bool keepForPicture)
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        if (msg.message == WM_QUIT)
            return TestingFrame::Quit;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    const UINT framesBefore = m_framesDrawn;
    const HRESULT hr = DrawFrame();
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "Testing mode: drawing a frame failed: %s\n", GetDXErrorName(hr));
        return TestingFrame::Failed;
    }
    // A lost device draws nothing and says so only through the count.
    const bool drawn = m_framesDrawn != framesBefore;
    if (drawn && keepForPicture && m_pd3dDevice)
        shownFrame.Keep(m_pd3dDevice, swapChain);
    PresentFrame();
    return drawn ? TestingFrame::Drawn : TestingFrame::NotDrawn;
}

bool CD3DApplication::SaveTestingPicture(int shot, bool frameDrawn)
{
    const std::string fileName = FormatString("%s%.2i.jpg", GetApplicationName().c_str(), shot);
    if (!frameDrawn)
    {
        LogPrintf(GetMainLog(), "Testing mode: picture %s not saved: no frame was drawn\n", fileName.c_str());
        return false;
    }
    try
    {
        Screenshot(m_dwAdapter, m_bMultiHead, m_pd3dDevice, nullptr, fileName.c_str());
        return true;
    }
    catch (const std::exception& error)
    {
        LogPrintf(GetMainLog(), "Testing mode: picture %s not saved: %s\n", fileName.c_str(),
                  DescribeScreenshotFailure(error).c_str());
    }
    return false;
}
