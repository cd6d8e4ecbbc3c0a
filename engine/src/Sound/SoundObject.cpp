// SoundObject: one sound in one static DirectSound buffer.
//
// Index:
//   - the sound list and the object-position hook
//   - loading: Load, CreateStaticBuffer, FillBuffer, RestoreBuffers
//   - playing: PlayBuffer, Stop, IsPlaying, play position
//   - volume and mute
//   - per-frame step and the distance curve
//   - 3D parameters
//   - the sound device going and coming back
#include "Sound/SoundObject.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Utils/DXErrors.h"
#include "Sound/DirectSound.h"
#include "Sound/OggSoundRead.h"
#include "Sound/SoundSystem.h"
#include "Sound/WaveSoundRead.h"
#include "Utils/Log.h"

// ---------------------------------------------------------------- the sound list

namespace
{
// The list is a static inside the function, so it exists as soon as the first sound is
// constructed, even one made during static initialisation. Its construction ends before that
// sound's own does, so it also outlives sounds with static lifetime, whose destructors still have
// to leave it.
std::vector<SoundObject*>& SoundList()
{
    static std::vector<SoundObject*> list;
    return list;
}

// While this is null, an attached object does not move its sound: Update and UpdatePosition test
// it before each use and keep the last m_position.
SoundObjectPositionReader g_positionReader = nullptr;

// A lost buffer is restored before it plays; Restore keeps answering
// "still lost" while another application holds the device, so the wait is
// bounded (about a second) and the sound stays silent until the next try.
constexpr int kRestoreTries = 100;
constexpr DWORD kRestoreWaitMs = 10;

const char* ErrorName(HRESULT hr)
{
    return GetDXErrorName(hr);
}

float Distance(const D3DVECTOR& a, const D3DVECTOR& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
}

void SetSoundObjectPositionReader(SoundObjectPositionReader reader)
{
    g_positionReader = reader;
}

SoundObject::SoundObject()
{
    m_3DParameters.dwSize = sizeof(DS3DBUFFER);
    SoundList().push_back(this);
}

SoundObject::~SoundObject()
{
    // A deleted sound leaves the list at once: the list is walked every frame.
    auto& list = SoundList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    m_reader.reset();
    ReleaseBuffers();
}

const std::vector<SoundObject*>& SoundObject::All()
{
    return SoundList();
}

// Each sound is flipped on its own state, so one that was already muted becomes audible while the
// others fall silent. The result is the number of sounds in the list, not the number now muted.
std::size_t SoundObject::ToggleMuteAll()
{
    for (SoundObject* sound : SoundList())
        sound->ToggleMute();
    return SoundList().size();
}

void SoundObject::UpdateAll()
{
    // Walked by index, with the size read anew each turn: a sound constructed during a step may
    // make the vector reallocate, which would invalidate an iterator but not an index. The new
    // sound gets its step in the same pass.
    for (std::size_t i = 0; i < SoundList().size(); ++i)
        SoundList()[i]->Update();
}

void SoundObject::UpdateAllPositions()
{
    for (SoundObject* sound : SoundList())
        sound->UpdatePosition();
}

// Several sounds may be attached to the same object; the one constructed first is returned, since
// the list keeps the order of construction. A null object matches a sound that has nothing
// attached.
SoundObject* SoundObject::FindByAttachedObject(const Object* object)
{
    for (SoundObject* sound : SoundList())
        if (sound->m_attachedObject == object)
            return sound;
    return nullptr;
}

// ---------------------------------------------------------------- loading

HRESULT SoundObject::Load(std::uint32_t resourceId, const std::string& name, std::uint32_t readerType, bool is3D,
                          bool frequencyControl)
{
    if (!g_pDS)
    {
        LogPrintf(GetMainLog(), "  SoundObject error: No DirectSound interface\n");
        return E_FAIL;
    }
    const HRESULT hr = CreateStaticBuffer(resourceId, name, readerType, is3D, frequencyControl);
    if (FAILED(hr))
        return hr;
    // The load succeeds once the buffer exists. When the source cannot be read, m_pcm stays empty
    // and the sound is kept as a silent one, which RestoreBuffers and MoveToDevice allow for.
    FillBuffer();
    m_reader->Close();
    m_name = name.empty() ? FormatString("Sound id %u", static_cast<unsigned>(resourceId)) : name;
    return S_OK;
}

HRESULT SoundObject::CreateStaticBuffer(std::uint32_t resourceId, const std::string& name, std::uint32_t readerType,
                                        bool is3D, bool frequencyControl)
{
    if (!g_pDS || !g_pDSListener)
    {
        LogPrintf(GetMainLog(), "  SoundObject::CreateStaticBuffer error: No DirectSoundListener interface\n");
        return E_FAIL;
    }
    // The old reader and buffers go before anything can fail, so a second load never leaves the
    // former sound's buffer beside the new settings.
    m_reader.reset();
    ReleaseBuffers();

    if (readerType == WaveReader)
        m_reader = std::make_unique<CWaveSoundRead>();
    else if (readerType == OggReader)
        m_reader = std::make_unique<COggSoundRead>();
    else
        return E_FAIL;
    // Both settings are kept in members because MakeBuffer reads them again when MoveToDevice
    // builds the buffer on another device.
    m_is3D = is3D;
    m_frequencyControl = frequencyControl;
    m_pcm.clear();
    m_formatRecord.clear();
    const HRESULT hr = m_reader->Open(static_cast<WORD>(resourceId), name);
    if (FAILED(hr))
        return hr;
    // The whole format record goes to DirectSound: it reads the cbSize extra
    // bytes that follow the 18 of a WAVEFORMATEX.
    if (const WAVEFORMATEX* format = m_reader->GetFormatRecord())
    {
        const BYTE* bytes = reinterpret_cast<const BYTE*>(format);
        // The record is copied because it is needed after Load has closed the reader: MoveToDevice
        // creates the new buffer from this copy.
        m_formatRecord.assign(bytes, bytes + sizeof(WAVEFORMATEX) + format->cbSize);
    }
    return MakeBuffer(FormatRecord(), m_reader->GetSize(), true);
}

const WAVEFORMATEX* SoundObject::FormatRecord() const
{
    return m_formatRecord.empty() ? nullptr : reinterpret_cast<const WAVEFORMATEX*>(m_formatRecord.data());
}

// Creates the buffer on the current device and reads its first state back into the members. That
// overwrites m_frequency and, for a 3D sound, m_3DParameters, so a caller that wants to keep
// earlier settings must save them first, as MoveToDevice does. Retries pass false for logs, so
// that a device that keeps refusing does not fill the log.
HRESULT SoundObject::MakeBuffer(const WAVEFORMATEX* format, std::uint32_t bytes, bool logs)
{
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(DSBUFFERDESC);
    // DirectSound grants only the controls asked for at creation, so volume is always requested,
    // and 3D and frequency when the sound was loaded with them. Global focus keeps the sound
    // audible while another window has the focus.
    desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
    if (m_is3D)
        desc.dwFlags |= DSBCAPS_CTRL3D;
    if (m_frequencyControl)
        desc.dwFlags |= DSBCAPS_CTRLFREQUENCY;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = const_cast<WAVEFORMATEX*>(format);
    desc.guid3DAlgorithm = GUID_NULL;
    HRESULT hr = g_pDS->CreateSoundBuffer(&desc, &m_pDSBuffer, nullptr);
    if (FAILED(hr))
    {
        m_pDSBuffer = nullptr;
        if (logs)
            LogPrintf(GetMainLog(),
                      "  SoundObject::CreateStaticBuffer error: g_pDS->CreateSoundBuffer for %s returned %s\n",
                      m_name.c_str(), ErrorName(hr));
        return hr;
    }
    m_size = desc.dwBufferBytes;
    // For example, 705600 bytes at 176400 bytes per second last 4 seconds. Without a format or a
    // byte rate the duration is 0, and SetPlayPosition then refuses every position from 0 up.
    m_duration = format && format->nAvgBytesPerSec
                     ? static_cast<float>(m_size) / static_cast<float>(format->nAvgBytesPerSec)
                     : 0.0f;
    m_frequency = GetFrequency();

    if (m_is3D)
    {
        if (hr == DS_NO_VIRTUALIZATION && logs)
            LogPrintf(GetMainLog(),
                      "  SoundObject::CreateStaticBuffer warning: CreateSoundBuffer returned DS_NO_VIRTUALIZATION\n");
        // The 3D interface holds a reference of its own on the buffer, which is why ReleaseBuffers
        // releases both pointers.
        hr = m_pDSBuffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&m_p3DBuffer));
        if (FAILED(hr))
        {
            m_p3DBuffer = nullptr;
            if (logs)
                LogPrintf(GetMainLog(), "  SoundObject::CreateStaticBuffer error: QueryInterface for %s returned %s\n",
                          m_name.c_str(), ErrorName(hr));
            return hr;
        }
        m_3DParameters.dwSize = sizeof(DS3DBUFFER);
        hr = m_p3DBuffer->GetAllParameters(&m_3DParameters);
        if (FAILED(hr) && logs)
            LogPrintf(GetMainLog(), "  SoundObject::CreateStaticBuffer error: GetAllParameters for %s returned %s\n",
                      m_name.c_str(), ErrorName(hr));
        // Normal mode places the sound in world coordinates, not relative to the listener's head.
        // A failure to read or write the parameters is only logged: the buffer is still usable.
        m_3DParameters.dwMode = DS3DMODE_NORMAL;
        hr = m_p3DBuffer->SetAllParameters(&m_3DParameters, DS3D_IMMEDIATE);
        if (FAILED(hr) && logs)
            LogPrintf(GetMainLog(), "  SoundObject::CreateStaticBuffer error: SetAllParameters for %s returned %s\n",
                      m_name.c_str(), ErrorName(hr));
    }
    return S_OK;
}

