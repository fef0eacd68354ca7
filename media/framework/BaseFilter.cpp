// The base filter: state changes over the connected pins, graph membership, events.
#include "media/framework/BaseFilter.h"

#include "media/framework/BasePin.h"

#include <cwchar>

CBaseFilter::CBaseFilter(const char* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid)
    : CUnknown(name, outer), m_pLock(lock), m_clsid(clsid)
{
}

CBaseFilter::~CBaseFilter() = default;

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist) {
        return GetInterface(static_cast<IBaseFilter*>(this), object);
    }
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CBaseFilter::GetClassID(CLSID* clsid)
{
    if (!clsid) {
        return E_POINTER;
    }
    *clsid = m_clsid;
    return S_OK;
}

// Deactivates connected pins only when leaving paused or running. It keeps the first failure but
// still goes on to every pin, and the state becomes stopped even when a pin fails.
HRESULT CBaseFilter::Stop()
{
    CAutoLock lock(*m_pLock);
    HRESULT result = S_OK;
    if (m_State != State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Inactive();
                if (FAILED(hr) && SUCCEEDED(result)) {
                    result = hr;
                }
            }
        }
    }
    m_State = State_Stopped;
    return result;
}

// From stopped, activates each connected pin in order. The first failure returns at once with the
// state unchanged; pins before it stay active.
HRESULT CBaseFilter::Pause()
{
    CAutoLock lock(*m_pLock);
    if (m_State == State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Active();
                if (FAILED(hr)) {
                    return hr;
                }
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

// Records the start time every time, even when already running; in that case nothing else happens.
// From stopped it goes through Pause first.
HRESULT CBaseFilter::Run(REFERENCE_TIME start)
{
    CAutoLock lock(*m_pLock);
    m_tStart = start;
    if (m_State == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr)) {
            return hr;
        }
    }
    if (m_State == State_Paused) {
        // The filter is running before its pins hear of it, so that an end of stream arriving
        // meanwhile either sees the running state or is found by the pin's Run: never neither.
        ++m_runCount;
        m_State = State_Running;
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Run(start);
                if (FAILED(hr)) {
                    // On a pin failure the state falls back to paused, while the run count stays
                    // raised.
                    m_State = State_Paused;
                    return hr;
                }
            }
        }
    }
    return S_OK;
}

HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* state)
{
    if (!state) {
        return E_POINTER;
    }
    *state = m_State;
    return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** pins)
{
    if (!pins) {
        return E_POINTER;
    }
    auto* enumerator = new CEnumPins(this);
    // The enumerator takes its snapshot of the pins, with references, when it is created.
    return GetInterface(static_cast<IEnumPins*>(enumerator), reinterpret_cast<void**>(pins));
}

HRESULT CBaseFilter::FindPin(LPCWSTR id, IPin** pin)
{
    if (!id || !pin) {
        return E_POINTER;
    }
    CAutoLock lock(*m_pLock);
    for (int i = 0; i < GetPinCount(); ++i) {
        CBasePin* candidate = GetPin(i);
        // Exact, case-sensitive comparison of the whole name.
        if (candidate && candidate->Name() == id) {
            return GetInterface(static_cast<IPin*>(candidate), reinterpret_cast<void**>(pin));
        }
    }
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info)
{
    if (!info) {
        return E_POINTER;
    }
    // The caller gets its own reference on the graph and must release it.
    CopyName(info->achName, kMaxFilterName, m_pName);
    info->pGraph = m_pGraph;
    if (m_pGraph) {
        m_pGraph->AddRef();
    }
    return S_OK;
}

// Clears the sink before anything else, so leaving a graph (null graph) drops the old sink too.
HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name)
{
    CAutoLock lock(*m_pLock);
    m_pGraph = graph;
    m_pSink = nullptr;
    if (graph) {
        // The sink is the graph itself: held without a reference, as the graph is.
        IMediaEventSink* sink = nullptr;
        if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
            m_pSink = sink;
            sink->Release();
        }
    }
    m_pName = name ? name : L"";
    return S_OK;
}

// Reads the sink without the filter lock so that streaming threads can report. Outside a graph it
// returns E_NOTIMPL. For EC_COMPLETE, param2 is overwritten with this filter whatever the caller
// passed.
HRESULT CBaseFilter::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    IMediaEventSink* sink = m_pSink.load();
    if (!sink) {
        return E_NOTIMPL;
    }
    if (code == EC_COMPLETE) {
        param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    }
    return sink->Notify(code, param1, param2);
}
