// The filter graph manager.
#include "media/framework/FilterGraph.h"

#include "media/framework/ObjectFactory.h"

#include <algorithm>
#include <chrono>
#include <cwchar>

// ---- pin helpers

std::vector<ComPtr<IPin>> FilterPins(IBaseFilter* filter)
{
    // Returns an empty list for a null filter or a failed enumeration. Each pin from Next already
    // carries a reference, which Attach adopts without adding another.
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> enumerator;
    if (!filter || FAILED(filter->EnumPins(&enumerator)) || !enumerator) {
        return pins;
    }
    IPin* pin = nullptr;
    ULONG fetched = 0;
    while (enumerator->Next(1, &pin, &fetched) == S_OK && fetched == 1) {
        pins.push_back(ComPtr<IPin>::Attach(pin));
    }
    return pins;
}

ComPtr<IBaseFilter> PinFilter(IPin* pin)
{
    // QueryPinInfo returns the owning filter with a reference, which Attach adopts. The result is
    // null when the call fails.
    PIN_INFO info{};
    if (!pin || FAILED(pin->QueryPinInfo(&info))) {
        return nullptr;
    }
    return ComPtr<IBaseFilter>::Attach(info.pFilter);
}

PIN_DIRECTION PinDirection(IPin* pin)
{
    // The result of QueryDirection is ignored, so a pin whose query fails reads as an input.
    PIN_DIRECTION direction = PINDIR_INPUT;
    pin->QueryDirection(&direction);
    return direction;
}

bool PinConnected(IPin* pin)
{
    ComPtr<IPin> peer;
    // A pin counts as connected only when ConnectedTo succeeds and also yields a peer.
    return SUCCEEDED(pin->ConnectedTo(&peer)) && peer;
}

// ---- construction

CFilterGraph::CFilterGraph(IUnknown* outer, HRESULT* result) : CUnknown("CFilterGraph", outer)
{
    if (result) {
        *result = S_OK;
    }
}

CFilterGraph::~CFilterGraph()
{
    // Stopping first means no filter is streaming while the connections below are broken.
    Stop();
    CAutoLock lock(m_graphLock);
    // Connections hold references across filters: break them all before letting go.
    for (Entry& entry : m_filters) {
        DisconnectAll(entry.filter);
    }
    for (Entry& entry : m_filters) {
        // Each filter is told it has left the graph before the graph drops its reference.
        entry.filter->JoinFilterGraph(nullptr, nullptr);
        entry.filter->Release();
    }
    m_filters.clear();
}

CUnknown* CFilterGraph::CreateInstance(IUnknown* outer, HRESULT* result) { return new CFilterGraph(outer, result); }

HRESULT CFilterGraph::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    // IFilterGraph and IGraphBuilder are served by one pointer, as are IMediaEvent and
    // IMediaEventEx.
    if (iid == IID_IFilterGraph || iid == IID_IGraphBuilder) {
        return GetInterface(static_cast<IGraphBuilder*>(this), object);
    }
    if (iid == IID_IMediaControl) {
        return GetInterface(static_cast<IMediaControl*>(this), object);
    }
    if (iid == IID_IMediaEvent || iid == IID_IMediaEventEx) {
        return GetInterface(static_cast<IMediaEventEx*>(this), object);
    }
    if (iid == IID_IMediaEventSink) {
        return GetInterface(static_cast<IMediaEventSink*>(this), object);
    }
    if (iid == IID_IBasicVideo) {
        return GetInterface(static_cast<IBasicVideo*>(this), object);
    }
    if (iid == IID_IMediaPosition) {
        return GetInterface(static_cast<IMediaPosition*>(this), object);
    }
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

// ---- filters

bool CFilterGraph::Contains(IBaseFilter* filter) const
{
    // Compares interface pointers, not names.
    return std::any_of(m_filters.begin(), m_filters.end(), [&](const Entry& e) { return e.filter == filter; });
}

bool CFilterGraph::PinInGraph(IPin* pin) const
{
    // A pin belongs to the graph when the filter reported by QueryPinInfo is one of the entries.
    ComPtr<IBaseFilter> owner = PinFilter(pin);
    return owner && Contains(owner.Get());
}

