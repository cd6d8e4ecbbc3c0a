// Index of this file:
//   shared
//   buffers
//   3D buffer
//   listener
//   device
#include "FakeDirectSound.h"

#include <algorithm>
#include <cstring>

#include "Sound/SoundSystem.h"

namespace SoundTest
{
// ---------------------------------------------------------------- shared

void CFakeShared::Record(const std::string& call)
{
    // Both vectors grow under one lock, so entry i of each belongs to the same call; JournalOf
    // relies on that pairing.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_journal.push_back(call);
    m_journalThreads.push_back(GetCurrentThreadId());
}

// Hands out a copy, so the caller can walk it while other threads go on recording.
std::vector<std::string> CFakeShared::Journal()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_journal;
}

std::vector<std::string> CFakeShared::JournalOf(DWORD threadId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> calls;
    for (std::size_t i = 0; i < m_journal.size(); ++i)
        if (m_journalThreads[i] == threadId)
            calls.push_back(m_journal[i]);
    return calls;
}

void CFakeShared::ClearJournal()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_journal.clear();
    m_journalThreads.clear();
}

// Results queue up per name and are used first in, first out, after those already waiting. A
// queued S_OK uses up one call and lets it through, so S_OK followed by E_FAIL makes only the
// second call fail.
void CFakeShared::FailNext(const std::string& call, HRESULT result, int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < count; ++i)
        m_failures[call].push_back(result);
}

void CFakeShared::ClearFailures()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failures.clear();
}

// No thread may still be waiting in Injected when the events are closed.
CFakeShared::~CFakeShared()
{
    if (m_held)
        CloseHandle(m_held);
    if (m_release)
        CloseHandle(m_release);
}

void CFakeShared::HoldNext(const std::string& call)
{
    // Made once and kept: a test that counts the process's events sees none
    // come and go with each hold.
    if (!m_held)
        m_held = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!m_release)
        m_release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Both events are manual-reset and stay set after an earlier hold. Without the reset the next
    // held call would run straight through, and HeldEvent would look reached before any call came.
    ResetEvent(m_held);
    ResetEvent(m_release);
    m_holdCall = call;
    // Armed last: a thread that sees the flag set also sees the name and the events written before
    // it.
    m_holdArmed = true;
}

void CFakeShared::ReleaseHold()
{
    // If this comes after HoldNext but before the call does, the event stays set and the call
    // passes without waiting.
    if (m_release)
        SetEvent(m_release);
}

HRESULT CFakeShared::Injected(const std::string& call)
{
    // The flag is read first, so the name is compared only while a hold is armed, and the exchange
    // lets just one of several threads arriving together take the hold.
    if (m_holdArmed && call == m_holdCall && m_holdArmed.exchange(false))
    {
        SetEvent(m_held);
        // Waits before m_mutex is taken, so other threads can still record calls and queue
        // failures. A failure queued during the hold still meets this call, as the lookup comes
        // afterwards.
        WaitForSingleObject(m_release, 60000);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_failures.find(call);
    if (found == m_failures.end() || found->second.empty())
        return S_OK;
    // An emptied queue stays in the map, which is why the check above also asks for empty().
    const HRESULT hr = found->second.front();
    found->second.pop_front();
    return hr;
}

// ---------------------------------------------------------------- buffers

CFakeBuffer::CFakeBuffer(CFakeShared& shared, const DSBUFFERDESC& desc) : m_shared(shared), m_desc(desc)
{
    if (desc.lpwfxFormat)
    {
        const auto* bytes = reinterpret_cast<const BYTE*>(desc.lpwfxFormat);
        // cbSize has no meaning for plain PCM, so it is read only for other tags. A format with 32
        // extra bytes is kept as 18 + 32 = 50 bytes.
        const std::size_t size = desc.lpwfxFormat->wFormatTag == WAVE_FORMAT_PCM
                                     ? sizeof(WAVEFORMATEX)
                                     : sizeof(WAVEFORMATEX) + desc.lpwfxFormat->cbSize;
        m_formatBytes.assign(bytes, bytes + size);
        m_frequency = desc.lpwfxFormat->nSamplesPerSec;
        // The description now points at the buffer's own copy, so the creator's format may go
        // away. A copy got from Desc() holds this pointer too and is good only as long as the
        // buffer lives.
        m_desc.lpwfxFormat = reinterpret_cast<LPWAVEFORMATEX>(m_formatBytes.data());
    }
    // The non-zero fill tells bytes nobody has written from the zeros that Restore leaves. The
    // size stays fixed from here on, which keeps pointers given out by Lock valid.
    m_data.assign(desc.dwBufferBytes, 0xCD);
}

// Records before asking for a failure, so calls that fail or are held are in the journal too.
// Methods that go to Injected directly, such as GetStatus and GetCurrentPosition, can fail but
// leave no journal entry.
HRESULT CFakeBuffer::Call(const char* name)
{
    m_shared.Record(name);
    return m_shared.Injected(name);
}

HRESULT CFakeBuffer::Answer(void* found, void** object)
{
    *object = nullptr;
    // An unsupported interface is answered before Injected is asked, so it does not use up a
    // failure queued for QueryInterface.
    if (!found)
        return E_NOINTERFACE;
    if (HRESULT hr = m_shared.Injected("QueryInterface"); FAILED(hr))
        return hr;
    *object = found;
    AddRef();
    return S_OK;
}

ULONG CFakeBuffer::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_refs));
}

