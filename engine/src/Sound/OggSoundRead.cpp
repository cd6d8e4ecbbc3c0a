/*
 * Decodes an Ogg Vorbis sound to 16-bit PCM, pulling the compressed bytes through vorbisfile
 * callbacks from a locked resource or a C file. Open tries the name and id as a resource first and
 * falls back to a file, then derives the PCM format and size that the other methods report. The
 * callbacks work on m_memory or m_file inside the reader, so both must stay in place until Close.
 * m_open records that the decoder was opened, and with it who has to close the file.
 */
#include "Sound/OggSoundRead.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "Utils/Log.h"
#include "Utils/TextEncoding.h"

namespace
{
// Said by no line: whoever cancelled the open has said why.
const char* const kCancelled = "its open was cancelled";

std::string NotVorbis(int error)
{
    return "no Ogg Vorbis stream in it (vorbisfile error " + std::to_string(error) + ")";
}

// Returns bytes rather than elements; vorbisfile asks with an element size of 1, so the two agree.
// With 10 bytes in all and the cursor at 8, a request for 2048 copies 2, and the next one returns
// 0, which the decoder takes as the end.
size_t ReadMemory(void* destination, size_t elementSize, size_t count, void* source)
{
    auto* memory = static_cast<COggSoundRead::MemorySource*>(source);
    if (memory->cursor >= memory->size)
        return 0;
    const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(elementSize) * count,
                                                    memory->size - memory->cursor);
    std::memcpy(destination, memory->data + memory->cursor, static_cast<size_t>(n));
    memory->cursor += n;
    return static_cast<size_t>(n);
}

// vorbisfile first probes with SEEK_CUR and offset 0 to learn whether a source can seek. That
// falls through both branches, leaves the cursor alone and returns something other than -1, so the
// memory counts as seekable.
int SeekMemory(void* source, ogg_int64_t offset, int whence)
{
    auto* memory = static_cast<COggSoundRead::MemorySource*>(source);
    if (whence == SEEK_SET)
        memory->cursor = static_cast<std::uint64_t>(offset);
    else if (whence == SEEK_END)
        memory->cursor = memory->size;
    return static_cast<int>(memory->cursor);
}

// The bytes belong to the resource, which COggSoundRead::Close releases, so the decoder has
// nothing to close here.
int CloseMemory(void*)
{
    return 0;
}

long TellMemory(void* source)
{
    return static_cast<long>(static_cast<COggSoundRead::MemorySource*>(source)->cursor);
}

// A read that returns nothing with errno set is an error to the decoder,
// which then gives up whatever it was doing: an open scanning a long file
// for its last page ends at the next read or seek.
size_t ReadFileSource(void* destination, size_t elementSize, size_t count, void* source)
{
    auto* file = static_cast<COggSoundRead::FileSource*>(source);
    if (file->Cancelled())
    {
        errno = ECANCELED;
        return 0;
    }
    return std::fread(destination, elementSize, count, file->file);
}

int SeekFileSource(void* source, ogg_int64_t offset, int whence)
{
    auto* file = static_cast<COggSoundRead::FileSource*>(source);
    // -1 is the one answer vorbisfile takes as a failed seek, so a cancelled open ends here as
    // well as at a read.
    if (file->Cancelled())
        return -1;
    return _fseeki64(file->file, offset, whence);
}

int CloseFileSource(void* source)
{
    auto* file = static_cast<COggSoundRead::FileSource*>(source);
    const int result = std::fclose(file->file);
    // Forgets the handle, so that Close cannot close it a second time after ov_clear has come
    // through here.
    file->file = nullptr;
    return result;
}

long TellFileSource(void* source)
{
    return static_cast<long>(_ftelli64(static_cast<COggSoundRead::FileSource*>(source)->file));
}
}

ov_callbacks OggMemoryCallbacks()
{
    return {&ReadMemory, &SeekMemory, &CloseMemory, &TellMemory};
}