// Reads the whole source first and locks the buffer only afterwards, so the lock is not held
// during file work. The bytes are kept in m_pcm even when the write fails, for RestoreBuffers and
// MoveToDevice to write later. A source that ended early is written with its silent tail, but
// still reported as E_FAIL.
HRESULT SoundObject::FillBuffer()
{
    if (!m_reader || !m_pDSBuffer)
        return E_FAIL;
    std::vector<BYTE> block;
    const HRESULT read = ReadSource(block);
    if (FAILED(read))
        return read;
    const HRESULT hr = WriteBuffer(block);
    m_pcm = std::move(block);
    if (FAILED(hr))
        return hr;
    return read == S_FALSE ? E_FAIL : S_OK;
}

HRESULT SoundObject::ReadSource(std::vector<BYTE>& block)
{
    const std::uint32_t size = m_reader->GetSize();
    // Zeroed in advance, so that whatever a short source does not deliver is already filled in.
    block.assign(size, 0);
    HRESULT result = S_OK;
    std::uint32_t offset = 0;
    while (offset < size)
    {
        std::uint32_t delivered = 0;
        // A read may deliver less than was asked for, so the offset moves by what came. The
        // request is cut to what is left, so the last one cannot run past the block.
        const HRESULT hr = m_reader->Read(std::min(kFillBlockBytes, size - offset), block.data() + offset, &delivered);
        if (FAILED(hr))
            return hr;
        if (delivered == 0)
        {
            // A damaged source ends before the size it announced: keep what
            // was read and leave the rest silent rather than read forever.
            LogPrintf(GetMainLog(), "  SoundObject::FillBuffer error: %s ended after %u of %u bytes\n",
                      m_name.c_str(), static_cast<unsigned>(offset), static_cast<unsigned>(size));
            // S_FALSE counts as a success for FAILED, so FillBuffer goes on to write the partial
            // audio and only then turns it into an error.
            result = S_FALSE;
            break;
        }
        offset += delivered;
        if (SoundObject::CLoadingProgressHandler* handler = GetSoundLoadingProgressHandler())
            handler->OnLoadingProgress(0, 0);
    }
    m_reader->Reset();
    return result;
}

