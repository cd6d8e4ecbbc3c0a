#include "Sound/Workers/MusicOpener.h"

#include <utility>

#include "Sound/DirectShowObject.h"
#include "Sound/MusicPlayer.h"
#include "Sound/OggStream.h"
#include "Utils/Log.h"

CMusicBackendOpener::CMusicBackendOpener(std::shared_ptr<const Bass::CLibrary> bass, bool bassUsable)
    : m_bass(std::move(bass)), m_bassUsable(bassUsable)
{
}

bool CMusicBackendOpener::OpenBassStream(const CMusicTrack::Entry& entry, CMusicBackend& backend) const
{
    Bass::Handle stream = 0;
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
            return false;
        }
        stream = m_bass->StreamCreateFile(TRUE, data, 0, SizeofResource(nullptr, found), 0);
        FreeResource(loaded);
    }
    if (!stream)
    {
        stream = m_bass->StreamCreateFile(FALSE, entry.name.c_str(), 0, 0, 0);
        if (!stream)
            LogPrintf(GetMainLog(), "BASS_StreamCreateFile FAILED with error: %d!\n", m_bass->LastError());
    }
    backend.bassStream = stream;
    return true;
}

CMusicOpener::Outcome CMusicBackendOpener::Open(const CMusicTrack::Entry& entry, const CancelFlag& cancel,
                                                CMusicBackend& backend)
{
    if (m_bassUsable)
    {
        if (!OpenBassStream(entry, backend))
            return Outcome::Failed;
        if (backend.bassStream)
            return Outcome::Opened;
    }
    if (entry.type == CMusicPlayer::DirectShowTrack)
    {
        auto object = std::make_unique<DirectShowObject>();
        if (!object->Init(cancel) || !object->Open(entry.name, cancel))
            return Outcome::Failed;
        backend.directShow = std::move(object);
        return Outcome::Opened;
    }
    if (entry.type == CMusicPlayer::OggTrack)
    {
        auto stream = std::make_unique<COggStream>();
        if (!stream->Init() || !stream->Open(entry.resourceId, entry.name, cancel))
            return Outcome::Failed;
        backend.ogg = std::move(stream);
        return Outcome::Opened;
    }
    return Outcome::StaticSound;
}
