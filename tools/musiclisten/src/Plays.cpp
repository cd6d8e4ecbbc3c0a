// Sections: runs of the fine sweep and their labels; segments; silence;
// holes inside segments; plays; the whole way; what sounds at the end.
#include "Plays.h"

#include "MarkedSongs.h"
#include "Median.h"
#include "Silence.h"
#include "Ticks.h"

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
// What the windows of a short stretch read of its place can be this far off
// (a window across a note of the melody): stretches that go on from each
// other to within it go on. A repeat or a loss this short is not told.
constexpr double kReadPrecision = 0.010;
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

void SnapEdgesToSilence(std::vector<Segment>& segments, const std::vector<float>& samples)
{
    for (Segment& segment : segments)
    {
        const auto begin = static_cast<std::ptrdiff_t>(std::lround(segment.begin * kSampleRate));
        const auto end = static_cast<std::ptrdiff_t>(std::lround(segment.end * kSampleRate));
        // The last quiet sample before the sound, the first after it: a
        // look that starts inside the silence goes to its edge.
        const auto size = static_cast<std::ptrdiff_t>(samples.size());
        for (std::ptrdiff_t at = begin + kHop; at >= begin - kHop; --at)
            if (IsQuietAt(samples, at))
            {
                while (at + 1 < size && IsQuietAt(samples, at + 1))
                    ++at;
                segment.begin = std::max(segment.begin - kHopSeconds, static_cast<double>(at + 1) / kSampleRate);
                break;
            }
        for (std::ptrdiff_t at = end - kHop; at <= end + kHop; ++at)
            if (IsQuietAt(samples, at))
            {
                while (at > 0 && IsQuietAt(samples, at - 1))
                    --at;
                segment.end = std::min(segment.end + kHopSeconds, static_cast<double>(at) / kSampleRate);
                break;
            }
    }
}

namespace
{
// Half the short window the fine sweep is read in.
constexpr double kHalfWindow = 512.0 / kSampleRate;

using SampleRange = std::pair<std::ptrdiff_t, std::ptrdiff_t>;

// The silences inside a stretch: runs of quiet samples as IsQuietAt reads
// them, the stretch's own edges left out.
std::vector<SampleRange> SilencesInside(const std::vector<float>& samples, std::ptrdiff_t from, std::ptrdiff_t to)
{
    std::vector<SampleRange> silences;
    std::ptrdiff_t start = -1;
    for (std::ptrdiff_t at = std::max<std::ptrdiff_t>(from, 0); at < to && at < static_cast<std::ptrdiff_t>(samples.size());
         ++at)
    {
        const bool quiet = std::fabs(samples[at]) < kQuietSample;
        if (quiet && start < 0)
            start = at;
        else if (!quiet && start >= 0)
        {
            if (start > from && static_cast<std::size_t>(at - start) >= kQuietRun)
                silences.emplace_back(start, at);
            start = -1;
        }
    }
    return silences;
}

// The offset the windows wholly inside a piece read, or NaN when none does.
double PieceOffset(const Segment& piece, const std::vector<FrameMarks>& frames, const std::vector<ListEntry>& list)
{
    const auto first = std::lower_bound(frames.begin(), frames.end(), piece.begin + kHalfWindow,
                                        [](const FrameMarks& frame, double time) { return frame.time < time; });
    std::vector<double> offsets;
    for (auto frame = first; frame != frames.end() && frame->time + kHalfWindow <= piece.end; ++frame)
    {
        double offset = 0.0;
        if (frame->fine >= 0.0 && frame->songId == piece.songId && ReadLabel(*frame, list, offset) &&
            std::fabs(offset - piece.offset) <= 2 * kSameOffset)
            offsets.push_back(offset);
    }
    return offsets.empty() ? std::nan("") : Median(offsets);
}

// The offset at which `after` goes on in the song where `before` ended.
double OffsetGoingOn(const Segment& before, const Segment& after)
{
    return before.offset + (after.begin - before.end);
}
}