HRESULT SoundObject::WriteBuffer(const std::vector<BYTE>& block)
{
    const auto size = static_cast<std::uint32_t>(block.size());
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    const HRESULT hr = m_pDSBuffer->Lock(0, size, &first, &firstBytes, &second, &secondBytes, 0);
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "  SoundObject::FillBuffer error: m_pDSBuffer->Lock for %s returned %s\n",
                  m_name.c_str(), ErrorName(hr));
        return hr;
    }
    // Lock may hand the range back in two pieces when it wraps round the end of the buffer. The
    // second copy therefore starts in the block where the first piece ended, and both are cut to
    // the bytes the block holds.
    std::memcpy(first, block.data(), std::min<std::size_t>(firstBytes, size));
    if (second && secondBytes && firstBytes < size)
        std::memcpy(second, block.data() + firstBytes, std::min<std::size_t>(secondBytes, size - firstBytes));
    m_pDSBuffer->Unlock(first, firstBytes, second, secondBytes);
    return S_OK;
}

void SoundObject::ReleaseBuffers()
{
    if (m_p3DBuffer)
        m_p3DBuffer->Release();
    m_p3DBuffer = nullptr;
    if (m_pDSBuffer)
        m_pDSBuffer->Release();
    m_pDSBuffer = nullptr;
}

