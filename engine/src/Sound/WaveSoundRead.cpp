/*
 * Reads RIFF/WAVE sound through mmio handles, over a resource in memory or a file opened by its
 * wide name. Opening parses the format chunk first, then seeks back and descends into the data
 * chunk; reads then copy bytes out of mmio's buffer. The data chunk's cksize doubles as the count
 * of bytes left: each read lowers it, and a new descent sets it to the full size again.
 * CWaveSoundRead keeps the handle and both chunk records between these steps, which the free
 * functions take as arguments.
 */
#include "Sound/WaveSoundRead.h"

#include <algorithm>
#include <cstring>

#include "Utils/Log.h"
#include "Utils/TextEncoding.h"

// A nonzero number wins and the name is then ignored; otherwise the name is looked up among
// resources of the same type.
HRSRC FindSoundResource(WORD resourceId, const std::string& name)
{
    if (resourceId != 0)
        return FindResourceA(nullptr, MAKEINTRESOURCEA(resourceId), MAKEINTRESOURCEA(10));  // RT_RCDATA
    if (name.empty())
        return nullptr;
    return FindResourceA(nullptr, name.c_str(), MAKEINTRESOURCEA(10));
}

// On success the format holds a full WAVEFORMATEX plus its extra bytes; on every failure it is
// left empty.
HRESULT ReadMMIO(HMMIO mmio, MMCKINFO* riffChunk, std::vector<BYTE>* format)
{
    format->clear();
    MMRESULT result = mmioDescend(mmio, riffChunk, nullptr, 0);
    if (result != MMSYSERR_NOERROR)
    {
        LogPrintf(GetMainLog(), "  ReadMMIO error: mmioDescend returned %x\n", result);
        return E_FAIL;
    }
    if (riffChunk->ckid != FOURCC_RIFF || riffChunk->fccType != mmioFOURCC('W', 'A', 'V', 'E'))
    {
        LogPrintf(GetMainLog(), "  ReadMMIO error: not RIFF/WAVE format\n");
        return E_FAIL;
    }
    MMCKINFO chunk = {};
    chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
    result = mmioDescend(mmio, &chunk, riffChunk, MMIO_FINDCHUNK);
    if (result != MMSYSERR_NOERROR)
    {
        LogPrintf(GetMainLog(), "  ReadMMIO error: mmioDescend (MMIO_FINDCHUNK) returned %x\n", result);
        return E_FAIL;
    }
    if (chunk.cksize < sizeof(PCMWAVEFORMAT))
    {
        LogPrintf(GetMainLog(), "  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n");
        return E_FAIL;
    }
    PCMWAVEFORMAT pcm = {};
    if (mmioRead(mmio, reinterpret_cast<HPSTR>(&pcm), sizeof(pcm)) != sizeof(pcm))
    {
        LogPrintf(GetMainLog(), "  ReadMMIO error: mmioRead returned != size of PCMWAVEFORMAT\n");
        return E_FAIL;
    }
    // Plain PCM may end after the 16 bytes just read, so no size field is looked for and the count
    // stays 0; other formats store it in the next two bytes.
    WORD extraBytes = 0;
    if (pcm.wf.wFormatTag != WAVE_FORMAT_PCM)
    {
        if (mmioRead(mmio, reinterpret_cast<HPSTR>(&extraBytes), sizeof(extraBytes)) != sizeof(extraBytes))
        {
            LogPrintf(GetMainLog(), "  ReadMMIO error: mmioRead returned != size of WORD\n");
            return E_FAIL;
        }
    }
    // With 32 extra bytes this makes 18 + 32 = 50: the 16 bytes read go first, cbSize sits at
    // offset 16 and the extra bytes start at 18. For PCM it makes 18, with cbSize 0.
    format->assign(sizeof(WAVEFORMATEX) + extraBytes, 0);
    std::memcpy(format->data(), &pcm, sizeof(pcm));
    reinterpret_cast<WAVEFORMATEX*>(format->data())->cbSize = extraBytes;
    if (extraBytes != 0 &&
        mmioRead(mmio, reinterpret_cast<HPSTR>(format->data() + sizeof(WAVEFORMATEX)), extraBytes) != extraBytes)
    {
        LogPrintf(GetMainLog(), "  ReadMMIO error: mmioRead returned != size of cbExtraBytes\n");
        format->clear();
        return E_FAIL;
    }
    // Moves past the whole chunk, including bytes in it that were not read.
    result = mmioAscend(mmio, &chunk, 0);
    if (result != MMSYSERR_NOERROR)
    {
        LogPrintf(GetMainLog(), "  ReadMMIO error: mmioAscend returned %x\n", result);
        format->clear();
        return E_FAIL;
    }
    return S_OK;
}

