#include "Sound/DirectShowObject.h"

#include <evcode.h>

#include "Sound/DirectSound.h"
#include "Sound/SoundSystem.h"
#include "Utils/Log.h"

namespace
{
template <class T>
void ReleaseInterface(T*& pointer)
{
    if (pointer)
        pointer->Release();
    pointer = nullptr;
}

void LogFailure(const char* text, HRESULT hr)
{
    LogPrintf(GetMainLog(), text, static_cast<unsigned>(hr));
}
}

DirectShowObject::~DirectShowObject()
{
    if (m_state == Running)
        Stop();
    Release();
}

bool DirectShowObject::Init()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_state != NotInitialised)
        return true;
    // Without its completion thread the end of the file would go unnoticed
    // and the object would count as running for good.
    if (const char* failed = ThreadFailure())
    {
        LogPrintf(GetMainLog(), "DirectShowObject::Init FAILED, %s returned NULL\n", failed);
        return false;
    }
    HRESULT hr = SoundSystem().CreateFilterGraph(&m_pGraphBuilder);
    if (FAILED(hr))
    {
        m_pGraphBuilder = nullptr;
        LogFailure("CoCreateInstance(CLSID_FilterGraph) FAILED: %x\n", hr);
        return false;
    }
    const struct
    {
        const IID& iid;
        void** target;
        const char* message;
    } interfaces[] = {
        {IID_IMediaControl, reinterpret_cast<void**>(&m_pMediaControl),
         "m_pGraphBuilder->QueryInterface(IID_IMediaControl) FAILED: %x\n"},
        {IID_IMediaEvent, reinterpret_cast<void**>(&m_pMediaEvent),
         "m_pGraphBuilder->QueryInterface(IID_IMediaEvent) FAILED: %x\n"},
        {IID_IMediaPosition, reinterpret_cast<void**>(&m_pMediaPosition),
         "m_pGraphBuilder->QueryInterface(IID_IMediaPosition) FAILED: %x\n"},
        {IID_IBasicAudio, reinterpret_cast<void**>(&m_pBasicAudio),
         "m_pGraphBuilder->QueryInterface(IID_IBasicAudio) FAILED: %x\n"},
    };
    for (const auto& entry : interfaces)
    {
        hr = m_pGraphBuilder->QueryInterface(entry.iid, entry.target);
        if (FAILED(hr))
        {
            *entry.target = nullptr;
            LogFailure(entry.message, hr);
        }
    }
    m_state = Stopped;
    return true;
}

bool DirectShowObject::Open(const std::string& fileName)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_pGraphBuilder)
        return false;
    // A name that does not fit is refused, never rendered unterminated.
    WCHAR wide[kMaxWideName] = {};
    const int length = MultiByteToWideChar(CP_ACP, 0, fileName.c_str(), -1, wide, kMaxWideName);
    if (length <= 0)
        return false;
    const HRESULT hr = m_pGraphBuilder->RenderFile(wide, nullptr);
    if (FAILED(hr))
    {
        LogFailure("m_pGraphBuilder->RenderFile FAILED: %x\n", hr);
        return false;
    }
    IVideoWindow* video = nullptr;
    if (SUCCEEDED(m_pGraphBuilder->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&video))) && video)
    {
        video->put_AutoShow(0);  // OAFALSE
        video->Release();
    }
    return true;
}

bool DirectShowObject::Play(bool loop)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (!m_pMediaControl)
            return false;
        if (m_state == Running)
            StopLocked();
        const HRESULT hr = m_pMediaControl->Run();
        if (FAILED(hr))
        {
            LogFailure("m_pMediaControl->Run FAILED: %x\n", hr);
            return false;
        }
        m_loop = loop;
        m_state = Running;
    }
    Wake();
    return true;
}

bool DirectShowObject::StopLocked()
{
    if (!m_pMediaControl)
        return false;
    if (m_state == Stopped)
        return true;
    const HRESULT hr = m_pMediaControl->Stop();
    if (FAILED(hr))
    {
        LogFailure("m_pMediaControl->Stop FAILED: %x\n", hr);
        return false;
    }
    RewindLocked();
    m_state = Stopped;
    return true;
}

bool DirectShowObject::Stop()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return StopLocked();
}

bool DirectShowObject::RewindLocked()
{
    if (!m_pMediaPosition)
        return false;
    const HRESULT hr = m_pMediaPosition->put_CurrentPosition(0.0);
    if (FAILED(hr))
        LogFailure("m_pMediaPosition->put_CurrentPosition FAILED: %x\n", hr);
    return true;
}

bool DirectShowObject::Rewind()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return RewindLocked();
}

bool DirectShowObject::SetVolume(std::uint32_t percent)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_pBasicAudio)
        return false;
    if (m_muted)
    {
        m_savedVolume = percent;
        return true;
    }
    const HRESULT hr = m_pBasicAudio->put_Volume(PercentToAttenuation(percent));
    if (FAILED(hr))
    {
        LogFailure("m_pBasicAudio->put_Volume FAILED: %x\n", hr);
        return false;
    }
    return true;
}