HRESULT CFilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name)
{
    if (!filter) {
        return E_POINTER;
    }
    CAutoLock lock(m_graphLock);
    if (Contains(filter)) {
        return E_INVALIDARG;
    }
    std::wstring unique = name ? name : L"";
    // Names of kMaxFilterName - 5 characters or more are cut to kMaxFilterName - 6. That leaves
    // room for the five-character suffix " 0001" and a terminator within kMaxFilterName.
    if (unique.size() >= kMaxFilterName - 5) {
        unique.resize(kMaxFilterName - 6);
    }
    HRESULT result = S_OK;
    auto taken = [&](const std::wstring& candidate) {
        return std::any_of(m_filters.begin(), m_filters.end(), [&](const Entry& e) { return e.name == candidate; });
    };
    if (unique.empty() || taken(unique)) {
        // A second filter under a taken name gets a number appended, as " 0001".
        std::wstring base = unique.empty() ? std::wstring(L"Filter") : unique;
        // Tries suffixes 1 to 9999 and takes the first free one. Example: with "Cam" and "Cam
        // 0001" taken, the filter becomes "Cam 0002". If every suffix is taken, unique keeps the
        // name it had before the loop.
        for (int n = 1; n < 10000; ++n) {
            wchar_t suffix[8];
            // A buffer of 8 holds " 0001" and its terminator.
            std::swprintf(suffix, 8, L" %04d", n);
            if (!taken(base + suffix)) {
                unique = base + suffix;
                break;
            }
        }
        // VFW_S_DUPLICATE_NAME is returned only when the caller supplied a non-empty name. An
        // unnamed filter stored as "Filter 0001" gets plain S_OK.
        result = name && *name ? VFW_S_DUPLICATE_NAME : S_OK;
    }
    // The filter joins before the graph takes its reference, so on failure the graph holds nothing
    // of it.
    HRESULT hr = filter->JoinFilterGraph(this, unique.c_str());
    if (FAILED(hr)) {
        return hr;
    }
    filter->AddRef();
    m_filters.push_back(Entry{filter, unique});
    return result;
}

void CFilterGraph::DisconnectAll(IBaseFilter* filter)
{
    // For each pin that has a peer, both sides are disconnected, the peer first.
    for (ComPtr<IPin>& pin : FilterPins(filter)) {
        ComPtr<IPin> peer;
        if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
            peer->Disconnect();
            pin->Disconnect();
        }
    }
}

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* filter)
{
    if (!filter) {
        return E_POINTER;
    }
    CAutoLock lock(m_graphLock);
    auto it = std::find_if(m_filters.begin(), m_filters.end(), [&](const Entry& e) { return e.filter == filter; });
    // Membership is checked before state, so a filter outside the graph gets VFW_E_NOT_FOUND even
    // while the graph runs.
    if (it == m_filters.end()) {
        return VFW_E_NOT_FOUND;
    }
    if (m_state != State_Stopped) {
        return VFW_E_NOT_STOPPED;
    }
    DisconnectAll(filter);
    filter->JoinFilterGraph(nullptr, nullptr);
    m_filters.erase(it);
    // The entry is erased before Release, because the graph's reference may be the last one.
    filter->Release();
    return S_OK;
}

HRESULT CFilterGraph::EnumFilters(IEnumFilters** filters)
{
    if (!filters) {
        return E_POINTER;
    }
    CAutoLock lock(m_graphLock);
    // CEnumFilters takes its own references to this snapshot, so a later AddFilter or RemoveFilter
    // leaves an enumerator already handed out unchanged.
    std::vector<IBaseFilter*> snapshot;
    for (const Entry& entry : m_filters) {
        snapshot.push_back(entry.filter);
    }
    auto* enumerator = new CEnumFilters(std::move(snapshot));
    return GetInterface(static_cast<IEnumFilters*>(enumerator), reinterpret_cast<void**>(filters));
}

HRESULT CFilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter** filter)
{
    if (!name || !filter) {
        return E_POINTER;
    }
    CAutoLock lock(m_graphLock);
    // Matches the stored name exactly, including any suffix that AddFilter appended.
    for (const Entry& entry : m_filters) {
        if (entry.name == name) {
            return GetInterface(entry.filter, reinterpret_cast<void**>(filter));
        }
    }
    *filter = nullptr;
    return VFW_E_NOT_FOUND;
}

