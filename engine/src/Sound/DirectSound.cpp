/*
 * Owns the process's one DirectSound device with its primary buffer and 3D listener, plus the
 * settings that must outlive any single device: listener parameters, mute state, saved volume and
 * sound scale. InitDirectSound builds everything straight into the globals; a lost device is
 * replaced in two steps, MakeDirectSoundDevice preparing a full set on the side and
 * InstallDirectSound swapping it in and reapplying the kept settings. Only the device pointer is
 * guarded by a lock, so other threads take it through AcquireDirectSound, while the primary buffer
 * and listener are used without one. The rest converts axes, volumes and speaker settings for
 * callers.
 */
#include "Sound/DirectSound.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "Sound/Device/SoundDeviceWatch.h"
#include "Sound/SoundSystem.h"
#include "Sound/Thread.h"
#include "Utils/DXErrors.h"
#include "Utils/Log.h"

IDirectSound8* g_pDS = nullptr;
IDirectSoundBuffer* g_pDSBPrimary = nullptr;
IDirectSound3DListener* g_pDSListener = nullptr;
// Input of UpdateListener, as is the velocity below: both are in the caller's axes, with Y and Z
// not yet swapped for DirectSound.
D3DVECTOR g_ListenerPosition = {0.0f, 0.0f, 0.0f};
D3DVECTOR g_ListenerVelocity = {0.0f, 0.0f, 0.0f};

