// Sections: runs of the fine sweep and their labels; segments; silence;
// plays.
#include "Plays.h"

#include "MarkedSongs.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace MusicListen
{
namespace
{
namespace Marks = SoundGen::Marks;

// Marks of one stretch agree on where the fine sweep stands to this much.
constexpr double kSameOffset = 0.015;
// Unmarked windows inside a stretch (a tick over the song) up to this long
// do not break it.
constexpr double kLongestUnread = 0.045;
// Fewer marked windows in a row are taken for noise.
constexpr std::size_t kLeastFrames = 3;
// Within a run of the fine sweep, fewer windows that read another song or
// another second are taken for misread.
constexpr std::size_t kLeastLabelsToSplit = 10;
// A stretch shorter than this holds too few windows to be sure of its second.
constexpr double kShortSegment = 0.1;
// A song heard again from its start is a new play when the one before
// reached its end or paused this long.
constexpr double kStartZone = 0.2;
constexpr double kEndZone = 0.5;
constexpr double kPauseBeforeReplay = 0.3;

// The difference of two offsets on the fine sweep's circle of one second.
double CircularDifference(double a, double b)
{
    double d = std::fmod(a - b, Marks::kFinePeriod);
    if (d > Marks::kFinePeriod / 2)
        d -= Marks::kFinePeriod;
    if (d < -Marks::kFinePeriod / 2)
        d += Marks::kFinePeriod;
    return d;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Consecutive marked windows whose fine sweep keeps its place.
std::vector<std::vector<const FrameMarks*>> FineRuns(const std::vector<FrameMarks>& frames)
{
    std::vector<std::vector<const FrameMarks*>> runs;
    std::vector<const FrameMarks*> run;
    double phase = 0.0;
    for (const FrameMarks& frame : frames)
    {
        if (frame.fine < 0.0)
            continue;
        const double framePhase = frame.time - frame.fine;
        const bool fits = !run.empty() && frame.time - run.back()->time <= kLongestUnread + kHopSeconds &&
                          std::fabs(CircularDifference(framePhase, phase)) <= kSameOffset;
        if (!fits)
        {
            if (run.size() >= kLeastFrames)
                runs.push_back(run);
            run.clear();
            phase = framePhase;
        }
        run.push_back(&frame);
    }
    if (run.size() >= kLeastFrames)
        runs.push_back(run);
    return runs;
}

// A window's own reading of where it stands: its song, and through the slow
// sweep the second its fine sweep stands in.
struct Label
{
    std::size_t frame;  // in its run
    int songId;
    double offset;  // recording time minus song position
};

bool ReadLabel(const FrameMarks& frame, const std::vector<ListEntry>& list, double& offset)
{
    const ListEntry* song = FindSong(list, frame.songId);
    if (!song)
        return false;
    double second = 0.0;
    if (song->seconds > Marks::kFinePeriod)
    {
        if (frame.coarseHz <= 0.0)
            return false;
        const double rough = Marks::CoarsePositionOf(frame.coarseHz, song->seconds);
        second = std::round((rough - frame.fine) / Marks::kFinePeriod) * Marks::kFinePeriod;
    }
    offset = frame.time - (second + frame.fine);
    return true;
}

// Labels in a row that agree, with their offsets' median.
struct LabelGroup
{
    std::vector<Label> labels;
    double offset = 0.0;
};

std::vector<LabelGroup> GroupLabels(const std::vector<Label>& labels)
{
    std::vector<LabelGroup> groups;
    for (const Label& label : labels)
    {
        const bool joins = !groups.empty() && groups.back().labels.back().songId == label.songId &&
                           std::fabs(groups.back().labels.back().offset - label.offset) <= kSameOffset;
        if (!joins)
            groups.emplace_back();
        groups.back().labels.push_back(label);
    }
    // A few windows misread (another sound over the song, a window across
    // two songs or across a jump) are passed over, and the groups they split
    // join again: only a stretch of its own splits a run.
    std::size_t largest = 0;
    for (const LabelGroup& group : groups)
        largest = std::max(largest, group.labels.size());
    const std::size_t least = std::min(largest, kLeastLabelsToSplit);
    std::vector<LabelGroup> kept;
    for (LabelGroup& group : groups)
    {
        if (group.labels.size() < least)
            continue;
        const Label& first = group.labels.front();
        if (!kept.empty() && kept.back().labels.back().songId == first.songId &&
            std::fabs(kept.back().labels.back().offset - first.offset) <= kSameOffset)
            kept.back().labels.insert(kept.back().labels.end(), group.labels.begin(), group.labels.end());
        else
            kept.push_back(std::move(group));
    }
    for (LabelGroup& group : kept)
    {
        std::vector<double> offsets;
        for (const Label& label : group.labels)
            offsets.push_back(label.offset);
        group.offset = Median(offsets);
    }
    return kept;
}

// A run of one fine sweep may still hold several stretches: two songs whose
// sweeps happen to stand alike, or a jump by whole seconds (a sound ring
// played again). Its windows' labels split it.
void SplitRun(const std::vector<const FrameMarks*>& run, const std::vector<ListEntry>& list,
              std::vector<Segment>& segments)
{
    std::vector<Label> labels;
    for (std::size_t i = 0; i < run.size(); ++i)
    {
        Label label{i, run[i]->songId, 0.0};
        if (ReadLabel(*run[i], list, label.offset))
            labels.push_back(label);
    }
    const std::vector<LabelGroup> groups = GroupLabels(labels);
    for (std::size_t g = 0; g < groups.size(); ++g)
    {
        // Windows between two groups go half to each.
        const std::size_t first = g == 0 ? 0 : (groups[g - 1].labels.back().frame + groups[g].labels.front().frame + 1) / 2;
        const std::size_t last =
            g + 1 == groups.size() ? run.size() - 1
                                   : (groups[g].labels.back().frame + groups[g + 1].labels.front().frame + 1) / 2 - 1;
        const ListEntry* song = FindSong(list, groups[g].labels.front().songId);
        Segment segment;
        segment.songId = song->songId;
        segment.offset = groups[g].offset;
        // A window reads a sound from about half a hop before its centre
        // to half a hop after; the edges of a window reach past the song.
        segment.begin = std::max(run[first]->time - kHopSeconds / 2, segment.offset);
        segment.end = std::min(run[last]->time + kHopSeconds / 2, segment.offset + song->decodedSeconds);
        // Windows no sweep could be read in (under a tick, say) split a
        // stretch that goes on where it was.
        if (!segments.empty() && segments.back().songId == segment.songId &&
            std::fabs(segments.back().offset - segment.offset) <= kSameOffset)
            segments.back().end = segment.end;
        else if (segment.end > segment.begin)
            segments.push_back(segment);
    }
}
}

namespace
{
// A stretch too short for the slow sweep's reading to be sure of its second
// (a window across the jumps of chopped sound reads it a second off) takes
// the second that goes on from the stretch before it.
void ContinueShortSegments(std::vector<Segment>& segments, const std::vector<ListEntry>& list)
{
    for (std::size_t i = 1; i < segments.size(); ++i)
    {
        Segment& segment = segments[i];
        const Segment& before = segments[i - 1];
        const ListEntry* song = FindSong(list, segment.songId);
        if (segment.end - segment.begin >= kShortSegment || before.songId != segment.songId ||
            song->seconds <= Marks::kFinePeriod)
            continue;
        double best = segment.offset;
        for (double second : {-Marks::kFinePeriod, Marks::kFinePeriod})
            if (std::fabs(segment.From() - second - before.To()) < std::fabs(segment.begin - best - before.To()))
                best = segment.offset + second;
        segment.offset = best;
    }
    // Stretches that now go on from each other are one.
    std::vector<Segment> joined;
    for (const Segment& segment : segments)
        if (!joined.empty() && joined.back().songId == segment.songId &&
            std::fabs(joined.back().offset - segment.offset) <= kSameOffset)
            joined.back().end = segment.end;
        else
            joined.push_back(segment);
    segments = std::move(joined);
}
}

std::vector<Segment> FindSegments(const std::vector<FrameMarks>& frames, const std::vector<ListEntry>& list)
{
    std::vector<Segment> segments;
    for (const auto& run : FineRuns(frames))
        SplitRun(run, list, segments);
    ContinueShortSegments(segments, list);
    return segments;
}

namespace
{
// Silence, to the sample: a sound of any song crosses this level within a
// fraction of this many samples.
constexpr float kQuietSample = 3e-4f;
constexpr std::size_t kQuietRun = 32;

// Whether the sample lies in a run of quiet samples.
bool IsQuietAt(const std::vector<float>& samples, std::ptrdiff_t at)
{
    const auto size = static_cast<std::ptrdiff_t>(samples.size());
    if (at < 0 || at >= size)
        return true;
    std::ptrdiff_t from = at, to = at;
    while (from > 0 && std::fabs(samples[from - 1]) < kQuietSample && at - from < static_cast<std::ptrdiff_t>(kQuietRun))
        --from;
    while (to + 1 < size && std::fabs(samples[to + 1]) < kQuietSample && to - at < static_cast<std::ptrdiff_t>(kQuietRun))
        ++to;
    return std::fabs(samples[at]) < kQuietSample && static_cast<std::size_t>(to - from + 1) >= kQuietRun;
}
}

void SnapEdgesToSilence(std::vector<Segment>& segments, const std::vector<float>& samples)
{
    for (Segment& segment : segments)
    {
        const auto begin = static_cast<std::ptrdiff_t>(std::lround(segment.begin * kSampleRate));
        const auto end = static_cast<std::ptrdiff_t>(std::lround(segment.end * kSampleRate));
        // The last quiet sample before the sound, the first after it.
        for (std::ptrdiff_t at = begin + kHop; at >= begin - kHop; --at)
            if (IsQuietAt(samples, at))
            {
                segment.begin = std::max(segment.begin - kHopSeconds, static_cast<double>(at + 1) / kSampleRate);
                break;
            }
        for (std::ptrdiff_t at = end - kHop; at <= end + kHop; ++at)
            if (IsQuietAt(samples, at))
            {
                segment.end = std::min(segment.end + kHopSeconds, static_cast<double>(at) / kSampleRate);
                break;
            }
    }
}

namespace
{
bool StartsNewPlay(const Play& play, const Segment& segment)
{
    if (play.entry->songId != segment.songId)
        return true;
    // Only a song that goes back to its start: a short song's own start
    // zone may go on after a hole.
    const Segment& last = play.segments.back();
    return segment.From() <= kStartZone && segment.From() < last.To() - kSameOffset &&
           (last.To() >= play.entry->decodedSeconds - kEndZone || segment.begin - last.end >= kPauseBeforeReplay);
}

// The total length of the union of intervals.
double Covered(std::vector<std::pair<double, double>> intervals)
{
    std::sort(intervals.begin(), intervals.end());
    double total = 0.0, reach = -1e300;
    for (const auto& [from, to] : intervals)
    {
        if (to <= reach)
            continue;
        total += to - std::max(from, reach);
        reach = to;
    }
    return total;
}

void Measure(Play& play)
{
    const double length = play.entry->decodedSeconds;
    std::vector<std::pair<double, double>> heard;
    double sum = 0.0, lowest = length, highest = 0.0, reached = -1.0;
    for (std::size_t i = 0; i < play.segments.size(); ++i)
    {
        const Segment& segment = play.segments[i];
        const double from = std::clamp(segment.From(), 0.0, length), to = std::clamp(segment.To(), 0.0, length);
        heard.emplace_back(from, to);
        sum += to - from;
        lowest = std::min(lowest, from);
        highest = std::max(highest, to);
        if (reached >= 0.0 && from < reached - kSameOffset)
            ++play.wentBack;
        reached = std::max(reached, to);
    }
    const double covered = Covered(heard);
    play.begin = play.segments.front().begin;
    play.end = play.segments.back().end;
    play.startCut = lowest;
    play.endCut = length - highest;
    play.heardTwice = sum - covered;
    play.missingInside = std::max(0.0, (highest - lowest) - covered);
}
}

std::vector<Play> FindPlays(const std::vector<Segment>& segments, const std::vector<ListEntry>& list)
{
    std::vector<Play> plays;
    for (const Segment& segment : segments)
    {
        if (plays.empty() || StartsNewPlay(plays.back(), segment))
        {
            plays.emplace_back();
            plays.back().entry = FindSong(list, segment.songId);
        }
        plays.back().segments.push_back(segment);
    }
    for (Play& play : plays)
        Measure(play);
    return plays;
}

void MeasureGaps(Play& play, const std::vector<float>& samples)
{
    play.holes.clear();
    play.silentInside = 0.0;
    play.unread = 0.0;
    for (std::size_t i = 1; i < play.segments.size(); ++i)
    {
        const auto from = static_cast<std::ptrdiff_t>(std::lround(play.segments[i - 1].end * kSampleRate));
        const auto to = static_cast<std::ptrdiff_t>(std::lround(play.segments[i].begin * kSampleRate));
        std::ptrdiff_t quiet = 0, run = 0;
        for (std::ptrdiff_t at = from; at <= to; ++at)
        {
            const bool silent = at < to && IsQuietAt(samples, at);
            if (silent)
                ++run;
            if ((!silent || at == to) && run > 0)
            {
                if (run > kReportedHole * kSampleRate)
                    play.holes.push_back(static_cast<double>(run) / kSampleRate);
                quiet += run;
                run = 0;
            }
        }
        play.silentInside += static_cast<double>(quiet) / kSampleRate;
        play.unread += static_cast<double>(std::max<std::ptrdiff_t>(0, to - from - quiet)) / kSampleRate;
    }
}

std::vector<Play> AnalyseRecording(const std::vector<float>& samples, const std::vector<ListEntry>& list)
{
    std::vector<Segment> segments = FindSegments(ReadMarks(samples), list);
    SnapEdgesToSilence(segments, samples);
    std::vector<Play> plays = FindPlays(segments, list);
    for (Play& play : plays)
        MeasureGaps(play, samples);
    return plays;
}
}
