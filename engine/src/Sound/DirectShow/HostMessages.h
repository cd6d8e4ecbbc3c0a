#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// What a DirectShow object and the small process that plays its graph say to
// each other over a pair of anonymous pipes: commands one way (each with its
// number), the graph's status and the host's log lines the other way. Both
// ends are the same program, so a message travels as a fixed header and a
// text.
namespace DirectShowHost
{
enum class Kind : std::uint8_t
{
    // To the host.
    Init = 1,
    Open,  // text: the file's name, UTF-8
    Play,  // value: 1 to loop
    Stop,
    Rewind,
    Volume,  // value: percent
    Mute,
    Pause,
    Resume,
    Quit,
    Release,  // lets the graph go; the host stays for the next Init
    Prepare,  // text: the file the renderer expects to open next, UTF-8
    Seek,     // position: where the file plays from, in seconds
    // The sound device may be a new one (it came back): the host lets its
    // graph go (one rendered ahead was made on the old device), makes its
    // own sound anew (DirectShow/HostSoundProbe.h) and answers once that
    // moves, or after kListenBound; the flags of the answer tell which. A
    // host whose sound was made anew after an Await and moves still keeps
    // it, with the graph it rendered on it, and answers at its next look.
    Listen,
    // The sound device stopped: the host lets its graph and its own sound go
    // (both hold the device that went) and tries a new device every
    // kAwaitRetryMs; once its sound made anew moves it renders the file it
    // was asked to render ahead meanwhile, and answers.
    Await,
    // From the host.
    Status = 100,  // text: why Init or Open failed, when they did
    Log,           // text: lines of the host's log, stamped
};

enum StatusFlag : std::uint32_t
{
    kUsable = 1u << 0,  // the graph was made
    kHasControl = 1u << 1,
    kHasPosition = 1u << 2,
    kHasAudio = 1u << 3,
    kRendered = 1u << 4,  // the last Open rendered its file
    // The host has its own sound to listen to (DirectShow/HostSoundProbe.h):
    // without it, kSoundMoves tells nothing.
    kProbed = 1u << 5,
    // Its sound moved as the status was made (for a while after, as a
    // cursor moves in steps): the graph is heard.
    kSoundMoves = 1u << 6,
};

// How long a host's sound made anew (Listen) may take to move before the
// host answers that it does not: a device that answers moves within a
// fraction of that.
constexpr unsigned long kListenBound = 1000;
// How often a host that awaits the sound device tries a new one: a try that
// finds none fails at once, and a sound server that comes back is heard that
// much later at most.
constexpr unsigned long kAwaitRetryMs = 100;

struct Message
{
    Kind kind = Kind::Status;
    std::uint32_t flags = 0;
    // A command's argument; in a status, the state callers see.
    std::int32_t value = 0;
    // A status: the graph's volume in percent.
    std::int32_t volume = 0;
    // A command's number; in a status, the last command the graph carried
    // out (0 in the status a host sends once it runs).
    std::uint64_t sequence = 0;
    // A Seek: where to; in a status, where the file plays.
    double position = 0.0;
    double duration = 0.0;
    // A status: how far into the file its sound was heard, -1 for not yet
    // (DirectShow/HostSoundProbe.h).
    double heard = -1.0;
    std::string text;

    bool SameStatus(const Message& other) const;
};

// The longest text a message may carry; a longer one marks a broken peer.
constexpr std::uint32_t kMaxText = 1u << 20;

// Writes a whole message; false once the pipe is broken.
bool WriteMessage(HANDLE pipe, const Message& message);
// Waits for a whole message; false once the pipe is broken or it is
// malformed.
bool ReadMessage(HANDLE pipe, Message& message);

// Takes the messages a pipe holds without waiting for more.
class CMessageReader
{
public:
    // Appends the whole messages that have arrived; false once the pipe is
    // broken or a message is malformed.
    bool Take(HANDLE pipe, std::vector<Message>& messages);

private:
    std::string m_buffer;
};
}  // namespace DirectShowHost
