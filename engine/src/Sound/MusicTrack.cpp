/*
 * Gives one music entry a uniform set of controls over whichever back end plays it: a sound
 * buffer, a DirectShow graph, an Ogg stream or a BASS stream. A back end comes in through
 * AdoptBackend or AdoptPlayingBackend and leaves through TakeBackend or DestroyBackend; in
 * between, a control goes to the first one held. Volume, mute and failure state belong to the
 * track and outlast a back end, so they can be put onto the next one. The waits after failures are
 * plain data here: the caller passes in the time and the wait lengths.
 */
#include "Sound/MusicTrack.h"

#include <algorithm>
#include <utility>

#include "Sound/DirectShowObject.h"
#include "Sound/OggStream.h"
#include "Sound/SoundObject.h"
#include "Utils/TextEncoding.h"

CMusicBackend::CMusicBackend() = default;
CMusicBackend::~CMusicBackend() = default;
CMusicBackend::CMusicBackend(CMusicBackend&&) noexcept = default;
CMusicBackend& CMusicBackend::operator=(CMusicBackend&&) noexcept = default;

// Mutes before stopping. ToggleMute flips, so the mute state is checked first, or a back end
// already muted would turn audible. A BASS stream is not touched here: TakeBackend stops it before
// it calls this.
void CMusicBackend::Silence()
{
    if (directShow)
    {
        if (!directShow->IsMuted())
            directShow->ToggleMute();
        directShow->Stop();
    }
    if (ogg)
    {
        if (DirectSoundStream* ring = ogg->GetStream(); ring && !ring->IsMuted())
            ring->ToggleMute();
        ogg->Stop();
    }
    if (sound)
    {
        if (!sound->IsMuted())
            sound->ToggleMute();
        sound->Stop();
    }
}

CMusicTrackEnd::~CMusicTrackEnd()
{
    if (event)
        CloseHandle(event);
}

// The source gives up its event, so only one destructor closes the handle.
CMusicTrackEnd::CMusicTrackEnd(CMusicTrackEnd&& other) noexcept
    : event(std::exchange(other.event, nullptr)), look(std::move(other.look))
{
}

CMusicTrackEnd& CMusicTrackEnd::operator=(CMusicTrackEnd&& other) noexcept
{
    // Without this check a self-assignment would close the event and then keep the closed handle.
    if (this != &other)
    {
        if (event)
            CloseHandle(event);
        event = std::exchange(other.event, nullptr);
        look = std::move(other.look);
    }
    return *this;
}

CMusicFileStamp CMusicFileStamp::Of(const std::string& name)
{
    CMusicFileStamp stamp;
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    const std::wstring wide = Utf8ToWide(name);
    if (wide.empty() || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data))
    {
        // With an empty name the system call was skipped, so GetLastError would hold some earlier
        // call's error.
        stamp.error = wide.empty() ? ERROR_INVALID_NAME : GetLastError();
        return stamp;
    }
    stamp.exists = true;
    stamp.attributes = data.dwFileAttributes;
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. A high part of 1
    // and a low part of 5 give 4294967301.
    stamp.size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    stamp.written =
        (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    return stamp;
}

CMusicTrack::CMusicTrack(const Bass::CLibrary* bass, Entry entry) : m_bass(bass), m_entry(std::move(entry))
{
}

CMusicTrack::~CMusicTrack()
{
    Stop();
    DestroyBackend();
}

void CMusicTrack::AdoptBackend(CMusicBackend backend)
{
    // The old back end goes first: the BASS stream is a bare handle, and overwriting it would
    // leave it unfreed.
    DestroyBackend();
    m_sound = std::move(backend.sound);
    m_directShow = std::move(backend.directShow);
    m_ogg = std::move(backend.ogg);
    m_bassStream = backend.bassStream;
}

CMusicBackend CMusicTrack::TakeBackend()
{
    if (m_bassStream)
        m_bass->ChannelStop(m_bassStream);
    CMusicBackend backend;
    backend.sound = std::move(m_sound);
    backend.directShow = std::move(m_directShow);
    backend.ogg = std::move(m_ogg);
    backend.bassStream = m_bassStream;
    // The handle now belongs to the returned back end; left here, DestroyBackend would free it a
    // second time.
    m_bassStream = 0;
    backend.Silence();
    return backend;
}

void CMusicTrack::RememberFailure(const CMusicFileStamp& stamp)
{
    m_failed = true;
    m_failedStamp = stamp;
}

// Each attempt put off in a row doubles the wait up to the longest: a first wait of 5 and a
// longest of 30 give 5, 10, 20, 30, 30.
void CMusicTrack::PostponeAttempt(double now, double firstWait, double longest)
{
    m_postponeWait = m_postponeWait > 0.0 ? std::min(m_postponeWait * 2.0, longest) : firstWait;
    m_postponedUntil = now + m_postponeWait;
}

