// The shell's sounds: DirectSound and the music player started once, the
// listener scaled by the scene's metre markers and moved with the camera
// every frame, sound and music silenced while the monitor is blanked, the
// wallpaper's sound and music switches, and at the end the silence the
// moment the run is ended and the release.
#include "D3DApplication/Shell/ScreensaverApp.h"

#include <algorithm>
#include <cmath>

#include "Scene/Objects/Camera.h"
#include "Scene/Scene.h"
#include "Sound/DirectSound.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundObject.h"
#include "Utils/Log.h"
#include "Utils/Registry.h"

namespace
{
// Source path and lines the shell's sound failures are logged with.
const char kSoundSource[] = "Kestrum\\Src\\D3DApplication\\ScreensaverAppInclude";
constexpr unsigned kDistanceFactorLine = 2701;
constexpr unsigned kAddSoundVolumeLine = 2838;
constexpr unsigned kAddSoundLoadLine = 2844;

D3DVECTOR ToVector(const D3DXVECTOR3& v)
{
    return {v.x, v.y, v.z};
}

// Sounds attached to scene nodes follow the node's world position.
D3DVECTOR ScenePosition(const Object* object)
{
    const D3DXVECTOR3* position = const_cast<Object*>(object)->GetPosition();
    return position ? ToVector(*position) : D3DVECTOR{0.0f, 0.0f, 0.0f};
}

void LogSoundError(unsigned line)
{
    LogPrintf(GetMainLog(), "Error in %s, line %u\n", kSoundSource, line);
}

// Stops a sound the way the shell releases it: a failed stop of the buffer
// leaves its flags alone.
void StopSound(SoundObject& sound)
{
    sound.Stop();
}
}

void CScreensaverApp::InitSounds()
{
    SetSoundObjectPositionReader(&ScenePosition);
    // Every sound the product loads from here on steps the loading screen.
    SetSoundLoadingProgressHandler(this);
    if (m_bSoundWanted)
    {
        m_bSoundWanted = false;
        const bool disabled = IntegerSetting("DisableSound") != 0;
        const bool started = !disabled && SUCCEEDED(::InitDirectSound(m_hWnd));
        if (started)
        {
            m_bSoundReady = true;
            SetListenerDistanceFromMarkers();
        }
        else if (!disabled)
        {
            LogPrintf(GetMainLog(), "Warning: DirectSound init failed!\n");
            m_Settings.GetValue("DisableSound") = NodeValue(1);
        }
    }
    if (!m_bMusicWanted)
        return;
    m_bMusicWanted = false;
    // The player exists even while music stays off: the menu and the clock
    // ask it, and the release deletes it.
    m_pMusicPlayer = new CMusicPlayer();
    if (IntegerSetting("DisableMusic") != 0)
        return;
    if (m_bSoundReady || SUCCEEDED(::InitDirectSound(m_hWnd)))
    {
        m_bMusicReady = true;
        return;
    }
    LogPrintf(GetMainLog(), "Warning: DirectSound init failed!\n");
    m_Settings.GetValue("DisableMusic") = NodeValue(1);
}

int CScreensaverApp::VolumeSetting(const std::string& name)
{
    // The sound layer takes unsigned percentages and DirectSound refuses
    // attenuations beyond full volume: a hand-edited value out of range
    // would wrap or be refused at every change.
    return std::clamp(IntegerSetting(name), 0, 100);
}

void CScreensaverApp::SetListenerDistanceFromMarkers()
{
    if (!m_pMainScene)
        return;
    const Object* first = m_pMainScene->FindObject("Dummy_meter01", ObjectTypePlain);
    const Object* second = m_pMainScene->FindObject("Dummy_meter02", ObjectTypePlain);
    if (!first || !second)
        return;
    const D3DXMATRIX& a = first->GetWorldMatrix();
    const D3DXMATRIX& b = second->GetWorldMatrix();
    const float dx = a._41 - b._41, dy = a._42 - b._42, dz = a._43 - b._43;
    const float metre = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Markers on one spot measure nothing: DirectSound's default stays.
    if (!(metre > 0.0f))
        return;
    const float factor = 1.0f / metre;
    if (SUCCEEDED(::SetDistanceFactor(factor)))
        LogPrintf(GetMainLog(), " SetDistanceFactor: %f\n", static_cast<double>(factor));
    else
        LogSoundError(kDistanceFactorLine);
}

void CScreensaverApp::SetSoundsVolume(int percent, bool only3D)
{
    const auto setting = static_cast<std::uint32_t>(VolumeSetting("SoundsVolumePercentage"));
    const auto volume =
        static_cast<std::uint32_t>(static_cast<float>(percent) / 100.0f * static_cast<float>(setting));
    for (SoundObject* sound : m_Sounds)
        if (!only3D || sound->Is3D())
            sound->SetVolume(volume);
}

