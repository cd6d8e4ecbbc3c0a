#pragma once

// A recording, fault-injecting stand-in for the DirectSound device: buffers
// keep their bytes in memory, the play cursor and the playing state move only
// when a test moves them (or, when a test says so, the cursor of a playing
// buffer runs with the sound system's clock), and any call can be made to
// fail.
#include <windows.h>

#include <mmsystem.h>
#include <mmreg.h>
#include <dsound.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace SoundTest
{
class CFakeDirectSound;

// What every fake object shares with its device: the journal and the
// failures queued for calls by name ("Lock", "Restore" ...).
class CFakeShared
{
public:
    CFakeShared() = default;
    ~CFakeShared();
    CFakeShared(const CFakeShared&) = delete;
    CFakeShared& operator=(const CFakeShared&) = delete;

    void Record(const std::string& call);
    std::vector<std::string> Journal();
    // The calls recorded on that thread, in order.
    std::vector<std::string> JournalOf(DWORD threadId);
    void ClearJournal();
    // The next `count` calls of `call` return `result` (and do nothing).
    void FailNext(const std::string& call, HRESULT result, int count = 1);
    void ClearFailures();
    // S_OK, or the failure queued for the call. A held call waits here.
    HRESULT Injected(const std::string& call);
    // The next call of `call`, from any thread, stops before it does
    // anything and waits until ReleaseHold (or about a minute). HeldEvent is
    // set once it waits; the caller keeps whatever locks it took on its way.
    // Arm one hold at a time, from one thread. Holding takes no lock of the
    // fake's own, so that a test of contention meets only the locks it means.
    void HoldNext(const std::string& call);
    HANDLE HeldEvent() const { return m_held; }
    void ReleaseHold();

private:
    std::mutex m_mutex;
    std::vector<std::string> m_journal;
    std::vector<DWORD> m_journalThreads;  // the thread of each call of the journal
    std::map<std::string, std::deque<HRESULT>> m_failures;
    std::string m_holdCall;  // written only while no hold is armed
    std::atomic<bool> m_holdArmed{false};
    HANDLE m_held = nullptr;
    HANDLE m_release = nullptr;
};

class CFakeBuffer : public IDirectSoundBuffer
{
public:
    CFakeBuffer(CFakeShared& shared, const DSBUFFERDESC& desc);
    virtual ~CFakeBuffer() = default;

    // ---- IUnknown: the most derived class answers QueryInterface.
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // ---- IDirectSoundBuffer
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS caps) override;
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play, LPDWORD write) override;
    HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) override;
    HRESULT STDMETHODCALLTYPE GetVolume(LPLONG volume) override;
    HRESULT STDMETHODCALLTYPE GetPan(LPLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD frequency) override;
    HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) override;
    HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTSOUND, LPCDSBUFFERDESC) override { return DSERR_ALREADYINITIALIZED; }
    HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* first, LPDWORD firstBytes, LPVOID* second,
                                   LPDWORD secondBytes, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Play(DWORD, DWORD, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD position) override;
    HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX format) override;
    HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) override;
    HRESULT STDMETHODCALLTYPE SetPan(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetFrequency(DWORD frequency) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Unlock(LPVOID, DWORD, LPVOID, DWORD) override;
    HRESULT STDMETHODCALLTYPE Restore() override;

    // ---- test controls (thread-safe)
    void SetPlaying(bool playing);
    void SetPlayCursor(DWORD cursor);
    // While the buffer plays, its cursor runs `speed` times as fast as the
    // clock of the installed sound system (SoundSystem().TimeGetTime), at
    // the byte rate of its format, round the buffer; 0 (at first) keeps it
    // where the test puts it. One clock moves both, so that a look at the
    // clock and the cursor never sees one moved without the other.
    void SetCursorSpeed(double speed);
    // A buffer played once (not looped) whose running cursor reaches its
    // end stops there and rewinds, as a device's does; otherwise (at first)
    // its cursor goes round as a looped one's.
    void SetEndsOneShots(bool ends);
    // A lost buffer stops and refuses to lock or play until Restore, which
    // leaves it silent, as a device's does: its owner fills it again.
    void SetLost(bool lost);
    bool IsPlaying();
    bool IsLooping();
    LONG Volume();
    DWORD PlayCursor();
    std::vector<BYTE> Bytes();
    // The format as the creator handed it over, with its cbSize extra bytes.
    std::vector<BYTE> FormatBytes() const { return m_formatBytes; }
    DSBUFFERDESC Desc() const { return m_desc; }
    LONG RefCount() const { return m_refs; }

protected:
    HRESULT Call(const char* name);
    // QueryInterface's answer for the interface found (null: none).
    HRESULT Answer(void* found, void** object);

    CFakeShared& m_shared;
    LONG m_refs = 1;

private:
    std::recursive_mutex m_mutex;
    DSBUFFERDESC m_desc;
    std::vector<BYTE> m_formatBytes;
    std::vector<BYTE> m_data;
    bool m_playing = false;
    bool m_looping = false;
    bool m_lost = false;
    // Where the cursor stood at m_anchorTime; it runs from there at m_speed.
    DWORD CursorLocked() const;
    void AnchorCursorLocked();
    // How far the cursor ran since m_anchorTime, in whole sample frames.
    std::uint64_t RunLocked() const;
    // A one-shot play whose cursor reached the end is over.
    void EndOneShotLocked();

    DWORD m_cursor = 0;
    double m_speed = 0.0;
    bool m_endsOneShots = false;
    DWORD m_anchorTime = 0;
    LONG m_volume = 0;
    DWORD m_frequency = 0;
};