// Does nothing for a buffer that is not lost, so Play can call it each time. A restored buffer has
// its memory back but not its contents, which is why the audio is written again before it plays.
HRESULT SoundObject::RestoreBuffers()
{
    if (!m_pDSBuffer)
        return S_OK;
    DWORD status = 0;
    HRESULT hr = m_pDSBuffer->GetStatus(&status);
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "  SoundObject::RestoreBuffers error: m_pDSBuffer->GetStatus for %s returned %s\n",
                  m_name.c_str(), ErrorName(hr));
        return hr;
    }
    if (!(status & DSBSTATUS_BUFFERLOST))
        return S_OK;
    for (int attempt = 0; attempt < kRestoreTries; ++attempt)
    {
        hr = m_pDSBuffer->Restore();
        // Only "still lost" is worth waiting for: success and every other error leave the loop at
        // once.
        if (hr != DSERR_BUFFERLOST)
            break;
        SoundSystem().Sleep(kRestoreWaitMs);
    }
    if (FAILED(hr))
    {
        NoteSoundDeviceFailure(hr);
        LogPrintf(GetMainLog(), "  SoundObject::RestoreBuffers error: m_pDSBuffer->Restore for %s returned %s\n",
                  m_name.c_str(), ErrorName(hr));
        return hr;
    }
    // Refilled from the bytes kept since the load: no file is read on the
    // frame, and one gone since costs nothing. A sound whose source could
    // not be read at its load stays as silent as it was.
    return m_pcm.empty() ? S_OK : WriteBuffer(m_pcm);
}

// ---------------------------------------------------------------- playing

HRESULT SoundObject::Play(DWORD flags, bool loop, std::uint32_t repeatCount)
{
    if (!m_pDSBuffer)
        return E_FAIL;
    HRESULT hr = RestoreBuffers();
    if (FAILED(hr))
        return hr;
    DWORD status = 0;
    hr = m_pDSBuffer->GetStatus(&status);
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "  SoundObject::PlayBuffer error: m_pDSBuffer->GetStatus for %s returned %s\n",
                  m_name.c_str(), ErrorName(hr));
        return hr;
    }
    // A virtually stopped sound has a silent buffer but counts as playing. It is not started here:
    // SetPlayPosition sets its remembered position to 0 and its clock to now, and
    // UpdateVirtualStop starts the buffer once it can be heard again.
    if ((status & DSBSTATUS_PLAYING) || m_virtuallyStopped)
    {
        // Only a 3D sound can be rewound here: a playing 2D sound goes on.
        SetPlayPosition(0.0f);
    }
    else
    {
        hr = m_pDSBuffer->Play(0, 0, flags);
        if (FAILED(hr))
        {
            NoteSoundDeviceFailure(hr);
            // A device that has gone is the watch's to say, in one line for
            // every sound.
            if (!m_playRefusalNamed && hr != DSERR_BUFFERLOST && hr != DSERR_NODRIVER)
                LogPrintf(GetMainLog(), "Sound: %s does not play: the sound device answers %s\n", m_name.c_str(),
                          ErrorName(hr));
            // A sound that is asked to play again and again is named once per run of refusals; the
            // next play that works clears the flag.
            m_playRefusalNamed = true;
            return hr;
        }
    }
    m_playRefusalNamed = false;
    m_repeatCount = repeatCount;
    m_looping = loop;
    m_playing = true;
    return S_OK;
}

HRESULT SoundObject::PlayBuffer(bool loop)
{
    return Play(loop ? DSBPLAY_LOOPING : 0, loop, 1);
}

// The count is the total number of plays. With 3, this call starts the first; at its end Update
// lowers the count to 2 and plays again, then to 1 for the last play, then to 0 and stops. With 0
// the sound plays once and Update has nothing to count.
HRESULT SoundObject::PlayBuffer(std::uint32_t count)
{
    return Play(0, false, count);
}

