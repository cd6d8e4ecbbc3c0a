#include "Sound/MusicPlayer.h"

#include <windows.h>

#include <cstring>

#include "Sound/DirectShowObject.h"
#include "Sound/OggStream.h"
#include "Sound/PlayList.h"
#include "Sound/SoundObject.h"
#include "Utils/Log.h"

// ---------------------------------------------------------------- the command queue

void CMusicCommandQueue::Push(std::int32_t code, std::int32_t flag)
{
    m_commands.emplace_back(code, flag);
    if (flag != 1)
        return;
    while (!m_commands.empty() && m_commands.front().second == 0)
        m_commands.pop_front();
    m_interrupted = true;
}

std::int32_t CMusicCommandQueue::Pop()
{
    if (m_commands.empty())
    {
        m_interrupted = false;
        return Idle;
    }
    const std::int32_t code = m_commands.front().first;
    m_commands.pop_front();
    m_interrupted = !m_commands.empty() && m_commands.front().second == 1;
    return code;
}

// ---------------------------------------------------------------- construction

CMusicPlayer::CMusicPlayer(CTimer* timeSource)
    : m_fadeInTimer(timeSource ? timeSource : GetGlobalTimer()),
      m_fadeOutTimer(timeSource ? timeSource : GetGlobalTimer())
{
    LoadBass();
}

void CMusicPlayer::LoadBass()
{
    if (!m_bass.Load())
    {
        LogPrintf(GetMainLog(), "Loading bass library FAILED!\n");
        return;
    }
    if (!m_bass.HasRequired())
    {
        LogPrintf(GetMainLog(), "Can't use bass library %x\n",
                  static_cast<unsigned>(m_bass.GetVersion ? m_bass.GetVersion() : 0));
        return;
    }
    m_bassUsable = true;
    LogPrintf(GetMainLog(), "Using bass library %x\n", static_cast<unsigned>(m_bass.GetVersion()));
    if (!m_bass.Init(-1, 44100, 0, nullptr, nullptr))
    {
        LogPrintf(GetMainLog(), "Bass init FAILED with error: %d!\n", m_bass.LastError());
        m_bassUsable = false;
        return;
    }
    if (!m_bass.PluginLoad)
    {
        LogPrintf(GetMainLog(), "Bass: no BASS_PluginLoad function found!\n");
        return;
    }
    for (const char* plugin : {"basswma.dll", "bassmidi.dll", "bassflac.dll", "bass_aac.dll"})
        if (!m_bass.LoadPlugin(plugin))
            LogPrintf(GetMainLog(), "Bass: FAILED to load %s with error: %d!\n", plugin, m_bass.LastError());
}

CMusicPlayer::~CMusicPlayer()
{
    Stop(false);
    m_tracks.clear();
    if (m_bassUsable)
        m_bass.Free();
    m_bass.Unload();
}

// ---------------------------------------------------------------- tracks

bool CMusicPlayer::AddBassStream(CMusicTrack& track)
{
    const CMusicTrack::Entry& entry = track.GetEntry();
    Bass::Handle stream = 0;
    HRSRC found = entry.resourceId != 0
                      ? FindResourceA(nullptr, MAKEINTRESOURCEA(entry.resourceId), MAKEINTRESOURCEA(10))
                      : FindResourceA(nullptr, entry.name.c_str(), MAKEINTRESOURCEA(10));
    if (found)
    {
        HGLOBAL loaded = LoadResource(nullptr, found);
        const void* data = loaded ? LockResource(loaded) : nullptr;
        if (!data)
        {
            LogPrintf(GetMainLog(), "  CMusicPlayer::AddTrack::LockResource error: returned NULL\n");
            return false;
        }
        stream = m_bass.StreamCreateFile(TRUE, data, 0, SizeofResource(nullptr, found), 0);
        FreeResource(loaded);
    }
    if (!stream)
    {
        stream = m_bass.StreamCreateFile(FALSE, entry.name.c_str(), 0, 0, 0);
        if (!stream)
            LogPrintf(GetMainLog(), "BASS_StreamCreateFile FAILED with error: %d!\n", m_bass.LastError());
    }
    if (stream)
        track.SetBassStream(stream);
    return true;
}

bool CMusicPlayer::OpenTrack(CMusicTrack& track)
{
    if (track.IsOpen())
        return true;
    const CMusicTrack::Entry& entry = track.GetEntry();
    if (m_bassUsable && !AddBassStream(track))
        return false;
    if (!track.IsOpen())
    {
        if (entry.type == DirectShowTrack)
        {
            auto object = std::make_unique<DirectShowObject>();
            if (!object->Init() || !object->Open(entry.name))
                return false;
            track.SetDirectShowObject(std::move(object));
        }
        else if (entry.type == OggTrack)
        {
            auto stream = std::make_unique<COggStream>();
            if (!stream->Init() || !stream->Open(entry.resourceId, entry.name))
                return false;
            track.SetOggStream(std::move(stream));
        }
        else
        {
            // The reader type is the track type: 0 reads WAV, anything else fails.
            auto sound = std::make_unique<SoundObject>();
            if (FAILED(sound->Load(entry.resourceId, entry.name, entry.type, false, false)))
                return false;
            track.SetSoundObject(std::move(sound));
        }
    }
    track.ApplyKeptState();
    return true;
}

