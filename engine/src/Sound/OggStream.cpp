#include "Sound/OggStream.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "Sound/DirectSound.h"
#include "Utils/DXErrors.h"
#include "Utils/Log.h"

namespace
{
COggStream::ReaderFactory& ReaderFactorySlot()
{
    static COggStream::ReaderFactory factory;
    return factory;
}
}

void COggStream::SetReaderFactory(ReaderFactory factory)
{
    ReaderFactorySlot() = std::move(factory);
}

COggStream::~COggStream()
{
    // Close ends the worker first, wherever it waits or fills.
    Close();
    if (m_decodeMemory)
    {
        LocalUnlock(m_decodeMemory);
        LocalFree(m_decodeMemory);
    }
    if (m_endEvent)
        CloseHandle(m_endEvent);
}

HANDLE COggStream::EndEvent()
{
    std::lock_guard<CRecursiveLock> lock(m_ringLock);
    if (!m_endEvent)
    {
        m_endEvent = ThreadSystem().MakeEvent(TRUE);
        if (m_endEvent && m_endedByItself)
            SetEvent(m_endEvent);
    }
    return m_endEvent;
}

void COggStream::NoteEndLocked()
{
    m_endedByItself = true;
    if (m_endEvent)
        SetEvent(m_endEvent);
}

COggStream::RefillRule COggStream::RefillRuleFor(std::uint32_t ringBytes, std::uint32_t blockAlign)
{
    const std::uint32_t frame = blockAlign ? blockAlign : 1;
    std::uint32_t block = std::min(kBlockBytes, ringBytes / 4);
    block = std::max(frame, block - block % frame);
    const std::uint32_t threshold = std::max(block, std::min(kRefillThreshold, ringBytes / 3));
    return {block, threshold};
}

bool COggStream::Init()
{
    // Without its worker nothing would refill the ring or notice its end.
    if (const char* failed = ThreadFailure())
    {
        LogPrintf(GetMainLog(), "m_pOggStream->Init FAILED, %s returned NULL\n", failed);
        m_failure = std::string("its stream's thread could not be made (") + failed + ")";
        return false;
    }
    m_decodeMemory = LocalAlloc(LMEM_FIXED, kBlockBytes);
    if (!m_decodeMemory)
    {
        LogPrintf(GetMainLog(), "m_pOggStream->Init FAILED, LocalAlloc returned NULL\n");
        m_failure = "out of memory";
        return false;
    }
    m_decodeBuffer = static_cast<BYTE*>(LocalLock(m_decodeMemory));
    if (!m_decodeBuffer)
    {
        LogPrintf(GetMainLog(), "m_pOggStream->Init FAILED, LocalLock returned NULL\n");
        m_failure = "out of memory";
        return false;
    }
    m_ready = true;
    m_state = Stopped;
    return true;
}

