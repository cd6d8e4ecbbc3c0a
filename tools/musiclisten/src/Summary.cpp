// Sections: the entries reached; a line per play; the lines of a return; the
// log; the summary.
#include "Summary.h"

#include "Median.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace MusicListen
{
namespace
{
// One piece of a line: snprintf cuts text past 511 characters. The values go through C varargs, so
// a std::string must be passed as c_str().
std::string Format(const char* format, auto... values)
{
    char text[512];
    std::snprintf(text, sizeof(text), format, values...);
    return text;
}

// A play that ended this close to its song's end reached it.
constexpr double kWholeRoundEndCut = 0.5;

// Figures of a kind of measurement over several plays.
struct Figures
{
    // Empty means not measured, and Line prints it so. Sum and Max give 0.0 for it all the same,
    // so callers that must tell the two apart look at values.empty().
    std::vector<double> values;
    void Add(double value) { values.push_back(value); }
    double Sum() const
    {
        double sum = 0.0;
        for (double v : values)
            sum += v;
        return sum;
    }
    double Max() const { return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end()); }
    std::size_t Above(double limit) const
    {
        return static_cast<std::size_t>(std::count_if(values.begin(), values.end(), [limit](double v) { return v > limit; }));
    }
    std::string Line() const
    {
        return values.empty() ? "none measured"
                              : Format("n=%zu median %.3f s, max %.3f s", values.size(), Median(values), Max());
    }
};

// Whether the silence from `from` to `to` holds some of an outage, and the
// number of the first such return.
std::size_t OutageIn(const std::vector<Return>& returns, double from, double to)
{
    // Numbered from 1, as PrintReturn prints the returns, so 0 is free to mean none and the result
    // serves as a condition.
    for (std::size_t i = 0; i < returns.size(); ++i)
        if (Overlaps(returns[i].outage, from, to))
            return i + 1;
    return 0;
}
}

// ---------------------------------------------------------------- the entries reached

std::vector<bool> ReachedEntries(const std::vector<Play>& plays, const std::vector<ListEntry>& list)
{
    // Walks the list from its first entry to each play in turn, marking what lies between. With
    // five entries and plays of 0, 2 and 2, the second play marks 0, 1 and 2; the third marks all
    // five if the play before it ended within 0.5 s of the song's end, and nothing new otherwise.
    std::vector<bool> reached(list.size(), false);
    std::size_t at = 0;
    for (std::size_t i = 0; i < plays.size(); ++i)
    {
        // The entry must point into this very list, as IndexOf subtracts addresses; an index past
        // its end would keep the walk below from stopping.
        const std::size_t to = IndexOf(plays[i].entry, list);
        // A song heard again after its end went round the whole list; one
        // started again before its end (after an outage, say) did not.
        if (i > 0 && to == at && plays[i - 1].endCut <= kWholeRoundEndCut)
            std::fill(reached.begin(), reached.end(), true);
        // Wraps past the end: from entry 4 of five to entry 1 it marks 4 and 0.
        for (; at != to; at = (at + 1) % list.size())
            reached[at] = true;
        // The walk stops short of this entry, and takes no step when the play is of the same entry
        // as the last.
        reached[to] = true;
    }
    return reached;
}

// ---------------------------------------------------------------- a line per play