ULONG CFakeBuffer::Release()
{
    const LONG refs = InterlockedDecrement(&m_refs);
    if (refs == 0)
        delete this;
    // The count comes from the local copy, since the object may already be deleted.
    return static_cast<ULONG>(refs);
}

HRESULT CFakeBuffer::GetCaps(LPDSBCAPS caps)
{
    if (HRESULT hr = Call("GetCaps"); FAILED(hr))
        return hr;
    caps->dwFlags = m_desc.dwFlags;
    caps->dwBufferBytes = m_desc.dwBufferBytes;
    return S_OK;
}

HRESULT CFakeBuffer::GetCurrentPosition(LPDWORD play, LPDWORD write)
{
    if (HRESULT hr = m_shared.Injected("GetCurrentPosition"); FAILED(hr))
        return hr;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A one-shot that has run out must be ended before the cursor is read; otherwise the position
    // would come out wrapped round instead of rewound to 0. Play and write cursor are reported as
    // the same place.
    EndOneShotLocked();
    const DWORD cursor = CursorLocked();
    if (play)
        *play = cursor;
    if (write)
        *write = cursor;
    return S_OK;
}

HRESULT CFakeBuffer::GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written)
{
    if (HRESULT hr = Call("GetFormat"); FAILED(hr))
        return hr;
    // A short destination gets only the front part: with 50 bytes stored and 18 asked for, 18 are
    // copied and reported.
    const DWORD n = std::min<DWORD>(size, static_cast<DWORD>(m_formatBytes.size()));
    std::memcpy(format, m_formatBytes.data(), n);
    if (written)
        *written = n;
    return S_OK;
}

HRESULT CFakeBuffer::GetVolume(LPLONG volume)
{
    if (HRESULT hr = m_shared.Injected("GetVolume"); FAILED(hr))
        return hr;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    *volume = m_volume;
    return S_OK;
}

HRESULT CFakeBuffer::GetFrequency(LPDWORD frequency)
{
    if (!(m_desc.dwFlags & DSBCAPS_CTRLFREQUENCY))
        return DSERR_CONTROLUNAVAIL;
    *frequency = m_frequency;
    return S_OK;
}

HRESULT CFakeBuffer::GetStatus(LPDWORD status)
{
    if (HRESULT hr = m_shared.Injected("GetStatus"); FAILED(hr))
        return hr;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Brings the playing flag up to date first. Looping is reported only while the buffer plays,
    // unlike IsLooping, which gives the flag of the last Play even after a stop.
    EndOneShotLocked();
    *status = (m_playing ? DSBSTATUS_PLAYING : 0) | (m_playing && m_looping ? DSBSTATUS_LOOPING : 0) |
              (m_lost ? DSBSTATUS_BUFFERLOST : 0);
    return S_OK;
}

HRESULT CFakeBuffer::Lock(DWORD offset, DWORD bytes, LPVOID* first, LPDWORD firstBytes, LPVOID* second,
                          LPDWORD secondBytes, DWORD flags)
{
    if (HRESULT hr = Call("Lock"); FAILED(hr))
        return hr;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_lost)
        return DSERR_BUFFERLOST;
    const DWORD size = static_cast<DWORD>(m_data.size());
    if (flags & DSBLOCK_FROMWRITECURSOR)
        offset = m_cursor;
    if (flags & DSBLOCK_ENTIREBUFFER)
        bytes = size;
    if (offset >= size || bytes > size || bytes == 0)
        return DSERR_INVALIDPARAM;
    // A range past the end is split in two: with 1000 bytes, offset 800 and 300 wanted, the first
    // part is 200 bytes at 800 and the second 100 bytes at the start. Both point into m_data
    // itself, so writes land at once and Unlock has nothing to copy.
    const DWORD head = std::min(bytes, size - offset);
    *first = m_data.data() + offset;
    *firstBytes = head;
    if (second)
        *second = head < bytes ? m_data.data() : nullptr;
    if (secondBytes)
        *secondBytes = bytes - head;
    return S_OK;
}

