// The music player's benchmark: the main thread's longest frame while the
// player changes from a short track to one whose file is a valid Ogg Vorbis
// clip followed by a long tail of zeros (opening such a file scans it to its
// end). Frames are paced at 25 a second and each is timed around the
// player's Update, as the clock's frame calls it; the sound plays on the
// machine's own DirectSound (under the Wine session, its null device).
//
//   GallowmereMusicBench.exe [--tail-mb N] [--seconds S]
//
// It prints the longest frame while the first track plays, the longest
// during the change (from the first track's end until the second plays, or
// the player gives it up and goes on), how long the change took and what
// became of the second track. A frame the length of the change is a clock
// that stood still for it.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "Sound/DirectSound.h"
#include "Sound/MusicPlayer.h"
#include "Utils/Timer.h"

namespace
{
std::string ResourceText(int id)
{
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10));
    if (!found)
        return {};
    const char* data = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
    return std::string(data, SizeofResource(nullptr, found));
}

bool WriteFile(const std::string& path, const std::string& bytes, std::size_t zeros)
{
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const std::string block(1 << 20, '\0');
    for (std::size_t written = 0; written < zeros; written += block.size())
        file.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), zeros - written)));
    return static_cast<bool>(file);
}

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to, const LARGE_INTEGER& frequency)
{
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

bool IsSounding(CMusicPlayer& player, int index)
{
    return player.GetPlayingIndex() == index && player.GetTrack(static_cast<std::size_t>(index))->IsPlaying();
}
}  // namespace

int main(int argc, char** argv)
{
    std::size_t tailMegabytes = 64;
    double limitSeconds = 180.0;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp(argv[i], "--tail-mb") == 0)
            tailMegabytes = static_cast<std::size_t>(std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--seconds") == 0)
            limitSeconds = std::atof(argv[i + 1]);
    }
    const std::string clip = ResourceText(1);
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    const std::string shortTrack = std::string(folder) + "music-bench-short.ogg";
    const std::string tailTrack = std::string(folder) + "music-bench-tail.ogg";
    if (clip.empty() || !WriteFile(shortTrack, clip, 0) || !WriteFile(tailTrack, clip, tailMegabytes << 20))
    {
        std::printf("could not write the benchmark's files\n");
        return 1;
    }
    HWND window = CreateWindowExA(0, "STATIC", "music bench", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                  nullptr);
    if (FAILED(InitDirectSound(window)))
    {
        std::printf("no DirectSound\n");
        return 1;
    }
    std::printf("music benchmark: a %zu-byte clip, then the clip with a %zu MB tail of zeros\n", clip.size(),
                tailMegabytes);
    std::fflush(stdout);

    int result = 0;
    {
        CQueryPerformanceTimer timer;
        CMusicPlayer player(&timer);
        player.AddTrack(shortTrack, 0, CMusicPlayer::OggTrack, 0, 100);
        player.AddTrack(tailTrack, 0, CMusicPlayer::OggTrack, 0, 100);
        player.SetVolume(0);

        LARGE_INTEGER frequency, start, changeStart{}, changeEnd{};
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        double longestBefore = 0.0, longestDuring = 0.0;
        enum class Phase { First, Change, Done } phase = Phase::First;
        bool firstPlayed = false;
        const char* outcome = "still opening when the run ended";
        int frames = 0;
        player.Play(false, false);
        for (;;)
        {
            LARGE_INTEGER before, after;
            QueryPerformanceCounter(&before);
            player.Update();
            QueryPerformanceCounter(&after);
            ++frames;
            const double frame = Seconds(before, after, frequency);
            firstPlayed = firstPlayed || IsSounding(player, 0);
            if (phase == Phase::First)
            {
                longestBefore = std::max(longestBefore, frame);
                if (firstPlayed && !IsSounding(player, 0))
                {
                    phase = Phase::Change;
                    changeStart = before;
                }
            }
            else if (phase == Phase::Change)
            {
                longestDuring = std::max(longestDuring, frame);
                if (IsSounding(player, 1) || IsSounding(player, 0))
                {
                    outcome = IsSounding(player, 1) ? "played" : "given up; the list went on to the first track";
                    phase = Phase::Done;
                    changeEnd = after;
                    break;
                }
            }
            if (Seconds(start, after, frequency) > limitSeconds)
            {
                QueryPerformanceCounter(&changeEnd);
                result = 2;
                break;
            }
            const DWORD spent = static_cast<DWORD>(frame * 1000.0);
            Sleep(spent < 40 ? 40 - spent : 0);
        }
        std::printf("  frames: %d\n", frames);
        std::printf("  longest frame while the first track played: %.1f ms\n", longestBefore * 1000.0);
        std::printf("  longest frame during the change: %.1f ms\n", longestDuring * 1000.0);
        if (phase != Phase::First)
            std::printf("  the change took %.1f s; the second track: %s\n", Seconds(changeStart, changeEnd, frequency),
                        outcome);
        else
            std::printf("  the first track never ended within %.0f s\n", limitSeconds);
        std::fflush(stdout);
    }
    ReleaseDirectSound();
    DestroyWindow(window);
    DeleteFileA(shortTrack.c_str());
    DeleteFileA(tailTrack.c_str());
    return result;
}