void CMusicPlayer::CloseOpenTrack()
{
    if (CMusicTrack* open = m_openIndex >= 0 ? GetTrack(static_cast<std::size_t>(m_openIndex)) : nullptr)
        open->Close();
    m_openIndex = -1;
}

bool CMusicPlayer::OpenPlayingTrack()
{
    if (m_openIndex != m_playingIndex)
        CloseOpenTrack();
    CMusicTrack* track = PlayingTrack();
    if (!track || !OpenTrack(*track))
        return false;
    m_openIndex = m_playingIndex;
    return true;
}

bool CMusicPlayer::AddTrack(const std::string& name, std::uint32_t resourceId, std::uint32_t type,
                            std::uint32_t rangeLow, std::uint32_t rangeHigh)
{
    // Only queued: the file is opened when the track is about to play. A
    // kind that no back end reads is refused at once.
    if (!m_bassUsable && type != WaveTrack && type != OggTrack && type != DirectShowTrack)
        return false;
    auto track = std::make_unique<CMusicTrack>(&m_bass, CMusicTrack::Entry{name, resourceId, type});
    track->SetVolumeRange(rangeLow, rangeHigh);
    track->SetVolume(0);
    m_tracks.push_back(std::move(track));
    return true;
}

bool CMusicPlayer::AddTrack(const TrackInfo& info)
{
    return AddTrack(info.name, info.resourceId, info.type, info.rangeLow, info.rangeHigh);
}

bool CMusicPlayer::AddTracksFromPlaylistFile(const std::string& path, std::uint32_t rangeLow, std::uint32_t rangeHigh)
{
    CPlayList list;
    if (!list.LoadFromFile(path))
        return false;
    for (std::size_t i = 0; i < list.GetCount(); ++i)
    {
        const std::string entry = list.GetEntry(i);
        AddTrack(entry, 0, TrackTypeForFile(entry), rangeLow, rangeHigh);
    }
    return true;
}

std::uint32_t CMusicPlayer::TrackTypeForFile(const std::string& path)
{
    if (path.size() < 3)
        return DirectShowTrack;
    const char* ending = path.c_str() + path.size() - 3;
    return _stricmp(ending, "ogg") == 0 ? OggTrack : DirectShowTrack;
}

CMusicTrack* CMusicPlayer::GetTrack(std::size_t index) const
{
    return index < m_tracks.size() ? m_tracks[index].get() : nullptr;
}

CMusicTrack* CMusicPlayer::PlayingTrack() const
{
    return m_playingIndex >= 0 ? GetTrack(static_cast<std::size_t>(m_playingIndex)) : nullptr;
}

bool CMusicPlayer::IsTrackPlaying()
{
    CMusicTrack* track = PlayingTrack();
    return track && track->IsPlaying();
}

// ---------------------------------------------------------------- sequences

void CMusicPlayer::BeginSequence(bool loop, bool fade)
{
    if (m_currentIndex == -1)
        m_currentIndex = 0;
    m_loop = loop;
    m_fade = fade;
    m_queue.Push(Idle, 1);  // drops whatever is still queued
}

void CMusicPlayer::Play(bool loop, bool fade)
{
    if (!m_tracks.empty())
    {
        BeginSequence(loop, fade);
        std::vector<std::int32_t> sequence;
        if (fade && loop)
            sequence = {LowVolume, PlayLooped, FadeIn, FullVolume, WaitForFadeOutPoint};
        else if (fade)
            sequence = {LowVolume, PlayOnce, FadeIn, FullVolume, WaitForFadeOutPoint, FadeOut, LowVolume, StopTrack,
                        NextTrack};
        else if (loop)
            sequence = {LowVolume, PlayLooped, FullVolume};
        else
            sequence = {LowVolume, PlayOnce, FullVolume, WaitForEnd, StopTrack, NextTrack};
        for (std::int32_t code : sequence)
            m_queue.Push(code, 0);
    }
    Update();
}

void CMusicPlayer::Stop(bool fade)
{
    if (m_state != WaitForEnd && m_state != WaitForFadeOutPoint)
        return;
    m_queue.Push(Idle, 1);
    if (fade)
    {
        m_queue.Push(FadeOut, 0);
        m_queue.Push(LowVolume, 0);
    }
    m_queue.Push(StopTrack, 0);
    Update();
}