void CMusicTrack::ClearPostponement()
{
    // The wait length stays, so a next postponement goes on doubling from it; only ForgetFailure
    // starts it afresh.
    m_postponedUntil = 0.0;
    m_postponedForDevice = false;
}

void CMusicTrack::PostponeForDevice(double now, double firstWait, double longest)
{
    PostponeAttempt(now, firstWait, longest);
    m_postponedForDevice = true;
}

bool CMusicTrack::IsFailureReported(const CMusicFileStamp* stamp) const
{
    // Where either stamp is missing nothing can be compared, and the failure counts as reported
    // already.
    if (!m_failureReported)
        return false;
    // A file that changed since may fail for another reason.
    return !stamp || !m_reportedStampKnown || *stamp == m_reportedStamp;
}

void CMusicTrack::SetFailureReported(const CMusicFileStamp* stamp)
{
    m_failureReported = true;
    m_reportedStampKnown = stamp != nullptr;
    if (stamp)
        m_reportedStamp = *stamp;
}

void CMusicTrack::ForgetFailure()
{
    m_failed = false;
    m_failureReported = false;
    m_reportedStampKnown = false;
    m_postponedUntil = 0.0;
    m_postponeWait = 0.0;
    m_postponedForDevice = false;
}

void CMusicTrack::DestroyBackend()
{
    m_sound.reset();
    m_directShow.reset();
    m_ogg.reset();
    if (m_bassStream && m_bass && m_bass->StreamFree)
        m_bass->StreamFree(m_bassStream);
    m_bassStream = 0;
}

CMusicTrack::Backend CMusicTrack::GetBackend() const
{
    if (m_sound)
        return Backend::StaticSound;
    if (m_directShow)
        return Backend::DirectShow;
    if (m_ogg)
        return Backend::OggStream;
    if (m_bassStream)
        return Backend::BassStream;
    return Backend::None;
}

bool CMusicTrack::Play(bool loop)
{
    if (m_sound)
        return SUCCEEDED(m_sound->PlayBuffer(loop));
    if (m_directShow)
        return m_directShow->Play(loop);
    if (m_ogg)
        return m_ogg->Play(loop);
    if (m_bassStream)
    {
        // The last argument is the mask: only the loop flag changes, and it is cleared as well as
        // set, so an earlier looped play leaves nothing behind.
        m_bass->ChannelFlags(m_bassStream, loop ? Bass::kSampleLoop : 0, Bass::kSampleLoop);
        return m_bass->ChannelPlay(m_bassStream, TRUE) != FALSE;
    }
    return false;
}

bool CMusicTrack::Stop()
{
    if (m_sound)
        return SUCCEEDED(m_sound->Stop());
    if (m_directShow)
        return m_directShow->Stop();
    if (m_ogg)
        return m_ogg->Stop();
    if (m_bassStream)
        return m_bass->ChannelStop(m_bassStream) != FALSE;
    return false;
}

bool CMusicTrack::SetVolume(std::uint32_t percent)
{
    // Stored before it is applied, so the volume is kept even when this returns false for want of
    // a back end.
    m_volume = VolumeFor(percent);
    return ApplyVolume();
}

std::uint32_t CMusicTrack::VolumeFor(std::uint32_t percent) const
{
    if (m_rangeLow == 0 && m_rangeHigh == 100)
        return percent;
    // Maps 0 to 100 percent onto the track's range and drops the fraction: with a range of 20 to
    // 60, 50 percent gives 40 * 0.5 + 20 = 40.
    return static_cast<std::uint32_t>(
        (static_cast<float>(m_rangeHigh) - static_cast<float>(m_rangeLow)) * (static_cast<float>(percent) * 0.01f) +
        static_cast<float>(m_rangeLow));
}

bool CMusicTrack::ApplyVolume()
{
    if (m_sound)
        return SUCCEEDED(m_sound->SetVolume(m_volume));
    if (m_directShow)
        return m_directShow->SetVolume(m_volume);
    if (m_ogg)
        return m_ogg->GetStream() && m_ogg->GetStream()->SetVolume(m_volume);
    if (m_bassStream)
    {
        // The library has one volume for all its streams.
        if (m_muted)
        {
            // While muted only the volume to come back to changes; setting the library's own would
            // make the music audible. The library counts in hundredths of a percent, so 40 becomes
            // 4000.
            m_savedBassVolume = static_cast<std::int32_t>(m_volume * 100);
            return true;
        }
        return m_bass->SetConfig(Bass::kConfigStreamVolume, m_volume * 100) != FALSE;
    }
    return false;  // kept for the next open
}

