#pragma once

#include <windows.h>

#include <mmsystem.h>
#include <mmreg.h>

#include <cstdint>
#include <string>

// A source of 16-bit PCM for DirectSound: one sound held as an RCDATA
// resource of the program's own module (found by id, or by name when the id
// is 0) or, failing that, as a file of that name. Used in the order Open,
// GetSize and GetFormat, Read until the size is reached (Reset to start
// again), Close, destruction.
class CSoundRead
{
public:
    virtual ~CSoundRead() = default;

    virtual HRESULT Open(WORD resourceId, const std::string& name) = 0;
    // The next Read starts at the first sample; fails when the source
    // cannot be taken back there.
    virtual HRESULT Reset() = 0;
    // Delivers at most `wanted` bytes; fewer only at the end of the sound.
    virtual HRESULT Read(std::uint32_t wanted, BYTE* destination, std::uint32_t* delivered) = 0;
    virtual HRESULT Close() = 0;
    // Bytes of PCM.
    virtual std::uint32_t GetSize() = 0;
    // The first 18 bytes of the format (a WAVEFORMATEX).
    virtual WAVEFORMATEX* GetFormat(WAVEFORMATEX* format) = 0;
    // Samples per channel not yet decoded.
    virtual std::uint32_t GetRemaining() = 0;

    // The whole format record, with the extra bytes its cbSize announces
    // (an extensible format carries 22): what DirectSound must be given, as
    // it reads cbSize bytes beyond the 18. Valid while the reader lives and
    // until the next Open; null before a successful Open.
    virtual const WAVEFORMATEX* GetFormatRecord() const = 0;
};

// Finds the RCDATA resource of the program's own module that a reader opens:
// by id when the id is not 0, else by the name string.
HRSRC FindSoundResource(WORD resourceId, const std::string& name);
