// Sections: holes around a return; changes of track around a return; the
// returns.
#include "Returns.h"

#include "MarkReader.h"
#include "Silence.h"
#include "Transition.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace MusicListen
{
// ---------------------------------------------------------------- holes around a return

double HoleRate::PerMinute() const
{
    return playSeconds > 0.0 ? static_cast<double>(holes) * 60.0 / playSeconds : 0.0;
}

HoleRate& HoleRate::operator+=(const HoleRate& other)
{
    holes += other.holes;
    playSeconds += other.playSeconds;
    return *this;
}

HoleRate HolesIn::AllKinds() const
{
    HoleRate all;
    for (const auto& [kind, rate] : byKind)
        all += rate;
    return all;
}

namespace
{
double OverlapOf(double from, double to, double windowFrom, double windowTo)
{
    return std::max(0.0, std::min(to, windowTo) - std::max(from, windowFrom));
}

bool InAnOutage(const std::vector<Outage>& outages, double from, double to)
{
    return std::any_of(outages.begin(), outages.end(), [&](const Outage& o) { return Overlaps(o, from, to); });
}

// How long the play was under way between `from` and `to`: its stretches
// and the silences between them, but those that hold an outage (the
// outage's own, and the wait for the music once the server answered,
// which the return's line gives).
double UnderWay(const Play& play, const std::vector<Outage>& outages, double from, double to)
{
    double seconds = 0.0;
    for (std::size_t i = 0; i < play.segments.size(); ++i)
    {
        const Segment& segment = play.segments[i];
        seconds += OverlapOf(segment.begin, segment.end, from, to);
        if (i > 0 && !InAnOutage(outages, play.segments[i - 1].end, segment.begin))
            seconds += OverlapOf(play.segments[i - 1].end, segment.begin, from, to);
    }
    return seconds;
}

HolesIn HolesBetween(const std::vector<Play>& plays, const std::vector<Outage>& outages, double from, double to)
{
    HolesIn holes;
    holes.from = from;
    holes.to = to;
    for (const Play& play : plays)
    {
        if (play.end <= from || play.begin >= to)
            continue;
        HoleRate& rate = holes.byKind[play.entry->kind];
        rate.playSeconds += UnderWay(play, outages, from, to);
        rate.holes += static_cast<std::size_t>(std::count_if(play.holes.begin(), play.holes.end(),
                                                             [&](const Hole& h) { return h.at >= from && h.at < to; }));
    }
    return holes;
}

// The minute before the server ended, from the last other return on, and
// the minute after it answered, up to the next other outage.
void CountHolesAround(Return& back, const std::vector<Play>& plays, const std::vector<Outage>& outages,
                      double recordingEnd)
{
    double before = std::max(0.0, back.outage.stop - kHolesAroundReturn);
    double after = std::min(recordingEnd, back.outage.Answered() + kHolesAroundReturn);
    for (const Outage& other : outages)
    {
        if (other.stop == back.outage.stop)
            continue;
        if (other.Answered() <= back.outage.stop)
            before = std::max(before, std::min(other.Answered(), back.outage.stop));
        if (other.stop >= back.outage.Answered())
            after = std::min(after, other.stop);
    }
    back.holesBefore = HolesBetween(plays, outages, before, back.outage.stop);
    back.holesAfter = HolesBetween(plays, outages, back.outage.Answered(), std::max(after, back.outage.Answered()));
}

// Sound this close after the recording went on was there as it did.
constexpr double kAtResumption = 0.05;

// ---------------------------------------------------------------- changes of track around a return

// The run's changes from an Ogg to the MP3 next in the list, in order: none
// with an unplayable entry or a song not heard between them, nor with an
// outage in their silence.
std::vector<TrackChange> OggToMp3Changes(const std::vector<Play>& plays, const std::vector<ListEntry>& list,
                                         const std::vector<Outage>& outages)
{
    std::vector<TrackChange> changes;
    for (std::size_t i = 1; i < plays.size(); ++i)
    {
        const Play &ogg = plays[i - 1], &mp3 = plays[i];
        const Transition transition = TransitionBetween(ogg, mp3, list);
        if (transition.kinds == "ogg->mp3" && transition.songsPassedOver == 0 &&
            !InAnOutage(outages, ogg.end, mp3.begin))
            changes.push_back({mp3.begin, mp3.begin - ogg.end});
    }
    return changes;
}

// The first change after each return, up to the next outage; then the last
// before each outage that was no return's first.
void FindChangesAround(std::vector<Return>& returns, const std::vector<TrackChange>& changes)
{
    std::vector<bool> firstAfterReturn(changes.size(), false);
    for (Return& back : returns)
    {
        double upTo = std::numeric_limits<double>::infinity();
        for (const Return& other : returns)
            if (other.outage.stop >= back.outage.Answered() && other.outage.stop != back.outage.stop)
                upTo = std::min(upTo, other.outage.stop);
        back.outageAfter = !std::isinf(upTo);
        for (std::size_t i = 0; i < changes.size(); ++i)
            if (changes[i].at >= back.outage.Answered() && changes[i].at < upTo)
            {
                back.oggToMp3After = changes[i];
                firstAfterReturn[i] = true;
                break;
            }
    }
    for (Return& back : returns)
        for (std::size_t i = 0; i < changes.size() && changes[i].at < back.outage.stop; ++i)
            if (!firstAfterReturn[i])
                back.oggToMp3Before = changes[i];
}
}

// ---------------------------------------------------------------- the returns

bool Return::MusicAtResumption() const
{
    return after && outage.resumed >= 0.0 && wentOnAt - outage.resumed < kAtResumption;
}

std::vector<Return> FindReturns(const std::vector<Play>& plays, const std::vector<ListEntry>& list,
                                const std::vector<Outage>& outages, const std::vector<float>& samples)
{
    std::vector<std::pair<const ListEntry*, const Segment*>> heard;
    for (const Play& play : plays)
        for (const Segment& segment : play.segments)
            heard.emplace_back(play.entry, &segment);
    const double recordingEnd = static_cast<double>(samples.size()) / kSampleRate;
    std::vector<Return> returns;
    for (const Outage& outage : outages)
    {
        Return back;
        back.outage = outage;
        // What the old server played until it was gone may reach a little
        // past the moment it was told to end.
        std::size_t next = 0;
        for (std::size_t i = 0; i < heard.size() && heard[i].second->begin < outage.stop; ++i)
        {
            back.before = heard[i].first;
            back.heardTo = heard[i].second->To();
            next = i + 1;
        }
        if (next < heard.size())
        {
            back.after = heard[next].first;
            back.wentOnFrom = heard[next].second->From();
            back.wentOnAt = heard[next].second->begin;
        }
        for (auto at = static_cast<std::ptrdiff_t>(outage.Answered() * kSampleRate);
             at < static_cast<std::ptrdiff_t>(samples.size()); ++at)
            if (!IsQuietAt(samples, at))
            {
                back.firstSoundAt = static_cast<double>(at) / kSampleRate;
                break;
            }
        CountHolesAround(back, plays, outages, recordingEnd);
        returns.push_back(back);
    }
    FindChangesAround(returns, OggToMp3Changes(plays, list, outages));
    return returns;
}
}
