// musiclisten --songs SONGS.tsv --recording OUT.raw --log RENDERER.log
//
// Maps a recording of a run (16-bit stereo at 44100 Hz, as parec writes it)
// back to the marked songs of the list and prints, per play and in sum, what
// a listener heard against the files, and what the log said about the
// entries. Exit code 0 once measured, 1 when it could not measure (no
// readable input, or no song heard at all), 2 on a wrong command line.
#include "MarkReader.h"
#include "MusicLog.h"
#include "Plays.h"
#include "SongList.h"
#include "Summary.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    std::string songs, recording, log;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string key = argv[i];
        if (key == "--songs")
            songs = argv[i + 1];
        else if (key == "--recording")
            recording = argv[i + 1];
        else if (key == "--log")
            log = argv[i + 1];
    }
    if (songs.empty() || recording.empty() || log.empty() || argc != 7)
    {
        std::fprintf(stderr, "usage: musiclisten --songs SONGS.tsv --recording OUT.raw --log RENDERER.log\n");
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
        const std::vector<Play> plays = FindPlays(FindSegments(ReadMarks(samples), list), list);
        if (plays.empty())
            throw std::runtime_error("no song of the list was heard in the recording");
        PrintReport(std::cout, plays, list, ReadMusicLog(logText.str(), list));
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "musiclisten: could not measure: %s\n", error.what());
        return 1;
    }
    return 0;
}
