// The filter graph manager: holds filters under names, connects pins (directly or through a
// registered converter), runs them through their states in a safe order, and keeps the event
// queue that posts the notify message to a window.
#pragma once

#include "media/framework/Interfaces.h"
#include "media/framework/EnumCursor.h"
#include "media/framework/Lock.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Threads: the application's thread builds, runs, stops and releases the graph; every
// IFilterGraph, IGraphBuilder and IMediaControl call holds m_graphLock for its whole run.
// Streaming threads only call Notify (IMediaEventSink), which takes m_eventLock alone, so a
// Stop that waits for a streaming thread never blocks it. Lock order: m_graphLock, then filter
// locks, then m_eventLock; the window system is called with no lock held.
class CFilterGraph : public CUnknown,
                     public IGraphBuilder,
                     public IMediaControl,
                     public IMediaEventEx,
                     public IMediaEventSink,
                     public IBasicVideo,
                     public IMediaPosition {
public:
    CFilterGraph(IUnknown* outer, HRESULT* result);
    ~CFilterGraph() override;

    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IFilterGraph
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT EnumFilters(IEnumFilters** filters) override;
    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override;
    HRESULT Disconnect(IPin* pin) override;
    // IGraphBuilder
    HRESULT Connect(IPin* out, IPin* in) override;
    HRESULT AddSourceFilter(LPCWSTR fileName, LPCWSTR filterName, IBaseFilter** filter) override;

    // IMediaControl: run pauses first; sinks change first on run and pause, sources first on stop.
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(LONG timeoutMs, OAFilterState* state) override;

    // IMediaEventEx
    HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) override;
    HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) override;
    HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData) override;

    // IMediaEventSink: EC_COMPLETE from each renderer is gathered into one EC_COMPLETE per run.
    HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;

    // IBasicVideo: the first filter that answers it.
    HRESULT GetVideoSize(LONG* width, LONG* height) override;

    // IMediaPosition: passed to the first filter, sinks first, that answers it.
    HRESULT get_Duration(REFTIME* length) override;
    HRESULT put_CurrentPosition(REFTIME time) override;
    HRESULT get_CurrentPosition(REFTIME* time) override;
    HRESULT get_StopTime(REFTIME* time) override;
    HRESULT put_StopTime(REFTIME time) override;
    HRESULT get_Rate(double* rate) override;
    HRESULT put_Rate(double rate) override;

private:
    struct Entry {
        IBaseFilter* filter; // one reference
        std::wstring name;
    };
    struct Event {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
    };

    bool Contains(IBaseFilter* filter) const;
    bool PinInGraph(IPin* pin) const;
    // Filters ordered sinks first (by their distance from the end of their stream).
    std::vector<IBaseFilter*> SinksFirst() const;
    int DistanceToSink(IBaseFilter* filter, int depth) const;
    size_t CountRenderers() const;
    HRESULT ConnectThroughConverter(IPin* out, IPin* in, int convertersLeft);
    void DisconnectAll(IBaseFilter* filter);
    void QueueEvent(const Event& event);
    HRESULT FindPosition(ComPtr<IMediaPosition>& position);

    CCritSec m_graphLock;
    std::vector<Entry> m_filters;        // in order of addition
    FILTER_STATE m_state = State_Stopped;

    std::mutex m_eventLock;              // guards everything below
    std::condition_variable m_eventArrived;
    std::deque<Event> m_events;
    platform::HWND m_notifyWindow = nullptr;
    LONG m_notifyMessage = 0;
    LONG_PTR m_notifyInstance = 0;
    std::set<LONG_PTR> m_completed;      // renderers that reported EC_COMPLETE this run
    size_t m_renderers = 0;              // renderers counted at the start of this run
    bool m_completePosted = false;       // EC_COMPLETE already queued for this run
};

class CEnumFilters : public CUnknown, public IEnumFilters {
public:
    explicit CEnumFilters(std::vector<IBaseFilter*> filters);
    ~CEnumFilters() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;

private:
    std::vector<IBaseFilter*> filters; // one reference each
    EnumCursor cursor;
};

// Pins of a filter in enumeration order, each with one reference (released by ComPtr).
std::vector<ComPtr<IPin>> FilterPins(IBaseFilter* filter);
// The filter that owns pin, with one reference.
ComPtr<IBaseFilter> PinFilter(IPin* pin);
PIN_DIRECTION PinDirection(IPin* pin);
bool PinConnected(IPin* pin);