bool COggStream::Open(std::uint32_t resourceId, const std::string& name, COggSoundRead::CancelFlag cancel)
{
    if (!m_ready)
        return false;
    m_deviceAnswer = DeviceAnswer::Made;
    // Before the worker ever ran: nobody else touches the reader yet.
    const ReaderFactory& factory = ReaderFactorySlot();
    m_reader = factory ? factory() : std::make_unique<COggSoundRead>();
    m_reader->SetCancelFlag(std::move(cancel));
    // What keeps a file from opening is the caller's to say, in the one line
    // that names the track (a cancelled open's caller has said it already).
    m_reader->SetLogsOpenFailures(false);
    const HRESULT hr = m_reader->Open(static_cast<WORD>(resourceId), name);
    if (FAILED(hr))
    {
        m_failure = m_reader->GetFailure();
        if (m_failure.empty())
            m_failure = "its reader failed (" + FormatString("%x", static_cast<unsigned>(hr)) + ")";
        m_reader.reset();
        return false;
    }
    WAVEFORMATEX format = {};
    m_reader->GetFormat(&format);
    m_stream = std::make_unique<DirectSoundStream>();
    // Held while the ring is made: the device may be replaced meanwhile.
    std::uint64_t generation = 0;
    IDirectSound8* device = AcquireDirectSound(&generation);
    const bool created = device && m_stream->Create(device, format, generation);
    if (device)
        device->Release();
    if (!created)
    {
        // A rate outside the device's range is the header's claim, and the
        // file's fault (see DirectSoundStream::Create). A buffer the device
        // would not make for a rate it plays is the device's word: on the
        // format only where it says so (DSERR_BADFORMAT); out of memory, a
        // device another program holds, no driver, a control it lacks say
        // nothing of the format.
        const HRESULT refusal = m_stream->GetBufferRefusal();
        if (device && FAILED(refusal))
            m_deviceAnswer = refusal == DSERR_BADFORMAT ? DeviceAnswer::RefusesFormat : DeviceAnswer::Fails;
        const std::string played = FormatString("%u channel%s at %u Hz", static_cast<unsigned>(format.nChannels),
                                                format.nChannels == 1 ? "" : "s",
                                                static_cast<unsigned>(format.nSamplesPerSec));
        if (!device)
            m_failure = "there is no sound device";
        else if (!m_stream->GetFailure().empty())
            m_failure = m_stream->GetFailure();
        else if (IsRefusedByDevice())
            m_failure = "the sound device refuses its format, " + played + " (" + GetDXErrorName(refusal) + ")";
        else if (IsFailedByDevice())
            m_failure = "its stream's buffer, " + played + ", was not made: " + GetDXErrorName(refusal);
        else
            m_failure = "no sound buffer plays its " + played;
        m_stream.reset();  // a ring without its buffer or watchdog must not be played
        return false;
    }
    m_rule = RefillRuleFor(m_stream->GetBufferSize(), format.nBlockAlign);
    m_duration = m_reader->GetDuration();
    return true;
}

bool COggStream::ResetReader()
{
    const HRESULT hr = m_reader->Reset();
    if (FAILED(hr))
        LogPrintf(GetMainLog(), "m_pOggStream->Reset FAILED: %x\n", static_cast<unsigned>(hr));
    return SUCCEEDED(hr);
}

bool COggStream::IsFilling() const
{
    const State state = m_state;
    return state == PlayingOnce || state == Draining || state == PlayingLooped;
}

std::uint64_t COggStream::BeginPlayLocked(State state)
{
    m_state = state;
    m_looped = state == PlayingLooped;
    m_position = 0.0;
    m_startWanted = 0;
    m_endedByItself = false;
    if (m_endEvent)
        ResetEvent(m_endEvent);
    return ++m_play;
}

void COggStream::PublishPositionLocked()
{
    // The audio of this play that the ring has played: what the listener
    // has heard, however far the worker has read ahead.
    const std::uint64_t played = m_stream->GetPlayedAudio();
    const DWORD rate = m_stream->GetStreamFormat().nAvgBytesPerSec;
    double seconds = rate ? static_cast<double>(played) / rate : 0.0;
    const double duration = m_duration;
    if (m_looped && duration > 0.0)
        seconds = std::fmod(seconds, duration);
    m_position = seconds;
}

void COggStream::PublishPosition(std::uint64_t play)
{
    std::lock_guard<CRecursiveLock> lock(m_ringLock);
    if (IsCurrent(play) && IsFilling())
        PublishPositionLocked();
}

bool COggStream::Fill(std::uint64_t play)
{
    {
        std::lock_guard<CRecursiveLock> lock(m_ringLock);
        // A stopped or paused stream takes nothing more: a block that reached
        // the ring after Stop would sound at the start of the next play.
        // A ring that went back takes nothing until the reader has too.
        if (!IsCurrent(play) || !IsFilling() || m_stream->IsRewindPending() ||
            m_stream->GetAvailableSize() < m_rule.blockBytes)
            return false;
        if (m_reader->GetRemaining() == 0 && m_state != PlayingLooped)
        {
            if (!m_stream->AddSilence())
                return false;
            m_state = Draining;
            return true;
        }
    }
    if (m_reader->GetRemaining() == 0)
    {
        // Each pass of a looped play that gave audio counts its failures
        // anew: one damaged page met on every pass must not end the play
        // after ten passes. A pass that gave nothing (a stream of no
        // samples) or a rewind that failed keeps counting, or such a play
        // would go on failing for ever.
        if (m_passDelivered)
            m_fails = 0;
        m_passDelivered = false;
        if (!ResetReader())
            return false;
        m_trackWritten = 0;
    }
    std::uint32_t delivered = 0;
    const HRESULT hr = m_reader->Read(m_rule.blockBytes, m_decodeBuffer, &delivered);
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "m_pOggStream->Read FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    if (delivered == 0)
        return false;
    std::lock_guard<CRecursiveLock> lock(m_ringLock);
    if (!IsCurrent(play) || !IsFilling() || !m_stream->AddSoundData(m_decodeBuffer, delivered))
        return false;
    m_trackWritten += delivered;
    m_passDelivered = true;
    return true;
}

