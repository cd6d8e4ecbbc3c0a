#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Sound/BassLibrary.h"

class SoundObject;
class DirectShowObject;
class COggStream;

// One track of the music player. It plays through exactly one back end: a
// stream of the outside music library, an Ogg Vorbis stream, a DirectShow
// graph or a static WAV sound. A queued track is only its entry; the player
// opens the back end when the track is about to play and closes it when the
// track has stopped, so that a playlist of any length holds one track's
// file, buffers and threads. Volume, range and mute belong to the track and
// outlive its back end.
class CMusicTrack
{
public:
    enum class Backend
    {
        None,
        StaticSound,
        DirectShow,
        OggStream,
        BassStream,
    };

    // What the track plays: a resource of the program (by id, or by name
    // when the id is 0) or a file, and the kind of back end it asks for.
    struct Entry
    {
        std::string name;
        std::uint32_t resourceId = 0;
        std::uint32_t type = 1;
    };

    // The library is shared by all tracks of a player and outlives them.
    CMusicTrack(const Bass::CLibrary* bass, Entry entry);
    ~CMusicTrack();
    CMusicTrack(const CMusicTrack&) = delete;
    CMusicTrack& operator=(const CMusicTrack&) = delete;

    // Each setter replaces the back end; ApplyKeptState then gives the new
    // one the track's volume and mute.
    void SetSoundObject(std::unique_ptr<SoundObject> sound);
    void SetDirectShowObject(std::unique_ptr<DirectShowObject> object);
    void SetOggStream(std::unique_ptr<COggStream> stream);
    void SetBassStream(Bass::Handle stream);
    void ApplyKeptState();
    Backend GetBackend() const;
    bool IsOpen() const { return GetBackend() != Backend::None; }
    // Stops the track and lets its back end go.
    void Close();

    const Entry& GetEntry() const { return m_entry; }
    std::uint32_t GetType() const { return m_entry.type; }

    bool Play(bool loop);
    bool Stop();
    // Maps the percentage into the track's range, keeps and applies it.
    bool SetVolume(std::uint32_t percent);
    std::uint32_t GetVolume() const { return m_volume; }
    void SetVolumeRange(std::uint32_t low, std::uint32_t high);
    bool IsPlaying();
    void ToggleMute();
    bool IsMuted() const { return m_muted; }
    float GetPosition();
    float GetDuration();

    SoundObject* GetSoundObject() const { return m_sound.get(); }
    DirectShowObject* GetDirectShowObject() const { return m_directShow.get(); }
    COggStream* GetOggStream() const { return m_ogg.get(); }
    Bass::Handle GetBassStream() const { return m_bassStream; }

private:
    void ReleaseBackend();
    bool ApplyVolume();
    void ApplyMute();

    const Bass::CLibrary* m_bass;
    Entry m_entry;
    std::unique_ptr<SoundObject> m_sound;
    std::unique_ptr<DirectShowObject> m_directShow;
    std::unique_ptr<COggStream> m_ogg;
    Bass::Handle m_bassStream = 0;
    std::int32_t m_savedBassVolume = 0;
    bool m_muted = false;
    std::uint32_t m_rangeLow = 0;
    std::uint32_t m_rangeHigh = 100;
    std::uint32_t m_volume = 100;
};