// ---- connections

HRESULT CFilterGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type)
{
    if (!out || !in) {
        return E_POINTER;
    }
    CAutoLock lock(m_graphLock);
    // Checks run in order: state, graph membership, direction; only then does the output pin's own
    // Connect run with the given type.
    if (m_state != State_Stopped) {
        return VFW_E_NOT_STOPPED;
    }
    if (!PinInGraph(out) || !PinInGraph(in)) {
        return VFW_E_NOT_IN_GRAPH;
    }
    if (PinDirection(out) != PINDIR_OUTPUT || PinDirection(in) != PINDIR_INPUT) {
        return VFW_E_INVALID_DIRECTION;
    }
    return out->Connect(in, type);
}

HRESULT CFilterGraph::Disconnect(IPin* pin)
{
    if (!pin) {
        return E_POINTER;
    }
    CAutoLock lock(m_graphLock);
    return pin->Disconnect();
}

HRESULT CFilterGraph::Connect(IPin* out, IPin* in)
{
    if (!out || !in) {
        return E_POINTER;
    }
    CAutoLock lock(m_graphLock);
    // ConnectDirect and the converter search take m_graphLock again while it is held here.
    HRESULT hr = ConnectDirect(out, in, nullptr);
    if (SUCCEEDED(hr)) {
        return hr;
    }
    // These errors cannot be cured by a converter and are returned as they are. Any other failure
    // tries converters, and a failure there becomes VFW_E_CANNOT_CONNECT.
    if (hr == VFW_E_NOT_STOPPED || hr == VFW_E_NOT_IN_GRAPH || hr == VFW_E_INVALID_DIRECTION ||
        hr == VFW_E_ALREADY_CONNECTED) {
        return hr;
    }
    // One converter, or two in a row, between the pins.
    return SUCCEEDED(ConnectThroughConverter(out, in, 2)) ? S_OK : VFW_E_CANNOT_CONNECT;
}

HRESULT CFilterGraph::ConnectThroughConverter(IPin* out, IPin* in, int convertersLeft)
{
    // Connect passes 2, which allows out→A→in or out→A→B→in.
    if (convertersLeft <= 0) {
        return VFW_E_CANNOT_CONNECT;
    }
    // Each registered converter class is created and added to the graph. Each of its inputs is
    // tried against out, and for each input that connects, each of its outputs is tried against
    // in, either directly or through one more converter.
    for (const ClassEntry& entry : RegisteredClasses(ClassConverter)) {
        ComPtr<IBaseFilter> converter;
        if (FAILED(CoCreateInstance(entry.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    reinterpret_cast<void**>(&converter)))) {
            continue;
        }
        // A converter that cannot join the graph is skipped, and the local ComPtr lets go of it.
        if (FAILED(AddFilter(converter.Get(), entry.name.c_str()))) {
            continue;
        }
        std::vector<ComPtr<IPin>> pins = FilterPins(converter.Get());
        for (ComPtr<IPin>& converterIn : pins) {
            if (PinDirection(converterIn.Get()) != PINDIR_INPUT || FAILED(ConnectDirect(out, converterIn.Get(), nullptr))) {
                continue;
            }
            for (ComPtr<IPin>& converterOut : pins) {
                if (PinDirection(converterOut.Get()) != PINDIR_OUTPUT) {
                    continue;
                }
                if (SUCCEEDED(ConnectDirect(converterOut.Get(), in, nullptr)) ||
                    SUCCEEDED(ConnectThroughConverter(converterOut.Get(), in, convertersLeft - 1))) {
                    return S_OK;
                }
            }
            // A failed deeper attempt has already removed any converter it added. Only the link to
            // this converter's input is undone here, both ends, before the next input is tried.
            converterIn->Disconnect();
            out->Disconnect();
        }
        // Removing the converter disconnects it and drops the graph's reference to it.
        RemoveFilter(converter.Get());
    }
    return VFW_E_CANNOT_CONNECT;
}