namespace
{
// Builds the line from pieces, some printed only when there is something to tell. It needs all the
// plays, as the silence before this one is measured from the end of its predecessor.
void PrintPlay(std::ostream& out, std::size_t index, const std::vector<Play>& plays, const std::vector<ListEntry>& list,
               const std::vector<Return>& returns)
{
    const Play& play = plays[index];
    out << Format("play %zu at %.2f s: %s %s (file %.3f s): played %.3f s (%+.3f)", index + 1, play.begin,
                  play.entry->kind.c_str(), play.entry->fileName.c_str(), play.entry->decodedSeconds, play.Played(),
                  play.LengthError());
    if (index > 0)
    {
        const Transition transition = TransitionBetween(plays[index - 1], play, list);
        // The kinds include unplayable entries between the two songs: an ogg, a bad file and an
        // mp3 give "ogg->bad->mp3", while songs skipped on the way are only counted. The bracket
        // opened here is closed after the optional parts.
        out << Format(", silence before %.3f s (%s", play.begin - plays[index - 1].end, transition.kinds.c_str());
        if (transition.songsPassedOver > 0)
            out << Format(", %d songs of the list not heard", transition.songsPassedOver);
        if (const std::size_t outage = OutageIn(returns, plays[index - 1].end, play.begin))
            out << Format(", the sound server away in it: return %zu", outage);
        out << ")";
    }
    out << Format(", start cut %.3f s, end cut %.3f s, heard twice %.3f s (%d times back), missing inside %.3f s"
                  " (unread sound %.3f s)",
                  play.startCut, play.endCut, play.heardTwice, play.wentBack, play.missingInside, play.unread);
    out << Format(", silent inside %.3f s, holes > %.0f ms: %zu", play.silentInside, kReportedHole * 1000,
                  play.holes.size());
    for (const Hole& hole : play.holes)
        out << Format(" %.3f", hole.length);
    // outagesInside holds indexes from 0, while the printed returns count from 1.
    for (std::size_t outage : play.outagesInside)
        out << Format(" [the sound server was away inside it: return %zu]", outage + 1);
    if (index == 0)
        out << " [first play: its start is under the clock's fade-in]";
    if (index + 1 == plays.size())
        out << " [last play: the run ended during it]";
    out << "\n";
}

// ---------------------------------------------------------------- the lines of a return

void PrintReturn(std::ostream& out, std::size_t index, const Return& back)
{
    // A piece without a measured moment is left out or replaced by words, so that a missing figure
    // is not printed as a number.
    out << Format("return %zu: the sound server ended at %.3f s and answered again at %.3f s (%.3f s later): ", index + 1,
                  back.outage.stop, back.outage.Answered(), back.outage.Answered() - back.outage.stop);
    if (back.before)
        out << Format("%s %s heard to %.3f s", back.before->kind.c_str(), back.before->fileName.c_str(), back.heardTo);
    else
        out << "no song heard before it";
    // Asked before `after`, which by itself only tells that some song was heard. A positive jump
    // is sound skipped, a negative one sound repeated; a jump of zero is printed as skipped.
    if (back.SameSong())
        out << Format("; went on at %.3f s (%+.3f s: %s)", back.wentOnFrom, back.Jump(),
                      back.Jump() >= 0.0 ? "skipped" : "heard twice");
    else if (back.after)
        out << Format("; the next song heard: %s %s from %.3f s", back.after->kind.c_str(), back.after->fileName.c_str(),
                      back.wentOnFrom);
    else
        out << "; no song heard after it";
    // A negative time stands for no such moment, here and for firstSoundAt below; subtracting from
    // it would print a meaningless delay.
    if (back.outage.resumed >= 0.0)
        out << Format("; recorded again %.3f s after the server answered", back.outage.resumed - back.outage.Answered());
    if (back.after)
        out << Format("; music heard again %.3f s after the server answered", back.MusicAfterBack());
    if (back.MusicAtResumption())
        out << " (it sounded as the recording went on: it may have come sooner, and from earlier in the song)";
    if (back.firstSoundAt >= 0.0)
        out << Format(", the first sound of any kind %.3f s after", back.SoundAfterBack());
    else
        out << ", no sound after it";
    // Both sides are printed for each return. Where no change was found after it, outageAfter
    // chooses the words, as another outage ahead ends the stretch that counts for this one.
    out << "; silence before the mp3 at an ogg->mp3 change of track: "
        << (back.oggToMp3Before.Found()
                ? Format("%.3f s the last before it (at %.3f s)", back.oggToMp3Before.silence, back.oggToMp3Before.at)
                : std::string("none before it"))
        << " -> "
        << (back.oggToMp3After.Found()
                ? Format("%.3f s the first after it (at %.3f s)", back.oggToMp3After.silence, back.oggToMp3After.at)
                : std::string(back.outageAfter ? "none after it before the next outage" : "none after it"))
        << "\n";
}

// "1.03 (1 in 0.97 min)", or "no play" where no play of the kind was under way.
std::string RateText(const HoleRate& rate)
{
    // A rate of 0.00 means play without holes, so a kind with no play time gets words instead.
    return rate.playSeconds > 0.0
               ? Format("%.2f (%zu in %.2f min)", rate.PerMinute(), rate.holes, rate.playSeconds / 60.0)
               : std::string("no play");
}

// "ogg 0.00 (0 in 1.00 min) -> 1.03 (1 in 0.97 min); ...; all kinds ...":
// the kinds of either side, and all of them together.
std::string RatesSideBySide(const std::map<std::string, HoleRate>& before, const std::map<std::string, HoleRate>& after)
{
    // Joins both sides by kind: a kind found on one side only keeps a default HoleRate on the
    // other. The totals add up the HoleRates themselves, so the rate for all kinds comes from the
    // sum and is not a mean of the printed rates.
    std::map<std::string, std::pair<HoleRate, HoleRate>> kinds;
    HoleRate allBefore, allAfter;
    for (const auto& [kind, rate] : before)
    {
        kinds[kind].first = rate;
        allBefore += rate;
    }
    for (const auto& [kind, rate] : after)
    {
        kinds[kind].second = rate;
        allAfter += rate;
    }
    std::string text;
    for (const auto& [kind, rates] : kinds)
        text += kind + " " + RateText(rates.first) + " -> " + RateText(rates.second) + "; ";
    return text + "all kinds " + RateText(allBefore) + " -> " + RateText(allAfter);
}

void PrintHolesAround(std::ostream& out, std::size_t index, const Return& back)
{
    out << Format("return %zu, holes over %.0f ms a minute of play, the minute before the server ended (%.1f-%.1f s)"
                  " -> the minute after it answered (%.1f-%.1f s): ",
                  index + 1, kReportedHole * 1000, back.holesBefore.from, back.holesBefore.to, back.holesAfter.from,
                  back.holesAfter.to)
        << RatesSideBySide(back.holesBefore.byKind, back.holesAfter.byKind) << "\n";
}

// ---------------------------------------------------------------- the log

// "named 2 times", or "not reached" for an entry the run never came to.
std::string Named(const std::string& name, int count, const std::vector<bool>& reached, const std::vector<ListEntry>& list)
{
    // A count above 0 is shown whatever `reached` says. For a listed file "named 0 times" is the
    // telling case: the run came to it and the log did not name it. When a name stands in the list
    // more than once, one unreached entry is enough for "not reached".
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].fileName == name && count == 0 && !reached[i])
            return "not reached";
    return Format("named %d times", count);
}