namespace
{
// Last full set of listener settings, kept across a change of device so that InstallDirectSound
// can give them to the new listener.
DS3DLISTENER g_listenerParameters = {sizeof(DS3DLISTENER)};
// The position as of the last UpdateListener, which GetListenerPosition returns;
// g_ListenerPosition may already hold a newer one.
D3DVECTOR g_listenerPosition = {0.0f, 0.0f, 0.0f};
// Volume read once in InitDirectSound; unmuting and shutting down go back to it.
LONG g_savedPrimaryVolume = 0;
bool g_primaryMuted = false;
DSCAPS g_caps = {sizeof(DSCAPS)};
SoundObject::CLoadingProgressHandler* g_progressHandler = nullptr;
float g_soundScale = 1.0f;
HWND g_window = nullptr;
// Counts the devices put in place. Whoever keeps objects made on a device can compare numbers to
// tell that it has since been replaced.
std::atomic<std::uint64_t> g_generation{0};
// Last device failure noted and not yet taken; S_OK means there is none.
std::atomic<HRESULT> g_deviceFailure{S_OK};

// Guards the device pointer against the threads that acquire it while the
// main thread replaces it. Made once and never destroyed: a worker left
// behind may acquire the device after the statics of the process are gone.
CRecursiveLock& DeviceLock()
{
    static auto* lock = new CRecursiveLock();
    return *lock;
}

// Takes over the caller's reference and does not release the device held before, so that one must
// be gone already. The pointer and its generation change under one lock, so AcquireDirectSound
// never pairs a new device with an old number.
void SetDevice(IDirectSound8* device)
{
    std::lock_guard<CRecursiveLock> lock(DeviceLock());
    g_pDS = device;
    if (device)
        ++g_generation;
}

template <class T>
void ReleaseAndLog(T*& pointer, const char* message)
{
    if (!pointer)
        return;
    LogPrintf(GetMainLog(), "%s", message);
    pointer->Release();
    pointer = nullptr;
}

template <class T>
void ReleaseQuietly(T*& pointer)
{
    if (pointer)
        pointer->Release();
    pointer = nullptr;
}

// Called once per device by the enumeration; returning TRUE asks for the next one. Either text may
// be null and is then logged as empty.
BOOL CALLBACK LogSoundDevice(LPGUID, LPCSTR description, LPCSTR module, LPVOID)
{
    LogPrintf(GetMainLog(), " Sound device: %s\n", description ? description : "");
    LogPrintf(GetMainLog(), " Device module: %s\n", module ? module : "");
    return TRUE;
}

void LogDeviceCaps()
{
    LogPrintf(GetMainLog(), " Sound device parameters:\n");
    const struct
    {
        DWORD flag;
        const char* text;
    } flags[] = {
        {DSCAPS_EMULDRIVER, "  is being emulated through the waveform-audio functions\n"},
        {DSCAPS_PRIMARY16BIT, "  supports primary sound buffers with 16-bit samples\n"},
        {DSCAPS_PRIMARYSTEREO, "  supports stereo primary buffers\n"},
        {DSCAPS_SECONDARY16BIT, "  supports hardware-mixed secondary sound buffers with 16-bit samples\n"},
        {DSCAPS_SECONDARYSTEREO, "  supports hardware-mixed stereo secondary buffers\n"},
    };
    for (const auto& f : flags)
        if (g_caps.dwFlags & f.flag)
            LogPrintf(GetMainLog(), "%s", f.text);
    LogPrintf(GetMainLog(), "  supports sample rates from %u Hz to %u Hz\n",
              static_cast<unsigned>(g_caps.dwMinSecondarySampleRate),
              static_cast<unsigned>(g_caps.dwMaxSecondarySampleRate));
    LogPrintf(GetMainLog(), "  number of unallocated static buffers %u\n",
              static_cast<unsigned>(g_caps.dwFreeHwMixingStaticBuffers));
    LogPrintf(GetMainLog(), "  maximum number of static buffers %u\n",
              static_cast<unsigned>(g_caps.dwMaxHwMixingStaticBuffers));
    LogPrintf(GetMainLog(), "  number of unallocated 3-D buffers %u\n",
              static_cast<unsigned>(g_caps.dwFreeHw3DStaticBuffers));
    LogPrintf(GetMainLog(), "  maximum number of static 3-D buffers %u\n",
              static_cast<unsigned>(g_caps.dwMaxHw3DStaticBuffers));
    LogPrintf(GetMainLog(), "%s\n", GetSoundDeviceSpeakerConfig().c_str());
}

HRESULT CreatePrimaryBuffer(IDirectSound8* device, IDirectSoundBuffer** primary)
{
    // DirectSound wants a primary buffer described with no size and no format, hence the zeroed
    // fields; SetUpPrimary sets the format afterwards.
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(DSBUFFERDESC);
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
    HRESULT hr = device->CreateSoundBuffer(&desc, primary, nullptr);
    if (SUCCEEDED(hr))
        return hr;
    *primary = nullptr;
    LogPrintf(GetMainLog(), "  InitDirectSound error: CreateSoundBuffer with DSBCAPS_CTRLVOLUME returned %s\n",
              GetDXErrorName(hr));
    // Some devices refuse volume control on the primary buffer; sound still
    // works without it, only the primary mute does not.
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    hr = device->CreateSoundBuffer(&desc, primary, nullptr);
    if (FAILED(hr))
    {
        *primary = nullptr;
        LogPrintf(GetMainLog(), "  InitDirectSound error: CreateSoundBuffer returned %s\n", GetDXErrorName(hr));
    }
    return hr;
}

// The primary buffer, its listener and its format, on the device. What was
// made before a failure is kept in the pointers.
HRESULT SetUpPrimary(IDirectSound8* device, IDirectSoundBuffer** primary, IDirectSound3DListener** listener)
{
    HRESULT hr = CreatePrimaryBuffer(device, primary);
    if (FAILED(hr))
        return hr;
    // The listener is another interface of the primary buffer with a reference of its own, so it
    // has to be released separately.
    hr = (*primary)->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(listener));
    if (FAILED(hr))
    {
        *listener = nullptr;
        LogPrintf(GetMainLog(), "  InitDirectSound error: QueryInterface( IID_IDirectSound3DListener8 ) returned %s\n",
                  GetDXErrorName(hr));
        return hr;
    }
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    // The fields must agree: 2 channels of 16 bits make 4 bytes a frame, and 44100 frames of 4
    // bytes make 176400 bytes a second.
    format.nSamplesPerSec = 44100;
    format.nAvgBytesPerSec = 176400;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    hr = (*primary)->SetFormat(&format);
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "  InitDirectSound error: SetFormat returned %s\n", GetDXErrorName(hr));
        return hr;
    }
    return S_OK;
}

