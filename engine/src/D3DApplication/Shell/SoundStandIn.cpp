// Stand-in for the shell's sounds until the sound subsystem is part of the
// engine: nothing starts DirectSound or a music player, so the renderer runs
// silent. The switches that only read the settings already work.
#include "D3DApplication/Shell/ScreensaverApp.h"

#include "Utils/Log.h"

void CScreensaverApp::InitSounds()
{
    if (m_bSoundWanted)
        m_bSoundWanted = false;
    if (m_bMusicWanted)
        m_bMusicWanted = false;
}

void CScreensaverApp::SetSoundsVolume(int /*percent*/, bool /*only3D*/) {}

void CScreensaverApp::UpdateSounds() {}

bool CScreensaverApp::SetMuted(HWND /*window*/, UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/)
{
    return false;
}

void CScreensaverApp::ReleaseSounds() {}

void CScreensaverApp::ToggleSoundsInWallpaper() {}

void CScreensaverApp::ToggleMusicInWallpaper() {}

bool CScreensaverApp::AreSoundsInWallpaper()
{
    return IntegerSetting("SoundsInWallpaper") > 0;
}

bool CScreensaverApp::IsMusicInWallpaper()
{
    return IntegerSetting("MusicInWallpaper") > 0;
}

void CScreensaverApp::ToggleSoundMute() {}

void CScreensaverApp::ToggleMusicMute() {}

void CScreensaverApp::StopMusic() {}

void CScreensaverApp::ReleaseDirectSound() {}
