// The clock's part of every frame: the fade-in, the hands from the local
// time, the wheels and the escapement from the run time, then the drawing of
// the scene and of the glowing numerals; and the camera switches of the
// tuning console.
#include "ClockApp.h"

#include "ClockRules.h"
#include "Effects/Materials/Material.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Scene/Objects/Camera.h"
#include "Scene/Objects/GeomObject.h"
#include "Scene/Objects/Mesh.h"
#include "Sound/Device/SoundDeviceWatch.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundObject.h"
#include "Utils/Clock.h"
#include "Utils/Log.h"
#include "Utils/Noise.h"
#include "Utils/Timer.h"

#include <algorithm>

namespace
{
// Scene ambient: geometry without its own ambient colour is lit full white.
constexpr D3DCOLOR kSceneAmbient = 0x00FFFFFF;
// A camera animation preview shows the pose of this short span.
constexpr uint32_t kCameraPreviewMs = 20;

void MakeDynamicIfStatic(Object* node)
{
    if (node->IsStatic())
        node->MakeDynamic();
}

uint32_t Milliseconds(float value)
{
    return value > 0.0f ? static_cast<uint32_t>(std::min(value, 4.0e9f)) : 0u;
}
}  // namespace

// ---------------------------------------------------------------- update

HRESULT CClockApp::UpdateFrame()
{
    FadeIn(m_AppTimer.GetTime());
    m_CurrentTime = ClockRules::LocalCalendarTime(ClockTime());
    AnimateHands();
    AnimateWheels();
    // A sound device that stopped is noticed, and made anew once one
    // answers, before the sounds and the music of the frame.
    if (m_bSoundReady || m_bMusicReady)
        WatchSoundDevice();
    UpdateStriking();
    if (m_pMusicPlayer)
        m_pMusicPlayer->Update();
    m_PreviousTime = m_CurrentTime;
    return S_OK;
}

void CClockApp::FadeIn(double appTime)
{
    m_fFadeLevel = ClockRules::FadeFactor(appTime);
    // After the fade the volumes keep the last values it set, and the first
    // frame at or past its end sets them to their settings: a machine too
    // busy to draw a frame late in the fade (the software renderer on a
    // loaded machine draws one a second or fewer) would otherwise keep every
    // sound at the near silence of its first frames for the whole run.
    if (m_bFadeOver)
        return;
    m_bFadeOver = !(appTime < ClockRules::kFadeInSeconds);
    if (m_bSoundReady)
        SetSoundVolumes(ClockRules::FadeVolumePercent(appTime));
    if (m_bMusicReady && m_pMusicPlayer)
    {
        const float volume = static_cast<float>(VolumeSetting("MusicVolumePercentage")) * m_fFadeLevel;
        const std::uint32_t percent = volume > 0.0f ? static_cast<uint32_t>(volume) : 0u;
        // The music starts once, at the first frame, from silence; when that
        // frame is already past the fade, at its full volume at once.
        if (m_bMusicToStart)
        {
            m_pMusicPlayer->SetVolume(0);
            m_pMusicPlayer->Play(false, false);
            m_bMusicToStart = false;
            if (m_bFadeOver)
                m_pMusicPlayer->SetVolume(percent);
        }
        else
        {
            m_pMusicPlayer->SetVolume(percent);
        }
    }
}

void CClockApp::AnimateHands()
{
    const double now = m_AppTimer.GetTime();
    if (m_PreviousTime.tm_sec != m_CurrentTime.tm_sec)
    {
        m_fStepStartAngle = ClockRules::SecondStepStart(m_PreviousTime.tm_sec);
        m_fStepEndAngle = m_fStepStartAngle + ClockRules::kSecondStep;
        m_dStepStartTime = now;
    }
    const float weight = ClockRules::SecondStepWeight(static_cast<float>(now - m_dStepStartTime));
    const ClockRules::HandAngles angles =
        ClockRules::HandAnglesAt(m_CurrentTime, m_fStepStartAngle, m_fStepEndAngle, weight);
    D3DXMATRIX turns[3];
    D3DXMatrixRotationY(&turns[0], angles.hour);
    D3DXMatrixRotationY(&turns[1], angles.minute);
    D3DXMatrixRotationY(&turns[2], angles.second);
    for (const ClockHand& hand : m_Hands)
    {
        // The hand turns about its parent's axis, after its own placement.
        hand.node->SetLocalMatrix(hand.restMatrix * turns[hand.kind]);
        MakeDynamicIfStatic(hand.node);
    }
}

