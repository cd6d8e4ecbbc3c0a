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
// which the streams' and the music player's threads call.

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

// For the device watch: a device on the default output, made as at start-up
// (the window of InitDirectSound) but without a line in the log; then made
// the process's device, with its primary buffer and the listener's and
// primary's settings as they were; and the device let go, quietly.
HRESULT MakeDirectSoundDevice(IDirectSound8** device);
HRESULT InstallDirectSound(IDirectSound8* device);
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
