/*
 * Turns one playlist entry into an open back end, or into an outcome and words that say why there
 * is none. Open first rejects names that cannot be music files, then tries the outside library,
 * then the back end that the entry's type asks for. When that fails and nobody cancelled, it asks
 * the sound device for a small buffer, so that a device that is gone is not blamed on the file.
 * The back end is handed over only with Outcome::Opened; a static sound leaves it empty.
 */
#include "Sound/Workers/MusicOpener.h"

#include <cctype>
#include <utility>

#include "Sound/DirectShowObject.h"
#include "Sound/DirectSound.h"
#include "Sound/MusicPlayer.h"
#include "Sound/OggStream.h"
#include "Sound/SoundRead.h"
#include "Utils/Log.h"
#include "Utils/TextEncoding.h"
#include "Utils/TextSplit.h"

namespace
{
// The library's flag for a file name given as a wide string.
constexpr DWORD kBassUnicodeName = 0x80000000;

// Names that Windows takes for a device in any folder and with any
// extension ("C:\Music\nul.mp3" is NUL), and paths into the device space.
// Opening one reads from a console or a port, or waits on it.
bool NamesADevice(const std::string& path)
{
    if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0)
        return true;
    // The colon counts as a separator too, so "C:nul" gives "nul" just as "C:\Music\nul.mp3" does.
    const std::size_t slash = path.find_last_of("\\/:");
    // The name up to its first dot, without the blanks before it.
    std::string stem;
    // Stops at the first dot, not the last: "nul.a.mp3" also gives "nul".
    for (std::size_t at = slash == std::string::npos ? 0 : slash + 1; at < path.size() && path[at] != '.'; ++at)
        stem.push_back(path[at]);
    stem = ToUpperCopy(stem);
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (stem == device)
            return true;
    // A port is three letters and one digit: "COM1" matches, "COM10" and "COMA" do not. The cast
    // is needed because isdigit is undefined for a negative char, which a UTF-8 byte can be.
    return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
           std::isdigit(static_cast<unsigned char>(stem[3]));
}

bool IsProgramResource(const CMusicTrack::Entry& entry)
{
    return FindSoundResource(static_cast<WORD>(entry.resourceId), entry.name) != nullptr;
}
}  // namespace

CMusicBackendOpener::CMusicBackendOpener(std::shared_ptr<const Bass::CLibrary> bass, bool bassUsable)
    : m_bass(std::move(bass)), m_bassUsable(bassUsable)
{
}

std::string CMusicBackendOpener::WhyNoMusicFile(const CMusicTrack::Entry& entry, const CMusicFileStamp& stamp)
{
    // Asked first, since a resource has no file behind it and the stamp checks below would turn it
    // away.
    if (IsProgramResource(entry))
        return {};
    if (NamesADevice(entry.name))
        return "it names a device, not a file";
    if (!stamp.exists)
        return SystemErrorText(stamp.error);
    if (stamp.attributes & FILE_ATTRIBUTE_DIRECTORY)
        return "it is a folder";
    return {};
}

bool CMusicBackendOpener::OpenBassStream(const CMusicTrack::Entry& entry, CMusicBackend& backend,
                                         std::string& why) const
{
    Bass::Handle stream = 0;
    // A nonzero id decides the lookup; only an entry without one is looked up by its name.
    HRSRC found = entry.resourceId != 0
                      ? FindResourceA(nullptr, MAKEINTRESOURCEA(entry.resourceId), MAKEINTRESOURCEA(10))
                      : FindResourceA(nullptr, entry.name.c_str(), MAKEINTRESOURCEA(10));
    if (found)
    {
        HGLOBAL loaded = LoadResource(nullptr, found);
        const void* data = loaded ? LockResource(loaded) : nullptr;
        if (!data)
        {
            LogPrintf(GetMainLog(), "  CMusicPlayer::AddTrack::LockResource error: returned NULL\n");
            why = "its resource cannot be read";
            return false;
        }
        // The stream reads the resource in place. That memory belongs to the program's module and
        // stays mapped while the module is loaded, so FreeResource takes nothing from under the
        // stream.
        stream = m_bass->StreamCreateFile(TRUE, data, 0, SizeofResource(nullptr, found), 0);
        FreeResource(loaded);
    }
    // Reached when there is no such resource, and also when the library refused the one found; the
    // name is then tried as a file.
    if (!stream)
    {
        // Wide, as every other back end opens it: a name in any script.
        const std::wstring wide = Utf8ToWide(entry.name);
        stream = m_bass->StreamCreateFile(FALSE, wide.c_str(), 0, 0, kBassUnicodeName);
        if (!stream)
            LogPrintf(GetMainLog(), "BASS_StreamCreateFile FAILED with error: %d!\n", m_bass->LastError());
    }
    // May be zero. Returning true with no stream tells OpenBackend to go on to the entry's own
    // type.
    backend.bassStream = stream;
    return true;
}

