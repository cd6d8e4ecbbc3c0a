#include "Sound/OggStream.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "Sound/DirectSound.h"
#include "Utils/Log.h"

namespace
{
std::function<void()>& RestartHook()
{
    static std::function<void()> hook;
    return hook;
}

COggStream::ReaderFactory& ReaderFactorySlot()
{
    static COggStream::ReaderFactory factory;
    return factory;
}
}

void COggStream::SetRestartHook(std::function<void()> hook)
{
    RestartHook() = std::move(hook);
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
        return false;
    }
    m_decodeMemory = LocalAlloc(LMEM_FIXED, kBlockBytes);
    if (!m_decodeMemory)
    {
        LogPrintf(GetMainLog(), "m_pOggStream->Init FAILED, LocalAlloc returned NULL\n");
        return false;
    }
    m_decodeBuffer = static_cast<BYTE*>(LocalLock(m_decodeMemory));
    if (!m_decodeBuffer)
    {
        LogPrintf(GetMainLog(), "m_pOggStream->Init FAILED, LocalLock returned NULL\n");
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
    std::lock_guard<CRecursiveLock> lock(m_lock);
    const ReaderFactory& factory = ReaderFactorySlot();
    m_pOggStream = factory ? factory() : std::make_unique<COggSoundRead>();
    m_pOggStream->SetCancelFlag(std::move(cancel));
    const HRESULT hr = m_pOggStream->Open(static_cast<WORD>(resourceId), name);
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "m_pOggStream->Open %u %s FAILED: %x\n", static_cast<unsigned>(resourceId), name.c_str(),
                  static_cast<unsigned>(hr));
        m_pOggStream.reset();
        return false;
    }
    WAVEFORMATEX format = {};
    m_pOggStream->GetFormat(&format);
    m_stream = std::make_unique<DirectSoundStream>();
    if (!g_pDS || !m_stream->Create(g_pDS, format))
    {
        m_stream.reset();  // a ring without its buffer or watchdog must not be played
        return false;
    }
    m_rule = RefillRuleFor(m_stream->GetBufferSize(), format.nBlockAlign);
    return true;
}

bool COggStream::ResetReaderLocked()
{
    if (!m_pOggStream)
        return false;
    const HRESULT hr = m_pOggStream->Reset();
    if (FAILED(hr))
        LogPrintf(GetMainLog(), "m_pOggStream->Reset FAILED: %x\n", static_cast<unsigned>(hr));
    return SUCCEEDED(hr);
}

bool COggStream::IsFilling() const
{
    const State state = m_state;
    return state == PlayingOnce || state == Draining || state == PlayingLooped;
}

bool COggStream::Fill()
{
    if (!m_ready)
        return false;
    std::lock_guard<CRecursiveLock> lock(m_lock);
    // A stopped or paused stream takes nothing more: a block that reached
    // the ring after Stop would sound at the start of the next play.
    if (!IsFilling() || !m_pOggStream || !m_stream || m_stream->GetAvailableSize() < m_rule.blockBytes)
        return false;
    if (m_pOggStream->GetRemaining() == 0)
    {
        if (m_state != PlayingLooped)
        {
            m_stream->AddSilence();
            m_state = Draining;
            return true;
        }
        // Each pass of a looped play that gave audio counts its failures
        // anew: one damaged page met on every pass must not end the play
        // after ten passes. A pass that gave nothing (a stream of no
        // samples) or a rewind that failed keeps counting, or such a play
        // would go on failing for ever.
        if (m_passDelivered)
            m_fails = 0;
        m_passDelivered = false;
        if (!ResetReaderLocked())
            return false;
    }
    std::uint32_t delivered = 0;
    const HRESULT hr = m_pOggStream->Read(m_rule.blockBytes, m_decodeBuffer, &delivered);
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "m_pOggStream->Read FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    if (delivered == 0)
        return false;
    if (!m_stream->AddSoundData(m_decodeBuffer, delivered))
        return false;
    m_passDelivered = true;
    return true;
}

bool COggStream::Play(bool loop)
{
    if (!m_ready)
        return false;
    {
        std::lock_guard<CRecursiveLock> lock(m_lock);
        if (!m_pOggStream || !m_stream)
            return false;
        const State state = m_state;
        if (state == PlayingOnce || state == Draining || state == PlayingLooped)
        {
            m_stream->Stop();
            ResetReaderLocked();
            m_state = Stopped;
        }
        ResetReaderLocked();
        m_stream->Rewind();
        m_fails = 0;
        m_passDelivered = false;
        // Two blocks queued before the ring starts, so that playback begins
        // without waiting for the worker.
        m_state = loop ? PlayingLooped : PlayingOnce;
        Fill();
        Fill();
        if (!m_stream->Play())
        {
            // A ring that does not play would keep the track "playing".
            m_state = Stopped;
            return false;
        }
    }
    Wake();
    return true;
}

bool COggStream::Stop()
{
    if (!m_ready)
        return true;
    // Under the lock: the worker may be between its free-space check and
    // its write, and the reader is rewound here.
    std::lock_guard<CRecursiveLock> lock(m_lock);
    if (m_stream)
        m_stream->Stop();
    ResetReaderLocked();
    m_state = Stopped;
    return true;
}