ov_callbacks OggFileCallbacks()
{
    return {&ReadFileSource, &SeekFileSource, &CloseFileSource, &TellFileSource};
}

COggSoundRead::~COggSoundRead()
{
    Close();
}

HRESULT COggSoundRead::Open(WORD resourceId, const std::string& name)
{
    // A reader may be opened again: the previous decoder, file and resource go first.
    Close();
    m_failure.clear();
    if (HRSRC found = FindSoundResource(resourceId, name))
    {
        m_resource = LoadResource(nullptr, found);
        const void* data = m_resource ? LockResource(m_resource) : nullptr;
        if (!data)
        {
            Close();
            return FailOpen("its resource cannot be read", "  CCOggSoundRead::LockResource error: returned NULL\n");
        }
        m_memory = {static_cast<const BYTE*>(data), SizeofResource(nullptr, found), 0};
        const int result = ov_open_callbacks(&m_memory, &m_decoder, nullptr, 0, OggMemoryCallbacks());
        if (result < 0)
        {
            // m_open is still false, so Close only lets the resource go; vorbisfile has already
            // cleared its own state after a failed open.
            Close();
            return FailOpen(NotVorbis(result),
                            FormatString("  CCOggSoundRead::Open error: ov_open_callbacks returned %i\n", result));
        }
    }
    else if (const HRESULT hr = OpenFile(name); FAILED(hr))
        return hr;
    // Set only once either source has opened: from here Close goes through ov_clear.
    m_open = true;
    const vorbis_info* info = ov_info(&m_decoder, -1);
    m_format = {};
    m_format.wFormatTag = WAVE_FORMAT_PCM;
    m_format.nChannels = static_cast<WORD>(info->channels);
    m_format.nSamplesPerSec = static_cast<DWORD>(info->rate);
    m_format.wBitsPerSample = 16;
    // Two bytes per sample and channel: stereo at 44100 Hz gives frames of 4 bytes and 176400
    // bytes a second.
    m_format.nBlockAlign = static_cast<WORD>(2 * info->channels);
    m_format.nAvgBytesPerSec = m_format.nBlockAlign * m_format.nSamplesPerSec;
    m_format.cbSize = 0;
    // ov_pcm_total counts frames over all links; the size is in bytes, so 441000 stereo frames
    // make 1764000.
    m_pcmSize = static_cast<std::uint32_t>(ov_pcm_total(&m_decoder, -1) * m_format.nBlockAlign);
    return S_OK;
}

HRESULT COggSoundRead::OpenFile(const std::string& name)
{
    // The source gets a plain pointer; m_cancel shares ownership of the flag and keeps it alive
    // for the callbacks.
    m_file.cancel = m_cancel.get();
    if (m_file.Cancelled())
    {
        m_failure = kCancelled;
        return E_FAIL;
    }
    // Cleared so that an empty name, for which no call is made, is reported as "no name" and not
    // with an older error.
    errno = 0;
    m_file.file = name.empty() ? nullptr : _wfopen(Utf8ToWide(name).c_str(), L"rb");
    if (!m_file.file)
        return FailOpen(std::string("it cannot be opened: ") + (errno != 0 ? std::strerror(errno) : "no name"),
                        "  CCOggSoundRead::Open error: fopen call failed\n");
    // The decoder learns where the file ends from its tell callback, whose
    // long holds 31 bits here: beyond that it would look for the last page
    // at a position cut short, for ever and without a read that could see
    // the cancel flag.
    const long long size = _fseeki64(m_file.file, 0, SEEK_END) == 0 ? _ftelli64(m_file.file) : -1;
    if (size < 0 || size > LONG_MAX || _fseeki64(m_file.file, 0, SEEK_SET) != 0)
    {
        std::fclose(m_file.file);
        m_file.file = nullptr;
        return FailOpen(size > LONG_MAX ? "it is longer than the Ogg decoder can read (2 GB)" : "its length cannot be read",
                        "  CCOggSoundRead::Open error: the length of " + name + " cannot be used\n");
    }
    const int result = ov_open_callbacks(&m_file, &m_decoder, nullptr, 0, OggFileCallbacks());
    if (result < 0)
    {
        // A failed open leaves the file to its caller.
        std::fclose(m_file.file);
        m_file.file = nullptr;
        // A cancelled read or seek reaches this point as an ordinary decoder error, so the flag is
        // asked before the file is blamed.
        if (m_file.Cancelled())
        {
            m_failure = kCancelled;
            return E_FAIL;
        }
        return FailOpen(NotVorbis(result), FormatString("  CCOggSoundRead::Open error: ov_open returned %i\n", result));
    }
    return S_OK;
}

