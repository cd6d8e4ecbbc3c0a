#pragma once

// The sound server's outages of a run (the benchmark's --outage): when in
// the recording the server was ended, when a new one answered again, and
// when the recording went on. Nothing was recorded in between.
#include <string>
#include <vector>

namespace MusicListen
{
// In seconds of the recording.
struct Outage
{
    double stop = 0.0;  // the server was ended
    double back = 0.0;  // a new one answered again
    // The recording went on (it may be before `back`: the recorder tries
    // until a server answers it); negative when not known.
    double resumed = -1.0;

    // When a new server answered: at the latest as the recording went on.
    double Answered() const { return resumed >= 0.0 && resumed < back ? resumed : back; }
};

// Lines of two or three numbers, "STOP BACK [RESUMED]"; throws
// std::runtime_error on any other line.
std::vector<Outage> ParseOutages(const std::string& text);

// Whether the stretch of the recording from `from` to `to` holds some of
// the outage.
bool Overlaps(const Outage& outage, double from, double to);
}