namespace
{
// A resource is preferred to a file of the same name; one that is found but cannot be loaded gives
// null without trying the file.
HMMIO OpenSource(WORD resourceId, const std::string& name)
{
    if (HRSRC found = FindSoundResource(resourceId, name))
    {
        HGLOBAL loaded = LoadResource(nullptr, found);
        void* data = loaded ? LockResource(loaded) : nullptr;
        if (!data)
            return nullptr;
        // mmio reads the resource where it lies; the memory belongs to the module, so there is no
        // buffer to free after closing.
        MMIOINFO info = {};
        info.fccIOProc = FOURCC_MEM;
        info.pchBuffer = static_cast<HPSTR>(data);
        info.cchBuffer = static_cast<LONG>(SizeofResource(nullptr, found));
        return mmioOpenA(nullptr, &info, MMIO_READWRITE);
    }
    if (name.empty())
        return nullptr;
    return OpenWaveFile(name);
}
}

namespace
{
constexpr FOURCC kWideFileProc = mmioFOURCC('W', 'F', 'I', 'L');

// mmio's own file procedure takes a name through the ANSI code page (its
// wide open too, under Wine) and at most 128 characters of it: files are
// read through this one instead, over a handle opened with the wide call
// and handed over in adwInfo[0].
LRESULT CALLBACK WideFileProc(LPSTR infoBytes, UINT message, LPARAM first, LPARAM second)
{
    auto* info = reinterpret_cast<MMIOINFO*>(infoBytes);
    // Kernel handles fit in 32 bits on every Windows: sign-extended back.
    const HANDLE file = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(static_cast<LONG>(info->adwInfo[0])));
    switch (message)
    {
    case MMIOM_OPEN:
        // Nothing is left to open: the file handle came in with adwInfo.
        return MMSYSERR_NOERROR;
    case MMIOM_CLOSE:
        // The file belongs to the mmio handle once that is open, so mmioClose is what closes it.
        CloseHandle(file);
        return 0;
    case MMIOM_READ:
    {
        DWORD read = 0;
        if (!ReadFile(file, reinterpret_cast<void*>(first), static_cast<DWORD>(second), &read, nullptr))
            return -1;
        // mmio leaves it to the procedure to keep lDiskOffset at the file's position. At the end
        // of the file ReadFile succeeds with 0 bytes, which is returned as 0 and not as an error.
        info->lDiskOffset += static_cast<LONG>(read);
        return static_cast<LRESULT>(read);
    }
    case MMIOM_SEEK:
    {
        LARGE_INTEGER to, at;
        // Signed, since offsets from the current position or the end may be negative.
        to.QuadPart = static_cast<LONG>(first);
        // SEEK_SET, SEEK_CUR and SEEK_END are FILE_BEGIN, FILE_CURRENT and FILE_END.
        if (!SetFilePointerEx(file, to, &at, static_cast<DWORD>(second)))
            return -1;
        info->lDiskOffset = static_cast<LONG>(at.QuadPart);
        return info->lDiskOffset;
    }
    default:
        return -1;  // the files are only read
    }
}
}

