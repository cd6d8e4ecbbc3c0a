#pragma once

#include <windows.h>

#include <mmsystem.h>
#include <mmreg.h>
#include <dsound.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSoundRead;
class Object;

// One sound held whole in one static DirectSound buffer, filled once from a
// reader and then played, stopped, re-volumed and muted by the application.
// Every SoundObject is entered in one process-wide list (in order of
// construction) while it lives; the shell walks it every frame (Update) and
// for its sound switch (ToggleMuteAll). Main thread only.
class SoundObject
{
public:
    // Told after every block of a sound that was read while loading.
    class CLoadingProgressHandler
    {
    public:
        virtual ~CLoadingProgressHandler() = default;
        virtual bool OnLoadingProgress(std::int32_t done, std::int32_t total) = 0;
    };

    // Maps the distance to the listener to a volume factor (nothing in the
    // clock sets one).
    class CDistanceCurve
    {
    public:
        virtual ~CDistanceCurve() = default;
        virtual float GetFactor(float distance, float minDistance, float maxDistance) = 0;
    };

    enum ReaderType : std::uint32_t
    {
        WaveReader = 0,
        OggReader = 1,
    };

    // Bytes read per block while a buffer is filled.
    static constexpr std::uint32_t kFillBlockBytes = 100000;

    SoundObject();
    ~SoundObject();
    SoundObject(const SoundObject&) = delete;
    SoundObject& operator=(const SoundObject&) = delete;

    HRESULT Load(std::uint32_t resourceId, const std::string& name, std::uint32_t readerType, bool is3D,
                 bool frequencyControl);
    HRESULT CreateStaticBuffer(std::uint32_t resourceId, const std::string& name, std::uint32_t readerType,
                               bool is3D, bool frequencyControl);
    HRESULT FillBuffer();
    HRESULT RestoreBuffers();

    HRESULT PlayBuffer(bool loop);
    // Plays the sound `count` times in a row (one after the other, across
    // frames).
    HRESULT PlayBuffer(std::uint32_t count);
    HRESULT Stop();
    HRESULT SetVolume(std::uint32_t percent);
    std::uint32_t GetVolume();
    bool IsPlaying();
    HRESULT SetPlayPosition(float seconds);
    float GetPlayPosition();
    void Update();

    HRESULT SetObjectProperties(const D3DVECTOR& position, const D3DVECTOR& velocity, float minDistance,
                                float maxDistance);
    HRESULT SetDistances(float minDistance, float maxDistance);
    HRESULT SetDistancesFrom(const SoundObject& other);
    void GetDistances(float* minDistance, float* maxDistance) const;
    HRESULT ResetDistances();
    HRESULT SetConeAngles(DWORD inside, DWORD outside);
    HRESULT SetPosition(const D3DVECTOR& position);
    D3DVECTOR GetPosition() const { return m_position; }
    HRESULT SetVelocity(const D3DVECTOR& velocity);
    D3DVECTOR GetVelocity();
    HRESULT SetFrequency(std::uint32_t frequency);
    std::uint32_t GetFrequency();

    void AttachObject(Object* object);
    Object* GetAttachedObject() const { return m_attachedObject; }
    void DetachObject() { m_attachedObject = nullptr; }
    HRESULT UpdatePosition();