class CFakeSecondaryBuffer : public CFakeBuffer, public IDirectSound3DBuffer
{
public:
    using CFakeBuffer::CFakeBuffer;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return CFakeBuffer::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return CFakeBuffer::Release(); }

    // ---- IDirectSound3DBuffer
    HRESULT STDMETHODCALLTYPE GetAllParameters(LPDS3DBUFFER parameters) override;
    HRESULT STDMETHODCALLTYPE GetConeAngles(LPDWORD, LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConeOrientation(LPD3DVECTOR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConeOutsideVolume(LPLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMaxDistance(LPD3DVALUE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMinDistance(LPD3DVALUE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMode(LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPosition(LPD3DVECTOR position) override;
    HRESULT STDMETHODCALLTYPE GetVelocity(LPD3DVECTOR velocity) override;
    HRESULT STDMETHODCALLTYPE SetAllParameters(LPCDS3DBUFFER parameters, DWORD) override;
    HRESULT STDMETHODCALLTYPE SetConeAngles(DWORD inside, DWORD outside, DWORD) override;
    HRESULT STDMETHODCALLTYPE SetConeOrientation(D3DVALUE, D3DVALUE, D3DVALUE, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetConeOutsideVolume(LONG, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMaxDistance(D3DVALUE, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMinDistance(D3DVALUE, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMode(DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD) override;
    HRESULT STDMETHODCALLTYPE SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD) override;

    DS3DBUFFER Parameters() const { return m_parameters; }

private:
    DS3DBUFFER m_parameters = {sizeof(DS3DBUFFER)};
};

class CFakePrimaryBuffer : public CFakeBuffer, public IDirectSound3DListener
{
public:
    using CFakeBuffer::CFakeBuffer;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return CFakeBuffer::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return CFakeBuffer::Release(); }

    // ---- IDirectSound3DListener
    HRESULT STDMETHODCALLTYPE GetAllParameters(LPDS3DLISTENER parameters) override;
    HRESULT STDMETHODCALLTYPE GetDistanceFactor(LPD3DVALUE factor) override;
    HRESULT STDMETHODCALLTYPE GetDopplerFactor(LPD3DVALUE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOrientation(LPD3DVECTOR, LPD3DVECTOR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPosition(LPD3DVECTOR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRolloffFactor(LPD3DVALUE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVelocity(LPD3DVECTOR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetAllParameters(LPCDS3DLISTENER parameters, DWORD) override;
    HRESULT STDMETHODCALLTYPE SetDistanceFactor(D3DVALUE factor, DWORD) override;
    HRESULT STDMETHODCALLTYPE SetDopplerFactor(D3DVALUE, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOrientation(D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE,
                                             DWORD) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetPosition(D3DVALUE, D3DVALUE, D3DVALUE, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetRolloffFactor(D3DVALUE factor, DWORD) override;
    HRESULT STDMETHODCALLTYPE SetVelocity(D3DVALUE, D3DVALUE, D3DVALUE, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CommitDeferredSettings() override { return S_OK; }

    DS3DLISTENER Listener() const { return m_listener; }

private:
    DS3DLISTENER m_listener = {sizeof(DS3DLISTENER)};
};

struct FakeDirectSoundOptions
{
    // The cursor speed of every buffer the device makes from now on (see
    // CFakeBuffer::SetCursorSpeed): 0 keeps them where the test puts them.
    double cursorSpeed = 0.0;
    // Whether its buffers' one-shot plays end (CFakeBuffer::SetEndsOneShots).
    bool oneShotsEnd = false;
    bool refuseVolumeOnPrimary = false;
    DWORD speakerConfig = DSSPEAKER_STEREO;
    DSCAPS caps = {sizeof(DSCAPS)};
};

class CFakeDirectSound : public IDirectSound8
{
public:
    explicit CFakeDirectSound(const FakeDirectSoundOptions& options = {});
    virtual ~CFakeDirectSound();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC desc, LPLPDIRECTSOUNDBUFFER buffer,
                                                LPUNKNOWN) override;
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS caps) override;
    HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER, LPLPDIRECTSOUNDBUFFER) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD level) override;
    HRESULT STDMETHODCALLTYPE Compact() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD config) override;
    HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Initialize(LPCGUID) override { return DSERR_ALREADYINITIALIZED; }
    HRESULT STDMETHODCALLTYPE VerifyCertification(LPDWORD) override { return E_NOTIMPL; }

    CFakeShared& Shared() { return m_shared; }
    FakeDirectSoundOptions& Options() { return m_options; }
    CFakePrimaryBuffer* Primary() const { return m_primary; }
    // Secondary buffers in order of creation; the device keeps a reference.
    const std::vector<CFakeSecondaryBuffer*>& Buffers() const { return m_buffers; }
    // Every buffer's cursor (the primary's too) runs at that speed from now
    // on: 0 makes the device stand still, as one that stopped does while
    // its calls still succeed.
    void SetAllCursorSpeeds(double speed);
    CFakeSecondaryBuffer* LastBuffer() const { return m_buffers.empty() ? nullptr : m_buffers.back(); }
    LONG RefCount() const { return m_refs; }
    // From now on the device refuses every secondary buffer of that format
    // (its tag, channels, rate and bits) with `answer`: DSERR_BADFORMAT, as
    // a device refuses one it cannot mix, or what a device answers that
    // cannot make it for another reason (DSERR_OUTOFMEMORY, DSERR_ALLOCATED
    // ...); it makes the others. TakeEveryFormat ends that. Any thread.
    void RefuseFormat(const WAVEFORMATEX& format, HRESULT answer = DSERR_BADFORMAT);
    void TakeEveryFormat();
    // The buffers it refused so for their format.
    int Refusals() const { return m_refusals; }

private:
    // What it answers to a buffer of that format: S_OK for one it makes.
    HRESULT AnswerTo(const WAVEFORMATEX* format);

    CFakeShared m_shared;
    FakeDirectSoundOptions m_options;
    LONG m_refs = 1;
    CFakePrimaryBuffer* m_primary = nullptr;
    std::vector<CFakeSecondaryBuffer*> m_buffers;
    std::mutex m_formatsMutex;
    std::vector<std::pair<WAVEFORMATEX, HRESULT>> m_refusedFormats;
    std::atomic<int> m_refusals{0};
};
}