void SplitAtSilences(std::vector<Segment>& segments, const std::vector<FrameMarks>& frames,
                     const std::vector<float>& samples, const std::vector<ListEntry>& list)
{
    std::vector<Segment> split;
    for (const Segment& segment : segments)
    {
        // A stretch that its edges, moved onto silence, left empty.
        if (segment.end <= segment.begin)
            continue;
        std::vector<Segment> pieces;
        double begin = segment.begin;
        for (const auto& [from, to] : SilencesInside(samples, std::lround(segment.begin * kSampleRate),
                                                      std::lround(segment.end * kSampleRate)))
        {
            pieces.push_back(segment);
            pieces.back().begin = begin;
            pieces.back().end = static_cast<double>(from) / kSampleRate;
            begin = static_cast<double>(to) / kSampleRate;
        }
        pieces.push_back(segment);
        pieces.back().begin = begin;
        std::vector<double> offsets;
        for (const Segment& piece : pieces)
            offsets.push_back(PieceOffset(piece, frames, list));
        // A piece no window reads whole, or one that goes on from the piece
        // before to within the reading's precision, goes on from it.
        for (std::size_t i = 0; i < pieces.size(); ++i)
        {
            if (i == 0)
            {
                pieces[i].offset = std::isnan(offsets[i]) ? segment.offset : offsets[i];
                continue;
            }
            const double goingOn = OffsetGoingOn(pieces[i - 1], pieces[i]);
            pieces[i].offset =
                std::isnan(offsets[i]) || std::fabs(offsets[i] - goingOn) <= kReadPrecision ? goingOn : offsets[i];
        }
        split.insert(split.end(), pieces.begin(), pieces.end());
    }
    // A stretch too short for its windows to place it well (between two
    // holes, say) goes on from the one before when it reads near that.
    for (std::size_t i = 1; i < split.size(); ++i)
    {
        Segment& segment = split[i];
        const Segment& before = split[i - 1];
        const double goingOn = OffsetGoingOn(before, segment);
        if (segment.songId == before.songId && segment.end - segment.begin < kShortSegment &&
            std::fabs(segment.offset - goingOn) <= 2 * kSameOffset)
            segment.offset = goingOn;
    }
    segments = std::move(split);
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
        double from = std::clamp(segment.From(), 0.0, length);
        const double to = std::clamp(segment.To(), 0.0, length);
        if (reached >= 0.0 && std::fabs(from - reached) <= kReadPrecision)
            from = std::min(reached, to);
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

void MeasureGaps(Play& play, const std::vector<float>& samples, const std::vector<Outage>& outages)
{
    play.holes.clear();
    play.silentInside = 0.0;
    play.unread = 0.0;
    play.outagesInside.clear();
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
                const double runEnd = static_cast<double>(at) / kSampleRate;
                const double runBegin = runEnd - static_cast<double>(run) / kSampleRate;
                bool outage = false;
                for (std::size_t o = 0; o < outages.size(); ++o)
                    if (Overlaps(outages[o], runBegin, runEnd))
                    {
                        outage = true;
                        if (std::find(play.outagesInside.begin(), play.outagesInside.end(), o) ==
                            play.outagesInside.end())
                            play.outagesInside.push_back(o);
                    }
                if (!outage && run > kReportedHole * kSampleRate)
                    play.holes.push_back({runBegin, runEnd - runBegin});
                quiet += run;
                if (!outage)
                    play.silentInside += static_cast<double>(run) / kSampleRate;
                run = 0;
            }
        }
        play.unread += static_cast<double>(std::max<std::ptrdiff_t>(0, to - from - quiet)) / kSampleRate;
    }
}

std::vector<Play> AnalyseRecording(const std::vector<float>& recording, const std::vector<ListEntry>& list,
                                   const std::vector<Outage>& outages)
{
    // A tick alone in a hole is no sound of the song: the hole's silence
    // goes on under it.
    const std::vector<float> samples = WithoutLoneTicks(recording);
    const std::vector<FrameMarks> frames = ReadMarks(samples);
    std::vector<Segment> segments = FindSegments(frames, list);
    SnapEdgesToSilence(segments, samples);
    SplitAtSilences(segments, frames, samples, list);
    std::vector<Play> plays = FindPlays(segments, list);
    for (Play& play : plays)
        MeasureGaps(play, samples, outages);
    return plays;
}

namespace
{
// A song whose last sound lies this far before the end of the recording no
// longer sounds there.
constexpr double kStillSounding = 0.3;
}

std::optional<Sounding> SoundingAtEnd(const std::vector<float>& recording, const std::vector<ListEntry>& list)
{
    const std::vector<Play> plays = AnalyseRecording(recording, list);
    if (plays.empty())
        return std::nullopt;
    const Segment& last = plays.back().segments.back();
    if (static_cast<double>(recording.size()) / kSampleRate - last.end > kStillSounding)
        return std::nullopt;
    return Sounding{plays.back().entry, last.To()};
}
}