void CClockApp::AnimateWheels()
{
    const double time = GetGlobalTimer()->GetTime();
    StepEscapement(time);
    for (const ClockWheel& wheel : m_Wheels)
    {
        const bool smooth = *wheel.rotSmooth >= 1.0f;
        D3DXMATRIX turn;
        D3DXMatrixRotationY(&turn, ClockRules::WheelAngle(time, *wheel.rotSpeed, *wheel.rotStep, smooth));
        // The wheel turns about its own axis.
        wheel.node->SetLocalMatrix(turn * wheel.restMatrix);
        MakeDynamicIfStatic(wheel.node);
    }
}

void CClockApp::StepEscapement(double globalTime)
{
    // A late frame steps once, to its own second: missed ticks stay missed.
    if (!ClockRules::EscapementStepDue(globalTime, m_iEscapementCounter))
        return;
    m_iEscapementCounter = ClockRules::EscapementCounterAt(globalTime);
    if (m_pEscapement)
    {
        D3DXMATRIX turn;
        D3DXMatrixRotationY(&turn, ClockRules::EscapementAngle(m_iEscapementCounter));
        m_pEscapement->SetLocalMatrix(turn * m_EscapementRest);
        MakeDynamicIfStatic(m_pEscapement);
    }
    // Each second replays the start of the pendulum's and the anchor's swing.
    for (Object* node : m_EscapementAnimated)
        node->PlayAnimation(static_cast<uint32_t>(node->GetAnimationStart()), node->GetAnimationEnd(),
                            ClockRules::kEscapementAnimationSpeed, 0.0f, 1, true, false);
    if (m_pTickingSound)
    {
        m_pTickingSound->Stop();
        m_pTickingSound->PlayBuffer(false);
    }
}

// ---------------------------------------------------------------- drawing

void CClockApp::RenderScene()
{
    CRenderStateManager* states = CRenderStateManager::Instance();
    states->SetRenderState(D3DRS_AMBIENT, kSceneAmbient);
    states->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    if (m_pMainScene)
        m_pMainScene->Render();
    DrawGlowDigits();
}

void CClockApp::DrawGlowDigits()
{
    if (!m_pMainScene)
        return;
    CRenderStateManager::Instance()->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    const float noiseTime = ClockRules::GlowNoiseTime(GetGlobalTimer()->GetTime());
    float index = 0.0f;
    for (GeomObject* glow : m_GlowDigits)
    {
        const BYTE alpha = ClockRules::GlowAlpha(PerlinNoise(index, 0.0f, noiseTime));
        index += 1.0f;
        glow->SetVisible(true, true);
        glow->GetMesh(0)->GetMaterial()->GetEffectBinding().GetDiffuseMap().SetAlpha(alpha);
        glow->DrawMesh(m_pd3dDevice, 0);
        // Hidden again, so that the scene's own pass leaves them to this one.
        glow->SetVisible(false, true);
    }
}

// ---------------------------------------------------------------- tuning

void CClockApp::OnValueChanged(const std::string& path, float value)
{
    CScreensaverApp::OnValueChanged(path, value);
    OnTuningValueChanged(path);
}

void CClockApp::OnTuningValueChanged(const std::string& name)
{
    if (!m_pMainScene)
        return;
    if (name == "CameraAnim")
    {
        // The camera jumps to its pose at that animation time.
        Camera* camera = m_pMainScene->GetCurrentCamera();
        if (!camera)
            return;
        const uint32_t start = Milliseconds(TuningValue("CameraAnim"));
        camera->PlayAnimation(start, start + kCameraPreviewMs, TuningValue("CameraSpeed"), 0.0f, 1, true, false);
    }
    else if (name == "CameraNo")
    {
        Camera* camera = m_pMainScene->FindCamera(ClockRules::CameraName(TuningValue("CameraNo")));
        if (!camera)
            return;
        m_pMainScene->SetCurrentCamera(camera);
        if (TuningValue("CameraAnimEnd") > 0.0f)
            camera->PlayAnimation(Milliseconds(TuningValue("CameraAnimStart")), Milliseconds(TuningValue("CameraAnimEnd")),
                                  TuningValue("CameraSpeed"), 0.0f, -1, true, false);
    }
}
