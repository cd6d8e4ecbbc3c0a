#pragma once

// The clock application as its tests and the frame benchmark drive it: no
// window and no start-up, but a device handed in, the shipped control file
// and default settings, and the scene loaded and moved exactly as a run does.
#include <d3d9.h>

#include <cstdint>
#include <string>

#include "ClockApp.h"

namespace ClockTest
{
class CTestClockApp : public CClockApp
{
public:
    explicit CTestClockApp(const std::string& commandLine = "Gallowmere.exe");
    ~CTestClockApp() override;

    // The device the clock draws with, as the frame hands it over after
    // creation: capabilities, back-buffer format and the cameras' aspect.
    void AttachDevice(IDirect3DDevice9* device, float aspect);
    // The shipped control file and the clock's default settings.
    void LoadShippedSettings();
    // Takes a scene built by the test and binds the clock to it.
    void BindTo(Scene* scene);
    // One frame as the frame draws it: update, clear, the clock's drawing.
    HRESULT DrawOneFrame();
    // The loading steps the scene and the sounds reported.
    unsigned loadingSteps = 0;

    int OnLoadingProgress(uint32_t index, uint32_t total) override;
    bool OnLoadingProgress(int32_t done, int32_t total) override;

    using CClockApp::AnimateHands;
    using CClockApp::DeleteSounds;
    using CClockApp::InitSounds;
    using CClockApp::UpdateStriking;
    using CClockApp::m_bMusicReady;
    using CClockApp::m_bSoundReady;
    using CClockApp::m_hWnd;
    using CClockApp::m_pChimeSound;
    using CClockApp::m_pMusicPlayer;
    using CClockApp::m_pStrikeSound;
    using CClockApp::m_pTickingSound;
    using CClockApp::m_Striking;
    using CClockApp::AnimateWheels;
    using CClockApp::BindScene;
    using CClockApp::DestroyDeviceObjects;
    using CClockApp::DrawGlowDigits;
    using CClockApp::LoadScene;
    using CClockApp::RenderScene;
    using CClockApp::SetDefaultSettings;
    using CClockApp::SetMuted;
    using CClockApp::UpdateFrame;
    using CClockApp::m_AppTimer;
    using CClockApp::m_bResetAtTeardown;
    using CClockApp::m_CurrentTime;
    using CClockApp::m_d3dCaps;
    using CClockApp::m_d3dpp;
    using CClockApp::m_fFadeLevel;
    using CClockApp::m_fMonitorAspect;
    using CClockApp::m_GlowDigits;
    using CClockApp::m_Hands;
    using CClockApp::m_iEscapementCounter;
    using CClockApp::m_iHighQualityTextures;
    using CClockApp::m_pd3dDevice;
    using CClockApp::m_pMainScene;
    using CClockApp::m_PreviousTime;
    using CClockApp::m_RemovedObjects;
    using CClockApp::m_Settings;
    using CClockApp::m_ShadowObjects;
    using CClockApp::m_Tuning;
    using CClockApp::m_uLoadingTotal;
    using CClockApp::m_bWallpaperMode;
    using CClockApp::m_Wheels;
};

// The turn about y that takes the rest matrix to the local one (radians,
// -pi to pi); the translation is left out.
float TurnAboutY(const D3DXMATRIX& rest, const D3DXMATRIX& local);
}  // namespace ClockTest