    HRESULT SetVolumeRange(std::uint32_t low, std::uint32_t high);
    void StoreVolumeRange(std::uint32_t low, std::uint32_t high);
    HRESULT ToggleMute();
    bool IsMuted() const { return m_muted; }
    bool Is3D() const { return m_p3DBuffer != nullptr; }
    bool IsSoftware();
    float GetDuration() const { return m_duration; }
    const std::string& GetName() const { return m_name; }
    HRESULT GetCaps(DSBCAPS* caps);
    // The sound device stopped: the buffer goes, the sound keeps how it was
    // set and what it sounds (it keeps its decoded bytes from the start).
    void LetDeviceGo();
    bool WaitsForDevice() const { return m_waitsForDevice; }
    // A new device answers: a sound whose buffer went with the old one is
    // made on it again from the bytes it kept (no file is read, nothing is
    // decoded), with its volume, mute and 3D settings; a looped sound that
    // played plays on. A failure is what the device answered when it refused
    // it (the buffer could not be made, filled or started): the sound says
    // so once in the log and waits on for the next try; once it is taken,
    // one line says so.
    HRESULT MoveToDevice();
    void SetDistanceCurve(CDistanceCurve* curve) { m_distanceCurve = curve; }
    std::uint32_t GetRepeatCount() const { return m_repeatCount; }
    IDirectSoundBuffer* GetBuffer() const { return m_pDSBuffer; }

    // Mutes every unmuted sound and unmutes every muted one; returns the
    // number of sounds in the list.
    static std::size_t ToggleMuteAll();
    static void UpdateAll();
    static void UpdateAllPositions();
    static SoundObject* FindByAttachedObject(const Object* object);
    // The live sounds, in order of construction.
    static const std::vector<SoundObject*>& All();

private:
    HRESULT Play(DWORD flags, bool loop, std::uint32_t repeatCount);
    // The buffer (and its 3D interface) of that format and size, on the
    // device; `logs` names a failure in the log.
    HRESULT MakeBuffer(const WAVEFORMATEX* format, std::uint32_t bytes, bool logs);
    const WAVEFORMATEX* FormatRecord() const;
    // The whole source into `block`: S_FALSE for a source that ended early
    // (what it gave is kept, the rest silent); a failure leaves it unusable.
    HRESULT ReadSource(std::vector<BYTE>& block);
    HRESULT WriteBuffer(const std::vector<BYTE>& block);
    void ReleaseBuffers();
    HRESULT SendParameters();
    void UpdateVirtualStop();
    float ClampedMinDistance(float distance) const;

    IDirectSoundBuffer* m_pDSBuffer = nullptr;
    IDirectSound3DBuffer* m_p3DBuffer = nullptr;
    DS3DBUFFER m_3DParameters = {};
    std::uint32_t m_size = 0;
    float m_duration = 0.0f;
    std::unique_ptr<CSoundRead> m_reader;
    bool m_playing = false;
    std::string m_name;
    std::uint32_t m_rangeLow = 0;
    std::uint32_t m_rangeHigh = 100;
    std::uint32_t m_volume = 100;
    bool m_muted = false;
    std::uint32_t m_repeatCount = 0;
    D3DVECTOR m_position = {0.0f, 0.0f, 0.0f};
    Object* m_attachedObject = nullptr;
    std::uint32_t m_frequency = 0;
    bool m_looping = false;
    CDistanceCurve* m_distanceCurve = nullptr;
    float m_distanceFactor = 1.0f;
    float m_minDistance = 0.0f;
    float m_maxDistance = 0.0f;
    bool m_virtuallyStopped = false;
    float m_stopPosition = 0.0f;
    DWORD m_stopTime = 0;
    // How the buffer was made, so that it can be made again on a new device.
    bool m_is3D = false;
    bool m_frequencyControl = false;
    bool m_waitsForDevice = false;
    // What the buffer holds, decoded, and its format record (the extra bytes
    // its cbSize announces included): a lost buffer that is restored and a
    // new device get them without a read of the source on the main thread.
    std::vector<BYTE> m_pcm;
    std::vector<BYTE> m_formatRecord;
    // A refusal of the device that has been named in the log: a move's,
    // until the sound is taken; a play's, until it plays.
    bool m_moveRefusalNamed = false;
    bool m_playRefusalNamed = false;
};

// The world position of a scene object, for sounds attached to one. The
// scene layer installs it; without it attached sounds keep their position.
using SoundObjectPositionReader = D3DVECTOR (*)(const Object* object);
void SetSoundObjectPositionReader(SoundObjectPositionReader reader);