HRESULT SoundObject::Stop()
{
    if (!m_pDSBuffer)
        return E_FAIL;
    // A virtually stopped sound has had its buffer stopped already. When the buffer refuses to
    // stop, the flags stay as they were, since the sound may still be heard.
    if (!m_virtuallyStopped)
    {
        const HRESULT hr = m_pDSBuffer->Stop();
        if (FAILED(hr))
            return hr;
    }
    m_playing = false;
    m_virtuallyStopped = false;
    // A stopped sound stays stopped: the plays still to come of a repeated
    // play are dropped, or the next Update would start it again.
    m_repeatCount = 0;
    return m_pDSBuffer->SetCurrentPosition(0);
}

bool SoundObject::IsPlaying()
{
    if (!m_pDSBuffer)
        return false;
    // A sound out of hearing still counts as playing although its buffer stands still. Without
    // this, Update would take the virtual stop for the end of a play and start the next repeat.
    if (m_playing && m_virtuallyStopped)
        return true;
    DWORD status = 0;
    return SUCCEEDED(m_pDSBuffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING);
}

HRESULT SoundObject::SetPlayPosition(float seconds)
{
    if (!m_p3DBuffer || !m_pDSBuffer)
        return E_FAIL;
    // Written as a negation so that a NaN is refused too. A sound of duration 0 is refused for 0
    // seconds as well, which keeps the division below from dividing by zero.
    if (!(seconds < m_duration))
        return E_FAIL;
    // The share of the duration becomes the same share of the bytes: 1 second into a 4-second
    // buffer of 705600 bytes is byte 176400.
    const HRESULT hr =
        m_pDSBuffer->SetCurrentPosition(static_cast<DWORD>(seconds / m_duration * static_cast<float>(m_size)));
    // The time out of hearing is counted from the new position, so the moment is taken anew
    // together with it.
    if (m_virtuallyStopped)
    {
        m_stopPosition = seconds;
        m_stopTime = SoundSystem().TimeGetTime();
    }
    return hr;
}

float SoundObject::GetPlayPosition()
{
    DWORD play = 0, write = 0;
    if (!m_p3DBuffer || !m_pDSBuffer || m_size == 0 || FAILED(m_pDSBuffer->GetCurrentPosition(&play, &write)))
        return -1.0f;
    return static_cast<float>(play) / static_cast<float>(m_size) * m_duration;
}

// ---------------------------------------------------------------- volume and mute

HRESULT SoundObject::SetVolume(std::uint32_t percent)
{
    // The volume asked for is stored before range, curve and mute are applied, so that it can be
    // set again from m_volume as often as needed without the reductions adding up.
    m_volume = percent;
    if (!m_pDSBuffer)
        return E_FAIL;
    // The percentage is mapped into the range, then scaled by the curve. With a range of 20 to 60,
    // a volume of 50 becomes 50 * 0.01 * 40 + 20 = 40; a distance factor of 0.5 makes that 20.
    // Fractions are cut off.
    if (m_rangeLow != 0 || m_rangeHigh != 100)
        percent = static_cast<std::uint32_t>(static_cast<float>(percent) * 0.01f *
                                                 (static_cast<float>(m_rangeHigh) - static_cast<float>(m_rangeLow)) +
                                             static_cast<float>(m_rangeLow));
    if (m_distanceCurve)
        percent = static_cast<std::uint32_t>(static_cast<float>(percent) * m_distanceFactor);
    if (m_muted)
        return E_FAIL;  // applied on unmute
    const HRESULT hr = m_pDSBuffer->SetVolume(PercentToAttenuation(percent));
    if (FAILED(hr))
        LogPrintf(GetMainLog(), "  SoundObject::SetVolume error: SetVolume for %s returned %s\n", m_name.c_str(),
                  ErrorName(hr));
    return hr;
}

// Answers what the buffer is set to now, after range, distance and mute, not the volume last asked
// for, which stays in m_volume.
std::uint32_t SoundObject::GetVolume()
{
    if (!m_pDSBuffer)
        return 0;
    LONG attenuation = 0;
    const HRESULT hr = m_pDSBuffer->GetVolume(&attenuation);
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "  SoundObject::GetVolume error: GetVolume for %s returned %s\n", m_name.c_str(),
                  ErrorName(hr));
        return 0;
    }
    return static_cast<std::uint32_t>(AttenuationToPercent(attenuation));
}

HRESULT SoundObject::ToggleMute()
{
    if (m_muted)
    {
        // The flag has to be cleared first, as SetVolume leaves the buffer alone while it is set.
        // It also picks up volume changes made during the mute.
        m_muted = false;
        return SetVolume(m_volume);
    }
    m_muted = true;
    return m_pDSBuffer ? m_pDSBuffer->SetVolume(DSBVOLUME_MIN) : S_OK;
}

