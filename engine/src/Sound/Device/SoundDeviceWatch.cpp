// Sections: the live device, a new device, what waits for the device.
#include "Sound/Device/SoundDeviceWatch.h"

#include <algorithm>

#include "Sound/Device/SoundDeviceTry.h"
#include "Sound/DirectSound.h"
#include "Sound/DirectSoundStream.h"
#include "Sound/SoundObject.h"
#include "Sound/SoundSystem.h"
#include "Utils/DXErrors.h"
#include "Utils/Log.h"

namespace
{
// "1 sound", "2 sounds", and for the streams "the music stream", "2 music
// streams".
std::string CountOf(int count, const char* one, const char* many)
{
    return count == 1 ? std::string(one) : std::to_string(count) + " " + many;
}

// A ring made on the old device after it was let go would keep that device
// alive, and with it every new one: each try finds them let go.
void LetRingsGo()
{
    DirectSoundStream::ForEachRing([](DirectSoundStream& ring) { ring.LetDeviceGo(); });
}

// What a part of a return holds, in words: "2 sounds and the music stream".
std::string WhatOf(int sounds, int rings)
{
    std::string what;
    if (sounds > 0)
        what = CountOf(sounds, "1 sound", "sounds");
    if (rings > 0)
        what += (what.empty() ? "" : " and ") + CountOf(rings, "the music stream", "music streams");
    return what;
}
}

CSoundDeviceWatch& CSoundDeviceWatch::Instance()
{
    static CSoundDeviceWatch watch;
    return watch;
}

CSoundDeviceWatch::CSoundDeviceWatch() = default;
CSoundDeviceWatch::~CSoundDeviceWatch() = default;

void WatchSoundDevice()
{
    CSoundDeviceWatch::Instance().Update();
}

bool IsSoundDeviceAway()
{
    return CSoundDeviceWatch::Instance().IsDeviceAway();
}

double CSoundDeviceWatch::SecondsSinceHeard() const
{
    return static_cast<double>(SoundSystem().TimeGetTime() - m_heardAt) / 1000.0;
}

void CSoundDeviceWatch::Reset()
{
    m_try.reset();
    m_answered.clear();
    m_retryMs = kRetryMs;
    m_refused = false;
    m_refusedRetryMs = kRetryMs;
    m_ringRefusalNamed = false;
    m_probe.Drop();
    m_probeDevice = 0;
    SetState(State::Live);
    m_standingSince = SoundSystem().TimeGetTime();
    m_heardAt = m_standingSince;
    TakeSoundDeviceFailure();
}

void CSoundDeviceWatch::SetState(State state)
{
    m_state = state;
    m_away = state != State::Live;
}

