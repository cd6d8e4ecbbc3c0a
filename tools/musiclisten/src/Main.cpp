// musiclisten --songs SONGS.tsv --recording OUT.raw --log RENDERER.log [--segments]
//
// Maps a recording of a run (16-bit stereo at 44100 Hz, as parec writes it)
// back to the marked songs of the list and prints, per play and in sum, what
// a listener heard against the files, and what the log said about the
// entries; --segments also lists every stretch heard without a break, with
// its song positions, for a closer look. Exit code 0 once measured, 1 when it could not measure (no
// readable input, or no song heard at all), 2 on a wrong command line.
#include "MarkReader.h"
#include "MusicLog.h"
#include "Plays.h"
#include "SongList.h"
#include "Summary.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace
{
bool IsSilent(const std::vector<float>& samples)
{
    return std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
}
}

int main(int argc, char** argv)
{
    std::string songs, recording, log;
    bool listSegments = false, wrong = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string key = argv[i];
        std::string* value = key == "--songs" ? &songs : key == "--recording" ? &recording : key == "--log" ? &log : nullptr;
        if (key == "--segments")
            listSegments = true;
        else if (value && i + 1 < argc)
            *value = argv[++i];
        else
            wrong = true;
    }
    if (songs.empty() || recording.empty() || log.empty() || wrong)
    {
        std::fprintf(stderr, "usage: musiclisten --songs SONGS.tsv --recording OUT.raw --log RENDERER.log [--segments]\n");
        return 2;
    }
    try
    {
        using namespace MusicListen;
        const std::vector<ListEntry> list = ReadSongList(songs);
        std::ifstream logFile(log, std::ios::binary);
        if (!logFile)
            throw std::runtime_error("cannot read the renderer's log " + log);
        std::ostringstream logText;
        logText << logFile.rdbuf();
        const std::vector<float> samples = ReadRawRecording(recording);
        std::printf("recording: %.1f s\n", static_cast<double>(samples.size()) / kSampleRate);
        const std::vector<Play> plays = AnalyseRecording(samples, list);
        if (plays.empty() && IsSilent(samples))
            throw std::runtime_error("the recording holds no sound at all: neither a song nor the clock's tick sounded");
        if (plays.empty())
            throw std::runtime_error("no song of the list was heard in the recording");
        if (listSegments)
            for (const Play& play : plays)
                for (const Segment& segment : play.segments)
                    std::printf("segment %.3f-%.3f s: %s %.3f-%.3f s\n", segment.begin, segment.end,
                                play.entry->fileName.c_str(), segment.From(), segment.To());
        PrintReport(std::cout, plays, list, ReadMusicLog(logText.str(), list));
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "musiclisten: could not measure: %s\n", error.what());
        return 1;
    }
    return 0;
}