HRESULT CFilterGraph::AddSourceFilter(LPCWSTR fileName, LPCWSTR filterName, IBaseFilter** filter)
{
    if (!fileName || !filter) {
        return E_POINTER;
    }
    *filter = nullptr;
    ClassEntry entry;
    // The source class is chosen from the file name. The file is loaded before the filter is
    // added, so a file that fails to load never enters the graph.
    if (!FindFileSource(fileName, entry)) {
        return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    }
    ComPtr<IBaseFilter> source;
    HRESULT hr = CoCreateInstance(entry.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&source));
    if (FAILED(hr)) {
        return hr;
    }
    ComPtr<IFileSourceFilter> loader;
    hr = source.As(IID_IFileSourceFilter, loader);
    if (FAILED(hr)) {
        return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    }
    hr = loader->Load(fileName, nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    // The filter is named after the file when the caller gives no name.
    hr = AddFilter(source.Get(), filterName ? filterName : fileName);
    if (FAILED(hr)) {
        return hr;
    }
    *filter = source.Detach();
    return S_OK;
}

// ---- states

int CFilterGraph::DistanceToSink(IBaseFilter* filter, int depth) const
{
    // A connection loop cannot exist between well-behaved filters; the depth limit keeps a
    // broken one from recursing for ever.
    if (depth > 64) {
        return 0;
    }
    // Returns the longest chain of connected output links downstream, with 0 for a filter with no
    // connected output. Example: in source→decoder→renderer, the source gets 2, the decoder 1 and
    // the renderer 0.
    int distance = 0;
    for (ComPtr<IPin>& pin : FilterPins(filter)) {
        ComPtr<IPin> peer;
        if (PinDirection(pin.Get()) == PINDIR_OUTPUT && SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
            ComPtr<IBaseFilter> next = PinFilter(peer.Get());
            if (next) {
                distance = std::max(distance, DistanceToSink(next.Get(), depth + 1) + 1);
            }
        }
    }
    return distance;
}

std::vector<IBaseFilter*> CFilterGraph::SinksFirst() const
{
    std::vector<std::pair<int, IBaseFilter*>> ranked;
    for (const Entry& entry : m_filters) {
        ranked.emplace_back(DistanceToSink(entry.filter, 0), entry.filter);
    }
    // An ascending sort puts sinks (distance 0) first. The sort is stable, so ties keep the order
    // in which filters were added.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<IBaseFilter*> ordered;
    for (auto& [distance, filter] : ranked) {
        ordered.push_back(filter);
    }
    return ordered;
}

size_t CFilterGraph::CountRenderers() const
{
    // A renderer ends a stream: it has a connected input and no output pins.
    size_t count = 0;
    // A filter with any output pin, connected or not, does not count, nor does one whose inputs
    // are all unconnected. Notify waits for this many distinct EC_COMPLETE senders.
    for (const Entry& entry : m_filters) {
        bool connectedInput = false;
        bool output = false;
        for (ComPtr<IPin>& pin : FilterPins(entry.filter)) {
            if (PinDirection(pin.Get()) == PINDIR_OUTPUT) {
                output = true;
            } else if (PinConnected(pin.Get())) {
                connectedInput = true;
            }
        }
        count += connectedInput && !output ? 1 : 0;
    }
    return count;
}

HRESULT CFilterGraph::Pause()
{
    CAutoLock lock(m_graphLock);
    HRESULT result = S_OK;
    // Every filter is asked even after one fails, and the first failure is the one kept.
    for (IBaseFilter* filter : SinksFirst()) {
        HRESULT hr = filter->Pause();
        if (FAILED(hr) && SUCCEEDED(result)) {
            result = hr;
        }
    }
    if (FAILED(result)) {
        // Leave no filter half started.
        Stop();
        return result;
    }
    m_state = State_Paused;
    return S_OK;
}

