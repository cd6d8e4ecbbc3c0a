#include "Sound/Device/SoundDeviceWatch.h"

#include <algorithm>

#include "Sound/DirectSound.h"
#include "Sound/DirectSoundStream.h"
#include "Sound/SoundObject.h"
#include "Sound/SoundSystem.h"
#include "Utils/DXErrors.h"
#include "Utils/Log.h"

CSoundDeviceWatch& CSoundDeviceWatch::Instance()
{
    static CSoundDeviceWatch watch;
    return watch;
}

void WatchSoundDevice()
{
    CSoundDeviceWatch::Instance().Update();
}

bool IsSoundDeviceAway()
{
    return CSoundDeviceWatch::Instance().IsDeviceAway();
}

bool IsSoundDeviceStanding()
{
    return CSoundDeviceWatch::Instance().IsDeviceStanding();
}

double CSoundDeviceWatch::SecondsSinceHeard() const
{
    return static_cast<double>(SoundSystem().TimeGetTime() - m_standingSince) / 1000.0;
}

void CSoundDeviceWatch::Reset()
{
    m_retryMs = kRetryMs;
    DropCandidate();
    DropProbe();
    m_probeDevice = 0;
    SetState(State::Live);
    m_standingSince = SoundSystem().TimeGetTime();
    TakeSoundDeviceFailure();
}

void CSoundDeviceWatch::SetState(State state)
{
    m_state = state;
    m_away = state != State::Live;
    m_standing = state != State::Live;
}

void CSoundDeviceWatch::Update()
{
    const DWORD now = SoundSystem().TimeGetTime();
    switch (m_state)
    {
    case State::Live:
        WatchLiveDevice(now);
        break;
    case State::Away:
        if (now - m_lastTry >= m_retryMs)
            TryNewDevice(now);
        break;
    case State::Probing:
        LookAtCandidate(now);
        break;
    }
}

// ---------------------------------------------------------------- the live device

void CSoundDeviceWatch::WatchLiveDevice(DWORD now)
{
    if (!g_pDS)
        return;  // none was made, or it was released at the end
    if (const HRESULT hr = TakeSoundDeviceFailure(); FAILED(hr))
    {
        GoAway(now, std::string("its buffers answer ") + GetDXErrorName(hr));
        return;
    }
    if (!m_probe || m_probeDevice != SoundDeviceGeneration())
    {
        MakeLiveProbe(now);
        return;  // its first look comes with the next frame
    }
    if (LookAtProbe() != Look::Stands)
    {
        m_standingSince = now;
        m_standing = false;
        return;
    }
    m_standing = true;
    if (now - m_standingSince >= kStandingBoundMs)
        GoAway(now, "its play cursor has stood still for " + std::to_string(kStandingBoundMs / 1000) + " s");
}

void CSoundDeviceWatch::MakeLiveProbe(DWORD now)
{
    // A probe that could not be made is tried again at the pace of new
    // devices; meanwhile only failing calls tell that the device stopped.
    const std::uint64_t device = SoundDeviceGeneration();
    if (!m_probe && m_probeDevice == device && now - m_lastTry < kRetryMs)
        return;
    m_probeDevice = device;
    m_standingSince = now;
    if (!MakeProbe(g_pDS))
        m_lastTry = now;
}

void CSoundDeviceWatch::GoAway(DWORD now, const std::string& why)
{
    LogPrintf(GetMainLog(), "Sound: the sound device stopped (%s): sounds and music wait for one that answers\n",
              why.c_str());
    LetEverythingGo();
    SetState(State::Away);
    m_lastTry = now;
}

void CSoundDeviceWatch::LetEverythingGo()
{
    DropProbe();
    for (SoundObject* sound : SoundObject::All())
        sound->LetDeviceGo();
    DirectSoundStream::ForEachRing([](DirectSoundStream& ring) { ring.LetDeviceGo(); });
    LetDirectSoundGo();
}

// ---------------------------------------------------------------- a new device

void CSoundDeviceWatch::TryNewDevice(DWORD now)
{
    m_lastTry = now;
    // A ring made on the old device after it was let go would keep that
    // device alive, and with it every new one.
    DirectSoundStream::ForEachRing([](DirectSoundStream& ring) { ring.LetDeviceGo(); });
    if (FAILED(MakeDirectSoundDevice(&m_candidate)))
        return;
    if (!MakeProbe(m_candidate))
    {
        DropCandidate();
        return;
    }
    m_probeStart = now;
    SetState(State::Probing);
}