HRESULT CFakeBuffer::Play(DWORD, DWORD, DWORD flags)
{
    if (HRESULT hr = Call("Play"); FAILED(hr))
        return hr;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_lost)
        return DSERR_BUFFERLOST;
    // Restarts the clock reading while the buffer still counts as stopped. Without it, a buffer
    // stopped at 1000 ms and played at 5000 ms would jump ahead by four seconds of sound.
    AnchorCursorLocked();
    m_playing = true;
    m_looping = (flags & DSBPLAY_LOOPING) != 0;
    return S_OK;
}

HRESULT CFakeBuffer::SetCurrentPosition(DWORD position)
{
    if (HRESULT hr = Call("SetCurrentPosition"); FAILED(hr))
        return hr;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    AnchorCursorLocked();
    // A position past the end wraps, so 1200 in a buffer of 1000 becomes 200; an empty buffer
    // takes 0, as the remainder would divide by zero.
    m_cursor = m_data.empty() ? 0 : position % static_cast<DWORD>(m_data.size());
    return S_OK;
}

HRESULT CFakeBuffer::SetFormat(LPCWAVEFORMATEX format)
{
    if (HRESULT hr = Call("SetFormat"); FAILED(hr))
        return hr;
    const auto* bytes = reinterpret_cast<const BYTE*>(format);
    // Keeps the fixed 18 bytes only; extra bytes announced by cbSize are dropped.
    m_formatBytes.assign(bytes, bytes + sizeof(WAVEFORMATEX));
    return S_OK;
}

HRESULT CFakeBuffer::SetVolume(LONG volume)
{
    if (HRESULT hr = Call("SetVolume"); FAILED(hr))
        return hr;
    // The call is journaled even when refused here. An accepted volume is stored as given, with no
    // range check.
    if (!(m_desc.dwFlags & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_volume = volume;
    return S_OK;
}

HRESULT CFakeBuffer::SetFrequency(DWORD frequency)
{
    if (HRESULT hr = Call("SetFrequency"); FAILED(hr))
        return hr;
    // Kept for GetFrequency only: the cursor's pace comes from the format's byte rate and does not
    // change.
    m_frequency = frequency;
    return S_OK;
}

HRESULT CFakeBuffer::Stop()
{
    if (HRESULT hr = Call("Stop"); FAILED(hr))
        return hr;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Must come before the flag is cleared: RunLocked gives 0 for a stopped buffer, so the
    // distance run since the last anchor would be lost and the cursor would jump back.
    AnchorCursorLocked();
    m_playing = false;
    return S_OK;
}

HRESULT CFakeBuffer::Unlock(LPVOID, DWORD, LPVOID, DWORD)
{
    return Call("Unlock");
}

HRESULT CFakeBuffer::Restore()
{
    if (HRESULT hr = Call("Restore"); FAILED(hr))
        return hr;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Only a lost buffer is silenced; restoring a healthy one leaves its bytes alone. Playing does
    // not resume by itself.
    if (m_lost)
        std::fill(m_data.begin(), m_data.end(), BYTE{0});
    m_lost = false;
    return S_OK;
}

// Moves the state without a journal entry or an injected failure, and leaves the looping flag as
// the last Play set it.
void CFakeBuffer::SetPlaying(bool playing)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    AnchorCursorLocked();
    m_playing = playing;
}

void CFakeBuffer::SetPlayCursor(DWORD cursor)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    AnchorCursorLocked();
    // Stored without wrapping. For a one-shot that may end, a cursor at or past the size finishes
    // the play at the next look, even at speed 0; in other cases CursorLocked wraps it.
    m_cursor = cursor;
}

void CFakeBuffer::SetCursorSpeed(double speed)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The way run so far is settled at the old speed; without this the new speed would apply to
    // time already past.
    AnchorCursorLocked();
    m_speed = speed;
}