HMMIO OpenWaveFile(const std::string& name)
{
    const HANDLE file = CreateFileW(Utf8ToWide(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    MMIOINFO info = {};
    info.fccIOProc = kWideFileProc;
    info.pIOProc = &WideFileProc;
    info.adwInfo[0] = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(file));
    // The buffer asked for here is what WaveReadFile walks through and refills with mmioAdvance.
    // No name is passed, as the procedure already has its file.
    HMMIO mmio = mmioOpenA(nullptr, &info, MMIO_ALLOCBUF | MMIO_READ);
    if (!mmio)
        CloseHandle(file);
    return mmio;
}

// On success the caller owns the handle and must close it; on failure it is closed here and set to
// null. WaveStartDataRead has to follow before any data is read.
HRESULT WaveOpenFile(const char* fileName, HMMIO* mmio, std::vector<BYTE>* format, MMCKINFO* riffChunk)
{
    *mmio = OpenWaveFile(fileName);
    if (!*mmio)
    {
        LogPrintf(GetMainLog(), "  WaveOpenFile error: mmioOpen returned NULL\n");
        return E_FAIL;
    }
    const HRESULT hr = ReadMMIO(*mmio, riffChunk, format);
    if (FAILED(hr))
    {
        mmioClose(*mmio, 0);
        *mmio = nullptr;
    }
    return hr;
}

HRESULT WaveStartDataRead(HMMIO mmio, MMCKINFO* dataChunk, MMCKINFO* riffChunk)
{
    // A RIFF chunk's data begins with its form type, so the first inner chunk is four bytes
    // further: for a header at 0, dwDataOffset is 8 and the seek goes to 12. Seeking from the
    // start makes this usable again after any amount of reading.
    if (mmioSeek(mmio, static_cast<LONG>(riffChunk->dwDataOffset + sizeof(FOURCC)), SEEK_SET) == -1)
    {
        LogPrintf(GetMainLog(), "  WaveStartDataRead error: mmioSeek returned -1\n");
        return E_FAIL;
    }
    dataChunk->ckid = mmioFOURCC('d', 'a', 't', 'a');
    const MMRESULT result = mmioDescend(mmio, dataChunk, riffChunk, MMIO_FINDCHUNK);
    if (result != MMSYSERR_NOERROR)
    {
        LogPrintf(GetMainLog(), "  WaveStartDataRead error: mmioDescend returned %x\n", result);
        return E_FAIL;
    }
    return S_OK;
}

// Asking for more than is left is no error: with 1000 bytes left, a request for 4096 delivers
// 1000, and the next one delivers 0 with S_OK, which is how the end shows. On failure delivered
// stays 0, even if some bytes were already copied.
HRESULT WaveReadFile(HMMIO mmio, std::uint32_t wanted, BYTE* destination, MMCKINFO* dataChunk,
                     std::uint32_t* delivered)
{
    *delivered = 0;
    MMIOINFO info = {};
    MMRESULT result = mmioGetInfo(mmio, &info, 0);
    if (result != MMSYSERR_NOERROR)
    {
        LogPrintf(GetMainLog(), "  WaveReadFile error: mmioGetInfo returned %x\n", result);
        return E_FAIL;
    }
    const std::uint32_t count = std::min<std::uint32_t>(wanted, dataChunk->cksize);
    dataChunk->cksize -= count;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // The buffer is used up: mmioAdvance refills it and resets the pointers in info.
        if (info.pchNext == info.pchEndRead)
        {
            result = mmioAdvance(mmio, &info, MMIO_READ);
            if (result != MMSYSERR_NOERROR)
            {
                LogPrintf(GetMainLog(), "  WaveReadFile error: mmioAdvance returned %x\n", result);
                return E_FAIL;
            }
            // An advance can succeed without bringing bytes, when the file ends before the size
            // its data chunk states. Without this check the copy would run past the buffer.
            if (info.pchNext == info.pchEndRead)
            {
                LogPrintf(GetMainLog(), "  WaveReadFile error: mmioinfoIn.pchNext == mmioinfoIn.pchEndRead\n");
                return E_FAIL;
            }
        }
        destination[i] = static_cast<BYTE>(*info.pchNext++);
    }
    // Hands the moved pchNext back to mmio; otherwise the next read would deliver the same bytes
    // again.
    result = mmioSetInfo(mmio, &info, 0);
    if (result != MMSYSERR_NOERROR)
    {
        LogPrintf(GetMainLog(), "  WaveReadFile error: mmioSetInfo returned %x\n", result);
        return E_FAIL;
    }
    *delivered = count;
    return S_OK;
}

CWaveSoundRead::~CWaveSoundRead()
{
    Close();
}

HRESULT CWaveSoundRead::Open(WORD resourceId, const std::string& name)
{
    Close();
    // Close keeps the format, so the previous sound's is dropped here, before anything can fail.
    m_format.clear();
    HMMIO mmio = OpenSource(resourceId, name);
    if (!mmio)
    {
        LogPrintf(GetMainLog(), "  WaveOpenFile error: mmioOpen returned NULL\n");
        return E_FAIL;
    }
    m_riffChunk = {};
    const HRESULT hr = ReadMMIO(mmio, &m_riffChunk, &m_format);
    if (FAILED(hr))
    {
        mmioClose(mmio, 0);
        return hr;
    }
    // Kept only once the format has been read: after a failure up to here m_mmio is null, and
    // Reset and Read refuse.
    m_mmio = mmio;
    return Reset();
}

HRESULT CWaveSoundRead::Reset()
{
    if (!m_mmio)
        return E_FAIL;
    // Rewinds to the first data byte and restores the count that GetSize gives.
    return WaveStartDataRead(m_mmio, &m_dataChunk, &m_riffChunk);
}

HRESULT CWaveSoundRead::Read(std::uint32_t wanted, BYTE* destination, std::uint32_t* delivered)
{
    if (!m_mmio)
    {
        *delivered = 0;
        return E_FAIL;
    }
    return WaveReadFile(m_mmio, wanted, destination, &m_dataChunk, delivered);
}

// May be called repeatedly. The format and the data count stay readable afterwards.
HRESULT CWaveSoundRead::Close()
{
    if (m_mmio)
        mmioClose(m_mmio, 0);
    m_mmio = nullptr;
    return S_OK;
}

// The bytes still to read, not the total: 10000 after a Reset become 5904 once 4096 have been
// read.
std::uint32_t CWaveSoundRead::GetSize()
{
    return m_dataChunk.cksize;
}

// Copies the fixed part only. cbSize may therefore count extra bytes that the copy lacks;
// GetFormatRecord gives the record with them. Without a format the result is all zeros.
WAVEFORMATEX* CWaveSoundRead::GetFormat(WAVEFORMATEX* format)
{
    std::memset(format, 0, sizeof(WAVEFORMATEX));
    if (!m_format.empty())
        std::memcpy(format, m_format.data(), sizeof(WAVEFORMATEX));
    return format;
}

// Points into m_format, so it must not be used after the next Open, which clears and refills that.
const WAVEFORMATEX* CWaveSoundRead::GetFormatRecord() const
{
    return m_format.empty() ? nullptr : reinterpret_cast<const WAVEFORMATEX*>(m_format.data());
}