void CScreensaverApp::UpdateSounds()
{
    SoundObject::UpdateAll();
    Camera* camera = m_pMainScene ? m_pMainScene->GetCurrentCamera() : nullptr;
    if (!camera)
        return;
    g_ListenerPosition = ToVector(*camera->GetPosition());
    g_ListenerVelocity = {0.0f, 0.0f, 0.0f};
    camera->UpdateView();
    const D3DXMATRIX& view = camera->GetViewMatrix();
    const D3DVECTOR front = {view._13, view._23, view._33};
    camera->UpdateView();
    const D3DXMATRIX& again = camera->GetViewMatrix();
    D3DVECTOR top = {again._12, again._22, again._32};
    if (camera->GetSwapYZ())
        top = {top.x, top.z, top.y};
    ::UpdateListener(front, top, 0.0f);
}

bool CScreensaverApp::SetMuted(HWND /*window*/, UINT /*message*/, WPARAM wParam, LPARAM /*lParam*/)
{
    const bool blanked = wParam != 0;
    SetSoundsVolume(blanked ? 0 : 100, false);
    if (m_pMusicPlayer)
        m_pMusicPlayer->SetVolume(blanked ? 0u : static_cast<std::uint32_t>(VolumeSetting("MusicVolumePercentage")));
    return false;
}

void CScreensaverApp::ToggleSoundsInWallpaper()
{
    const int value = IntegerSetting("SoundsInWallpaper") > 0 ? 0 : 1;
    m_Settings.GetValue("SoundsInWallpaper") = NodeValue(value);
    if (m_bActive)
        SoundObject::ToggleMuteAll();
    else
        m_bSoundsMutedByWallpaper = value == 1;
    WriteRegistryString(ShellRegistry().hive, SettingsKey().c_str(), "SoundsInWallpaper",
                        FormatString("2: %u", static_cast<unsigned>(value)), true);
}

void CScreensaverApp::ToggleMusicInWallpaper()
{
    if (!m_pMusicPlayer)
        return;
    const int value = IntegerSetting("MusicInWallpaper") > 0 ? 0 : 1;
    m_Settings.GetValue("MusicInWallpaper") = NodeValue(value);
    if (m_bActive)
        m_pMusicPlayer->ToggleMute();
    else
        m_bMusicMutedByWallpaper = value == 1;
    WriteRegistryString(ShellRegistry().hive, SettingsKey().c_str(), "MusicInWallpaper",
                        FormatString("2: %u", static_cast<unsigned>(value)), true);
}

bool CScreensaverApp::AreSoundsInWallpaper()
{
    return IntegerSetting("SoundsInWallpaper") > 0;
}

bool CScreensaverApp::IsMusicInWallpaper()
{
    return IntegerSetting("MusicInWallpaper") > 0;
}

void CScreensaverApp::ReleaseSounds()
{
    if (GetSoundLoadingProgressHandler() == this)
        SetSoundLoadingProgressHandler(nullptr);
    for (SoundObject* sound : m_Sounds)
    {
        StopSound(*sound);
        delete sound;
    }
    m_Sounds.clear();
    if (m_pMusicPlayer)
    {
        m_pMusicPlayer->Stop(false);
        delete m_pMusicPlayer;
        m_pMusicPlayer = nullptr;
    }
}

SoundObject* CScreensaverApp::AddSound(const std::string& name, bool is3D, bool frequencyControl)
{
    auto* sound = new SoundObject();
    if (m_bSoundReady)
    {
        if (!name.empty())
            LogPrintf(GetMainLog(), "Loading sound %s\n", name.c_str());
        const bool wave = name.size() > 4 && (name.compare(name.size() - 4, 4, ".wav") == 0 ||
                                              name.compare(name.size() - 4, 4, ".WAV") == 0);
        if (FAILED(sound->Load(0, name, wave ? SoundObject::WaveReader : SoundObject::OggReader, is3D,
                               frequencyControl)))
            LogSoundError(kAddSoundLoadLine);
        else if (FAILED(sound->SetVolume(static_cast<std::uint32_t>(VolumeSetting("SoundsVolumePercentage")))))
            LogSoundError(kAddSoundVolumeLine);
    }
    if (m_Sounds.empty())
    {
        // The first sound is played once silently, so that the device has
        // mixed a buffer before the first sound that is meant to be heard.
        const std::uint32_t volume = sound->GetVolume();
        sound->SetVolume(0);
        sound->PlayBuffer(false);
        StopSound(*sound);
        sound->SetVolume(volume);
    }
    m_Sounds.push_back(sound);
    return sound;
}

void CScreensaverApp::ToggleSoundMute()
{
    SoundObject::ToggleMuteAll();
}

void CScreensaverApp::ToggleMusicMute()
{
    if (m_pMusicPlayer)
        m_pMusicPlayer->ToggleMute();
}

void CScreensaverApp::StopMusic()
{
    if (m_pMusicPlayer)
        m_pMusicPlayer->Stop(false);
}

void CScreensaverApp::SilenceAtTheEnd()
{
    if (m_pMusicPlayer)
        m_pMusicPlayer->Silence();
    // The product's own sounds too (the clock's ticks, chimes and strikes):
    // every sound of the process is in the one list.
    for (SoundObject* sound : SoundObject::All())
        StopSound(*sound);
}

void CScreensaverApp::ReleaseDirectSound()
{
    ::ReleaseDirectSound();
}