void PrintLog(std::ostream& out, const LogFindings& log, const std::vector<bool>& reached,
              const std::vector<ListEntry>& list)
{
    // The count is printed even at 0, while the waits, unplayable names and other lines below
    // appear only where there are some.
    out << Format("log: %zu lines calling a good song a failure\n", log.songFailures.size());
    for (const std::string& line : log.songFailures)
        out << "  " << line << "\n";
    for (const std::string& line : log.deviceWaits)
        out << "log: waits for the device: " << line << "\n";
    for (const auto& [name, count] : log.unplayableNamed)
        out << Format("log: unplayable %s %s\n", name.c_str(), Named(name, count, reached, list).c_str());
    for (const std::string& line : log.otherMusicLines)
        out << "log: other: " << line << "\n";
}
}

// ---------------------------------------------------------------- the summary

void PrintReport(std::ostream& out, const std::vector<Play>& plays, const std::vector<ListEntry>& list,
                 const LogFindings& log, const std::vector<Return>& returns)
{
    for (std::size_t i = 0; i < plays.size(); ++i)
        PrintPlay(out, i, plays, list, returns);
    for (std::size_t i = 0; i < returns.size(); ++i)
    {
        PrintReturn(out, i, returns[i]);
        PrintHolesAround(out, i, returns[i]);
    }
    // Worked out once, so that PrintLog and the end of the summary judge the unplayable files
    // alike.
    const std::vector<bool> reached = ReachedEntries(plays, list);
    PrintLog(out, log, reached, list);

    // The first play's start lies under the clock's fade-in, and the run
    // ends during the last: they count only for what they show whole. A
    // play's length across an outage, and a silence that holds one, tell
    // nothing of the music.
    std::map<std::string, Figures> silence, lengthError, startCut, endCut;
    // These gather over all kinds: holes gets a value per hole, missing one per play, and repeats
    // one per play that repeated something, so that its size is the number of such plays.
    Figures allSilence, holes, repeats, missing;
    std::size_t wentBack = 0;
    double unread = 0.0, silentInside = 0.0;
    for (std::size_t i = 0; i < plays.size(); ++i)
    {
        const Play& play = plays[i];
        const std::string& kind = play.entry->kind;
        // Every kind heard has its lines, with the figures it has.
        lengthError[kind], startCut[kind], endCut[kind];
        if (i > 0)
        {
            const double before = play.begin - plays[i - 1].end;
            // A gap holding an outage is left out of both silence figures, but the start's cut
            // below still counts.
            if (!OutageIn(returns, plays[i - 1].end, play.begin))
            {
                silence[TransitionBetween(plays[i - 1], play, list).kinds].Add(before);
                allSilence.Add(before);
            }
            startCut[kind].Add(play.startCut);
        }
        if (i + 1 < plays.size())
            endCut[kind].Add(play.endCut);
        // Of four plays only the middle two can count here, and either drops out if an outage fell
        // inside it. The absolute value makes a play too short an error like one too long.
        if (i > 0 && i + 1 < plays.size() && play.outagesInside.empty())
            lengthError[kind].Add(std::fabs(play.LengthError()));
        for (const Hole& hole : play.holes)
            holes.Add(hole.length);
        if (play.heardTwice > 0.0)
            repeats.Add(play.heardTwice);
        missing.Add(play.missingInside);
        wentBack += static_cast<std::size_t>(play.wentBack);
        unread += play.unread;
        silentInside += play.silentInside;
    }
    out << "summary:\n";
    // The sizes are unsigned: without the test, 0 or 1 plays would wrap round to a huge number.
    out << Format("  plays heard: %zu (whole, neither first nor last: %zu)\n", plays.size(),
                  plays.size() > 2 ? plays.size() - 2 : 0);
    out << "  silence before a track, any kinds: " << allSilence.Line() << "\n";
    for (const auto& [kinds, figures] : silence)
        out << "  silence before a track, " << kinds << ": " << figures.Line() << "\n";
    // Kinds whose figures stayed empty still get a line, as the loop above made an entry for each
    // kind heard.
    for (const auto& [kind, figures] : lengthError)
        out << "  " << kind << " played length against the file's, |error|: " << figures.Line()
            << (figures.values.empty() ? " (no play of it was whole: neither first nor last, nor across an outage)" : "")
            << "\n";
    out << Format("  audio heard twice: %.3f s in %zu plays (position went back %zu times)\n",
                  repeats.Sum(), repeats.values.size(), wentBack);
    out << Format("  audio missing inside plays: %.3f s (most in one play %.3f s)\n",
                  missing.Sum(), missing.Max());
    out << Format("  holes over 50 ms: %zu, over 100 ms: %zu, longest %.3f s\n", holes.Above(0.05), holes.Above(0.1),
                  holes.Max());
    out << Format("  silence inside plays, holes of any length: %.3f s\n", silentInside);
    out << Format("  sound in plays that no mark could be read in: %.3f s\n", unread);
    // Empty only when the kind was heard once, as the first play. If ogg is played three times,
    // the first play among them, the line reads "of 2".
    for (const auto& [kind, figures] : startCut)
        out << (figures.values.empty()
                    ? Format("  %s starts cut by more than %.0f ms: none measured (its only play was the first)\n",
                             kind.c_str(), kCutTolerance * 1000)
                    : Format("  %s starts cut by more than %.0f ms: %zu of %zu (most %.3f s)\n", kind.c_str(),
                             kCutTolerance * 1000, figures.Above(kCutTolerance), figures.values.size(), figures.Max()));
    for (const auto& [kind, figures] : endCut)
        out << (figures.values.empty()
                    ? Format("  %s endings cut by more than %.0f ms: none measured (its only play was the last)\n",
                             kind.c_str(), kCutTolerance * 1000)
                    : Format("  %s endings cut by more than %.0f ms: %zu of %zu (most %.3f s)\n", kind.c_str(),
                             kCutTolerance * 1000, figures.Above(kCutTolerance), figures.values.size(), figures.Max()));
    if (!returns.empty())
    {
        // Each return adds only the moments it has, so the n= of these lines may differ from the
        // number of returns.
        Figures music, sound, changesBefore, changesAfter;
        std::string jumps;
        std::size_t otherSong = 0;
        std::map<std::string, HoleRate> holesBefore, holesAfter;
        for (const Return& back : returns)
        {
            // Added up over the returns, so the line below speaks for all the minutes together
            // rather than for a mean of single returns.
            for (const auto& [kind, rate] : back.holesBefore.byKind)
                holesBefore[kind] += rate;
            for (const auto& [kind, rate] : back.holesAfter.byKind)
                holesAfter[kind] += rate;
            // Each piece begins with its own space, to follow the colon of the line it goes into.
            // Returns with no song after them land in the other count too.
            if (back.SameSong())
                jumps += Format(" %+.3f s (%s)", back.Jump(), back.before->kind.c_str());
            else
                ++otherSong;
            if (back.after)
                music.Add(back.MusicAfterBack());
            if (back.firstSoundAt >= 0.0)
                sound.Add(back.SoundAfterBack());
            if (back.oggToMp3Before.Found())
                changesBefore.Add(back.oggToMp3Before.silence);
            if (back.oggToMp3After.Found())
                changesAfter.Add(back.oggToMp3After.silence);
        }
        out << Format("  returns of the sound server: %zu; the song went on where it was heard to (skip > 0, heard"
                      " twice < 0):%s; another song or none went on: %zu\n",
                      returns.size(), jumps.empty() ? " none" : jumps.c_str(), otherSong);
        out << "  music heard again after the server answered: " << music.Line() << "\n";
        out << "  the first sound of any kind after the server answered: " << sound.Line() << "\n";
        out << "  silence before the mp3 at an ogg->mp3 change of track, the last before each return -> the first after"
               " it: "
            << changesBefore.Line() << " -> " << changesAfter.Line() << "\n";
        out << Format("  holes over %.0f ms a minute of play, the minutes before the returns -> the minutes after: ",
                      kReportedHole * 1000)
            << RatesSideBySide(holesBefore, holesAfter) << "\n";
    }
    out << Format("  log lines calling a good song a failure: %zu\n", log.songFailures.size());
    // With returns a count of 0 is itself a finding, so it is printed; without them the line
    // appears only when such waits were logged.
    if (!log.deviceWaits.empty() || !returns.empty())
        out << Format("  log lines of a song that waits for the sound device: %zu\n", log.deviceWaits.size());
    for (const auto& [name, count] : log.unplayableNamed)
        out << Format("  unplayable %s %s\n", name.c_str(), Named(name, count, reached, list).c_str());
}
}
