#pragma once

#include "Sound/SoundRead.h"

#include <vorbis/vorbisfile.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

// Ogg Vorbis decoded through vorbisfile's callback interface, from a
// resource in memory or from a file (named in UTF-8, opened with the wide
// call, so that a name in any script opens). Always gives signed 16-bit
// little-endian PCM with the stream's channels and rate.
class COggSoundRead : public CSoundRead
{
public:
    COggSoundRead() = default;
    ~COggSoundRead() override;
    COggSoundRead(const COggSoundRead&) = delete;
    COggSoundRead& operator=(const COggSoundRead&) = delete;

    HRESULT Open(WORD resourceId, const std::string& name) override;
    HRESULT Reset() override;
    HRESULT Read(std::uint32_t wanted, BYTE* destination, std::uint32_t* delivered) override;
    HRESULT Close() override;
    std::uint32_t GetSize() override { return m_pcmSize; }
    WAVEFORMATEX* GetFormat(WAVEFORMATEX* format) override;
    std::uint32_t GetRemaining() override;
    const WAVEFORMATEX* GetFormatRecord() const override { return m_open ? &m_format : nullptr; }

    // A flag that, once true, makes an Open of a file in progress give up
    // (and any later read of the file fail): tracks are opened away from the
    // main thread, and the player may stop waiting for one. Set before Open;
    // empty for none.
    using CancelFlag = std::shared_ptr<const std::atomic<bool>>;
    void SetCancelFlag(CancelFlag cancel) { m_cancel = std::move(cancel); }

    // Why the last Open failed, in words for the log.
    const std::string& GetFailure() const { return m_failure; }
    // A caller that names the sound in a line of its own with GetFailure
    // turns the reader's own lines about a failed Open off: one failure,
    // one line. An Open that was cancelled says nothing in either case:
    // whoever gave up on it has said why.
    void SetLogsOpenFailures(bool logs) { m_logsOpenFailures = logs; }

    // Seconds of all links, and the decode position in seconds.
    virtual double GetDuration();
    double GetPosition();
    // The next Read starts at that sample frame (vorbisfile seeks by sample,
    // exactly); fails when the source cannot be taken there.
    virtual HRESULT SeekToFrame(std::uint64_t frame);

    // The memory source the decoder's callbacks read.
    struct MemorySource
    {
        const BYTE* data = nullptr;
        std::uint64_t size = 0;
        std::uint64_t cursor = 0;  // 0 <= cursor <= size
    };

    // The file source the decoder's callbacks read: every read and seek
    // fails once the cancel flag is set.
    struct FileSource
    {
        std::FILE* file = nullptr;
        const std::atomic<bool>* cancel = nullptr;
        bool Cancelled() const { return cancel && cancel->load(); }
    };

private:
    OggVorbis_File m_decoder = {};
    bool m_open = false;
    MemorySource m_memory;
    std::uint32_t m_pcmSize = 0;
    WAVEFORMATEX m_format = {};
    HGLOBAL m_resource = nullptr;
    FileSource m_file;
    CancelFlag m_cancel;
    std::string m_failure;

    HRESULT OpenFile(const std::string& name);
    // Keeps the reason and logs the line, unless the caller logs it.
    HRESULT FailOpen(std::string reason, const std::string& line);

    bool m_logsOpenFailures = true;
};

// The decoder callbacks over a COggSoundRead::MemorySource, and over a
// COggSoundRead::FileSource.
ov_callbacks OggMemoryCallbacks();
ov_callbacks OggFileCallbacks();
