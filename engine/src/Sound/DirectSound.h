#pragma once

#include <windows.h>

#include <mmsystem.h>
#include <mmreg.h>
#include <dsound.h>

#include <cstdint>
#include <string>

#include "Sound/SoundObject.h"

// The DirectSound device layer: one device with its primary buffer and 3D
// listener for the whole process, created at sound start-up and released at
// shutdown, and made anew when it stops during the run (Device/
// SoundDeviceWatch.h). Everything here runs on the main thread, but for
// AcquireDirectSound, SoundDeviceGeneration and NoteSoundDeviceFailure,
// which the streams' and the music player's threads call, and the making of
// a new device, which the device watch's tries do on workers of their own.

extern IDirectSound8* g_pDS;
extern IDirectSoundBuffer* g_pDSBPrimary;
extern IDirectSound3DListener* g_pDSListener;

// Where the listener stands and how it moves, in scene axes. The shell writes
// both every frame before UpdateListener.
extern D3DVECTOR g_ListenerPosition;
extern D3DVECTOR g_ListenerVelocity;

HRESULT InitDirectSound(HWND window);
HRESULT ReleaseDirectSound();

// The device with a reference of the caller's own (null when there is none),
// and, when asked, the number of that device: each device the process makes
// gets the next. Another thread holds it so, as the main thread may replace
// it at any time.
IDirectSound8* AcquireDirectSound(std::uint64_t* generation = nullptr);
std::uint64_t SoundDeviceGeneration();
// A buffer call failed: a failure that says the device stopped
// (DSERR_BUFFERLOST that Restore could not mend, DSERR_NODRIVER) is kept for
// the device watch. Any thread.
void NoteSoundDeviceFailure(HRESULT hr);
// The failure kept since the last call, S_OK for none.
HRESULT TakeSoundDeviceFailure();

// For the device watch, a new device made ready away from the main thread:
// the device on the default output with its primary buffer and listener, as
// at start-up (the window of InitDirectSound), and its capabilities. Nobody's
// until installed.
struct PreparedSoundDevice
{
    IDirectSound8* device = nullptr;
    IDirectSoundBuffer* primary = nullptr;
    IDirectSound3DListener* listener = nullptr;
    DSCAPS caps = {sizeof(DSCAPS)};
};
// Makes one, without a line in the log but for what its primary buffer
// refused. A failure leaves nothing made; `refused` tells a device that was
// made but refused its primary buffer from none at all. Any thread.
HRESULT MakeDirectSoundDevice(PreparedSoundDevice* made, bool* refused);
void ReleasePreparedSoundDevice(PreparedSoundDevice& made);
// Makes it the process's device, with the listener's and the primary's
// settings as they were; the device in place (if any) is let go. Takes what
// `made` holds. Main thread; no call that waits for the sound server.
void InstallDirectSound(PreparedSoundDevice& made);
// The device let go, quietly.
void LetDirectSoundGo();

HRESULT SetDistanceFactor(float factor);
float GetDistanceFactor();
HRESULT SetRolloffFactor(float factor);
HRESULT UpdateListener(const D3DVECTOR& front, const D3DVECTOR& top, float dopplerFactor);
// The listener position of the last UpdateListener, in scene axes.
const D3DVECTOR& GetListenerPosition();

// A sentence (two for stereo speakers with a known arc) on the speakers.
std::string GetSoundDeviceSpeakerConfig();
HRESULT GetSoundDeviceBufferCaps(DSCAPS* caps);
// The device capabilities read at start-up.
const DSCAPS& GetSoundDeviceCaps();

HRESULT ToggleMutePrimary();
IDirectSound8* GetDirectSound();
void SetSoundLoadingProgressHandler(SoundObject::CLoadingProgressHandler* handler);
SoundObject::CLoadingProgressHandler* GetSoundLoadingProgressHandler();

// The process-wide scale of sound positions: setting it re-sends every
// sound's position; scaling multiplies a vector by it.
void SetGlobalSoundScale(float scale);
float GetGlobalSoundScale();
D3DVECTOR ScaleBySoundScale(const D3DVECTOR& vector);

// Volume percentages (0..100) and DirectSound attenuations (hundredths of a
// decibel, -10000 silence .. 0).
std::int32_t PercentToAttenuation(std::uint32_t percent);
std::int32_t AttenuationToPercent(std::int32_t attenuation);

// DirectSound's axes have y and z the other way round from the scene's.
D3DVECTOR SwapYZ(const D3DVECTOR& vector);