// Lets the listener and buffer go before the device that made them. The device is released and
// nulled under the lock, so a thread acquiring it either got its own reference before or finds
// null.
void ReleaseAllQuietly()
{
    ReleaseQuietly(g_pDSListener);
    ReleaseQuietly(g_pDSBPrimary);
    std::lock_guard<CRecursiveLock> lock(DeviceLock());
    ReleaseQuietly(g_pDS);
}
}

// Each step needs the one before: COM, device, cooperative level, then primary buffer. On failure
// the error is returned at once and whatever was made stays in the globals until the next try or
// ReleaseDirectSound.
HRESULT InitDirectSound(HWND window)
{
    // A start-up that failed half-way keeps what it created; a second try
    // (the shell tries again for music) starts from nothing instead of
    // leaking the first device.
    CSoundDeviceWatch::Instance().Reset();
    ReleaseAllQuietly();
    g_window = window;
    HRESULT hr = SoundSystem().CoInitialize();
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "  InitDirectSound error: CoInitialize returned %s\n", GetDXErrorName(hr));
        return hr;
    }
    SoundSystem().EnumerateDevices(&LogSoundDevice, nullptr);
    IDirectSound8* device = nullptr;
    hr = SoundSystem().CreateDirectSound8(&device);
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "  InitDirectSound error: DirectSoundCreate8 returned %s\n", GetDXErrorName(hr));
        return hr;
    }
    // Published before the set-up is complete because the caps and speaker queries below read
    // g_pDS. From here other threads can acquire the device too.
    SetDevice(device);
    GetSoundDeviceBufferCaps(&g_caps);
    LogDeviceCaps();
    // Priority level is what allows SetUpPrimary to set the primary buffer's format; at the normal
    // level SetFormat is refused.
    hr = g_pDS->SetCooperativeLevel(window, DSSCL_PRIORITY);
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "  InitDirectSound error: SetCooperativeLevel returned %s\n", GetDXErrorName(hr));
        return hr;
    }
    hr = SetUpPrimary(g_pDS, &g_pDSBPrimary, &g_pDSListener);
    if (FAILED(hr))
        return hr;
    g_listenerParameters.dwSize = sizeof(DS3DLISTENER);
    // Fills in the device's own distance and rolloff factors. UpdateListener sends the whole
    // structure but sets neither, so without this it would send zeros for them.
    g_pDSListener->GetAllParameters(&g_listenerParameters);
    g_listenerPosition = {0.0f, 0.0f, 0.0f};
    g_pDSBPrimary->GetVolume(&g_savedPrimaryVolume);
    return S_OK;
}

// Builds a device without touching the installed one; of the globals it reads only the window
// given to InitDirectSound. On failure everything made is released and `made` is empty. `refused`
// turns true only when the device itself was made and took its cooperative level, but its primary
// buffer, listener or format failed.
HRESULT MakeDirectSoundDevice(PreparedSoundDevice* made, bool* refused)
{
    *made = PreparedSoundDevice();
    *refused = false;
    HRESULT hr = SoundSystem().CreateDirectSound8(&made->device);
    // A success code without a device counts as a failure too and is reported as E_POINTER.
    if (FAILED(hr) || !made->device)
    {
        made->device = nullptr;
        return FAILED(hr) ? hr : E_POINTER;
    }
    hr = made->device->SetCooperativeLevel(g_window, DSSCL_PRIORITY);
    if (SUCCEEDED(hr))
    {
        hr = SetUpPrimary(made->device, &made->primary, &made->listener);
        *refused = FAILED(hr);
    }
    if (SUCCEEDED(hr))
    {
        // Failing caps do not fail the device: the result is not stored in hr.
        made->caps.dwSize = sizeof(DSCAPS);
        if (FAILED(made->device->GetCaps(&made->caps)))
            made->caps = {sizeof(DSCAPS)};  // no sample rates known: none is clamped
    }
    if (FAILED(hr))
        ReleasePreparedSoundDevice(*made);
    return hr;
}