HRESULT SoundObject::SetVolumeRange(std::uint32_t low, std::uint32_t high)
{
    StoreVolumeRange(low, high);
    return SetVolume(m_volume);
}

void SoundObject::StoreVolumeRange(std::uint32_t low, std::uint32_t high)
{
    m_rangeLow = low;
    m_rangeHigh = high;
}

// ---------------------------------------------------------------- per-frame step

void SoundObject::Update()
{
    // The position comes first because the distance curve below measures from it. The repeat comes
    // before the curve, so a play started again on this step is silenced at once if it is out of
    // hearing.
    if (m_attachedObject && g_positionReader)
    {
        m_position = g_positionReader(m_attachedObject);
        if (m_p3DBuffer)
        {
            const D3DVECTOR scaled = ScaleBySoundScale(m_position);
            m_p3DBuffer->SetPosition(scaled.x, scaled.y, scaled.z, DS3D_IMMEDIATE);
        }
    }
    if (m_repeatCount != 0 && !IsPlaying())
    {
        --m_repeatCount;
        if (m_repeatCount > 0)
            PlayBuffer(m_repeatCount);
    }
    if (m_distanceCurve)
        UpdateVirtualStop();
}

// Takes the distance factor of this step and stops or resumes the buffer when the sound leaves or
// enters hearing. The position and time noted at the stop tell where the sound would be by now.
void SoundObject::UpdateVirtualStop()
{
    m_distanceFactor =
        m_distanceCurve->GetFactor(Distance(m_position, GetListenerPosition()), m_minDistance, m_maxDistance);
    if (m_pDSBuffer && m_distanceFactor <= FLT_MIN && !m_virtuallyStopped && IsPlaying())
    {
        // Too far to be heard: stop the buffer but keep time, so that it can
        // go on where it would be by now.
        m_stopPosition = GetPlayPosition();
        m_stopTime = SoundSystem().TimeGetTime();
        m_virtuallyStopped = true;
        m_pDSBuffer->Stop();
    }
    else if (m_pDSBuffer && m_distanceFactor > FLT_MIN && m_virtuallyStopped)
    {
        // Cleared before SetPlayPosition is called, which would otherwise take the resumed
        // position for a new virtual stop.
        m_virtuallyStopped = false;
        const float elapsed = static_cast<float>(SoundSystem().TimeGetTime() - m_stopTime) * 0.001f;
        if (m_looping && m_duration > 0.0f)
        {
            // The loops that passed unheard are taken off: a 4-second loop stopped at 3 seconds
            // and heard again 6 seconds later goes on at fmod(9, 4) = 1 second. The buffer starts
            // at the lowest volume, so nothing sounds at an outdated level before SetVolume below.
            SetPlayPosition(std::fmod(m_stopPosition + elapsed, m_duration));
            m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
            m_pDSBuffer->Play(0, 0, DSBPLAY_LOOPING);
        }
        else if (elapsed > m_duration - m_stopPosition)
        {
            m_playing = false;
            m_pDSBuffer->SetCurrentPosition(m_size ? m_size - 1 : 0);
        }
        else
        {
            SetPlayPosition(m_stopPosition + elapsed);
            m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
            m_pDSBuffer->Play(0, 0, 0);
        }
    }
    // Run on every step, as the factor follows the distance; it also lifts a buffer just resumed
    // from the lowest volume. A muted sound stays at the lowest, since SetVolume returns before it
    // reaches the buffer.
    SetVolume(m_volume);
}

// ---------------------------------------------------------------- 3D parameters

float SoundObject::ClampedMinDistance(float distance) const
{
    // Keeps the minimum distance above zero, whatever the caller passes.
    return std::max(distance, FLT_EPSILON);
}