HRESULT CFilterGraph::Run()
{
    CAutoLock lock(m_graphLock);
    if (m_state == State_Running) {
        return S_OK;
    }
    // From Stopped the filters go through Pause first; from Paused they go straight to Run.
    if (m_state == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr)) {
            return hr;
        }
    }
    size_t renderers = CountRenderers(); // takes filter locks: before the event lock
    {
        // The completion bookkeeping is reset before any filter runs, so every EC_COMPLETE of this
        // run counts against a fresh set.
        std::lock_guard events(m_eventLock);
        m_completed.clear();
        m_completePosted = false;
        m_renderers = renderers;
    }
    HRESULT result = S_OK;
    for (IBaseFilter* filter : SinksFirst()) {
        HRESULT hr = filter->Run(0);
        if (FAILED(hr) && SUCCEEDED(result)) {
            result = hr;
        }
    }
    // The state is set to Running even when a filter failed; the first failure is returned.
    m_state = State_Running;
    return result;
}

HRESULT CFilterGraph::Stop()
{
    CAutoLock lock(m_graphLock);
    std::vector<IBaseFilter*> order = SinksFirst();
    std::reverse(order.begin(), order.end());
    HRESULT result = S_OK;
    // Sources first: each joins its streaming threads, so nothing flows into a stopped filter.
    for (IBaseFilter* filter : order) {
        HRESULT hr = filter->Stop();
        if (FAILED(hr) && SUCCEEDED(result)) {
            result = hr;
        }
    }
    // Every filter is asked to stop even after a failure, and the state becomes Stopped
    // regardless.
    m_state = State_Stopped;
    return result;
}

HRESULT CFilterGraph::GetState(LONG, OAFilterState* state)
{
    if (!state) {
        return E_POINTER;
    }
    // The timeout is ignored; the recorded state is returned at once.
    CAutoLock lock(m_graphLock);
    *state = m_state;
    return S_OK;
}

// ---- events

HRESULT CFilterGraph::Notify(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    // Senders are collected by param2 in a set, so repeats from one sender count once. A single
    // EC_COMPLETE is queued when the set reaches m_renderers, and no more until Run resets the
    // set. Example: with 2 renderers the first arrival leaves the size at 1 and returns; the
    // second makes it 2 and posts. With 0 renderers the first arrival posts at once.
    if (code == EC_COMPLETE) {
        {
            std::lock_guard lock(m_eventLock);
            m_completed.insert(param2);
            if (m_completePosted || m_completed.size() < m_renderers) {
                return S_OK;
            }
            m_completePosted = true;
        }
        // QueueEvent is called after the lock is released because it takes m_eventLock itself, and
        // std::mutex is not recursive.
        QueueEvent(Event{EC_COMPLETE, S_OK, 0});
        return S_OK;
    }
    QueueEvent(Event{code, param1, param2});
    return S_OK;
}

void CFilterGraph::QueueEvent(const Event& event)
{
    platform::HWND window = nullptr;
    LONG message = 0;
    LONG_PTR instance = 0;
    {
        // The window, message and instance are copied under the lock, so PostMessage runs outside
        // it with one consistent set of values. One message is posted per event.
        std::lock_guard lock(m_eventLock);
        m_events.push_back(event);
        window = m_notifyWindow;
        message = m_notifyMessage;
        instance = m_notifyInstance;
    }
    m_eventArrived.notify_all();
    if (window) {
        platform::PostMessage(window, static_cast<uint32_t>(message), 0, instance);
    }
}

HRESULT CFilterGraph::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs)
{
    if (!code || !param1 || !param2) {
        return E_POINTER;
    }
    std::unique_lock lock(m_eventLock);
    auto ready = [&] { return !m_events.empty(); };
    // A negative timeout waits without limit, 0 does not wait, and a positive value waits up to
    // that many milliseconds. Events are handed out in the order they were queued.
    if (timeoutMs < 0) {
        m_eventArrived.wait(lock, ready);
    } else if (timeoutMs > 0) {
        m_eventArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    }
    // With nothing queued, every out value is zeroed and E_ABORT is returned.
    if (m_events.empty()) {
        *code = 0;
        *param1 = *param2 = 0;
        return E_ABORT;
    }
    Event event = m_events.front();
    m_events.pop_front();
    *code = event.code;
    *param1 = event.param1;
    *param2 = event.param2;
    return S_OK;
}

HRESULT CFilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR)
{
    // The events this graph queues carry plain values only.
    return S_OK;
}