void CMusicTrack::ApplyKeptState()
{
    // ApplyMute will not do here: it would save the library's present volume, perhaps another
    // stream's, over this track's own.
    if (m_muted && m_bassStream)
    {
        // Silent now; the track's own volume comes back on unmute.
        m_savedBassVolume = static_cast<std::int32_t>(m_volume * 100);
        m_bass->SetConfig(Bass::kConfigStreamVolume, 0);
        return;
    }
    ApplyVolume();
    if (m_muted)
        ApplyMute();  // a new back end starts unmuted
}

void CMusicTrack::AdoptPlayingBackend(CMusicBackend backend, bool mutedAsStarted)
{
    AdoptBackend(std::move(backend));
    ApplyVolume();
    // Two presses during the open cancel out and need no toggle; one leaves the states different
    // and needs exactly one.
    if (m_muted != mutedAsStarted)
        ApplyMute();  // a toggle: the user's key came while it opened
}

void CMusicTrack::SetVolumeRange(std::uint32_t low, std::uint32_t high)
{
    m_rangeLow = low;
    m_rangeHigh = high;
}

bool CMusicTrack::IsPlaying()
{
    if (m_sound)
        return m_sound->IsPlaying();
    if (m_directShow)
        return m_directShow->IsPlaying();
    if (m_ogg)
        return m_ogg->IsPlaying();
    if (m_bassStream)
        return m_bass->ChannelIsActive(m_bassStream) == Bass::kActivePlaying;
    return false;
}

void CMusicTrack::ToggleMute()
{
    // Flipped first, because ApplyMute reads the new state to choose between saving and restoring
    // the BASS volume.
    m_muted = !m_muted;
    ApplyMute();
}

// Flips the back end rather than setting it, so it may be called only when the back end's mute
// state differs from m_muted.
void CMusicTrack::ApplyMute()
{
    if (m_sound)
        m_sound->ToggleMute();
    else if (m_directShow)
        m_directShow->ToggleMute();
    else if (m_ogg)
    {
        if (m_ogg->GetStream())
            m_ogg->GetStream()->ToggleMute();
    }
    else if (m_bassStream)
    {
        if (!m_muted)
            m_bass->SetConfig(Bass::kConfigStreamVolume, static_cast<DWORD>(m_savedBassVolume));
        else
        {
            m_savedBassVolume = static_cast<std::int32_t>(m_bass->GetConfig(Bass::kConfigStreamVolume));
            m_bass->SetConfig(Bass::kConfigStreamVolume, 0);
        }
    }
}

// A sound buffer or BASS stream gives an empty end, and PrepareFollowOn then makes no open ahead.
CMusicTrackEnd CMusicTrack::WatchEnd() const
{
    CMusicTrackEnd end;
    if (m_directShow)
        end.look = m_directShow->EndLook();
    else if (m_ogg)
    {
        // Its own handle: the stream closes the one it holds as it goes.
        const HANDLE event = m_ogg->EndEvent();
        HANDLE own = nullptr;
        // If the duplication fails the end stays empty. The right to wait is all the copy gets,
        // and CMusicTrackEnd closes it.
        if (event && DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &own, SYNCHRONIZE, FALSE, 0))
            end.event = own;
    }
    return end;
}

namespace
{
// The library reports errors as an invalid byte count or negative seconds; both become 0.
float BassSeconds(const Bass::CLibrary* bass, Bass::Handle stream, Bass::Bytes bytes)
{
    if (bytes == Bass::kInvalidBytes)
        return 0.0f;
    const float seconds = bass->ChannelBytes2Seconds(stream, bytes);
    return seconds > 0.0f ? seconds : 0.0f;
}
}

float CMusicTrack::GetPosition()
{
    if (m_sound)
        return m_sound->GetPlayPosition();
    if (m_directShow)
        return m_directShow->GetPosition();
    if (m_ogg)
        return static_cast<float>(m_ogg->GetPosition());
    if (m_bassStream)
        return BassSeconds(m_bass, m_bassStream, m_bass->ChannelGetPosition(m_bassStream, Bass::kPosByte));
    // Negative, so that no back end is not mistaken for a play at its start.
    return -1.0f;
}

float CMusicTrack::GetDuration()
{
    if (m_sound)
        return m_sound->GetDuration();
    if (m_directShow)
        return m_directShow->GetDuration();
    if (m_ogg)
        return static_cast<float>(m_ogg->GetDuration());
    if (m_bassStream)
        return BassSeconds(m_bass, m_bassStream, m_bass->ChannelGetLength(m_bassStream, Bass::kPosByte));
    return 0.0f;
}