std::uint64_t CFakeBuffer::RunLocked() const
{
    if (!m_playing || m_speed <= 0.0 || m_data.empty() || !m_desc.lpwfxFormat)
        return 0;
    const WAVEFORMATEX& format = *m_desc.lpwfxFormat;
    // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFFF0 to 0x10
    // is 32 ms.
    const DWORD elapsed = SoundSystem().TimeGetTime() - m_anchorTime;
    // At 176400 bytes a second and speed 1, 5 ms give 882 bytes, which the step below cuts to 880
    // for frames of 4 bytes.
    auto bytes = static_cast<std::uint64_t>(static_cast<double>(elapsed) * m_speed * format.nAvgBytesPerSec / 1000.0);
    if (format.nBlockAlign)
        bytes -= bytes % format.nBlockAlign;  // a cursor stands between whole frames
    return bytes;
}

DWORD CFakeBuffer::CursorLocked() const
{
    const auto size = static_cast<std::uint64_t>(m_data.size());
    // The sum is taken in 64 bits, so a long run cannot overflow before it is wrapped to the
    // buffer's size.
    return size == 0 ? m_cursor : static_cast<DWORD>((m_cursor + RunLocked()) % size);
}

void CFakeBuffer::EndOneShotLocked()
{
    // Tests the unwrapped distance, since CursorLocked's remainder would hide the end. With 1000
    // bytes, a cursor at 900 and 150 run, the play is over and rewinds to 0 instead of standing at
    // 50.
    if (m_endsOneShots && m_playing && !m_looping && m_cursor + RunLocked() >= m_data.size())
    {
        m_playing = false;
        m_cursor = 0;
        m_anchorTime = SoundSystem().TimeGetTime();
    }
}

// Folds the distance run into m_cursor and starts counting from now. Callers hold m_mutex and call
// this before they change the playing flag, speed or cursor, so the past is measured by the old
// values.
void CFakeBuffer::AnchorCursorLocked()
{
    EndOneShotLocked();
    // The cursor is worked out from the old anchor time, so it has to be stored before that time
    // is replaced.
    m_cursor = CursorLocked();
    m_anchorTime = SoundSystem().TimeGetTime();
}

void CFakeBuffer::SetEndsOneShots(bool ends)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Laps already run are wrapped away under the old rule. Otherwise a one-shot of 1000 bytes
    // that had run 2500 would end the moment the rule is switched on, instead of going on from
    // 500.
    AnchorCursorLocked();
    m_endsOneShots = ends;
}

void CFakeBuffer::SetLost(bool lost)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    AnchorCursorLocked();
    m_lost = lost;
    // Clearing the loss with false neither restarts the play nor silences the bytes; only Restore
    // does the latter.
    if (lost)
        m_playing = false;
}

bool CFakeBuffer::IsPlaying()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    EndOneShotLocked();
    return m_playing;
}

bool CFakeBuffer::IsLooping()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_looping;
}

LONG CFakeBuffer::Volume()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_volume;
}

DWORD CFakeBuffer::PlayCursor()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    EndOneShotLocked();
    return CursorLocked();
}

std::vector<BYTE> CFakeBuffer::Bytes()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_data;
}

// ---------------------------------------------------------------- 3D buffer

HRESULT CFakeSecondaryBuffer::QueryInterface(REFIID riid, void** object)
{
    // Each cast picks the base the caller will use: the object holds two COM bases at different
    // addresses, and a void pointer to the wrong one would call through the wrong table. IUnknown
    // gets the same pointer as IDirectSoundBuffer, as COM identity asks.
    void* found = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer)
        found = static_cast<IDirectSoundBuffer*>(this);
    else if (riid == IID_IDirectSound3DBuffer && (Desc().dwFlags & DSBCAPS_CTRL3D))
        found = static_cast<IDirectSound3DBuffer*>(this);
    return Answer(found, object);
}

HRESULT CFakeSecondaryBuffer::GetAllParameters(LPDS3DBUFFER parameters)
{
    if (HRESULT hr = Call("GetAllParameters"); FAILED(hr))
        return hr;
    *parameters = m_parameters;
    return S_OK;
}

HRESULT CFakeSecondaryBuffer::GetPosition(LPD3DVECTOR position)
{
    *position = m_parameters.vPosition;
    return S_OK;
}

HRESULT CFakeSecondaryBuffer::GetVelocity(LPD3DVECTOR velocity)
{
    *velocity = m_parameters.vVelocity;
    return S_OK;
}

