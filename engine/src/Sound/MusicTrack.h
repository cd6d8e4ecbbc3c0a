#pragma once

#include <cstdint>
#include <memory>

#include "Sound/BassLibrary.h"

class SoundObject;
class DirectShowObject;
class COggStream;

// One track of the music player. It plays through exactly one back end: a
// stream of the outside music library, an Ogg Vorbis stream, a DirectShow
// graph or a static WAV sound.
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

    // The library is shared by all tracks of a player and outlives them.
    explicit CMusicTrack(const Bass::CLibrary* bass);
    ~CMusicTrack();
    CMusicTrack(const CMusicTrack&) = delete;
    CMusicTrack& operator=(const CMusicTrack&) = delete;

    void SetSoundObject(std::unique_ptr<SoundObject> sound);
    void SetDirectShowObject(std::unique_ptr<DirectShowObject> object);
    void SetOggStream(std::unique_ptr<COggStream> stream);
    void SetBassStream(Bass::Handle stream);
    Backend GetBackend() const;

    bool Play(bool loop);
    bool Stop();
    // Maps the percentage into the track's range, keeps and applies it.
    bool SetVolume(std::uint32_t percent);
    std::uint32_t GetVolume() const { return m_volume; }
    void SetVolumeRange(std::uint32_t low, std::uint32_t high);
    bool IsPlaying();
    void ToggleMute();
    float GetPosition();
    float GetDuration();

    SoundObject* GetSoundObject() const { return m_sound.get(); }
    DirectShowObject* GetDirectShowObject() const { return m_directShow.get(); }
    COggStream* GetOggStream() const { return m_ogg.get(); }
    Bass::Handle GetBassStream() const { return m_bassStream; }

private:
    void ReleaseBackend();

    const Bass::CLibrary* m_bass;
    std::unique_ptr<SoundObject> m_sound;
    std::unique_ptr<DirectShowObject> m_directShow;
    std::unique_ptr<COggStream> m_ogg;
    Bass::Handle m_bassStream = 0;
    std::int32_t m_savedBassVolume = 0;
    bool m_bassMuted = false;
    std::uint32_t m_rangeLow = 0;
    std::uint32_t m_rangeHigh = 100;
    std::uint32_t m_volume = 100;
};