HRESULT COggSoundRead::FailOpen(std::string reason, const std::string& line)
{
    m_failure = std::move(reason);
    if (m_logsOpenFailures)
        LogPrintf(GetMainLog(), "%s", line.c_str());
    return E_FAIL;
}

HRESULT COggSoundRead::Reset()
{
    m_memory.cursor = 0;
    // A source that cannot seek back (a file gone with its drive) leaves the
    // decoder where it was: the caller must know, or a looped play would
    // read on from the end for ever.
    if (m_open && ov_raw_seek(&m_decoder, 0) != 0)
        return E_FAIL;
    return S_OK;
}

HRESULT COggSoundRead::SeekToFrame(std::uint64_t frame)
{
    // A closed reader fails here, whereas Reset on one succeeds.
    if (!m_open || ov_pcm_seek(&m_decoder, static_cast<ogg_int64_t>(frame)) != 0)
        return E_FAIL;
    return S_OK;
}

HRESULT COggSoundRead::Read(std::uint32_t wanted, BYTE* destination, std::uint32_t* delivered)
{
    *delivered = 0;
    if (!m_open)
        return E_FAIL;
    // ov_read may return far less than asked, so it is called until the request is met. A short or
    // zero count with S_OK means the end of the stream.
    while (*delivered < wanted)
    {
        int section = 0;
        // The arguments 0, 2, 1 ask for little-endian, 2-byte, signed samples, matching m_format.
        const long k = ov_read(&m_decoder, reinterpret_cast<char*>(destination + *delivered),
                               static_cast<int>(std::min<std::uint32_t>(wanted - *delivered, 4096)), 0, 2, 1, &section);
        if (k == 0)
            break;
        // A gap in the data counts as an error too. *delivered still tells how much was decoded
        // before it.
        if (k < 0)
        {
            LogPrintf(GetMainLog(), "  COggSoundRead::Read error: error in the stream\n");
            return E_FAIL;
        }
        *delivered += static_cast<std::uint32_t>(k);
    }
    return S_OK;
}

HRESULT COggSoundRead::Close()
{
    // Exactly one of the two may close the file: the decoder once it is open, this method before
    // that.
    if (m_open)
        ov_clear(&m_decoder);  // also closes the file, through its callback
    else if (m_file.file)
        std::fclose(m_file.file);
    m_open = false;
    m_file.file = nullptr;
    if (m_resource)
        FreeResource(m_resource);
    m_resource = nullptr;
    m_memory = {};
    return S_OK;
}

WAVEFORMATEX* COggSoundRead::GetFormat(WAVEFORMATEX* format)
{
    *format = m_format;
    return format;
}

// Counts sample frames, while GetSize gives bytes. COggStream only compares it with 0, to find the
// end of a pass.
std::uint32_t COggSoundRead::GetRemaining()
{
    if (!m_open)
        return 0;
    return static_cast<std::uint32_t>(ov_pcm_total(&m_decoder, -1) - ov_pcm_tell(&m_decoder));
}

double COggSoundRead::GetDuration()
{
    return m_open ? ov_time_total(&m_decoder, -1) : 0.0;
}

// Where decoding has got to, which runs ahead of what is heard when the output is buffered;
// COggStream takes its position from the ring instead.
double COggSoundRead::GetPosition()
{
    return m_open ? ov_time_tell(&m_decoder) : 0.0;
}