bool COggStream::Play(bool loop)
{
    if (!m_ready || !m_reader || !m_stream)
        return false;
    {
        std::lock_guard<CRecursiveLock> lock(m_ringLock);
        // Silent at once; the worker starts the new play from the top.
        m_stream->Stop();
        m_startWanted = BeginPlayLocked(loop ? PlayingLooped : PlayingOnce);
    }
    Wake();
    return true;
}

std::uint64_t COggStream::TakeStartRequest(std::uint64_t& play)
{
    std::lock_guard<CRecursiveLock> lock(m_ringLock);
    play = m_play;
    const std::uint64_t start = m_startWanted;
    m_startWanted = 0;
    return start;
}

void COggStream::StartPlay(std::uint64_t play)
{
    m_fails = 0;
    m_passDelivered = false;
    ResetReader();
    m_trackWritten = 0;
    {
        std::lock_guard<CRecursiveLock> lock(m_ringLock);
        if (!IsCurrent(play))
            return;
        m_stream->Rewind();
    }
    // Two blocks queued before the ring starts, so that playback begins
    // without waiting for a refill.
    Fill(play);
    Fill(play);
    std::lock_guard<CRecursiveLock> lock(m_ringLock);
    if (!IsCurrent(play) || !IsFilling())
        return;  // stopped meanwhile, or paused until Resume starts the ring
    if (!m_stream->Play())
    {
        // A ring that does not play would keep the track "playing".
        m_state = Stopped;
    }
}

bool COggStream::Stop()
{
    if (!m_ready)
        return true;
    std::lock_guard<CRecursiveLock> lock(m_ringLock);
    BeginPlayLocked(Stopped);
    // Emptied as well: what the worker queued for a play that had not
    // started yet must not sound at the next one.
    if (m_stream)
        m_stream->Rewind();
    return true;
}

bool COggStream::Pause()
{
    if (!m_ready)
        return false;
    std::lock_guard<CRecursiveLock> lock(m_ringLock);
    if (m_stream)
        m_stream->Stop();
    m_state = m_state == PlayingLooped ? PausedLooped : PausedOnce;
    return true;
}

bool COggStream::Resume()
{
    if (!m_ready)
        return false;
    {
        std::lock_guard<CRecursiveLock> lock(m_ringLock);
        if (m_stream)
            m_stream->Play();
        m_state = m_state == PausedLooped ? PlayingLooped : PlayingOnce;
    }
    Wake();
    return true;
}

void COggStream::Close()
{
    // The worker reads the reader and the ring without holding on to them:
    // it is ended before they go.
    JoinThread();
    if (m_ready)
    {
        std::lock_guard<CRecursiveLock> lock(m_ringLock);
        if (m_stream)
            m_stream->Stop();
        if (m_state != NotInitialised)
            m_state = Stopped;
        m_position = 0.0;
    }
    m_reader.reset();
    m_stream.reset();
}

bool COggStream::IsPlaying() const
{
    return IsFilling();
}

bool COggStream::FillCounted(std::uint64_t play)
{
    if (Fill(play))
        return true;
    // A fill refused because the main thread stopped or started the stream
    // meanwhile, or because the ring went back, is no failure.
    std::lock_guard<CRecursiveLock> lock(m_ringLock);
    if (IsCurrent(play) && IsFilling() && !m_stream->IsRewindPending())
        ++m_fails;
    return false;
}