void CSoundDeviceWatch::LookAtCandidate(DWORD now)
{
    if (LookAtProbe() == Look::Moved)
    {
        ComeBack(now);
        return;
    }
    if (now - m_probeStart < kProbeBoundMs)
        return;
    DropCandidate();
    SetState(State::Away);
    m_lastTry = now;
}

void CSoundDeviceWatch::ComeBack(DWORD now)
{
    // The candidate's probe stays: it watches the device from now on.
    IDirectSound8* device = m_candidate;
    m_candidate = nullptr;
    if (FAILED(InstallDirectSound(device)) || !MoveEverything())
    {
        // Said nothing yet: the next try may bring them all.
        LetEverythingGo();
        SetState(State::Away);
        m_lastTry = now;
        m_retryMs = std::min<DWORD>(m_retryMs * 2, kLongestRetryMs);
        return;
    }
    m_retryMs = kRetryMs;
    LogPrintf(GetMainLog(), "Sound: a sound device answers again: sounds and music go on\n");
    TakeSoundDeviceFailure();  // what the old device's buffers said is over
    m_probeDevice = SoundDeviceGeneration();
    m_standingSince = now;
    SetState(State::Live);
}

bool CSoundDeviceWatch::MoveEverything()
{
    // Each gets its try, whatever the others did.
    bool moved = true;
    for (SoundObject* sound : SoundObject::All())
        moved = sound->MoveToDevice() && moved;
    const std::uint64_t generation = SoundDeviceGeneration();
    DirectSoundStream::ForEachRing(
        [generation, &moved](DirectSoundStream& ring) { moved = ring.MoveToDevice(g_pDS, generation) && moved; });
    return moved;
}

// ---------------------------------------------------------------- the probe

bool CSoundDeviceWatch::MakeProbe(IDirectSound8* device)
{
    DropProbe();
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, kProbeRate, kProbeRate, 1, 8, 0};
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(desc);
    // Global focus: it plays on while the window is in the background.
    desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
    desc.dwBufferBytes = kProbeRate * kProbeMs / 1000;
    desc.lpwfxFormat = &format;
    HRESULT hr = device->CreateSoundBuffer(&desc, &m_probe, nullptr);
    if (FAILED(hr))
        m_probe = nullptr;
    else if (!m_probe)
        hr = E_POINTER;
    void* bytes = nullptr;
    DWORD size = 0;
    if (SUCCEEDED(hr))
        hr = m_probe->Lock(0, 0, &bytes, &size, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
    if (FAILED(hr))
    {
        NoteSoundDeviceFailure(hr);
        DropProbe();
        return false;
    }
    std::fill_n(static_cast<BYTE*>(bytes), size, BYTE{0x80});  // 8-bit silence
    m_probe->Unlock(bytes, size, nullptr, 0);
    if (!StartProbe())
    {
        DropProbe();
        return false;
    }
    return true;
}

bool CSoundDeviceWatch::StartProbe()
{
    HRESULT hr = m_probe->SetCurrentPosition(0);
    if (SUCCEEDED(hr))
        hr = m_probe->Play(0, 0, 0);
    NoteSoundDeviceFailure(hr);
    m_probeCursor = 0;
    return SUCCEEDED(hr);
}

CSoundDeviceWatch::Look CSoundDeviceWatch::LookAtProbe()
{
    DWORD status = 0;
    HRESULT hr = m_probe->GetStatus(&status);
    if (FAILED(hr))
    {
        NoteSoundDeviceFailure(hr);
        return Look::Unknown;
    }
    if (status & DSBSTATUS_BUFFERLOST)
    {
        // Taken by another program for a while: that is no device that
        // stopped (the sounds' own restores tell one that does not come
        // back).
        if (SUCCEEDED(m_probe->Restore()))
            StartProbe();
        return Look::Unknown;
    }
    if (!(status & DSBSTATUS_PLAYING))
        return StartProbe() ? Look::Moved : Look::Unknown;  // it played to its end
    DWORD cursor = 0;
    hr = m_probe->GetCurrentPosition(&cursor, nullptr);
    if (FAILED(hr))
    {
        NoteSoundDeviceFailure(hr);
        return Look::Unknown;
    }
    const bool moved = cursor != m_probeCursor;
    m_probeCursor = cursor;
    return moved ? Look::Moved : Look::Stands;
}

void CSoundDeviceWatch::DropProbe()
{
    if (m_probe)
    {
        m_probe->Stop();
        m_probe->Release();
    }
    m_probe = nullptr;
}

void CSoundDeviceWatch::DropCandidate()
{
    DropProbe();
    if (m_candidate)
        m_candidate->Release();
    m_candidate = nullptr;
}