HRESULT CFakeSecondaryBuffer::SetAllParameters(LPCDS3DBUFFER parameters, DWORD)
{
    if (HRESULT hr = Call("SetAllParameters"); FAILED(hr))
        return hr;
    // Takes effect at once: the unnamed apply flag is ignored here and in the other 3D setters, so
    // deferred settings do not wait for a commit.
    m_parameters = *parameters;
    return S_OK;
}

HRESULT CFakeSecondaryBuffer::SetConeAngles(DWORD inside, DWORD outside, DWORD)
{
    m_parameters.dwInsideConeAngle = inside;
    m_parameters.dwOutsideConeAngle = outside;
    return Call("SetConeAngles");
}

HRESULT CFakeSecondaryBuffer::SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD)
{
    m_parameters.vPosition = {x, y, z};
    return Call("SetPosition");
}

HRESULT CFakeSecondaryBuffer::SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD)
{
    m_parameters.vVelocity = {x, y, z};
    return Call("SetVelocity");
}

// ---------------------------------------------------------------- listener

HRESULT CFakePrimaryBuffer::QueryInterface(REFIID riid, void** object)
{
    void* found = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer)
        found = static_cast<IDirectSoundBuffer*>(this);
    else if (riid == IID_IDirectSound3DListener)
        found = static_cast<IDirectSound3DListener*>(this);
    return Answer(found, object);
}

HRESULT CFakePrimaryBuffer::GetAllParameters(LPDS3DLISTENER parameters)
{
    *parameters = m_listener;
    return Call("GetAllParameters");
}

HRESULT CFakePrimaryBuffer::GetDistanceFactor(LPD3DVALUE factor)
{
    *factor = m_listener.flDistanceFactor;
    return Call("GetDistanceFactor");
}

HRESULT CFakePrimaryBuffer::SetAllParameters(LPCDS3DLISTENER parameters, DWORD)
{
    if (HRESULT hr = Call("SetAllParameters"); FAILED(hr))
        return hr;
    // Replaces the whole block, including distance and rolloff factors set singly before; a caller
    // who wants to keep them must pass them in again.
    m_listener = *parameters;
    return S_OK;
}

HRESULT CFakePrimaryBuffer::SetDistanceFactor(D3DVALUE factor, DWORD)
{
    if (HRESULT hr = Call("SetDistanceFactor"); FAILED(hr))
        return hr;
    m_listener.flDistanceFactor = factor;
    return S_OK;
}

HRESULT CFakePrimaryBuffer::SetRolloffFactor(D3DVALUE factor, DWORD)
{
    if (HRESULT hr = Call("SetRolloffFactor"); FAILED(hr))
        return hr;
    m_listener.flRolloffFactor = factor;
    return S_OK;
}

// ---------------------------------------------------------------- device

CFakeDirectSound::CFakeDirectSound(const FakeDirectSoundOptions& options) : m_options(options)
{
    // A maximum rate of 0 means the test gave no caps, and defaults go in, replacing dwFlags as
    // well. A test with caps of its own must set this rate.
    if (m_options.caps.dwMaxSecondarySampleRate == 0)
    {
        m_options.caps.dwFlags = DSCAPS_PRIMARY16BIT | DSCAPS_PRIMARYSTEREO;
        m_options.caps.dwMinSecondarySampleRate = 100;
        m_options.caps.dwMaxSecondarySampleRate = 200000;
    }
}

CFakeDirectSound::~CFakeDirectSound()
{
    // Gives up only the device's own references. A buffer someone else still holds would live on
    // with a reference to m_shared, which dies with the device, so users must release theirs
    // first.
    for (CFakeSecondaryBuffer* buffer : m_buffers)
        buffer->Release();
    if (m_primary)
        m_primary->Release();
}

HRESULT CFakeDirectSound::QueryInterface(REFIID riid, void** object)
{
    if (riid == IID_IUnknown || riid == IID_IDirectSound8 || riid == IID_IDirectSound)
    {
        *object = this;
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CFakeDirectSound::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_refs));
}

// The test owns the device and deletes it; releases only count.
ULONG CFakeDirectSound::Release()
{
    return static_cast<ULONG>(InterlockedDecrement(&m_refs));
}