std::uint32_t DirectShowObject::GetVolume()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_pBasicAudio)
        return 0;
    long attenuation = 0;
    const HRESULT hr = m_pBasicAudio->get_Volume(&attenuation);
    if (FAILED(hr))
    {
        LogFailure("m_pBasicAudio->get_Volume FAILED: %x\n", hr);
        return 0;
    }
    return static_cast<std::uint32_t>(AttenuationToPercent(attenuation));
}

void DirectShowObject::ToggleMute()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    HRESULT hr = S_OK;
    if (!m_muted)
    {
        m_savedVolume = GetVolume();
        if (m_pBasicAudio)
            hr = m_pBasicAudio->put_Volume(DSBVOLUME_MIN);
        m_muted = true;
    }
    else
    {
        m_muted = false;
        if (m_pBasicAudio)
            hr = m_pBasicAudio->put_Volume(PercentToAttenuation(m_savedVolume));
    }
    if (FAILED(hr))
        LogFailure("m_pBasicAudio->put_Volume FAILED: %x\n", hr);
}

bool DirectShowObject::Pause()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_pMediaControl)
        return false;
    const HRESULT hr = m_pMediaControl->Pause();
    if (FAILED(hr))
    {
        LogFailure("m_pMediaControl->Pause FAILED: %x\n", hr);
        return false;
    }
    m_state = Paused;
    return true;
}

bool DirectShowObject::Resume()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (!m_pMediaControl)
            return false;
        const HRESULT hr = m_pMediaControl->Run();
        if (FAILED(hr))
        {
            LogFailure("m_pMediaControl->Run FAILED: %x\n", hr);
            return false;
        }
        m_state = Running;
    }
    Wake();
    return true;
}

float DirectShowObject::GetDuration()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    REFTIME seconds = 0.0;
    if (!m_pMediaPosition)
        return 0.0f;
    const HRESULT hr = m_pMediaPosition->get_Duration(&seconds);
    if (FAILED(hr))
    {
        LogFailure("m_pMediaPosition->get_Duration FAILED: %x\n", hr);
        return 0.0f;
    }
    return static_cast<float>(seconds);
}

float DirectShowObject::GetPosition()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    REFTIME seconds = 0.0;
    if (!m_pMediaPosition)
        return 0.0f;
    const HRESULT hr = m_pMediaPosition->get_CurrentPosition(&seconds);
    if (FAILED(hr))
    {
        LogFailure("m_pMediaPosition->get_CurrentPosition FAILED: %x\n", hr);
        return 0.0f;
    }
    return static_cast<float>(seconds);
}

void DirectShowObject::Release()
{
    // The completion thread may be waiting on the graph's event: it is ended
    // and waited for before any interface goes.
    JoinThread();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    ReleaseInterface(m_pBasicAudio);
    ReleaseInterface(m_pMediaPosition);
    ReleaseInterface(m_pMediaEvent);
    ReleaseInterface(m_pMediaControl);
    ReleaseInterface(m_pGraphBuilder);
    m_state = NotInitialised;
}

bool DirectShowObject::OnGraphEvent(long code)
{
    if (code == EC_COMPLETE)
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // The graph keeps running: a looping file plays on from its start.
        RewindLocked();
        if (!m_loop && m_pMediaControl && m_state != Stopped)
        {
            const HRESULT hr = m_pMediaControl->Stop();
            if (FAILED(hr))
                LogFailure("m_pMediaControl->Stop FAILED: %x\n", hr);
            else
            {
                RewindLocked();
                m_state = Stopped;
            }
        }
        return true;
    }
    if (code == EC_USERABORT || code == EC_ERRORABORT || code == EC_ERRORABORTEX)
    {
        // The graph gave up on the file: it plays no more, so it must not go
        // on counting as running, or whoever waits for its end waits forever.
        LogPrintf(GetMainLog(), "DirectShowObject: playback aborted, event %x\n", static_cast<unsigned>(code));
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        StopLocked();
        return true;
    }
    return true;  // progress and clock events need nothing
}

DWORD DirectShowObject::Run()
{
    if (!m_pMediaEvent)
        return 1;
    OAEVENT eventHandle = 0;
    const HRESULT hr = m_pMediaEvent->GetEventHandle(&eventHandle);
    if (FAILED(hr) || !eventHandle)
    {
        LogFailure("m_pMediaEvent->GetEventHandle FAILED: %x\n", hr);
        return 1;
    }
    HANDLE handles[] = {QuitEvent(), reinterpret_cast<HANDLE>(eventHandle)};
    for (;;)
    {
        const DWORD woken = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        if (woken != WAIT_OBJECT_0 + 1)
            return 0;
        long code = 0;
        LONG_PTR first = 0, second = 0;
        while (SUCCEEDED(m_pMediaEvent->GetEvent(&code, &first, &second, 0)))
        {
            m_pMediaEvent->FreeEventParams(code, first, second);
            OnGraphEvent(code);
        }
    }
}
