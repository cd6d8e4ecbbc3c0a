#pragma once

#include "Sound/SoundRead.h"

#include <mmsystem.h>

#include <vector>

// RIFF/WAVE data through the multimedia file functions (mmio), from a
// resource in memory or from a file (named in UTF-8). Gives the stored
// format.
class CWaveSoundRead : public CSoundRead
{
public:
    CWaveSoundRead() = default;
    ~CWaveSoundRead() override;
    CWaveSoundRead(const CWaveSoundRead&) = delete;
    CWaveSoundRead& operator=(const CWaveSoundRead&) = delete;

    HRESULT Open(WORD resourceId, const std::string& name) override;
    HRESULT Reset() override;
    HRESULT Read(std::uint32_t wanted, BYTE* destination, std::uint32_t* delivered) override;
    HRESULT Close() override;
    std::uint32_t GetSize() override;
    WAVEFORMATEX* GetFormat(WAVEFORMATEX* format) override;
    std::uint32_t GetRemaining() override { return 0; }
    const WAVEFORMATEX* GetFormatRecord() const override;

private:
    std::vector<BYTE> m_format;  // a WAVEFORMATEX followed by its extra bytes
    HMMIO m_mmio = nullptr;
    MMCKINFO m_dataChunk = {};   // cksize counts the data bytes still to read
    MMCKINFO m_riffChunk = {};
};

// Opens a file named in UTF-8 for reading; null when it cannot.
HMMIO OpenWaveFile(const std::string& name);
// The same steps on a handle passed in.
HRESULT WaveOpenFile(const char* fileName, HMMIO* mmio, std::vector<BYTE>* format, MMCKINFO* riffChunk);
HRESULT WaveStartDataRead(HMMIO mmio, MMCKINFO* dataChunk, MMCKINFO* riffChunk);
HRESULT WaveReadFile(HMMIO mmio, std::uint32_t wanted, BYTE* destination, MMCKINFO* dataChunk,
                     std::uint32_t* delivered);
// Reads the "fmt " chunk of the RIFF/WAVE form at the handle's position.
HRESULT ReadMMIO(HMMIO mmio, MMCKINFO* riffChunk, std::vector<BYTE>* format);