HRESULT SoundObject::SendParameters()
{
    // SetObjectProperties and SetDistances store their values before they come here, so what is
    // set while the sound waits for a device is not lost: MoveToDevice sends it to the new buffer.
    if (!m_p3DBuffer)
        return E_FAIL;
    m_3DParameters.dwSize = sizeof(DS3DBUFFER);
    const HRESULT hr = m_p3DBuffer->SetAllParameters(&m_3DParameters, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf(GetMainLog(), "  SoundObject::SetObjectProperties error: SetAllParameters for %s returned %s\n",
                  m_name.c_str(), ErrorName(hr));
    return hr;
}

HRESULT SoundObject::SetObjectProperties(const D3DVECTOR& position, const D3DVECTOR& velocity, float minDistance,
                                         float maxDistance)
{
    // m_position keeps the caller's axes and units, which the distance curve measures in. Only the
    // copy for DirectSound is scaled and goes through SwapYZ; the velocity is swapped but not
    // scaled.
    m_position = position;
    m_minDistance = ClampedMinDistance(minDistance);
    m_maxDistance = maxDistance;
    m_3DParameters.vPosition = SwapYZ(ScaleBySoundScale(position));
    m_3DParameters.vVelocity = SwapYZ(velocity);
    // With a curve the volume follows the curve alone: DirectSound's own
    // distance attenuation is switched off by the widest distances.
    m_3DParameters.flMinDistance = m_distanceCurve ? FLT_MAX : m_minDistance;
    m_3DParameters.flMaxDistance = m_distanceCurve ? FLT_MAX : m_maxDistance;
    return SendParameters();
}

HRESULT SoundObject::SetDistances(float minDistance, float maxDistance)
{
    m_minDistance = ClampedMinDistance(minDistance);
    m_maxDistance = maxDistance;
    // DirectSound does not attenuate a sound nearer than its minimum distance, and with FLT_MAX
    // there every listener is nearer.
    m_3DParameters.flMinDistance = m_distanceCurve ? FLT_MAX : m_minDistance;
    m_3DParameters.flMaxDistance = m_distanceCurve ? FLT_MAX : m_maxDistance;
    return SendParameters();
}

HRESULT SoundObject::SetDistancesFrom(const SoundObject& other)
{
    return SetDistances(other.m_minDistance, other.m_maxDistance);
}

void SoundObject::GetDistances(float* minDistance, float* maxDistance) const
{
    if (minDistance)
        *minDistance = m_minDistance;
    if (maxDistance)
        *maxDistance = m_maxDistance;
}

HRESULT SoundObject::ResetDistances()
{
    if (!m_p3DBuffer)
        return E_FAIL;
    m_3DParameters.dwSize = sizeof(DS3DBUFFER);
    // Takes the buffer's present parameters as the base, then puts the sound's own distances over
    // them and sends the whole set back.
    m_p3DBuffer->GetAllParameters(&m_3DParameters);
    return SetDistances(m_minDistance, m_maxDistance);
}

HRESULT SoundObject::SetConeAngles(DWORD inside, DWORD outside)
{
    if (!m_p3DBuffer)
        return E_FAIL;
    m_3DParameters.dwInsideConeAngle = inside;
    m_3DParameters.dwOutsideConeAngle = outside;
    return m_p3DBuffer->SetConeAngles(inside, outside, DS3D_IMMEDIATE);
}

HRESULT SoundObject::SetPosition(const D3DVECTOR& position)
{
    m_position = position;
    if (!m_p3DBuffer)
        return E_FAIL;
    m_3DParameters.vPosition = SwapYZ(ScaleBySoundScale(position));
    const D3DVECTOR& p = m_3DParameters.vPosition;
    return m_p3DBuffer->SetPosition(p.x, p.y, p.z, DS3D_IMMEDIATE);
}

HRESULT SoundObject::SetVelocity(const D3DVECTOR& velocity)
{
    if (!m_p3DBuffer)
        return E_FAIL;
    m_3DParameters.vVelocity = SwapYZ(velocity);
    const D3DVECTOR& v = m_3DParameters.vVelocity;
    return m_p3DBuffer->SetVelocity(v.x, v.y, v.z, DS3D_IMMEDIATE);
}

D3DVECTOR SoundObject::GetVelocity()
{
    D3DVECTOR velocity = {0.0f, 0.0f, 0.0f};
    if (m_p3DBuffer)
        m_p3DBuffer->GetVelocity(&velocity);
    // Swapped again, to undo the swap SetVelocity made on the way in.
    return SwapYZ(velocity);
}

HRESULT SoundObject::SetFrequency(std::uint32_t frequency)
{
    if (!m_pDSBuffer)
        return E_FAIL;
    const DSCAPS& caps = GetSoundDeviceCaps();
    // Limits are applied only when the device reports a maximum; a maximum of 0 would otherwise
    // force every frequency down to 0. With limits of 100 and 200000, a request for 250000 becomes
    // 200000.
    if (caps.dwMaxSecondarySampleRate != 0)
        frequency = std::clamp<std::uint32_t>(frequency, caps.dwMinSecondarySampleRate, caps.dwMaxSecondarySampleRate);
    m_frequency = frequency;
    return m_pDSBuffer->SetFrequency(frequency);
}

std::uint32_t SoundObject::GetFrequency()
{
    DWORD frequency = 0;
    if (m_pDSBuffer && SUCCEEDED(m_pDSBuffer->GetFrequency(&frequency)))
        return frequency;
    return m_frequency;
}

void SoundObject::AttachObject(Object* object)
{
    m_attachedObject = object;
    // Steps the sound at once, so it takes the object's position now and not on the next frame.
    Update();
}

HRESULT SoundObject::UpdatePosition()
{
    if (m_attachedObject && g_positionReader)
        m_position = g_positionReader(m_attachedObject);
    return SetPosition(m_position);
}

bool SoundObject::IsSoftware()
{
    DSBCAPS caps = {};
    return SUCCEEDED(GetCaps(&caps)) && !(caps.dwFlags & DSBCAPS_LOCHARDWARE);
}

HRESULT SoundObject::GetCaps(DSBCAPS* caps)
{
    if (!m_pDSBuffer || !caps)
        return E_FAIL;
    // DirectSound requires the size to be filled in before the call.
    caps->dwSize = sizeof(DSBCAPS);
    return m_pDSBuffer->GetCaps(caps);
}

// ---------------------------------------------------------------- the sound device going and coming back

void SoundObject::LetDeviceGo()
{
    if (!m_pDSBuffer && !m_waitsForDevice)
        return;  // never made: it waits for no device
    // Runs once per loss. On a second call the buffer is already gone, IsPlaying would answer
    // false, and a looped sound waiting to go on would be forgotten.
    if (!m_waitsForDevice)
    {
        // Only a looped sound sounds on: a one-shot sound of the moment is over.
        m_looping = m_looping && IsPlaying();
        m_playing = m_looping;
        m_repeatCount = 0;
        // Cleared only after IsPlaying was asked above, so that a loop out of hearing still counts
        // as playing and goes on with the next device.
        m_virtuallyStopped = false;
        m_waitsForDevice = true;
    }
    ReleaseBuffers();
}

HRESULT SoundObject::MoveToDevice()
{
    if (!m_waitsForDevice)
        return S_OK;
    // What the sound was set to outlives the buffer: the new one gets it.
    const DS3DBUFFER parameters = m_3DParameters;
    const std::uint32_t frequency = m_frequency;
    HRESULT hr = MakeBuffer(FormatRecord(), m_size, false);
    m_3DParameters = parameters;
    m_frequency = frequency;
    // A sound whose source could not be read at its load sounds as silent
    // as it did.
    if (SUCCEEDED(hr) && !m_pcm.empty())
        hr = WriteBuffer(m_pcm);
    if (SUCCEEDED(hr))
    {
        if (m_p3DBuffer)
            SendParameters();
        if (m_frequencyControl && frequency != 0)
            SetFrequency(frequency);
        // The volume is set before the play starts, because a new buffer stands at full volume and
        // would be heard so for a moment.
        if (m_muted)
            m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
        else
            SetVolume(m_volume);
        // Only a loop can still be marked as playing here, as LetDeviceGo cleared the flag for the
        // rest. It begins again from the start of the new buffer.
        if (m_playing)
            hr = m_pDSBuffer->Play(0, 0, DSBPLAY_LOOPING);
        NoteSoundDeviceFailure(hr);
    }
    if (FAILED(hr))
    {
        // Refused by this device: it waits on, for the next try.
        ReleaseBuffers();
        if (!m_moveRefusalNamed)
            LogPrintf(GetMainLog(), "Sound: the sound device refuses %s (%s): it is tried again on its own\n",
                      m_name.c_str(), ErrorName(hr));
        // Named once however often the move is retried; m_waitsForDevice stays set, so the next
        // call tries again.
        m_moveRefusalNamed = true;
        return hr;
    }
    m_waitsForDevice = false;
    if (m_moveRefusalNamed)
        LogPrintf(GetMainLog(), "Sound: the sound device takes %s at last: it goes on\n", m_name.c_str());
    m_moveRefusalNamed = false;
    return S_OK;
}