void CSoundDeviceWatch::Update()
{
    const DWORD now = SoundSystem().TimeGetTime();
    std::erase_if(m_answered, [](const std::unique_ptr<CSoundDeviceTry>& answered) { return answered->HasEnded(); });
    switch (m_state)
    {
    case State::Live:
        WatchLiveDevice(now);
        if (m_state == State::Live && m_refused && now - m_lastRefusedTry >= m_refusedRetryMs)
            RetryRefused(now);
        break;
    case State::Away:
        if (now - m_lastTry >= m_retryMs)
            StartTry(now);
        break;
    case State::Trying:
        LookAtTry(now);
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
    if (!m_probe.IsMade() || m_probeDevice != SoundDeviceGeneration())
    {
        MakeLiveProbe(now);
        return;  // its first look comes with the next frame
    }
    // A look that failed tells nothing (nor counts as standing); one that
    // found the probe lost starts it again.
    const CSoundProbe::Look look = m_probe.LookAt();
    if (look == CSoundProbe::Look::Moved || look == CSoundProbe::Look::Over)
        m_heardAt = HeardUntil(now);
    m_lastLook = now;
    if (look != CSoundProbe::Look::Stands)
    {
        m_standingSince = now;
        return;
    }
    if (now - m_standingSince >= kStandingBoundMs)
        GoAway(now, "its play cursor has stood still for " + std::to_string(kStandingBoundMs / 1000) + " s");
}

DWORD CSoundDeviceWatch::HeardUntil(DWORD now) const
{
    // The probe plays in real time: it was heard as long after the last
    // look as its cursor went on, which is up to this look while the device
    // plays, and less when the device stopped in between (a busy machine's
    // frames come seconds apart) or the probe played to its end. A cursor
    // that lags by what a device's mixing takes, one faster than real time
    // and one that tells no amount were heard up to now.
    const DWORD step = m_probe.LastStepMs();
    return step == 0 || now - m_lastLook <= step + kCursorLagMs ? now : m_lastLook + step;
}

void CSoundDeviceWatch::MakeLiveProbe(DWORD now)
{
    // A probe that could not be made is tried again at the pace of new
    // devices; meanwhile only failing calls tell that the device stopped.
    const std::uint64_t device = SoundDeviceGeneration();
    if (!m_probe.IsMade() && m_probeDevice == device && now - m_lastTry < kRetryMs)
        return;
    m_probeDevice = device;
    m_standingSince = now;
    m_lastLook = now;
    if (!m_probe.Make(g_pDS))
        m_lastTry = now;
}

void CSoundDeviceWatch::GoAway(DWORD now, const std::string& why)
{
    LogPrintf(GetMainLog(), "Sound: the sound device stopped (%s): sounds and music wait for one that answers\n",
              why.c_str());
    LetEverythingGo(m_heardAt);
    SetState(State::Away);
    m_lastTry = now;
    m_refused = false;  // whatever waited, waits for the next device
}

void CSoundDeviceWatch::LetEverythingGo(DWORD heardAt)
{
    m_probe.Drop();
    for (SoundObject* sound : SoundObject::All())
        sound->LetDeviceGo();
    // A stream goes on from what the listener heard: its cursor may have
    // run on after the device stopped.
    DirectSoundStream::ForEachRing([heardAt](DirectSoundStream& ring) { ring.LetDeviceGo(heardAt); });
    LetDirectSoundGo();
}

// ---------------------------------------------------------------- a new device

void CSoundDeviceWatch::StartTry(DWORD now)
{
    m_lastTry = now;
    LetRingsGo();
    auto attempt = std::make_unique<CSoundDeviceTry>();
    if (!attempt->Start(kProbeBoundMs, kRetryMs, m_answerHook))
        return;  // no worker: tried again at the next pace
    m_try = std::move(attempt);
    SetState(State::Trying);
}

void CSoundDeviceWatch::LookAtTry(DWORD now)
{
    const CSoundDeviceTry::Outcome outcome = m_try->GetOutcome();
    if (outcome == CSoundDeviceTry::Outcome::Trying)
    {
        // The worker tries again at its pace.
        if (now - m_lastTry >= kRetryMs)
        {
            m_lastTry = now;
            LetRingsGo();
        }
        return;
    }
    if (outcome == CSoundDeviceTry::Outcome::Answers)
    {
        PreparedSoundDevice device = m_try->TakeDevice(m_probe);
        m_answered.push_back(std::move(m_try));
        ComeBack(now, device);
        return;
    }
    // The next try at the pace, from when this one gave up; one that made a
    // device that refused its primary buffer comes later each time.
    m_lastTry = m_try->EndedAt();
    if (outcome == CSoundDeviceTry::Outcome::Refuses)
        m_retryMs = std::min<DWORD>(m_retryMs * 2, kLongestRetryMs);
    m_try.reset();
    SetState(State::Away);
}

void CSoundDeviceWatch::ComeBack(DWORD now, PreparedSoundDevice& device)
{
    // The try's probe stays: it watches the device from now on.
    InstallDirectSound(device);
    m_retryMs = kRetryMs;
    m_probeDevice = SoundDeviceGeneration();
    m_standingSince = now;
    m_heardAt = now;  // its probe was seen moving
    m_lastLook = now;
    SetState(State::Live);
    const Moves moves = MoveWhatWaits();
    if (!moves.AnyRefused())
        LogPrintf(GetMainLog(), "Sound: a sound device answers again: sounds and music go on\n");
    else
    {
        const std::string moved = WhatOf(moves.sounds, moves.rings);
        const std::string refused = WhatOf(moves.soundsRefused, moves.ringsRefused);
        const bool many = moves.sounds + moves.rings > 1;
        LogPrintf(GetMainLog(), "Sound: a sound device answers again: %s; %s refused (see above), tried again\n",
                  moved.empty() ? "nothing goes on yet" : (moved + (many ? " go on" : " goes on")).c_str(),
                  refused.c_str());
    }
    TakeSoundDeviceFailure();  // what the old device's buffers said is over
    m_refused = moves.AnyRefused();
    m_lastRefusedTry = now;
    m_refusedRetryMs = kRetryMs;
}

// ---------------------------------------------------------------- what waits for the device

CSoundDeviceWatch::Moves CSoundDeviceWatch::MoveWhatWaits()
{
    // Each gets its try, whatever the others did.
    Moves moves;
    for (SoundObject* sound : SoundObject::All())
    {
        if (!sound->WaitsForDevice())
            continue;
        if (SUCCEEDED(sound->MoveToDevice()))
            ++moves.sounds;
        else
            ++moves.soundsRefused;
    }
    const std::uint64_t generation = SoundDeviceGeneration();
    DirectSoundStream::ForEachRing([this, generation, &moves](DirectSoundStream& ring) {
        const bool waited = ring.IsWaitingForDevice();
        if (ring.MoveToDevice(g_pDS, generation))
        {
            moves.rings += waited ? 1 : 0;
            if (waited && m_ringRefusalNamed)
            {
                LogPrintf(GetMainLog(), "Sound: the sound device takes the music stream at last: it goes on\n");
                m_ringRefusalNamed = false;
            }
            return;
        }
        ++moves.ringsRefused;
        // Once, as a sound's: the stream is tried again and again.
        if (!m_ringRefusalNamed)
            LogPrintf(GetMainLog(), "Sound: the sound device refuses the music stream (%s): it is tried again on its "
                                    "own\n",
                      GetDXErrorName(ring.GetBufferRefusal()));
        m_ringRefusalNamed = true;
    });
    if (moves.ringsRefused == 0)
        m_ringRefusalNamed = false;  // a refused stream that ended since is named no more
    return moves;
}

void CSoundDeviceWatch::RetryRefused(DWORD now)
{
    m_lastRefusedTry = now;
    const Moves moves = MoveWhatWaits();
    m_refused = moves.AnyRefused();
    m_refusedRetryMs = m_refused ? std::min<DWORD>(m_refusedRetryMs * 2, kLongestRetryMs) : kRetryMs;
}