bool CMusicBackendOpener::SoundDeviceAnswers()
{
    // Held while it is asked: the main thread may replace it meanwhile.
    IDirectSound8* device = AcquireDirectSound();
    if (!device)
        return false;
    // A tenth of a second of 16-bit stereo at 44.1 kHz, which every device plays.
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DSBCAPS_CTRLVOLUME;
    // 44100 * 4 = 176400 bytes a second, so 17640 bytes here: 4410 whole frames of 4 bytes.
    desc.dwBufferBytes = format.nAvgBytesPerSec / 10;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* buffer = nullptr;
    const bool answers = SUCCEEDED(device->CreateSoundBuffer(&desc, &buffer, nullptr)) && buffer;
    if (buffer)
        buffer->Release();
    device->Release();
    return answers;
}

CMusicOpener::Outcome CMusicBackendOpener::Open(const CMusicTrack::Entry& entry, const CMusicFileStamp& stamp,
                                                const CancelFlag& cancel, CMusicBackend& backend, std::string& why)
{
    why = WhyNoMusicFile(entry, stamp);
    if (!why.empty())
        return Outcome::Failed;
    const Outcome outcome = OpenBackend(entry, cancel, backend, why);
    // A cancelled open may have failed only because it was cancelled, so the device is not asked
    // then. `why` keeps the back end's words even when the outcome becomes NoDevice.
    if ((outcome == Outcome::Failed || outcome == Outcome::Refused) && !(cancel && cancel->load()) &&
        !SoundDeviceAnswers())
        return Outcome::NoDevice;
    return outcome;
}

CMusicOpener::Outcome CMusicBackendOpener::OpenBackend(const CMusicTrack::Entry& entry, const CancelFlag& cancel,
                                                       CMusicBackend& backend, std::string& why)
{
    if (m_bassUsable)
    {
        if (!OpenBassStream(entry, backend, why))
            return Outcome::Failed;
        // Without a stream the library has refused the entry, which is no failure yet: the types
        // below still get their try.
        if (backend.bassStream)
            return Outcome::Opened;
    }
    if (entry.type == CMusicPlayer::DirectShowTrack)
    {
        auto object = std::make_unique<DirectShowObject>();
        // Open runs only after Init succeeded. On either failure the object goes at the end of
        // this block, after its reason was copied, and the back end stays empty.
        if (!object->Init(cancel) || !object->Open(entry.name, cancel))
        {
            why = object->GetFailure();
            return Outcome::Failed;
        }
        backend.directShow = std::move(object);
        return Outcome::Opened;
    }
    if (entry.type == CMusicPlayer::OggTrack)
    {
        auto stream = std::make_unique<COggStream>();
        if (!stream->Init() || !stream->Open(entry.resourceId, entry.name, cancel))
        {
            why = stream->GetFailure();
            // A refused format is told apart before the wider device failure, so it comes out as
            // Refused even if the stream reports both.
            if (stream->IsRefusedByDevice())
                return Outcome::Refused;
            return stream->IsFailedByDevice() ? Outcome::NoDevice : Outcome::Failed;
        }
        backend.ogg = std::move(stream);
        return Outcome::Opened;
    }
    return Outcome::StaticSound;
}
