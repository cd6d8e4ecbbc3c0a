#pragma once

// Reads the marks of soundgen's marked songs (MarkedSongs.h) out of a
// recording, one short window every hop: which song's tone sounds, where in
// its second the fine sweep stands, and the pitch of the slow sweep. A
// window that another sound covers (the clock's tick) or that holds no song
// reads as unmarked, and the analysis passes over it.
#include <cstdint>
#include <string>
#include <vector>

namespace MusicListen
{
constexpr int kSampleRate = 44100;
constexpr int kHop = 441;  // 10 ms
constexpr double kHopSeconds = static_cast<double>(kHop) / kSampleRate;

struct FrameMarks
{
    double time = 0.0;  // the window's centre in the recording, seconds
    bool silent = true;
    // Where in its second the fine sweep stands, -1 when unread.
    double fine = -1.0;
    // The song whose tone sounds loudest, -1 when none stands out.
    int songId = -1;
    // The slow sweep's pitch, 0 when unread.
    double coarseHz = 0.0;
};

std::vector<FrameMarks> ReadMarks(const std::vector<float>& samples);

// A recording as parec writes it: 16-bit little-endian stereo frames. The
// two channels are averaged. With `lastSeconds`, only that much of its end
// is read (a recording still being written ends in whole frames). Throws
// std::runtime_error when it cannot be read.
std::vector<float> ReadRawRecording(const std::string& path, double lastSeconds = 0.0);
}