HRESULT CFilterGraph::SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData)
{
    bool pending = false;
    platform::HWND target = reinterpret_cast<platform::HWND>(window);
    {
        std::lock_guard lock(m_eventLock);
        // A null window stops messages. Only one message is posted however many events are
        // waiting.
        m_notifyWindow = target;
        m_notifyMessage = message;
        m_notifyInstance = instanceData;
        pending = !m_events.empty();
    }
    // Events queued before the window was named are announced now.
    if (target && pending) {
        platform::PostMessage(target, static_cast<uint32_t>(message), 0, instanceData);
    }
    return S_OK;
}

// ---- video size and position

HRESULT CFilterGraph::GetVideoSize(LONG* width, LONG* height)
{
    if (!width || !height) {
        return E_POINTER;
    }
    CAutoLock lock(m_graphLock);
    // Going sinks first lets a renderer answer before upstream filters. The first filter whose
    // IBasicVideo returns a size wins.
    for (IBaseFilter* filter : SinksFirst()) {
        ComPtr<IBasicVideo> video;
        if (SUCCEEDED(filter->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&video))) &&
            SUCCEEDED(video->GetVideoSize(width, height))) {
            return S_OK;
        }
    }
    return E_NOINTERFACE;
}

HRESULT CFilterGraph::FindPosition(ComPtr<IMediaPosition>& position)
{
    CAutoLock lock(m_graphLock);
    for (IBaseFilter* filter : SinksFirst()) {
        REFTIME duration = 0;
        // A filter counts only when get_Duration also succeeds. Reset drops the reference from a
        // filter that failed, before the next filter is asked.
        if (SUCCEEDED(filter->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position))) &&
            SUCCEEDED(position->get_Duration(&duration))) {
            return S_OK;
        }
        position.Reset();
    }
    return E_NOINTERFACE;
}

// m_graphLock is held only during the search; the forwarded call runs after FindPosition has
// returned. Each call searches anew.
#define POSITION_CALL(call)                  \
    ComPtr<IMediaPosition> position;         \
    HRESULT hr = FindPosition(position);     \
    return FAILED(hr) ? hr : position->call;

HRESULT CFilterGraph::get_Duration(REFTIME* length) { POSITION_CALL(get_Duration(length)) }
HRESULT CFilterGraph::put_CurrentPosition(REFTIME time) { POSITION_CALL(put_CurrentPosition(time)) }
HRESULT CFilterGraph::get_CurrentPosition(REFTIME* time) { POSITION_CALL(get_CurrentPosition(time)) }
HRESULT CFilterGraph::get_StopTime(REFTIME* time) { POSITION_CALL(get_StopTime(time)) }
HRESULT CFilterGraph::put_StopTime(REFTIME time) { POSITION_CALL(put_StopTime(time)) }
HRESULT CFilterGraph::get_Rate(double* rate) { POSITION_CALL(get_Rate(rate)) }
HRESULT CFilterGraph::put_Rate(double rate) { POSITION_CALL(put_Rate(rate)) }

#undef POSITION_CALL

// ---- filter enumeration

CEnumFilters::CEnumFilters(std::vector<IBaseFilter*> list) : CUnknown("CEnumFilters", nullptr), filters(std::move(list))
{
    // Each filter gets a reference of the enumerator's own, so the snapshot outlives RemoveFilter;
    // the destructor gives them back.
    for (IBaseFilter* filter : filters) {
        filter->AddRef();
    }
}

CEnumFilters::~CEnumFilters()
{
    for (IBaseFilter* filter : filters) {
        filter->Release();
    }
}

HRESULT CEnumFilters::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IEnumFilters) {
        return GetInterface(static_cast<IEnumFilters*>(this), object);
    }
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CEnumFilters::Next(ULONG count, IBaseFilter** out, ULONG* fetched)
{
    // Each filter handed out carries a reference of its own, for the caller to release. The cursor
    // returns S_FALSE when fewer than count remain.
    return cursor.Next(filters.size(), count, out, fetched, [this](size_t index, IBaseFilter*& slot) {
        slot = filters[index];
        slot->AddRef();
        return true;
    });
}

// Skipping past the end stops at the end and returns S_FALSE.
HRESULT CEnumFilters::Skip(ULONG count) { return cursor.Skip(filters.size(), count); }

HRESULT CEnumFilters::Reset()
{
    cursor.Reset();
    return S_OK;
}