HRESULT CFakeDirectSound::CreateSoundBuffer(LPCDSBUFFERDESC desc, LPLPDIRECTSOUNDBUFFER buffer, LPUNKNOWN)
{
    // The primary has its own name in the journal and the failure queues, so a test can fail it
    // without touching secondary buffers.
    const bool primary = (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0;
    m_shared.Record(primary ? "CreateSoundBuffer primary" : "CreateSoundBuffer");
    if (HRESULT hr = m_shared.Injected(primary ? "CreateSoundBuffer primary" : "CreateSoundBuffer"); FAILED(hr))
        return hr;
    if (primary)
    {
        // Refused before anything is made, so the primary that is later created carries the flags
        // of the accepted request.
        if (m_options.refuseVolumeOnPrimary && (desc->dwFlags & DSBCAPS_CTRLVOLUME))
            return DSERR_CONTROLUNAVAIL;
        // Made once; later requests get the same object and their description is ignored, so
        // volume and format outlast a restart of the sound code.
        if (!m_primary)
            m_primary = new CFakePrimaryBuffer(m_shared, *desc);
        m_primary->AddRef();
        *buffer = static_cast<IDirectSoundBuffer*>(m_primary);
        return S_OK;
    }
    if (const HRESULT answer = AnswerTo(desc->lpwfxFormat); FAILED(answer))
    {
        // Counts refusals by format only; an injected failure has already returned above.
        ++m_refusals;
        return answer;
    }
    auto* created = new CFakeSecondaryBuffer(m_shared, *desc);
    created->SetCursorSpeed(m_options.cursorSpeed);
    created->SetEndsOneShots(m_options.oneShotsEnd);
    // The constructor's reference stays with the device in m_buffers and this one goes to the
    // caller, so the test can inspect the buffer after the caller's release.
    created->AddRef();
    m_buffers.push_back(created);
    *buffer = static_cast<IDirectSoundBuffer*>(created);
    return S_OK;
}

void CFakeDirectSound::RefuseFormat(const WAVEFORMATEX& format, HRESULT answer)
{
    std::lock_guard<std::mutex> lock(m_formatsMutex);
    // Entries are added, not replaced. If a format is refused twice with different answers, the
    // first one found wins until TakeEveryFormat.
    m_refusedFormats.emplace_back(format, answer);
}

void CFakeDirectSound::TakeEveryFormat()
{
    std::lock_guard<std::mutex> lock(m_formatsMutex);
    m_refusedFormats.clear();
}

HRESULT CFakeDirectSound::AnswerTo(const WAVEFORMATEX* format)
{
    if (!format)
        return S_OK;
    std::lock_guard<std::mutex> lock(m_formatsMutex);
    const auto refused =
        std::find_if(m_refusedFormats.begin(), m_refusedFormats.end(), [format](const auto& entry) {
            const WAVEFORMATEX& refused = entry.first;
            // Block size, byte rate and extra bytes are not compared, so formats that differ only
            // in those are refused together.
            return refused.wFormatTag == format->wFormatTag && refused.nChannels == format->nChannels &&
                   refused.nSamplesPerSec == format->nSamplesPerSec &&
                   refused.wBitsPerSample == format->wBitsPerSample;
        });
    return refused == m_refusedFormats.end() ? S_OK : refused->second;
}

void CFakeDirectSound::SetAllCursorSpeeds(double speed)
{
    // Stored in the options as well, so that buffers created later start at the same speed.
    m_options.cursorSpeed = speed;
    for (CFakeSecondaryBuffer* buffer : m_buffers)
        buffer->SetCursorSpeed(speed);
    if (m_primary)
        m_primary->SetCursorSpeed(speed);
}

HRESULT CFakeDirectSound::GetCaps(LPDSCAPS caps)
{
    m_shared.Record("GetCaps device");
    if (HRESULT hr = m_shared.Injected("GetCaps device"); FAILED(hr))
        return hr;
    *caps = m_options.caps;
    // Set after the copy, as caps given by a test may carry another size.
    caps->dwSize = sizeof(DSCAPS);
    return S_OK;
}

HRESULT CFakeDirectSound::SetCooperativeLevel(HWND, DWORD)
{
    m_shared.Record("SetCooperativeLevel");
    return m_shared.Injected("SetCooperativeLevel");
}

HRESULT CFakeDirectSound::GetSpeakerConfig(LPDWORD config)
{
    if (HRESULT hr = m_shared.Injected("GetSpeakerConfig"); FAILED(hr))
        return hr;
    *config = m_options.speakerConfig;
    return S_OK;
}
}
