// Stand-in for the clock's own sounds (tick, chime melody, hour strikes) until
// the sound layer is wired into the clock: the switches are derived and the
// shell's sound set-up runs, but no sound of the clock is made, so the clock
// runs silent. Every call the motion makes already lands here.
#include "ClockApp.h"

#include "Sound/SoundObject.h"
#include "Utils/Log.h"

void CClockApp::InitSounds()
{
    DeriveDisableSound();
    CScreensaverApp::InitSounds();
}

void CClockApp::DeleteSounds()
{
    LogPrintf(GetMainLog(), "Delete sounds\n");
    for (SoundObject** sound : {&m_pTickingSound, &m_pChimeSound, &m_pStrikeSound})
    {
        delete *sound;
        *sound = nullptr;
    }
}

void CClockApp::SetSoundVolumes(int /*factorPercent*/) {}

bool CClockApp::SetMuted(HWND /*window*/, UINT /*message*/, WPARAM wParam, LPARAM /*lParam*/)
{
    SetSoundVolumes(wParam != 0 ? 0 : 100);
    return true;
}

void CClockApp::UpdateStriking() {}

void CClockApp::StrikeClock() {}
