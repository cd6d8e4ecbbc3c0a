#pragma once

// A recording DirectShow graph for the playback object's tests: it renders
// any name, runs and stops on request, and delivers the events a test queues
// through a real event handle, as a graph does.
#include <windows.h>

#include <strmif.h>
#include <control.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "FakeDirectSound.h"

namespace SoundTest
{
class CFakeFilterGraph : public IGraphBuilder, public IMediaControl, public IMediaEvent, public IMediaPosition,
                         public IBasicAudio
{
public:
    CFakeFilterGraph();
    virtual ~CFakeFilterGraph();

    // ---- IUnknown and IDispatch (shared by every interface)
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

    // ---- IGraphBuilder
    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Connect(IPin*, IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Render(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR file, LPCWSTR) override;
    HRESULT STDMETHODCALLTYPE AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetLogFile(DWORD_PTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Abort() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ShouldOperationContinue() override { return S_OK; }

    // ---- IMediaControl
    HRESULT STDMETHODCALLTYPE Run() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE GetState(LONG, OAFilterState*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RenderFile(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE StopWhenReady() override { return E_NOTIMPL; }

    // ---- IMediaEvent
    HRESULT STDMETHODCALLTYPE GetEventHandle(OAEVENT* handle) override;
    HRESULT STDMETHODCALLTYPE GetEvent(long* code, LONG_PTR* first, LONG_PTR* second, long timeout) override;
    HRESULT STDMETHODCALLTYPE WaitForCompletion(long, long*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CancelDefaultHandling(long) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RestoreDefaultHandling(long) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FreeEventParams(long, LONG_PTR, LONG_PTR) override { return S_OK; }

    // ---- IMediaPosition
    HRESULT STDMETHODCALLTYPE get_Duration(REFTIME* length) override;
    HRESULT STDMETHODCALLTYPE put_CurrentPosition(REFTIME time) override;
    HRESULT STDMETHODCALLTYPE get_CurrentPosition(REFTIME* time) override;
    HRESULT STDMETHODCALLTYPE get_StopTime(REFTIME* time) override;
    HRESULT STDMETHODCALLTYPE put_StopTime(REFTIME time) override;
    HRESULT STDMETHODCALLTYPE get_PrerollTime(REFTIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_PrerollTime(REFTIME) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Rate(double) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Rate(double*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CanSeekForward(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CanSeekBackward(LONG*) override { return E_NOTIMPL; }

    // ---- IBasicAudio
    HRESULT STDMETHODCALLTYPE put_Volume(long volume) override;
    HRESULT STDMETHODCALLTYPE get_Volume(long* volume) override;
    HRESULT STDMETHODCALLTYPE put_Balance(long) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Balance(long*) override { return E_NOTIMPL; }

    // ---- test controls
    // Queues a graph event and signals the event handle; the stream moves to
    // its end when the graph takes EC_COMPLETE.
    void Deliver(long code);
    bool IsRunning();
    double Position();
    // Where the stream stands, as playback would move it. The thread that
    // plays the graph is woken through its event handle, as by an event,
    // and so looks at the position at once: the test drives its looks, not
    // the thread's own timer.
    void SetPosition(double seconds);
    long Volume();
    // Interfaces QueryInterface refuses ("IMediaEvent" ...).
    std::vector<std::string> refused;
    CFakeShared& Shared() { return m_shared; }
    LONG RefCount() const { return m_refs; }
    // From now on Stop does not return until ReleaseStop, as graphs under
    // Wine have been seen to do; StopEntered waits for a caller to have
    // entered it since.
    void HoldStop();
    void ReleaseStop();
    bool StopEntered(DWORD milliseconds);
    // The threads that called the graph (reference counting included).
    std::set<DWORD> CallingThreads();
    // Called with each name RenderFile is given (UTF-8), before it answers.
    std::function<void(const std::string&)> onRender;
    // Called once Run has started the graph, as Pause and as Stop are
    // entered.
    std::function<void()> onRun;
    std::function<void()> onPause;
    std::function<void()> onStop;
    // The length the graph gives its file, in seconds.
    std::atomic<double> duration{10.0};
    // Where the graph ends its stream, in seconds; below 0 (not set): at the
    // file's length.
    std::atomic<double> stopTime{-1.0};
    // Where playback stands, moving on with real time while it runs when
    // positionFollowsClock is set.
    double PlayedPosition();
    // While it runs, the position moves on with real time.
    std::atomic<bool> positionFollowsClock{false};
    // Each call of the journal is also written to the main log, as
    // "Stand-in graph: <call>".
    bool logCalls = false;

private:
    void NoteThread();
    void Record(const std::string& call);
    double PositionLocked() const;

    CFakeShared m_shared;
    std::mutex m_mutex;
    LONG m_refs = 1;
    HANDLE m_event;
    std::deque<long> m_events;
    bool m_running = false;
    double m_position = 0.0;
    ULONGLONG m_runSince = 0;
    long m_volume = 0;
    HANDLE m_stopGate;     // manual-reset, set while Stop may return
    HANDLE m_stopEntered;  // manual-reset, set once Stop was entered
    std::set<DWORD> m_threads;
};
}
