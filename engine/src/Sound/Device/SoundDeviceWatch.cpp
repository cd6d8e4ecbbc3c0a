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

void CSoundDeviceWatch::Reset()
{
    DropCandidate();
    m_state = State::Live;
    m_cursors.clear();
    m_standingSince = SoundSystem().TimeGetTime();
    TakeSoundDeviceFailure();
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
        if (now - m_lastTry >= kRetryMs)
            TryNewDevice(now);
        break;
    case State::Probing:
        LookAtProbe(now);
        break;
    }
}

void CSoundDeviceWatch::WatchLiveDevice(DWORD now)
{
    if (!g_pDS)
        return;  // none was made, or it was released at the end
    if (const HRESULT hr = TakeSoundDeviceFailure(); FAILED(hr))
        GoAway(now, std::string("its buffers answer ") + GetDXErrorName(hr));
    else if (CursorsStand(now))
        GoAway(now, "the play cursors of its sounds have stood still for " +
                        std::to_string(kStandingBoundMs / 1000) + " s");
}

bool CSoundDeviceWatch::CursorsStand(DWORD now)
{
    std::vector<Look> cursors;
    for (SoundObject* sound : SoundObject::All())
        if (Look look = {sound, 0, 0, 0}; sound->ReadPlayingCursor(look.cursor, look.play))
        {
            look.roundMs = static_cast<DWORD>(sound->GetDuration() * 1000.0f);
            cursors.push_back(look);
        }
    DirectSoundStream::ForEachRing([&cursors](DirectSoundStream& ring) {
        if (Look look = {&ring, 0, 0, 0}; ring.ReadPlayingCursor(look.cursor, look.play))
        {
            const DWORD rate = ring.GetStreamFormat().nAvgBytesPerSec;
            look.roundMs = rate ? static_cast<DWORD>(1000ull * ring.GetBufferSize() / rate) : 0;
            cursors.push_back(look);
        }
    });
    // Only a play seen at two looks tells anything: one that started or
    // ended between them (a tick played anew each frame of a slow machine,
    // whose cursor stands at its start at every look) says nothing of the
    // device; nor does one whose cursor may have gone round its buffer
    // since the last look.
    const DWORD sinceLastLook = now - m_lastLook;
    m_lastLook = now;
    bool seenTwice = false, moved = false;
    for (const Look& look : cursors)
    {
        const auto before = std::find_if(m_cursors.begin(), m_cursors.end(), [&look](const Look& seen) {
            return seen.owner == look.owner && seen.play == look.play;
        });
        if (before == m_cursors.end() || sinceLastLook >= look.roundMs)
            continue;
        seenTwice = true;
        moved = moved || before->cursor != look.cursor;
    }
    m_cursors = std::move(cursors);
    if (moved || !seenTwice)
        m_standingSince = now;
    return now - m_standingSince >= kStandingBoundMs;
}

void CSoundDeviceWatch::GoAway(DWORD now, const std::string& why)
{
    LogPrintf(GetMainLog(), "Sound: the sound device stopped (%s): sounds and music wait for one that answers\n",
              why.c_str());
    for (SoundObject* sound : SoundObject::All())
        sound->LetDeviceGo();
    DirectSoundStream::ForEachRing([](DirectSoundStream& ring) { ring.LetDeviceGo(); });
    LetDirectSoundGo();
    m_cursors.clear();
    m_state = State::Away;
    m_lastTry = now;
}

void CSoundDeviceWatch::TryNewDevice(DWORD now)
{
    m_lastTry = now;
    // A ring made on the old device after it was let go would keep that
    // device alive, and with it every new one.
    DirectSoundStream::ForEachRing([](DirectSoundStream& ring) { ring.LetDeviceGo(); });
    if (FAILED(MakeDirectSoundDevice(&m_candidate)))
        return;
    // A second of silence, looped: a device that plays moves its cursor at
    // once, and the next look, however late, finds it elsewhere.
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
    desc.dwBufferBytes = format.nAvgBytesPerSec + format.nBlockAlign;
    desc.lpwfxFormat = &format;
    void* bytes = nullptr;
    DWORD size = 0;
    if (FAILED(m_candidate->CreateSoundBuffer(&desc, &m_probe, nullptr)) || !m_probe ||
        FAILED(m_probe->Lock(0, 0, &bytes, &size, nullptr, nullptr, DSBLOCK_ENTIREBUFFER)))
    {
        DropCandidate();
        return;
    }
    std::fill_n(static_cast<BYTE*>(bytes), size, BYTE{0});
    m_probe->Unlock(bytes, size, nullptr, 0);
    if (FAILED(m_probe->GetCurrentPosition(&m_probeCursor, nullptr)) || FAILED(m_probe->Play(0, 0, DSBPLAY_LOOPING)))
    {
        DropCandidate();
        return;
    }
    m_probeStart = now;
    m_state = State::Probing;
}

void CSoundDeviceWatch::LookAtProbe(DWORD now)
{
    DWORD cursor = 0;
    if (SUCCEEDED(m_probe->GetCurrentPosition(&cursor, nullptr)) && cursor != m_probeCursor)
    {
        ComeBack();
        return;
    }
    if (now - m_probeStart < kProbeBoundMs)
        return;
    DropCandidate();
    m_state = State::Away;
    m_lastTry = now;
}

void CSoundDeviceWatch::DropCandidate()
{
    if (m_probe)
    {
        m_probe->Stop();
        m_probe->Release();
    }
    m_probe = nullptr;
    if (m_candidate)
        m_candidate->Release();
    m_candidate = nullptr;
}

void CSoundDeviceWatch::ComeBack()
{
    m_probe->Stop();
    m_probe->Release();
    m_probe = nullptr;
    IDirectSound8* device = m_candidate;
    m_candidate = nullptr;
    const DWORD now = SoundSystem().TimeGetTime();
    if (FAILED(InstallDirectSound(device)))
    {
        LetDirectSoundGo();
        m_state = State::Away;
        m_lastTry = now;
        return;
    }
    for (SoundObject* sound : SoundObject::All())
        sound->MoveToDevice();
    const std::uint64_t generation = SoundDeviceGeneration();
    DirectSoundStream::ForEachRing([generation](DirectSoundStream& ring) { ring.MoveToDevice(g_pDS, generation); });
    LogPrintf(GetMainLog(), "Sound: a sound device answers again: sounds and music go on\n");
    TakeSoundDeviceFailure();  // what the old device's buffers said is over
    m_cursors.clear();
    m_standingSince = now;
    m_state = State::Live;
}