bool COggStream::Pause()
{
    if (!m_ready)
        return false;
    std::lock_guard<CRecursiveLock> lock(m_lock);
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
        std::lock_guard<CRecursiveLock> lock(m_lock);
        if (m_stream)
            m_stream->Play();
        m_state = m_state == PausedLooped ? PlayingLooped : PlayingOnce;
    }
    Wake();
    return true;
}

bool COggStream::Reset()
{
    if (!m_ready)
        return false;
    std::lock_guard<CRecursiveLock> lock(m_lock);
    ResetReaderLocked();
    return true;
}

void COggStream::Close()
{
    // The worker reads the reader and the ring without holding on to them:
    // it is ended before they go.
    JoinThread();
    if (m_ready)
    {
        std::lock_guard<CRecursiveLock> lock(m_lock);
        if (m_stream)
            m_stream->Stop();
        ResetReaderLocked();
        if (m_state != NotInitialised)
            m_state = Stopped;
        m_pOggStream.reset();
    }
    m_stream.reset();
}

bool COggStream::IsPlaying() const
{
    return IsFilling();
}

double COggStream::GetDuration()
{
    if (!m_ready)
        return 0.0;
    std::lock_guard<CRecursiveLock> lock(m_lock);
    return m_pOggStream ? m_pOggStream->GetDuration() : 0.0;
}

double COggStream::GetPosition()
{
    if (!m_ready)
        return 0.0;
    std::lock_guard<CRecursiveLock> lock(m_lock);
    return m_pOggStream ? m_pOggStream->GetPosition() : 0.0;
}

bool COggStream::FillCounted()
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    if (Fill())
        return true;
    // A fill refused because the main thread stopped the stream meanwhile is
    // no failure.
    if (IsFilling())
        ++m_fails;
    return false;
}

bool COggStream::FillWhileRoom()
{
    while (IsFilling() && m_stream->GetAvailableSize() > m_rule.threshold && m_fails < kMaxFails && !QuitRequested())
    {
        if (!FillCounted())
            return false;
        // A draining ring that has played out needs nothing more.
        if (m_state == Draining && m_stream->HasEnded())
            break;
    }
    return true;
}

void COggStream::RestartIfRanDry()
{
    // Decided and done under the lock: a Stop landing between the two would
    // otherwise be followed by what is left in the ring, up to its three
    // seconds of old audio.
    std::lock_guard<CRecursiveLock> lock(m_lock);
    // A ring that ran dry while samples remained is started again once
    // enough is queued. One that ran dry so near the end that the rest of
    // the file fitted in at once is draining: it starts again with whatever
    // it holds, or the end of the track would never sound.
    const State state = m_state;
    if (!m_stream->HasEnded() || m_stream->IsPlaying())
        return;
    const std::uint32_t queued = m_stream->GetBufferSize() - m_stream->GetAvailableSize();
    const bool playing = state == PlayingOnce || state == PlayingLooped;
    if (state == Draining ? queued == 0 : !playing || queued <= m_rule.threshold)
        return;
    if (RestartHook())
        RestartHook()();
    m_stream->Play();
}

void COggStream::EndFailedPlay()
{
    std::lock_guard<CRecursiveLock> lock(m_lock);
    if (m_fails < kMaxFails || !IsFilling())
        return;
    // The play ends as a finished one, so that whoever waits for its end
    // moves on; the worker stays for the next play.
    LogPrintf(GetMainLog(), "OggStream::Run NumFails >= 10\n");
    if (m_stream)
        m_stream->Stop();
    ResetReaderLocked();
    m_state = Stopped;
    m_fails = 0;
}

DWORD COggStream::Run()
{
    for (;;)
    {
        const State state = m_state;
        if (state == Stopped || state == PausedOnce || state == PausedLooped || state == NotInitialised)
        {
            if (!WaitForWake())
                return 0;
            continue;
        }
        if (state == Draining || !m_stream || m_stream->GetAvailableSize() <= m_rule.threshold)
        {
            if (!SleepUnlessQuit(kIdleSleepMs))
                return 0;
        }
        else
        {
            const bool filled = FillWhileRoom();
            RestartIfRanDry();
            // A failed fill is tried again only after a pause: a stream that
            // gives nothing must not spin a core until its failures end it.
            if (!filled && m_fails < kMaxFails && !SleepUnlessQuit(kIdleSleepMs))
                return 0;
        }
        EndFailedPlay();

        {
            std::lock_guard<CRecursiveLock> lock(m_lock);
            const State now = m_state;
            if ((now == PlayingOnce || now == Draining || now == PlayingLooped) && m_stream && !m_stream->IsPlaying())
            {
                // A ring that ran dry goes on once refilled, but a one-shot
                // play whose reader is through has ended. A looped play is
                // never through: at the end of a pass the next fill rewinds.
                const bool through = now != PlayingLooped && (!m_pOggStream || m_pOggStream->GetRemaining() == 0);
                if (through || !m_stream->HasEnded())
                    m_state = Stopped;
            }
        }
        if (QuitRequested())
            return 0;
    }
}
