#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "Sound/BassLibrary.h"
#include "Sound/MusicTrack.h"

// Makes the back end of one playlist entry. The music player calls it on a
// worker thread, never on the main thread, and may have several opens
// running at once (one it still waits for, others it gave up on). A test
// puts its own in the player's place (CMusicPlayer::SetOpener).
class CMusicOpener
{
public:
    enum class Outcome
    {
        Opened,       // the back end is set
        Failed,       // the entry cannot play; `why` says why
        Unchanged,    // not tried: the file is as it was when it last failed
        StaticSound,  // a static WAV sound, loaded on the main thread
        // The sound device did not answer, or would not make the stream's
        // buffer for another reason than its format (`why` says what it
        // answered): no failure of the file.
        NoDevice,
        // The sound device answers but refuses the stream's format (`why`
        // names it) for a file that reads well: no failure of the file
        // either, as another device, or this one later, may take it.
        Refused,
    };
    // Once true the player no longer waits: an open in progress may end.
    using CancelFlag = std::shared_ptr<const std::atomic<bool>>;

    virtual ~CMusicOpener() = default;
    // `stamp` is what the worker found at the entry's path just before (a
    // second look at a path on a share that does not answer would wait as
    // long again). `why` gets, for a failure, what kept the entry from
    // opening: words for the log line that names the entry.
    virtual Outcome Open(const CMusicTrack::Entry& entry, const CMusicFileStamp& stamp, const CancelFlag& cancel,
                         CMusicBackend& backend, std::string& why) = 0;
};

// The back ends of the system: a stream of the outside music library when
// that is usable and takes the entry, otherwise the entry's type decides (a
// DirectShow graph, an Ogg stream, or a static WAV sound, which only the
// main thread may load: every sound is entered in the sound list that the
// main thread walks, and its loading reports to the loading screen).
class CMusicBackendOpener : public CMusicOpener
{
public:
    CMusicBackendOpener(std::shared_ptr<const Bass::CLibrary> bass, bool bassUsable);
    Outcome Open(const CMusicTrack::Entry& entry, const CMusicFileStamp& stamp, const CancelFlag& cancel,
                 CMusicBackend& backend, std::string& why) override;

    // Why an entry that is no resource of the program cannot be a music
    // file, before any back end opens it: it names a device (CON, NUL,
    // LPT1 ...), a folder, or nothing (as its stamp says); empty when it
    // names a file.
    static std::string WhyNoMusicFile(const CMusicTrack::Entry& entry, const CMusicFileStamp& stamp);
    // Whether the sound device gives a small buffer: after an entry failed,
    // a device that does not (none, or gone with headphones unplugged) is
    // what failed, not the file.
    static bool SoundDeviceAnswers();

private:
    Outcome OpenBackend(const CMusicTrack::Entry& entry, const CancelFlag& cancel, CMusicBackend& backend,
                        std::string& why);
    // False only when the entry's resource cannot be read; a library that
    // refuses the entry leaves the back end empty.
    bool OpenBassStream(const CMusicTrack::Entry& entry, CMusicBackend& backend, std::string& why) const;

    std::shared_ptr<const Bass::CLibrary> m_bass;
    bool m_bassUsable;
};
