// The clock's own sounds (the tick, the chime melody and the bell strike),
// their volumes and muting, the hourly and half-hourly striking, and the
// user's playlist handed to the shell's music player.
#include "ClockApp.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ClockRules.h"
#include "Sound/MusicPlayer.h"
#include "Sound/PlayList.h"
#include "Sound/SoundObject.h"
#include "Sound/StoredPlaylist.h"
#include "Utils/Log.h"
#include "Utils/Node.h"
#include "Utils/Registry.h"

namespace
{
// The clock's sounds in the renderer's resources.
constexpr std::uint32_t kTickingResource = 200;
constexpr std::uint32_t kChimeResource = 202;
constexpr std::uint32_t kStrikeResource = 203;

// Source path and lines the clock's sound failures are logged with.
const char kSoundSource[] = "src\\Gallowmere";
struct FailureLines
{
    unsigned load;
    unsigned volume;
};
constexpr FailureLines kTickingLines{488, 484};
constexpr FailureLines kChimeLines{501, 497};
constexpr FailureLines kStrikeLines{511, 507};

void LoadClockSound(SoundObject& sound, std::uint32_t resource, int volume, FailureLines lines)
{
    if (FAILED(sound.Load(resource, std::string(), SoundObject::OggReader, false, false)))
        LogPrintf(GetMainLog(), "Error in %s, line %u\n", kSoundSource, lines.load);
    else if (FAILED(sound.SetVolume(static_cast<std::uint32_t>(volume))))
        LogPrintf(GetMainLog(), "Error in %s, line %u\n", kSoundSource, lines.volume);
}

// The integer part of setting x factor / 100, in a width that cannot overflow.
std::uint32_t ScaledVolume(int setting, int factorPercent)
{
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(setting) * factorPercent / 100);
}

// Entries dropped from the playlist that are named in the log; the rest are
// counted in one line, so that a list of any length costs a few lines.
constexpr std::size_t kNamedSkippedEntries = 10;

// Names in the log as the playlist holds them (UTF-8).
void LogSkippedEntries(const std::vector<CPlayList::SkippedEntry>& skipped)
{
    const std::size_t named = std::min(skipped.size(), kNamedSkippedEntries);
    for (std::size_t i = 0; i < named; ++i)
    {
        const char* entry = skipped[i].entry.c_str();
        if (skipped[i].error == ERROR_INVALID_NAME)
            LogPrintf(GetMainLog(), "PlayList entry skipped, unreadable name: \"%s\"\n", entry);
        else
            LogPrintf(GetMainLog(), "PlayList entry skipped, error %lu: \"%s\"\n", skipped[i].error, entry);
    }
    if (skipped.size() > named)
        LogPrintf(GetMainLog(), "PlayList: %zu more entries skipped\n", skipped.size() - named);
}

bool IsSounding(const std::unique_ptr<SoundObject>& sound)
{
    return sound && sound->IsPlaying();
}

void SoundOnce(const std::unique_ptr<SoundObject>& sound)
{
    if (sound)
        sound->PlayBuffer(false);
}
}  // namespace

void CClockApp::InitSounds()
{
    DeriveDisableSound();
    CScreensaverApp::InitSounds();
    // The sounds exist whether they can sound or not: an unloaded one plays
    // and takes volumes without effect.
    m_pTickingSound = std::make_unique<SoundObject>();
    m_pChimeSound = std::make_unique<SoundObject>();
    m_pStrikeSound = std::make_unique<SoundObject>();
    if (m_bSoundReady)
    {
        if (IntegerSetting("DisableTicking") == 0)
            LoadClockSound(*m_pTickingSound, kTickingResource, VolumeSetting("TickingVolumePercentage"), kTickingLines);
        if (IntegerSetting("DisableChimes") == 0)
        {
            const int volume = VolumeSetting("ChimesVolumePercentage");
            LoadClockSound(*m_pChimeSound, kChimeResource, volume, kChimeLines);
            LoadClockSound(*m_pStrikeSound, kStrikeResource, volume, kStrikeLines);
        }
    }
    if (m_bMusicReady)
        QueuePlaylist();
}

void CClockApp::QueuePlaylist()
{
    // A device made again after the shell released its player has none.
    if (!m_pMusicPlayer)
        return;
    // Read as the playlist dialog reads it (CStoredPlaylist), wide, so that
    // names in any script survive. Files are not looked at here: each entry
    // is opened, away from this thread, when its turn comes, and the player
    // names in the log those that cannot play.
    const CStoredPlaylist stored = CStoredPlaylist::Read(ShellRegistry().hive, SettingsKey());
    if (stored.RefusedType() != REG_NONE)
        LogRefusedSetting("PlayList", "a " + RegistryTypeName(stored.RefusedType()) +
                                          " value, where a text or a REG_MULTI_SZ is expected");
    // Text after a zero inside a text value is hidden from most readers,
    // but is what the user stored, most likely more entries that a tool
    // joined with zeros: it is read as such, and the log says so.
    if (stored.HasTextAfterZero())
        LogPrintf(GetMainLog(), "PlayList holds text after a zero character: read as further entries\n");
    CPlayList playlist;
    playlist.AddStoredEntries(stored);
    LogSkippedEntries(playlist.GetSkipped());
    for (std::size_t i = 0; i < playlist.GetCount(); ++i)
    {
        const std::string path = playlist.GetEntry(i);
        m_pMusicPlayer->AddTrack(path, 0, CMusicPlayer::TrackTypeForFile(path), 0, 100);
    }
}

void CClockApp::DeleteSounds()
{
    LogPrintf(GetMainLog(), "Delete sounds\n");
    m_pTickingSound.reset();
    m_pChimeSound.reset();
    m_pStrikeSound.reset();
}

void CClockApp::SetSoundVolumes(int factorPercent)
{
    const std::uint32_t ticking = ScaledVolume(VolumeSetting("TickingVolumePercentage"), factorPercent);
    const std::uint32_t chimes = ScaledVolume(VolumeSetting("ChimesVolumePercentage"), factorPercent);
    if (m_pTickingSound)
        m_pTickingSound->SetVolume(ticking);
    if (m_pChimeSound)
        m_pChimeSound->SetVolume(chimes);
    if (m_pStrikeSound)
        m_pStrikeSound->SetVolume(chimes);
}

bool CClockApp::SetMuted(HWND /*window*/, UINT /*message*/, WPARAM wParam, LPARAM /*lParam*/)
{
    // Only the clock's own sounds follow the monitor: the music plays on.
    SetSoundVolumes(wParam != 0 ? 0 : 100);
    return true;
}

void CClockApp::UpdateStriking()
{
    if (m_bSoundReady && IntegerSetting("DisableClockStriking") == 0)
        StrikeClock();
}

void CClockApp::StrikeClock()
{
    // The frame's own time, so the strokes keep step with the hands.
    const CClockStriking::Actions actions =
        m_Striking.Step(m_CurrentTime, [this] { return IsSounding(m_pChimeSound) || IsSounding(m_pStrikeSound); });
    if (actions.playChime)
        SoundOnce(m_pChimeSound);
    if (actions.playStrike || actions.playHalfHour)
        SoundOnce(m_pStrikeSound);
}
