// musiclisten --songs SONGS.tsv --recording OUT.raw --log RENDERER.log [--outages OUTAGES] [--segments]
// musiclisten --songs SONGS.tsv --now OUT.raw
//
// Maps a recording of a run (16-bit stereo at 44100 Hz, as parec writes it)
// back to the marked songs of the list and prints, per play and in sum, what
// a listener heard against the files, and what the log said about the
// entries; --segments also lists every stretch heard without a break, with
// its song positions, for a closer look. --outages names the sound server's
// outages of the run ("STOP BACK" a line, in seconds of the recording): for
// each return, the song heard last, where it went on and how soon, the holes
// a minute of play in the minute before the server ended against the minute
// after it answered, by kind of song, and the silence before the MP3 of the
// last change of track from an Ogg to an MP3 before it against the first
// after it.
// --now prints what sounds at the end of a recording still being made, as
// "FILE KIND POSITION", or "none": the benchmark picks its outages by it.
// Exit code 0 once measured, 1 when it could not measure (no readable input,
// or no song heard at all), 2 on a wrong command line.
#include "MarkReader.h"
#include "MusicLog.h"
#include "Plays.h"
#include "Returns.h"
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
// Enough of a recording's end for its windows to read a song's place.
constexpr double kNowSeconds = 3.0;

bool IsSilent(const std::vector<float>& samples)
{
    return std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
}

std::string ReadText(const std::string& path, const char* what)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error(std::string("cannot read ") + what + " " + path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}
}

int main(int argc, char** argv)
{
    std::string songs, recording, log, outagesFile, now;
    bool listSegments = false, wrong = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string key = argv[i];
        std::string* value = key == "--songs"       ? &songs
                             : key == "--recording" ? &recording
                             : key == "--log"       ? &log
                             : key == "--outages"   ? &outagesFile
                             : key == "--now"       ? &now
                                                    : nullptr;
        if (key == "--segments")
            listSegments = true;
        else if (value && i + 1 < argc)
            *value = argv[++i];
        else
            wrong = true;
    }
    const bool report = !recording.empty() && !log.empty() && now.empty();
    const bool sounding = !now.empty() && recording.empty() && log.empty() && outagesFile.empty() && !listSegments;
    if (songs.empty() || wrong || !(report || sounding))
    {
        std::fprintf(stderr, "usage: musiclisten --songs SONGS.tsv --recording OUT.raw --log RENDERER.log "
                             "[--outages OUTAGES] [--segments]\n"
                             "       musiclisten --songs SONGS.tsv --now OUT.raw\n");
        return 2;
    }
    try
    {
        using namespace MusicListen;
        const std::vector<ListEntry> list = ReadSongList(songs);
        if (sounding)
        {
            const auto playing = SoundingAtEnd(ReadRawRecording(now, kNowSeconds), list);
            if (playing)
                std::printf("%s %s %.3f\n", playing->entry->fileName.c_str(), playing->entry->kind.c_str(),
                            playing->position);
            else
                std::printf("none\n");
            return 0;
        }
        const std::string logText = ReadText(log, "the renderer's log");
        const std::vector<Outage> outages =
            outagesFile.empty() ? std::vector<Outage>{} : ParseOutages(ReadText(outagesFile, "the outages"));
        const std::vector<float> samples = ReadRawRecording(recording);
        std::printf("recording: %.1f s\n", static_cast<double>(samples.size()) / kSampleRate);
        const std::vector<Play> plays = AnalyseRecording(samples, list, outages);
        if (plays.empty() && IsSilent(samples))
            throw std::runtime_error("the recording holds no sound at all: neither a song nor the clock's tick sounded");
        if (plays.empty())
            throw std::runtime_error("no song of the list was heard in the recording");
        if (listSegments)
            for (const Play& play : plays)
                for (const Segment& segment : play.segments)
                    std::printf("segment %.3f-%.3f s: %s %.3f-%.3f s\n", segment.begin, segment.end,
                                play.entry->fileName.c_str(), segment.From(), segment.To());
        PrintReport(std::cout, plays, list, ReadMusicLog(logText, list), FindReturns(plays, list, outages, samples));
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "musiclisten: could not measure: %s\n", error.what());
        return 1;
    }
    return 0;
}