bool COggStream::FillWhileRoom(std::uint64_t play)
{
    // Once the end is written (draining) there is nothing more to read: the
    // ring keeps its free space silent by itself.
    const auto reading = [this] { return m_state == PlayingOnce || m_state == PlayingLooped; };
    while (reading() && m_stream->GetAvailableSize() > m_rule.threshold && m_fails < kMaxFails && !QuitRequested())
        if (!FillCounted(play))
            return false;
    return true;
}

void COggStream::GoBack(std::uint64_t play, std::uint64_t unheardAudio)
{
    bool looped = false;
    {
        std::lock_guard<CRecursiveLock> lock(m_ringLock);
        looped = m_looped;
    }
    // The ring's audio is the track's, pass after pass of a looped play:
    // going back may reach into the passes before.
    const std::uint64_t pass = m_reader->GetSize();
    std::uint64_t to = 0;
    if (looped && pass > 0)
        to = (m_trackWritten % pass + pass - unheardAudio % pass) % pass;
    else if (unheardAudio < m_trackWritten)
        to = m_trackWritten - unheardAudio;
    const DWORD frame = m_stream->GetStreamFormat().nBlockAlign;
    if (frame)
        to -= to % frame;
    const HRESULT hr = m_reader->SeekToFrame(frame ? to / frame : to);
    if (SUCCEEDED(hr))
        m_trackWritten = to;
    else
        LogPrintf(GetMainLog(), "m_pOggStream->SeekToFrame FAILED: %x\n", static_cast<unsigned>(hr));
    // The ring no longer holds the end: it is written again once read (at
    // once, where the reader could not go back).
    std::lock_guard<CRecursiveLock> lock(m_ringLock);
    if (IsCurrent(play) && m_state == Draining)
        m_state = PlayingOnce;
}

void COggStream::EndFailedPlay()
{
    std::lock_guard<CRecursiveLock> lock(m_ringLock);
    if (m_fails < kMaxFails || !IsFilling())
        return;
    // The play ends as a finished one, so that whoever waits for its end
    // moves on; the worker stays for the next play, which rewinds.
    LogPrintf(GetMainLog(), "OggStream::Run NumFails >= 10\n");
    m_stream->Stop();
    m_state = Stopped;
    m_fails = 0;
    NoteEndLocked();
}

void COggStream::EndPlayIfOver()
{
    std::lock_guard<CRecursiveLock> lock(m_ringLock);
    // A ring that falls behind plays on (a hole), so a ring that stopped
    // under a play ended it: a one-shot play whose audio has all sounded,
    // or one whose ring could not go on.
    if (!IsFilling() || m_stream->IsPlaying() || m_startWanted != 0)
        return;
    // Its position as it ends first: a look that finds it over reads where
    // it got to.
    PublishPositionLocked();
    m_state = Stopped;
    NoteEndLocked();
}

DWORD COggStream::Run()
{
    for (;;)
    {
        std::uint64_t play = 0;
        if (const std::uint64_t start = TakeStartRequest(play))
        {
            StartPlay(start);
            continue;
        }
        const State state = m_state;
        if (state == Stopped || state == PausedOnce || state == PausedLooped || state == NotInitialised)
        {
            if (!WaitForWake())
                return 0;
            continue;
        }
        if (std::uint64_t unheard = 0; m_stream->TakeRewind(unheard))
        {
            GoBack(play, unheard);
            continue;
        }
        if (state == Draining || m_stream->GetAvailableSize() <= m_rule.threshold)
        {
            if (!SleepUnlessQuit(kIdleSleepMs))
                return 0;
        }
        else
        {
            const bool filled = FillWhileRoom(play);
            // A failed fill is tried again only after a pause: a stream that
            // gives nothing must not spin a core until its failures end it.
            if (!filled && m_fails < kMaxFails && !SleepUnlessQuit(kIdleSleepMs))
                return 0;
        }
        EndFailedPlay();
        EndPlayIfOver();
        PublishPosition(play);
        if (QuitRequested())
            return 0;
    }
}