// Can be called on a partly filled or empty set, since null pointers are skipped and each one is
// nulled after its release.
void ReleasePreparedSoundDevice(PreparedSoundDevice& made)
{
    ReleaseQuietly(made.listener);
    ReleaseQuietly(made.primary);
    ReleaseQuietly(made.device);
}

// Expects a set from a successful MakeDirectSoundDevice, as the listener is used unchecked, and
// takes over its references. Between the release of the old device and SetDevice,
// AcquireDirectSound hands out null.
void InstallDirectSound(PreparedSoundDevice& made)
{
    ReleaseAllQuietly();
    SetDevice(made.device);
    g_pDSBPrimary = made.primary;
    g_pDSListener = made.listener;
    g_caps = made.caps;
    // The references now belong to the globals; emptying the set keeps a later
    // ReleasePreparedSoundDevice from releasing them a second time.
    made = PreparedSoundDevice();
    // The listener and the primary buffer as the run had set them.
    g_listenerParameters.dwSize = sizeof(DS3DLISTENER);
    const HRESULT hr = g_pDSListener->SetAllParameters(&g_listenerParameters, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf(GetMainLog(), "  InstallDirectSound error: SetAllParameters returned %s\n", GetDXErrorName(hr));
    // A new buffer does not know of the mute, so it is applied again; the saved volume stays the
    // one from InitDirectSound.
    if (g_primaryMuted)
        g_pDSBPrimary->SetVolume(DSBVOLUME_MIN);
}

// Unlike ReleaseDirectSound this keeps COM, the mute flag and the listener parameters, so that
// InstallDirectSound can carry on with them.
void LetDirectSoundGo()
{
    ReleaseAllQuietly();
}

// Returns the device with a reference added, which the caller must release, or null while there is
// none. The generation is read under the same lock and so belongs to the returned device.
IDirectSound8* AcquireDirectSound(std::uint64_t* generation)
{
    std::lock_guard<CRecursiveLock> lock(DeviceLock());
    if (generation)
        *generation = g_generation;
    if (g_pDS)
        g_pDS->AddRef();
    return g_pDS;
}

std::uint64_t SoundDeviceGeneration()
{
    return g_generation;
}

// Keeps only the two codes that speak of the device itself; other results, success included, leave
// a failure noted earlier in place.
void NoteSoundDeviceFailure(HRESULT hr)
{
    if (hr == DSERR_BUFFERLOST || hr == DSERR_NODRIVER)
        g_deviceFailure = hr;
}

HRESULT TakeSoundDeviceFailure()
{
    // Reading and clearing are one atomic step, so each noted failure is handed out once, even
    // with several threads noting and taking.
    return g_deviceFailure.exchange(S_OK);
}

// Undoes InitDirectSound. The volume is restored while the primary buffer still exists, and the
// device goes last, after the objects made from it.
HRESULT ReleaseDirectSound()
{
    CSoundDeviceWatch::Instance().Reset();
    if (g_primaryMuted && g_pDSBPrimary)
        g_pDSBPrimary->SetVolume(g_savedPrimaryVolume);
    g_primaryMuted = false;
    ReleaseAndLog(g_pDSBPrimary, " Release g_pDSBPrimary\n");
    ReleaseAndLog(g_pDSListener, " Release g_pDSListener\n");
    {
        std::lock_guard<CRecursiveLock> lock(DeviceLock());
        ReleaseAndLog(g_pDS, " Release g_pDS\n");
    }
    SoundSystem().CoUninitialize();
    return S_OK;
}

HRESULT SetDistanceFactor(float factor)
{
    if (!g_pDSListener)
        return E_FAIL;
    const HRESULT hr = g_pDSListener->SetDistanceFactor(factor, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf(GetMainLog(), "  SetDistanceFactor error: SetDistanceFactor returned %s\n", GetDXErrorName(hr));
    // Recorded as well because UpdateListener and InstallDirectSound send the whole structure; an
    // old factor there would undo this call.
    g_listenerParameters.flDistanceFactor = factor;
    return hr;
}

float GetDistanceFactor()
{
    if (!g_pDSListener)
        return 0.0f;
    float factor = 0.0f;
    const HRESULT hr = g_pDSListener->GetDistanceFactor(&factor);
    if (FAILED(hr))
        LogPrintf(GetMainLog(), "  GetDistanceFactor error: GetDistanceFactor returned %s\n", GetDXErrorName(hr));
    return factor;
}

HRESULT SetRolloffFactor(float factor)
{
    if (!g_pDSListener)
        return E_FAIL;
    const HRESULT hr = g_pDSListener->SetRolloffFactor(factor, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf(GetMainLog(), "  SetRolloffFactor error: SetRolloffFactor returned %s\n", GetDXErrorName(hr));
    // Recorded for the same reason as the distance factor.
    g_listenerParameters.flRolloffFactor = factor;
    return hr;
}

// Turns a vector between the callers' axes and DirectSound's, where Y points up: (1, 2, 3) becomes
// (1, 3, 2). Applying it twice gives the input back.
D3DVECTOR SwapYZ(const D3DVECTOR& v)
{
    return {v.x, v.z, v.y};
}

// Sends position, velocity, orientation and Doppler factor in one call; the distance and rolloff
// factors go along as last recorded.
HRESULT UpdateListener(const D3DVECTOR& front, const D3DVECTOR& top, float dopplerFactor)
{
    if (!g_pDSListener)
        return E_FAIL;
    g_listenerPosition = g_ListenerPosition;
    g_listenerParameters.dwSize = sizeof(DS3DLISTENER);
    g_listenerParameters.vPosition = SwapYZ(g_ListenerPosition);
    g_listenerParameters.vVelocity = SwapYZ(g_ListenerVelocity);
    g_listenerParameters.vOrientFront = SwapYZ(front);
    g_listenerParameters.vOrientTop = SwapYZ(top);
    g_listenerParameters.flDopplerFactor = dopplerFactor;
    return g_pDSListener->SetAllParameters(&g_listenerParameters, DS3D_IMMEDIATE);
}

const D3DVECTOR& GetListenerPosition()
{
    return g_listenerPosition;
}

std::string GetSoundDeviceSpeakerConfig()
{
    static const char* const kUnknown = "unknown speaker config";
    if (!g_pDS)
        return kUnknown;
    DWORD config = 0;
    const HRESULT hr = g_pDS->GetSpeakerConfig(&config);
    if (FAILED(hr))
    {
        LogPrintf(GetMainLog(), "  GetSoundDeviceSpeakerConfig error: GetSpeakerConfig returned %s\n",
                  GetDXErrorName(hr));
        return kUnknown;
    }
    // The low byte names the arrangement and bits 16 to 23 hold the stereo angle: 0x00140004 is
    // stereo (4) over 20 degrees (0x14). The angle is added to the text only for the four values
    // tested below.
    switch (config & 0xFF)
    {
    case DSSPEAKER_DIRECTOUT:
        return "The audio is passed through directly, without being configured for speakers.";
    case DSSPEAKER_HEADPHONE:
        return "The audio is played through headphones.";
    case DSSPEAKER_MONO:
        return "The audio is played through a single speaker.";
    case DSSPEAKER_QUAD:
        return "The audio is played through quadraphonic speakers.";
    case DSSPEAKER_STEREO:
    {
        std::string text = "The audio is played through stereo speakers.\n";
        const DWORD geometry = (config >> 16) & 0xFF;
        if (geometry == 5 || geometry == 10 || geometry == 20 || geometry == 180)
            text += FormatString("The speakers are directed over an arc of %u degrees.",
                                 static_cast<unsigned>(geometry));
        return text;
    }
    case DSSPEAKER_SURROUND:
        return "The audio is played through surround speakers.";
    case DSSPEAKER_5POINT1:
        return "The audio is played through a speaker arrangement of five surround speakers with a subwoofer.";
    case DSSPEAKER_7POINT1:
        return "The audio is played through a speaker arrangement of seven surround speakers with a subwoofer.";
    default:
        return kUnknown;
    }
}

HRESULT GetSoundDeviceBufferCaps(DSCAPS* caps)
{
    if (!g_pDS || !caps)
        return E_FAIL;
    // GetCaps checks the size field, so it has to be set before the call.
    caps->dwSize = sizeof(DSCAPS);
    const HRESULT hr = g_pDS->GetCaps(caps);
    if (FAILED(hr))
        LogPrintf(GetMainLog(), "  GetSoundDeviceBufferCaps error: GetCaps returned %s\n", GetDXErrorName(hr));
    return hr;
}

const DSCAPS& GetSoundDeviceCaps()
{
    return g_caps;
}

// The flag outlives the buffer, so a mute set here also holds on a device installed later.
HRESULT ToggleMutePrimary()
{
    if (!g_pDSBPrimary)
        return E_FAIL;
    const HRESULT hr = g_pDSBPrimary->SetVolume(g_primaryMuted ? g_savedPrimaryVolume : DSBVOLUME_MIN);
    g_primaryMuted = !g_primaryMuted;
    return hr;
}

// Adds no reference and takes no lock, so the pointer is good only until the device is next
// released; other threads need AcquireDirectSound.
IDirectSound8* GetDirectSound()
{
    return g_pDS;
}

void SetSoundLoadingProgressHandler(SoundObject::CLoadingProgressHandler* handler)
{
    g_progressHandler = handler;
}

SoundObject::CLoadingProgressHandler* GetSoundLoadingProgressHandler()
{
    return g_progressHandler;
}

void SetGlobalSoundScale(float scale)
{
    g_soundScale = scale;
    // Runs after the new scale is stored, so positions worked out during the update already use
    // it.
    SoundObject::UpdateAllPositions();
}

float GetGlobalSoundScale()
{
    return g_soundScale;
}

D3DVECTOR ScaleBySoundScale(const D3DVECTOR& v)
{
    return {v.x * g_soundScale, v.y * g_soundScale, v.z * g_soundScale};
}

// Gives hundredths of a decibel, rounded to the nearest: 100 percent is 0, 50 percent is 5000 *
// log10(0.5), or -1505, and 1 percent already reaches the minimum of -10000. Zero is handled first
// because its logarithm is not finite.
std::int32_t PercentToAttenuation(std::uint32_t percent)
{
    if (percent == 0)
        return DSBVOLUME_MIN;
    const float attenuation = std::floor(5000.0f * std::log10(static_cast<float>(percent) * 0.01f) + 0.5f);
    return attenuation < DSBVOLUME_MIN ? DSBVOLUME_MIN : static_cast<std::int32_t>(attenuation);
}

// Inverse of PercentToAttenuation, 0.0002 being 1 / 5000: -1505 gives 100 * 10^-0.301, which
// rounds to 50. The minimum and anything below it count as silence.
std::int32_t AttenuationToPercent(std::int32_t attenuation)
{
    if (attenuation <= DSBVOLUME_MIN)
        return 0;
    return static_cast<std::int32_t>(std::floor(100.0f * std::pow(10.0f, static_cast<float>(attenuation) * 0.0002f) + 0.5f));
}
