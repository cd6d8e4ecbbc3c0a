#pragma once

// Recordings for the analysis's tests, put together from parts of the
// marked songs, silences, the clock's ticks and the sound server's outages.
#include "ClockSounds.h"
#include "MarkReader.h"
#include "MarkedSongs.h"
#include "MusicLog.h"
#include "Outage.h"
#include "Plays.h"
#include "Returns.h"
#include "SongList.h"
#include "Summary.h"
#include "Synthesis.h"

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace MusicListenTests
{
using MusicListen::kSampleRate;
using MusicListen::ListEntry;
using MusicListen::ParseSongList;

// The songs of the tests: three short songs and an unplayable entry, as the
// list would name them.
inline const std::vector<ListEntry>& TestList()
{
    static const std::vector<ListEntry> list = ParseSongList("e01-song00-3s.ogg\togg\t0\t3\t3\n"
                                                             "e02-unplayable.mp3\tbad\t-1\t0\t-\n"
                                                             "e03-song01-4s.mp3\tmp3\t1\t4\t4\n"
                                                             "e04-song02-0.5s.ogg\togg\t2\t0.5\t0.5\n");
    return list;
}

// A recording put together from parts of songs and silences, at the level
// of the renderer's music volume.
class Recording
{
public:
    Recording& Song(int id, double length, double from, double to)
    {
        const SoundGen::Pcm& song = MarkedSong(id, length);
        const auto first = static_cast<std::size_t>(std::lround(from * kSampleRate));
        const auto last = static_cast<std::size_t>(std::lround(to * kSampleRate));
        for (std::size_t i = first; i < last; ++i)
            samples.push_back(0.4f * song.samples[i]);
        return *this;
    }
    Recording& Silence(double seconds)
    {
        samples.resize(samples.size() + static_cast<std::size_t>(std::lround(seconds * kSampleRate)), 0.0f);
        return *this;
    }
    // Sound that is no song, such as the garbled fragments of a starved
    // device.
    Recording& Noise(double seconds)
    {
        SoundGen::Noise noise(0x5eed);
        for (auto n = std::lround(seconds * kSampleRate); n > 0; --n)
            samples.push_back(static_cast<float>(0.1 * noise.Next()));
        return *this;
    }
    // The clock's tick at full volume once a second, as a run plays it.
    Recording& Ticks()
    {
        const SoundGen::Pcm tick = LoudTick();
        for (std::size_t at = 0; at < samples.size(); at += kSampleRate)
            for (std::size_t i = 0; i < tick.samples.size() && at + i < samples.size(); ++i)
                samples[at + i] += tick.samples[i];
        return *this;
    }
    // The clock's tick alone, as in a hole of the song: as much of it as
    // sounds at full volume.
    Recording& Tick()
    {
        const SoundGen::Pcm tick = LoudTick();
        samples.insert(samples.end(), tick.samples.begin(), tick.samples.begin() + std::lround(0.15 * kSampleRate));
        return *this;
    }
    // Silence in which the sound server was away: nothing was recorded
    // from its end to its return.
    Recording& Away(double seconds)
    {
        const double stop = Seconds();
        Silence(seconds);
        outages.push_back({stop, Seconds()});
        return *this;
    }
    double Seconds() const { return static_cast<double>(samples.size()) / MusicListen::kSampleRate; }

    std::vector<float> samples;
    std::vector<MusicListen::Outage> outages;

private:
    // Made once for all the pieces of all the cases: a song of minutes
    // takes a while to make.
    static const SoundGen::Pcm& MarkedSong(int id, double length)
    {
        static std::map<std::pair<int, double>, SoundGen::Pcm> made;
        auto song = made.find({id, length});
        if (song == made.end())
            song = made.emplace(std::pair{id, length}, SoundGen::MakeMarkedSong(id, length)).first;
        return song->second;
    }
    static SoundGen::Pcm LoudTick()
    {
        SoundGen::Pcm tick = SoundGen::MakeTick();
        SoundGen::NormalisePeak(tick, 0.35);
        return tick;
    }
};

// The returns of the sound server a recording holds, as the benchmark finds
// them, and its report with a log that says nothing.
inline std::vector<MusicListen::Return> ReturnsIn(const Recording& recording, const std::vector<ListEntry>& list)
{
    const auto plays = MusicListen::AnalyseRecording(recording.samples, list, recording.outages);
    return MusicListen::FindReturns(plays, list, recording.outages, recording.samples);
}

inline std::string ReportOf(const Recording& recording, const std::vector<ListEntry>& list)
{
    const auto plays = MusicListen::AnalyseRecording(recording.samples, list, recording.outages);
    std::ostringstream out;
    MusicListen::PrintReport(out, plays, list, MusicListen::LogFindings{},
                             MusicListen::FindReturns(plays, list, recording.outages, recording.samples));
    return out.str();
}
}
