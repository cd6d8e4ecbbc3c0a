// The follow-on: a change of track that waits for no frame. A busy machine's
// frames come a third of a second or more apart, and the listener would hear
// the time from a track's end to the frame that sees it as silence before
// the next. While a plain one-shot play goes on, the open of the entry after
// it is made ahead on a worker that waits for the play's end (told by its
// back end as it comes) and then opens and starts that entry at once; the
// frame that sees the end takes it as the next play's open. Only where the
// next entry is the one the frame would open right then: whatever else
// changes the sequence cancels it, and the frame's own open takes over.
// After a return of the sound device a graph opens only in a playback
// process made ready for that device, as every open of one does: the
// follow-on waits for the end, then for that renewal.
#include <algorithm>

#include "Sound/DirectShowObject.h"
#include "Sound/MusicPlayer.h"
#include "Sound/Workers/MusicJob.h"

void CMusicPlayer::PrepareFollowOn()
{
    if (m_followOn || m_going || m_deviceAway || m_tracks.empty())
        return;
    // The outside library's streams start on the main thread: nothing to
    // gain.
    if (m_bassUsable)
        return;
    // A plain one-shot play that was heard and still plays: its sequence
    // waits for its end, then stops it and steps on to the next entry. A
    // fade or a loop moves on by a frame's judgement; a play that goes on
    // where it was cut off by the device starts where that says.
    if (m_loop || m_fade || m_state != WaitForEnd || m_queue.IsInterrupted() || m_resumeEntry >= 0)
        return;
    const auto& commands = m_queue.Commands();
    if (commands.size() != 2 || commands[0].first != StopTrack || commands[1].first != NextTrack)
        return;
    CMusicTrack* playing = PlayingTrack();
    if (!playing || m_playingIndex != m_currentIndex || !m_watch.active || !m_watch.sounded || m_watch.loop ||
        !playing->IsPlaying())
        return;
    // The entry NextTrack steps to, as its open would find it now: the
    // waits between rounds and after attempts, opens left running, a graph
    // stuck or being let go hold it back as they would then.
    const auto next = static_cast<std::int32_t>((static_cast<std::size_t>(m_currentIndex) + 1) % m_tracks.size());
    CMusicTrack& following = *m_tracks[static_cast<std::size_t>(next)];
    if (following.GetType() == WaveTrack || Now() < m_retryAt || OpensLeftRunning() >= kMostOpensLeftRunning ||
        IsHeldBack(next))
        return;
    // In this process no graph is made while another stops: not while the
    // one before is let go, nor while the one that ends still plays out.
    if (UsesDirectShow(following) && !DirectShowObject::PlaysInHosts() &&
        (IsGraphBeingLetGo() || UsesDirectShow(*playing)))
        return;
    CMusicTrackEnd end = playing->WatchEnd();
    if (end.IsEmpty())
        return;
    // As loud as the sequence makes it right after its start.
    CMusicJob::StartAtOnce start;
    start.volume = following.VolumeFor(m_fullVolume);
    start.muted = following.IsMuted();
    m_followOn = CMusicJob::FollowOn(following.GetEntry(), following.GetFailedStamp(), m_opener, start,
                                     std::move(end), HostRenewalEnd(following));
    if (!m_followOn)
        return;
    m_followOn->startedAt = Now();
    m_followOn->startFrame = m_frame;
    m_followOn->entryIndex = next;
    m_followOn->deviceStops = m_deviceStops;
}

void CMusicPlayer::CancelFollowOn()
{
    m_followOnDue = false;
    if (!m_followOn)
        return;
    m_followOn->Cancel();
    // One that waited ends at once; one that opens is let go once it ends.
    m_jobs.push_back(std::move(m_followOn));
}

void CMusicPlayer::AdoptFollowOn(bool loop)
{
    if (!m_followOn)
        return;
    if (!m_followOnDue || loop || m_followOn->entryIndex != m_playingIndex)
    {
        CancelFollowOn();
        return;
    }
    m_followOnDue = false;
    // It opens now, if its end did not start it already; its bound runs
    // from here, and the frame goes on to take what it made.
    m_followOn->Go();
    m_followOn->startedAt = Now();
    m_followOn->startFrame = 0;  // taken in this very frame once it is done
    m_waitingPlay.openJob = std::move(m_followOn);
}
