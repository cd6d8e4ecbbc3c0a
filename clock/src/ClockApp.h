#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "ClockStriking.h"
#include "D3DApplication/Shell/ScreensaverApp.h"

class CShadowObject;
class GeomObject;
class Object;
class SoundObject;

// One hand node and its pose before the clock moved it.
struct ClockHand
{
    // 0 hour, 1 minute, 2 second.
    int32_t kind = 0;
    Object* node = nullptr;
    D3DXMATRIX restMatrix;
};

// One gear-wheel node, its pose before the clock moved it and the prefix of
// its three tuning values (RotStep, RotSpeed, RotSmooth).
struct ClockWheel
{
    Object* node = nullptr;
    D3DXMATRIX restMatrix;
    std::string tuningPrefix;
    // The live tuning numbers, bound once by prefix.
    const float* rotStep = nullptr;
    const float* rotSpeed = nullptr;
    const float* rotSmooth = nullptr;
};

// The clock: the product layer of the renderer on the screensaver shell. It
// names the product and adds its settings, binds itself to the clock scene by
// node names (hands, wheels, escapement, numerals, shadows), moves the hands
// to the local time and the wheels with the run time, makes the numerals glow
// and owns the clock's three sounds.
//
// File map: ClockApp.cpp (construction, settings, the end of the run),
// ClockScene.cpp (loading and binding the scene), ClockMotion.cpp (the
// per-frame update and drawing), ClockSounds.cpp (the clock's sounds, the
// striking and the playlist). Main thread only.
class CClockApp : public CScreensaverApp
{
public:
    explicit CClockApp(const std::string& commandLine);
    ~CClockApp() override;

    // The end of the renderer's run after the loop: the device reset the
    // frame asked for, the window hidden, the desktop host restored, the
    // device and Direct3D released, the window destroyed. Safe to call with
    // nothing left to release (the frame's own teardown may have done it).
    void FinishRun();

    // The clock's part of a change of the tuning values: camera switch and
    // camera animation preview.
    void OnValueChanged(const std::string& path, float value) override;
    void OnTuningValueChanged(const std::string& name);

protected:
    // ---- The shell's operations, in its slot order ------------------------------
    HRESULT UpdateFrame() override;
    void UpdateStriking() override;
    bool SetMuted(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    HRESULT LoadScene() override;
    void InitSounds() override;
    // The clock's hold on the scene goes before the shell deletes it.
    HRESULT DestroyDeviceObjects() override;
    void SetDefaultSettings() override;
    void DeleteSounds() override;
    void RenderScene() override;

    // ---- Scene binding (ClockScene.cpp) -----------------------------------------------
    // Everything after the pack's load: hierarchy, camera, ambient, hands,
    // numerals, wheels, sounds, occluders and shadows.
    void BindScene();
    void ChooseCamera();
    void FindHands();
    void SetupDigitTextures();
    void FindWheels();
    void RemoveOccluderMeshes();
    void CreateShadowObjects();
    void FindEscapementNodes();
    // Writes "DisableSound" from the two sound switches; true when it is 0.
    bool DeriveDisableSound();
    // A tuning value, created with 0 when missing and marked as used.
    float TuningValue(const std::string& name);

    // ---- Motion (ClockMotion.cpp) ---------------------------------------------------------
    void FadeIn(double appTime);
    void AnimateHands();
    void AnimateWheels();
    void StepEscapement(double globalTime);
    void DrawGlowDigits();

    // ---- Sounds (ClockSounds.cpp) ----------------------------------------------------------------
    // The tick's volume and the chime's and strike's, each as its setting
    // scaled by the factor (percent).
    void SetSoundVolumes(int factorPercent);
    void StrikeClock();
    // The user's playlist (the raw "PlayList" value) into the music player.
    void QueuePlaylist();

    // ---- State ------------------------------------------------------------------------------
    // Created by InitSounds, deleted by DeleteSounds (before DirectSound goes).
    std::unique_ptr<SoundObject> m_pTickingSound;
    std::unique_ptr<SoundObject> m_pChimeSound;
    std::unique_ptr<SoundObject> m_pStrikeSound;
    // Set by the first striking step, so kept across scene loads.
    CClockStriking m_Striking;

    std::tm m_CurrentTime{};
    std::tm m_PreviousTime{};
    // Application-timer seconds; kept in double so that a long run still eases.
    double m_dStepStartTime = 0.0;
    float m_fStepStartAngle = 0.0f;
    float m_fStepEndAngle = 0.0f;

    std::vector<ClockHand> m_Hands;
    std::vector<ClockWheel> m_Wheels;
    std::vector<std::shared_ptr<CShadowObject>> m_ShadowObjects;
    // Meshes taken out of the scene (the occluders): the scene no longer owns
    // them, so the clock frees them with the scene.
    std::vector<Object*> m_RemovedObjects;

    // The whole second of the global timer up to which the escapement has
    // stepped; -1 before the first step. Kept across scene loads.
    int64_t m_iEscapementCounter = -1;
    Object* m_pEscapement = nullptr;
    D3DXMATRIX m_EscapementRest;
    std::vector<Object*> m_EscapementAnimated;
    std::vector<GeomObject*> m_GlowDigits;
    // The music starts once, at the first frame.
    bool m_bMusicToStart = true;
    // The first frame at or past the fade-in's end has set the full volumes.
    bool m_bFadeOver = false;

    // Everything the clock holds of the scene goes (the scene itself stays).
    void ReleaseSceneBinding();
};
