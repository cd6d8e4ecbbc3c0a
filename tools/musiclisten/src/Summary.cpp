// Sections: transitions; a line per play; the log; the summary.
#include "Summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace MusicListen
{
namespace
{
std::string Format(const char* format, auto... values)
{
    char text[512];
    std::snprintf(text, sizeof(text), format, values...);
    return text;
}

std::size_t IndexOf(const ListEntry* entry, const std::vector<ListEntry>& list)
{
    return static_cast<std::size_t>(entry - list.data());
}

// Figures of a kind of measurement over several plays.
struct Figures
{
    std::vector<double> values;
    void Add(double value) { values.push_back(value); }
    double Median() const
    {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
    }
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
        return values.empty() ? "none measured" : Format("n=%zu median %.3f s, max %.3f s", values.size(), Median(), Max());
    }
};
}

// ---------------------------------------------------------------- transitions

Transition TransitionBetween(const Play& before, const Play& after, const std::vector<ListEntry>& list)
{
    Transition transition{before.entry->kind};
    const std::size_t from = IndexOf(before.entry, list), to = IndexOf(after.entry, list);
    // The list plays round and round: the next entry after the last is the first.
    for (std::size_t i = (from + 1) % list.size(); i != to; i = (i + 1) % list.size())
    {
        if (list[i].IsSong())
            ++transition.songsPassedOver;
        else
            transition.kinds += "->" + list[i].kind;
    }
    transition.kinds += "->" + after.entry->kind;
    return transition;
}

// ---------------------------------------------------------------- a line per play

namespace
{
void PrintPlay(std::ostream& out, std::size_t index, const std::vector<Play>& plays, const std::vector<ListEntry>& list)
{
    const Play& play = plays[index];
    out << Format("play %zu at %.2f s: %s %s (file %.3f s): played %.3f s (%+.3f)", index + 1, play.begin,
                  play.entry->kind.c_str(), play.entry->fileName.c_str(), play.entry->decodedSeconds, play.Played(),
                  play.LengthError());
    if (index > 0)
    {
        const Transition transition = TransitionBetween(plays[index - 1], play, list);
        out << Format(", silence before %.3f s (%s", play.begin - plays[index - 1].end, transition.kinds.c_str());
        if (transition.songsPassedOver > 0)
            out << Format(", %d songs of the list not heard", transition.songsPassedOver);
        out << ")";
    }
    out << Format(", start cut %.3f s, end cut %.3f s, heard twice %.3f s (%d times back), missing inside %.3f s"
                  " (unread sound %.3f s)",
                  play.startCut, play.endCut, play.heardTwice, play.wentBack, play.missingInside, play.unread);
    out << Format(", silent inside %.3f s, holes > %.0f ms: %zu", play.silentInside, kReportedHole * 1000,
                  play.holes.size());
    for (double hole : play.holes)
        out << Format(" %.3f", hole);
    if (index == 0)
        out << " [first play: its start is under the clock's fade-in]";
    if (index + 1 == plays.size())
        out << " [last play: the run ended during it]";
    out << "\n";
}

// ---------------------------------------------------------------- the log

void PrintLog(std::ostream& out, const LogFindings& log)
{
    out << Format("log: %zu lines calling a good song a failure\n", log.songFailures.size());
    for (const std::string& line : log.songFailures)
        out << "  " << line << "\n";
    for (const auto& [name, count] : log.unplayableNamed)
        out << Format("log: unplayable %s named %d times\n", name.c_str(), count);
    for (const std::string& line : log.otherMusicLines)
        out << "log: other: " << line << "\n";
}
}

// ---------------------------------------------------------------- the summary

void PrintReport(std::ostream& out, const std::vector<Play>& plays, const std::vector<ListEntry>& list,
                 const LogFindings& log)
{
    for (std::size_t i = 0; i < plays.size(); ++i)
        PrintPlay(out, i, plays, list);
    PrintLog(out, log);

    // The first play's start lies under the clock's fade-in, and the run
    // ends during the last: they count only for what they show whole.
    std::map<std::string, Figures> silence, lengthError, startCut, endCut;
    Figures allSilence, holes, repeats, missing;
    std::size_t wentBack = 0;
    double unread = 0.0, silentInside = 0.0;
    for (std::size_t i = 0; i < plays.size(); ++i)
    {
        const Play& play = plays[i];
        const std::string& kind = play.entry->kind;
        const bool whole = i > 0 && i + 1 < plays.size();
        if (i > 0)
        {
            const double before = play.begin - plays[i - 1].end;
            silence[TransitionBetween(plays[i - 1], play, list).kinds].Add(before);
            allSilence.Add(before);
            startCut[kind].Add(play.startCut);
        }
        if (whole)
        {
            lengthError[kind].Add(std::fabs(play.LengthError()));
            endCut[kind].Add(play.endCut);
        }
        for (double hole : play.holes)
            holes.Add(hole);
        if (play.heardTwice > 0.0)
            repeats.Add(play.heardTwice);
        missing.Add(play.missingInside);
        wentBack += static_cast<std::size_t>(play.wentBack);
        unread += play.unread;
        silentInside += play.silentInside;
    }
    out << "summary:\n";
    out << Format("  plays heard: %zu (whole, neither first nor last: %zu)\n", plays.size(),
                  plays.size() > 2 ? plays.size() - 2 : 0);
    out << "  silence before a track, any kinds: " << allSilence.Line() << "\n";
    for (const auto& [kinds, figures] : silence)
        out << "  silence before a track, " << kinds << ": " << figures.Line() << "\n";
    for (const auto& [kind, figures] : lengthError)
        out << "  " << kind << " played length against the file's, |error|: " << figures.Line() << "\n";
    out << Format("  audio heard twice: %.3f s in %zu plays (position went back %zu times)\n",
                  repeats.Sum(), repeats.values.size(), wentBack);
    out << Format("  audio missing inside plays: %.3f s (most in one play %.3f s)\n",
                  missing.Sum(), missing.Max());
    out << Format("  holes over 50 ms: %zu, over 100 ms: %zu, longest %.3f s\n", holes.Above(0.05), holes.Above(0.1),
                  holes.Max());
    out << Format("  silence inside plays, holes of any length: %.3f s\n", silentInside);
    out << Format("  sound in plays that no mark could be read in: %.3f s\n", unread);
    for (const auto& [kind, figures] : startCut)
        out << Format("  %s starts cut by more than %.0f ms: %zu of %zu (most %.3f s)\n", kind.c_str(),
                      kCutTolerance * 1000, figures.Above(kCutTolerance), figures.values.size(), figures.Max());
    for (const auto& [kind, figures] : endCut)
        out << Format("  %s endings cut by more than %.0f ms: %zu of %zu (most %.3f s)\n", kind.c_str(),
                      kCutTolerance * 1000, figures.Above(kCutTolerance), figures.values.size(), figures.Max());
    out << Format("  log lines calling a good song a failure: %zu\n", log.songFailures.size());
    for (const auto& [name, count] : log.unplayableNamed)
        out << Format("  unplayable %s named %d times\n", name.c_str(), count);
}
}
