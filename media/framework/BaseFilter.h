// The base of every filter: state, pins, the filter lock, membership of a graph and the
// events it reports there.
#pragma once

#include "media/framework/Interfaces.h"
#include "media/framework/Lock.h"

#include <atomic>
#include <string>

class CBasePin;

// Threads: state changes, connection and graph membership come from the graph's (user-
// interface) thread and hold the filter lock m_pLock, which the derived filter supplies and
// which also guards its pins' connection state. Streaming threads read m_State and m_runCount
// (atomics) and call NotifyEvent without the filter lock. Run sets the running state before it
// runs the pins. Lock order: the graph's state lock, then filter
// locks; a filter lock is never held while waiting for the graph.
class CBaseFilter : public CUnknown, public IBaseFilter {
public:
    CBaseFilter(const char* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IPersist, IMediaFilter
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) override;

    // IBaseFilter
    HRESULT EnumPins(IEnumPins** pins) override;
    HRESULT FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;

    virtual int GetPinCount() = 0;
    // The pin at index n without a reference, or null.
    virtual CBasePin* GetPin(int n) = 0;

    // Reports an event to the graph; EC_COMPLETE carries this filter as its second parameter.
    HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);

    bool IsStopped() const { return m_State == State_Stopped; }
    // How many times the filter went from paused to running; read by streaming threads.
    uint32_t RunCount() const { return m_runCount; }
    bool IsActive() const { return m_State != State_Stopped; }
    CCritSec* StateLock() const { return m_pLock; }
    IFilterGraph* GetFilterGraph() const { return m_pGraph; }

protected:
    CCritSec* m_pLock;                 // the filter lock
    std::atomic<FILTER_STATE> m_State{State_Stopped};
    std::atomic<uint32_t> m_runCount{0}; // raised before m_State becomes State_Running
    REFERENCE_TIME m_tStart = 0;       // stream time of the last Run, 100-ns units
    CLSID m_clsid;
    IFilterGraph* m_pGraph = nullptr;  // the graph, without a reference
    std::atomic<IMediaEventSink*> m_pSink{nullptr}; // the graph's event sink, without a reference
    std::wstring m_pName;              // the name in the graph
};
