#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Sound/BassLibrary.h"
#include "Sound/MusicTrack.h"
#include "Utils/Timer.h"

// What the music player does, as commands taken from its queue one by one.
enum MusicCommand : std::int32_t
{
    StopTrack = 0,
    PlayOnce = 1,
    PlayLooped = 2,
    WaitForInterrupt = 3,  // no sequence uses it
    LowVolume = 4,
    FullVolume = 5,
    FadeOut = 6,
    FadeIn = 7,
    NextTrack = 8,
    WaitForEnd = 9,
    WaitForFadeOutPoint = 10,
    Idle = 11,
};

// An ordered list of (command, flag) pairs. A push with flag 1 interrupts:
// everything queued before it is dropped.
class CMusicCommandQueue
{
public:
    void Push(std::int32_t code, std::int32_t flag);
    // Removes the front pair and returns its command.
    std::int32_t Pop();
    bool HasCommands() const { return !m_commands.empty(); }
    bool IsInterrupted() const { return m_interrupted; }
    const std::deque<std::pair<std::int32_t, std::int32_t>>& Commands() const { return m_commands; }

private:
    std::deque<std::pair<std::int32_t, std::int32_t>> m_commands;
    bool m_interrupted = false;
};

// The user's background music: tracks played one after the other, once or
// looped, with optional fades, driven by the command queue that Update works
// off once per frame. Tracks are queued as entries and opened one at a time,
// as each is about to play, so that a playlist of any length costs one
// track's file, buffers and threads. Main thread only; the Ogg and DirectShow
// back ends run threads of their own.
class CMusicPlayer
{
public:
    enum TrackType : std::uint32_t
    {
        WaveTrack = 0,
        OggTrack = 1,
        DirectShowTrack = 2,
    };

    struct TrackInfo
    {
        std::string name;
        std::uint32_t resourceId = 0;
        std::uint32_t type = OggTrack;
        std::uint32_t rangeLow = 0;
        std::uint32_t rangeHigh = 100;
    };

    // The fades run on timers over `timeSource` (the global timer unless a
    // caller such as a test hands in its own).
    explicit CMusicPlayer(CTimer* timeSource = nullptr);
    ~CMusicPlayer();
    CMusicPlayer(const CMusicPlayer&) = delete;
    CMusicPlayer& operator=(const CMusicPlayer&) = delete;

    // Queues an entry, without touching its file: the track is opened when
    // it is about to play, and one that cannot be opened then is passed
    // over. False only for a kind that no back end reads.
    bool AddTrack(const std::string& name, std::uint32_t resourceId, std::uint32_t type, std::uint32_t rangeLow,
                  std::uint32_t rangeHigh);
    bool AddTrack(const TrackInfo& info);
    bool AddTracksFromPlaylistFile(const std::string& path, std::uint32_t rangeLow, std::uint32_t rangeHigh);
    // How a music file from a playlist plays: a name ending in "ogg", in any
    // case (Windows names are), as an Ogg stream, anything else through
    // DirectShow, which cannot be counted on to decode Ogg Vorbis.
    static std::uint32_t TrackTypeForFile(const std::string& path);
    void Play(bool loop, bool fade);
    void Stop(bool fade);
    void StopNow();
    void Next(bool loop, bool fade);
    void Update();
    void SetVolume(std::uint32_t percent);
    void ToggleMute();

    void SetFadeInTime(float seconds) { m_fadeInTime = seconds; }
    void SetFadeOutTime(float seconds) { m_fadeOutTime = seconds; }
    void SetCurrentIndex(std::int32_t index) { m_currentIndex = index; }
    // A queued track; its back end exists only while it plays.
    CMusicTrack* GetTrack(std::size_t index) const;
    std::size_t GetTrackCount() const { return m_tracks.size(); }

    std::int32_t GetState() const { return m_state; }
    std::int32_t GetCurrentIndex() const { return m_currentIndex; }
    std::int32_t GetPlayingIndex() const { return m_playingIndex; }
    std::uint32_t GetFullVolume() const { return m_fullVolume; }
    const CMusicCommandQueue& GetQueue() const { return m_queue; }
    bool IsBassUsable() const { return m_bassUsable; }

private:
    void LoadBass();
    // Selects the first track when none is, keeps the flags and interrupts
    // the queue.
    void BeginSequence(bool loop, bool fade);
    bool AddBassStream(CMusicTrack& track);
    // Gives a queued track its back end; false when the entry cannot play.
    bool OpenTrack(CMusicTrack& track);
    // Opens the playing track, closing whichever other track was open.
    bool OpenPlayingTrack();
    void CloseOpenTrack();
    void Execute(std::int32_t code);
    bool IsTrackPlaying();
    CMusicTrack* PlayingTrack() const;
    void UpdateWaitsAndFades();

    Bass::CLibrary m_bass;
    bool m_bassUsable = false;
    CMusicCommandQueue m_queue;
    std::int32_t m_state = StopTrack;
    std::vector<std::unique_ptr<CMusicTrack>> m_tracks;
    std::int32_t m_currentIndex = -1;
    std::int32_t m_playingIndex = -1;
    std::int32_t m_openIndex = -1;  // the one track holding a back end, -1 for none
    int m_updateDepth = 0;          // Update runs inside itself when a sequence starts anew
    bool m_openFailed = false;      // an entry could not be opened during this Update
    bool m_loop = false;
    bool m_fade = false;
    CAdjustableLocalTimer m_fadeInTimer;
    CAdjustableLocalTimer m_fadeOutTimer;
    float m_fadeInTime = 1.0f;
    float m_fadeOutTime = 2.0f;
    std::uint32_t m_fullVolume = 100;
    std::uint32_t m_lowVolume = 0;
};