void CMusicPlayer::StopNow()
{
    if (m_state == WaitForEnd || m_state == WaitForFadeOutPoint)
    {
        m_queue.Push(Idle, 1);
        m_queue.Push(StopTrack, 0);
        Update();
    }
    m_fadeInTimer.SetTime(0.0f);
}

void CMusicPlayer::Next(bool loop, bool fade)
{
    if (!m_tracks.empty())
    {
        BeginSequence(loop, fade);
        CMusicTrack* current = GetTrack(static_cast<std::size_t>(m_currentIndex));
        if (current && current->IsPlaying())
            Stop(fade);
        m_queue.Push(NextTrack, 0);
    }
    Update();
}

void CMusicPlayer::Execute(std::int32_t code)
{
    CMusicTrack* playing = PlayingTrack();
    switch (code)
    {
    case StopTrack:
        // A stopped track lets go of its file, buffers and threads.
        if (playing)
            playing->Close();
        if (m_openIndex == m_playingIndex)
            m_openIndex = -1;
        m_playingIndex = -1;
        m_state = Idle;
        break;
    case PlayOnce:
    case PlayLooped:
        m_playingIndex = m_currentIndex;
        if (OpenPlayingTrack())
            PlayingTrack()->Play(code == PlayLooped);
        else if (PlayingTrack())
        {
            // Unplayable: the rest of this frame's commands wait, so that a
            // list of such entries costs one attempt per frame. A looped
            // sequence has no end to wait for: it moves on by itself.
            m_openFailed = true;
            if (code == PlayLooped)
                m_queue.Push(NextTrack, 0);
        }
        m_state = Idle;
        break;
    case LowVolume:
        if (playing)
            playing->SetVolume(m_lowVolume);
        m_state = Idle;
        break;
    case FullVolume:
        if (playing)
            playing->SetVolume(m_fullVolume);
        m_state = Idle;
        break;
    case FadeOut:
        m_fadeOutTimer.SetTime(0.0f);
        break;
    case FadeIn:
        m_fadeInTimer.SetTime(0.0f);
        break;
    case NextTrack:
        m_state = Idle;
        m_currentIndex = m_currentIndex + 1 >= static_cast<std::int32_t>(m_tracks.size()) ? 0 : m_currentIndex + 1;
        if (!m_queue.HasCommands())
            Play(m_loop, m_fade);
        break;
    default:  // the waits and Idle only become the state
        break;
    }
}

void CMusicPlayer::Update()
{
    if (m_currentIndex == -1)
        return;
    if (m_updateDepth++ == 0)
        m_openFailed = false;
    for (;;)
    {
        if (m_openFailed)
            break;
        if (!m_queue.IsInterrupted())
        {
            if (m_state != Idle)
            {
                if (m_state == WaitForEnd && !IsTrackPlaying())
                    m_state = Idle;
                break;
            }
            if (!m_queue.HasCommands())
                break;
        }
        const std::int32_t code = m_queue.Pop();
        m_state = code;
        Execute(code);
    }
    --m_updateDepth;
    UpdateWaitsAndFades();
}

void CMusicPlayer::UpdateWaitsAndFades()
{
    CMusicTrack* playing = PlayingTrack();
    if (m_state == WaitForFadeOutPoint)
    {
        if (!IsTrackPlaying() || playing->GetPosition() > playing->GetDuration() - m_fadeOutTime)
            m_state = Idle;
    }
    else if (m_state == FadeIn && playing)
    {
        const double elapsed = m_fadeInTimer.GetTime();
        if (elapsed < m_fadeInTime)
        {
            const float t = static_cast<float>(elapsed / m_fadeInTime);
            playing->SetVolume(static_cast<std::uint32_t>((1.0f - t) * static_cast<float>(m_lowVolume) +
                                                          t * static_cast<float>(m_fullVolume)));
        }
        else
            m_state = Idle;
    }
    else if (m_state == FadeOut && playing)
    {
        const double elapsed = m_fadeOutTimer.GetTime();
        if (elapsed < m_fadeOutTime)
        {
            const float t = 1.0f - static_cast<float>(elapsed / m_fadeOutTime);
            playing->SetVolume(static_cast<std::uint32_t>(static_cast<float>(m_lowVolume) * (1.0f - t) +
                                                          static_cast<float>(m_fullVolume) * t));
        }
        else
            m_state = Idle;
    }
}

void CMusicPlayer::SetVolume(std::uint32_t percent)
{
    m_fullVolume = percent;
    if (CMusicTrack* track = PlayingTrack())
        track->SetVolume(percent);
}

void CMusicPlayer::ToggleMute()
{
    for (auto& track : m_tracks)
        track->ToggleMute();
}
