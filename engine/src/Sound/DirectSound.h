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
// shutdown. Everything here runs on the main thread.

extern IDirectSound8* g_pDS;
extern IDirectSoundBuffer* g_pDSBPrimary;
extern IDirectSound3DListener* g_pDSListener;

// Where the listener stands and how it moves, in scene axes. The shell writes
// both every frame before UpdateListener.
extern D3DVECTOR g_ListenerPosition;
extern D3DVECTOR g_ListenerVelocity;

HRESULT InitDirectSound(HWND window);
HRESULT ReleaseDirectSound();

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
