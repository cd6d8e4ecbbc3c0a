// Whether a change of track from an Ogg to an MP3 is as quick after a return
// of the sound server as before it: the silence before the MP3 of the last
// such change before the server ended against the first after it answered,
// in recordings made here.
#include "TestRecording.h"

#include "Returns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace MusicListen;
using MusicListenTests::Recording;
using MusicListenTests::ReportOf;
using MusicListenTests::ReturnsIn;

namespace
{
constexpr double kTolerance = 0.03;
constexpr double kNone = -1.0;

// An Ogg with an MP3 after it, then changes of other kinds: MP3 to Ogg, Ogg
// to an unplayable entry to MP3, and MP3 to Ogg round to the first entry.
const std::vector<ListEntry>& ChangeList()
{
    static const std::vector<ListEntry> list = ParseSongList("e01-song06-3s.ogg\togg\t6\t3\t3\n"
                                                             "e02-song07-3s.mp3\tmp3\t7\t3\t3\n"
                                                             "e03-song08-2s.ogg\togg\t8\t2\t2\n"
                                                             "e04-unplayable.mp3\tbad\t-1\t0\t-\n"
                                                             "e05-song09-2s.mp3\tmp3\t9\t2\t2\n");
    return list;
}

// Each song of the list from `from` to `to`.
Recording& E01Ogg(Recording& r, double from = 0.0, double to = 3.0) { return r.Song(6, 3.0, from, to); }
Recording& E02Mp3(Recording& r, double from = 0.0, double to = 3.0) { return r.Song(7, 3.0, from, to); }
Recording& E03Ogg(Recording& r, double from = 0.0, double to = 2.0) { return r.Song(8, 2.0, from, to); }
Recording& E05Mp3(Recording& r) { return r.Song(9, 2.0, 0.0, 2.0); }

// The silences before the MP3 of each return's changes, kNone for none.
struct ChangesOfReturn
{
    double before;
    double after;
};

struct ChangesCase
{
    const char* name;
    Recording recording;
    std::vector<ChangesOfReturn> returns;
};

// A change from the Ogg to the MP3 with `silence` before the MP3, then the
// next Ogg across an outage, and changes of other kinds after it: Ogg,
// unplayable, MP3, and the MP3 that the list's first Ogg follows.
Recording& ChangeThenReturn(Recording& r, double silence)
{
    E01Ogg(r).Silence(silence);
    E02Mp3(r).Silence(0.3);
    E03Ogg(r, 0.0, 1.0).Away(1.5).Silence(0.3);
    E03Ogg(r, 1.0).Silence(0.6);
    return E05Mp3(r).Silence(0.2);
}

std::vector<ChangesCase> ChangesCases()
{
    std::vector<ChangesCase> cases;
    {
        Recording r;
        ChangeThenReturn(r.Silence(0.5), 0.15);
        E01Ogg(r).Silence(1.25);
        E02Mp3(r).Silence(0.5);
        cases.push_back({"a change before and a change after", r, {{0.15, 1.25}}});
    }
    {
        Recording r;
        E01Ogg(ChangeThenReturn(r.Silence(0.5), 0.15)).Silence(0.5);
        cases.push_back({"changes of other kinds after", r, {{0.15, kNone}}});
    }
    {
        // The Ogg goes on across the outage, and the change follows it.
        Recording r;
        E01Ogg(r.Silence(0.5), 0.0, 1.5).Away(1.5).Silence(0.3);
        E01Ogg(r, 1.5).Silence(1.05);
        E02Mp3(r).Silence(0.5);
        cases.push_back({"none before", r, {{kNone, 1.05}}});
    }
    {
        // Its silence holds the outage: it tells nothing of the change.
        Recording r;
        E01Ogg(r.Silence(0.5)).Silence(0.3).Away(1.5).Silence(0.4);
        E02Mp3(r).Silence(0.5);
        cases.push_back({"the server away during the change", r, {{kNone, kNone}}});
    }
    {
        // The change after the first return came after the second.
        Recording r;
        ChangeThenReturn(r.Silence(0.5), 0.15);
        E01Ogg(r, 0.0, 1.5).Away(1.5).Silence(0.3);
        E01Ogg(r, 1.5).Silence(1.35);
        E02Mp3(r).Silence(0.5);
        cases.push_back({"none after the first return before the second", r, {{0.15, kNone}, {0.15, 1.35}}});
    }
    {
        // The first change after the first return is no change before the
        // second: the one before the first is.
        Recording r;
        ChangeThenReturn(ChangeThenReturn(r.Silence(0.5), 0.15), 1.45);
        E01Ogg(r).Silence(1.15);
        E02Mp3(r).Silence(0.5);
        cases.push_back({"each return's own first change after it", r, {{0.15, 1.45}, {0.15, 1.15}}});
    }
    return cases;
}

void ExpectChange(const TrackChange& measured, double silence, const char* side)
{
    SCOPED_TRACE(side);
    if (silence == kNone)
    {
        EXPECT_FALSE(measured.Found()) << "a change with " << measured.silence << " s before the MP3 at "
                                       << measured.at << " s";
        return;
    }
    ASSERT_TRUE(measured.Found());
    EXPECT_NEAR(measured.silence, silence, kTolerance);
}

TEST(MusicListenChangesAroundReturns, TheLastOggToMp3ChangeBeforeEachReturnAndTheFirstAfter)
{
    for (const ChangesCase& c : ChangesCases())
    {
        SCOPED_TRACE(c.name);
        const std::vector<Return> returns = ReturnsIn(c.recording, ChangeList());
        ASSERT_EQ(returns.size(), c.returns.size());
        for (std::size_t i = 0; i < returns.size(); ++i)
        {
            SCOPED_TRACE("return " + std::to_string(i + 1));
            ExpectChange(returns[i].oggToMp3Before, c.returns[i].before, "before");
            ExpectChange(returns[i].oggToMp3After, c.returns[i].after, "after");
        }
    }
}

// The return's line puts the two side by side, says which is missing and
// why, and the summary gives them over the returns.
TEST(MusicListenChangesAroundReturns, TheReportPutsThemSideBySide)
{
    const std::vector<ChangesCase> cases = ChangesCases();
    // None after the first return before the second.
    const std::string report = ReportOf(cases[4].recording, ChangeList());
    for (const char* part :
         {"; silence before the mp3 at an ogg->mp3 change of track: 0.1",
          " s the last before it (at 3.6", " s) -> none after it before the next outage\n",
          " s) -> 1.3", " s the first after it (at 19.",
          "\n  silence before the mp3 at an ogg->mp3 change of track, the last before each return -> the first after "
          "it: n=2 median 0.1",
          " -> n=1 median 1.3"})
        EXPECT_NE(report.find(part), std::string::npos) << "no \"" << part << "\" in:\n" << report;
    // The last return's missing change is only missing (changes of other
    // kinds after it).
    const std::string none = ReportOf(cases[1].recording, ChangeList());
    EXPECT_NE(none.find(" s) -> none after it\n"), std::string::npos) << none;
}
}
