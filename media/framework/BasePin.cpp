// Pins: connection, allocator agreement, delivery and receipt; the enumerators.
#include "media/framework/BasePin.h"

#include <cwchar>

// Truncates to capacity - 1 characters plus a terminator, so capacity must be at least one; a
// 200-character name in a 128-character field keeps its first 127.
void CopyName(wchar_t* target, size_t capacity, const std::wstring& name)
{
    size_t length = name.size() < capacity - 1 ? name.size() : capacity - 1;
    std::wmemcpy(target, name.c_str(), length);
    target[length] = L'\0';
}

// ---- CBasePin

CBasePin::CBasePin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR name,
                   PIN_DIRECTION direction)
    : CUnknown(objectName, nullptr), m_pName(name ? name : L""), m_pFilter(filter), m_pLock(lock), m_dir(direction)
{
}

CBasePin::~CBasePin()
{
    // A pin destroyed while connected (its filter went away without leaving the graph first)
    // gives back its reference to the peer.
    if (m_Connected) {
        m_Connected->Release();
        m_Connected = nullptr;
    }
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IPin) {
        return GetInterface(static_cast<IPin*>(this), object);
    }
    if (iid == IID_IQualityControl) {
        return GetInterface(static_cast<IQualityControl*>(this), object);
    }
    // IPinCategory is exposed only when a category has been set.
    if (iid == IID_IPinCategory && m_category != GUID_NULL) {
        return GetInterface(static_cast<IPinCategory*>(this), object);
    }
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

// Pins have no count of their own: a reference to a pin keeps its whole filter alive.
ULONG CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }
ULONG CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

// Allowed only while stopped and unconnected. The caller's type is copied as a possibly partial
// pattern, and null means any type.
HRESULT CBasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type)
{
    if (!receivePin) {
        return E_POINTER;
    }
    CAutoLock lock(*m_pLock);
    if (m_Connected) {
        return VFW_E_ALREADY_CONNECTED;
    }
    if (!m_pFilter->IsStopped()) {
        return VFW_E_NOT_STOPPED;
    }
    CMediaType partial;
    if (type) {
        partial = *type;
    }
    return AgreeMediaType(receivePin, type ? &partial : nullptr);
}

// A fully specified type is tried alone. Otherwise the receiver's types are tried, then this
// pin's. A specific failure beats the generic one: if the receiver's round ends in
// VFW_E_TYPE_NOT_ACCEPTED and this pin offers nothing, that error is returned.
HRESULT CBasePin::AgreeMediaType(IPin* receivePin, const CMediaType* partial)
{
    if (partial && !partial->IsPartiallySpecified()) {
        return AttemptConnection(receivePin, partial);
    }
    HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
    // The receiver's types first, then this pin's own.
    for (int round = 0; round < 2; ++round) {
        ComPtr<IEnumMediaTypes> types;
        HRESULT hr = (round == 0 ? receivePin : static_cast<IPin*>(this))->EnumMediaTypes(&types);
        if (SUCCEEDED(hr) && types) {
            hr = TryMediaTypes(receivePin, partial, types.Get());
            if (SUCCEEDED(hr)) {
                return hr;
            }
            if (hr != VFW_E_NO_ACCEPTABLE_TYPES) {
                result = hr;
            }
        }
    }
    return result;
}

// Each candidate is copied and freed at once. Types that do not match the pattern are skipped, and
// the last attempt's failure is returned.
HRESULT CBasePin::TryMediaTypes(IPin* receivePin, const CMediaType* partial, IEnumMediaTypes* types)
{
    HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
    AM_MEDIA_TYPE* candidate = nullptr;
    ULONG fetched = 0;
    while (types->Next(1, &candidate, &fetched) == S_OK && fetched == 1) {
        CMediaType type(*candidate);
        DeleteMediaType(candidate);
        if (partial && !type.MatchesPartial(partial)) {
            continue;
        }
        HRESULT hr = AttemptConnection(receivePin, &type);
        if (SUCCEEDED(hr)) {
            return hr;
        }
        result = hr;
    }
    return result;
}

// Checks the peer, checks and sets the type, records the peer with a reference, then asks the peer
// to accept. Any later failure runs BreakConnect and ClearConnection, so a refused attempt leaves
// no peer, type or reference behind.
HRESULT CBasePin::AttemptConnection(IPin* receivePin, const CMediaType* type)
{
    HRESULT hr = CheckConnect(receivePin);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(type);
    if (hr != S_OK) {
        BreakConnect();
        // S_FALSE from CheckMediaType counts as a refusal, not a success.
        return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    }
    hr = SetMediaType(type);
    if (SUCCEEDED(hr)) {
        {
            std::lock_guard guard(m_connectionLock);
            m_Connected = receivePin;
            m_Connected->AddRef();
        }
        hr = receivePin->ReceiveConnection(this, type);
        if (SUCCEEDED(hr)) {
            hr = CompleteConnect(receivePin);
            if (SUCCEEDED(hr)) {
                return S_OK;
            }
            // The peer had already accepted, so it is told to disconnect before this side is
            // undone.
            receivePin->Disconnect();
        }
    }
    BreakConnect();
    ClearConnection();
    return FAILED(hr) ? hr : E_FAIL;
}

// The peer is released after m_connectionLock is let go, so a release that destroys the peer never
// runs under that lock.
void CBasePin::ClearConnection()
{
    IPin* peer = nullptr;
    {
        std::lock_guard guard(m_connectionLock);
        peer = m_Connected;
        m_Connected = nullptr;
        m_mt = CMediaType();
    }
    if (peer) {
        peer->Release();
    }
}

// Mirrors AttemptConnection for the receiving side. Any answer other than S_OK from CheckMediaType
// becomes VFW_E_TYPE_NOT_ACCEPTED.
HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type)
{
    if (!connector || !type) {
        return E_POINTER;
    }
    CAutoLock lock(*m_pLock);
    if (m_Connected) {
        return VFW_E_ALREADY_CONNECTED;
    }
    if (!m_pFilter->IsStopped()) {
        return VFW_E_NOT_STOPPED;
    }
    HRESULT hr = CheckConnect(connector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    CMediaType offered(*type);
    hr = CheckMediaType(&offered);
    if (hr != S_OK) {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    hr = SetMediaType(&offered);
    if (SUCCEEDED(hr)) {
        {
            std::lock_guard guard(m_connectionLock);
            m_Connected = connector;
            m_Connected->AddRef();
        }
        hr = CompleteConnect(connector);
        if (SUCCEEDED(hr)) {
            return S_OK;
        }
    }
    BreakConnect();
    ClearConnection();
    return FAILED(hr) ? hr : E_FAIL;
}

// Allowed only while stopped. Gives S_FALSE when there is nothing to disconnect; if BreakConnect
// fails, the pin stays connected.
HRESULT CBasePin::Disconnect()
{
    CAutoLock lock(*m_pLock);
    if (!m_pFilter->IsStopped()) {
        return VFW_E_NOT_STOPPED;
    }
    if (!m_Connected) {
        return S_FALSE;
    }
    HRESULT hr = BreakConnect();
    if (FAILED(hr)) {
        return hr;
    }
    ClearConnection();
    return S_OK;
}

// Sets *pin to null when unconnected; otherwise the caller receives a reference.
HRESULT CBasePin::ConnectedTo(IPin** pin)
{
    if (!pin) {
        return E_POINTER;
    }
    std::lock_guard guard(m_connectionLock);
    *pin = m_Connected;
    if (!m_Connected) {
        return VFW_E_NOT_CONNECTED;
    }
    m_Connected->AddRef();
    return S_OK;
}

// Unconnected, the caller gets an empty type with no format block, so it has nothing to free.
HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type)
{
    if (!type) {
        return E_POINTER;
    }
    std::lock_guard guard(m_connectionLock);
    if (!m_Connected) {
        CMediaType empty;
        *type = empty;
        type->cbFormat = 0;
        type->pbFormat = nullptr;
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(type, &m_mt);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info)
{
    if (!info) {
        return E_POINTER;
    }
    // The caller gets a reference on the filter.
    info->pFilter = m_pFilter;
    if (m_pFilter) {
        m_pFilter->AddRef();
    }
    info->dir = m_dir;
    CopyName(info->achName, kMaxPinName, m_pName);
    return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* direction)
{
    if (!direction) {
        return E_POINTER;
    }
    *direction = m_dir;
    return S_OK;
}

// Only asks the pin; no connection state changes. Any answer other than S_OK becomes S_FALSE.
HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* type)
{
    if (!type) {
        return E_POINTER;
    }
    CMediaType offered(*type);
    HRESULT hr = CheckMediaType(&offered);
    return hr == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** types)
{
    if (!types) {
        return E_POINTER;
    }
    auto* enumerator = new CEnumMediaTypes(this);
    return GetInterface(static_cast<IEnumMediaTypes*>(enumerator), reinterpret_cast<void**>(types));
}

// Base pins accept these stream notifications and do nothing with them.
HRESULT CBasePin::EndOfStream() { return S_OK; }
HRESULT CBasePin::BeginFlush() { return S_OK; }
HRESULT CBasePin::EndFlush() { return S_OK; }

HRESULT CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    m_tStart = start;
    m_tStop = stop;
    m_dRate = rate;
    return S_OK;
}

HRESULT CBasePin::GetCategory(GUID* category)
{
    if (!category) {
        return E_POINTER;
    }
    *category = m_category;
    return S_OK;
}

// Base pins offer no types of their own, so agreement relies on the peer's list.
HRESULT CBasePin::GetMediaType(int position, CMediaType*) { return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS; }

HRESULT CBasePin::SetMediaType(const CMediaType* type)
{
    std::lock_guard guard(m_connectionLock);
    return m_mt.Set(*type);
}

// Two pins of the same direction cannot connect.
HRESULT CBasePin::CheckConnect(IPin* pin)
{
    PIN_DIRECTION direction;
    HRESULT hr = pin->QueryDirection(&direction);
    if (FAILED(hr)) {
        return hr;
    }
    return direction == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }
HRESULT CBasePin::BreakConnect() { return S_OK; }
HRESULT CBasePin::Active() { return S_OK; }
HRESULT CBasePin::Inactive() { return S_OK; }
HRESULT CBasePin::Run(REFERENCE_TIME) { return S_OK; }

// ---- CBaseOutputPin

CBaseOutputPin::CBaseOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                               LPCWSTR name)
    : CBasePin(objectName, filter, lock, result, name, PINDIR_OUTPUT)
{
}

CBaseOutputPin::~CBaseOutputPin()
{
    if (m_pAllocator) {
        m_pAllocator->Release();
    }
    if (m_pInputPin) {
        m_pInputPin->Release();
    }
}

// The peer must also be an IMemInputPin. One left over from an earlier failed attempt is released
// first.
HRESULT CBaseOutputPin::CheckConnect(IPin* pin)
{
    HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr)) {
        return hr;
    }
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    hr = pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
    return FAILED(hr) ? E_NOINTERFACE : S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*)
{
    return DecideAllocator(m_pInputPin, &m_pAllocator);
}

HRESULT CBaseOutputPin::BreakConnect()
{
    if (m_pAllocator) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    return S_OK;
}

// Starts from the input pin's requirements; when it has none (E_NOTIMPL), they stay zero. The
// input pin's allocator is tried before a new one of this pin's own. NotifyAllocator is told the
// samples are not read-only.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator)
{
    const auto drop = [allocator] {
        if (*allocator) {
            (*allocator)->Release();
            *allocator = nullptr;
        }
    };
    drop();
    ALLOCATOR_PROPERTIES props{0, 0, 0, 0};
    pin->GetAllocatorRequirements(&props);
    // A zero alignment is raised to 1 so that DecideBufferSize sees a usable value.
    if (props.cbAlign == 0) {
        props.cbAlign = 1;
    }
    // The allocator just obtained, sized and handed to the input pin; dropped on failure.
    const auto agree = [&](HRESULT got) {
        HRESULT hr = got;
        if (SUCCEEDED(hr)) {
            hr = DecideBufferSize(*allocator, &props);
        }
        if (SUCCEEDED(hr)) {
            hr = pin->NotifyAllocator(*allocator, false);
        }
        if (FAILED(hr)) {
            drop();
        }
        return hr;
    };
    // The input pin's own allocator first, then one of ours.
    if (SUCCEEDED(agree(pin->GetAllocator(allocator)))) {
        return S_OK;
    }
    const HRESULT hr = agree(InitAllocator(allocator));
    // The second attempt's error is what gets returned; the first is dropped.
    return SUCCEEDED(hr) ? S_OK : hr;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** allocator)
{
    auto* created = new CMemAllocator();
    return GetInterface(static_cast<IMemAllocator*>(created), reinterpret_cast<void**>(allocator));
}

// Commits the buffers on leaving stopped. A pin with no allocator cannot be activated.
HRESULT CBaseOutputPin::Active()
{
    return m_pAllocator ? m_pAllocator->Commit() : VFW_E_NO_ALLOCATOR;
}

HRESULT CBaseOutputPin::Inactive()
{
    return m_pAllocator ? m_pAllocator->Decommit() : VFW_E_NO_ALLOCATOR;
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                          DWORD flags)
{
    if (!m_pAllocator) {
        return VFW_E_NO_ALLOCATOR;
    }
    return m_pAllocator->GetBuffer(sample, start, stop, flags);
}

// Goes through the IMemInputPin taken in CheckConnect, not through m_Connected.
HRESULT CBaseOutputPin::Deliver(IMediaSample* sample)
{
    return m_pInputPin ? m_pInputPin->Receive(sample) : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverEndOfStream()
{
    return m_Connected ? m_Connected->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverBeginFlush()
{
    return m_Connected ? m_Connected->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverEndFlush()
{
    return m_Connected ? m_Connected->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    return m_Connected ? m_Connected->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

// ---- CBaseInputPin

CBaseInputPin::CBaseInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                             LPCWSTR name)
    : CBasePin(objectName, filter, lock, result, name, PINDIR_INPUT)
{
}

CBaseInputPin::~CBaseInputPin()
{
    if (m_pAllocator) {
        m_pAllocator->Release();
    }
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IMemInputPin) {
        return GetInterface(static_cast<IMemInputPin*>(this), object);
    }
    return CBasePin::NonDelegatingQueryInterface(iid, object);
}

// Makes an allocator on first request and keeps one reference of its own; the caller receives a
// second.
HRESULT CBaseInputPin::GetAllocator(IMemAllocator** allocator)
{
    if (!allocator) {
        return E_POINTER;
    }
    CAutoLock lock(*m_pLock);
    if (!m_pAllocator) {
        auto* created = new CMemAllocator();
        created->NonDelegatingAddRef();
        m_pAllocator = created;
    }
    *allocator = m_pAllocator;
    m_pAllocator->AddRef();
    return S_OK;
}

// Takes the new reference before releasing the old one, so being handed the same allocator twice
// cannot free it.
HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly)
{
    if (!allocator) {
        return E_POINTER;
    }
    CAutoLock lock(*m_pLock);
    allocator->AddRef();
    if (m_pAllocator) {
        m_pAllocator->Release();
    }
    m_pAllocator = allocator;
    m_bReadOnly = readOnly != 0;
    return S_OK;
}

// E_NOTIMPL leaves the output pin's requirements at zero.
HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

// Stopped is an error; flushing gives S_FALSE, so the sample is refused quietly.
HRESULT CBaseInputPin::CheckStreaming()
{
    if (m_pFilter->IsStopped()) {
        return VFW_E_WRONG_STATE;
    }
    if (m_bFlushing) {
        return S_FALSE;
    }
    return S_OK;
}

// The base checks only the state and an in-band type change; it does nothing with the data itself.
HRESULT CBaseInputPin::Receive(IMediaSample* sample)
{
    if (!sample) {
        return E_POINTER;
    }
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) {
        return hr;
    }
    AM_MEDIA_TYPE* changed = nullptr;
    // A sample carries a type only when the format changes. A type this pin rejects refuses the
    // sample.
    if (sample->GetMediaType(&changed) == S_OK && changed) {
        CMediaType type(*changed);
        DeleteMediaType(changed);
        if (CheckMediaType(&type) != S_OK) {
            return VFW_E_INVALIDMEDIATYPE;
        }
        SetMediaType(&type);
    }
    return S_OK;
}

HRESULT CBaseInputPin::ReceiveCanBlock() { return S_OK; }

HRESULT CBaseInputPin::BeginFlush()
{
    m_bFlushing = true;
    return S_OK;
}

HRESULT CBaseInputPin::EndFlush()
{
    m_bFlushing = false;
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect()
{
    if (m_pAllocator) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return S_OK;
}

// Stopping ends any flush, so the next run starts out accepting samples.
HRESULT CBaseInputPin::Inactive()
{
    m_bFlushing = false;
    return m_pAllocator ? m_pAllocator->Decommit() : S_OK;
}

// ---- CRenderedInputPin

CRenderedInputPin::CRenderedInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                                     LPCWSTR name)
    : CBaseInputPin(objectName, filter, lock, result, name)
{
}

// Records the end of stream under m_completeLock. If the filter is not yet running, Run reports it
// later. CBaseFilter::Run sets the running state before it calls pin Run, so one of the two always
// sends EC_COMPLETE.
HRESULT CRenderedInputPin::EndOfStream()
{
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) {
        return hr;
    }
    std::lock_guard guard(m_completeLock);
    m_bAtEndOfStream = true;
    FILTER_STATE state;
    m_pFilter->GetState(0, &state);
    if (state == State_Running) {
        DoCompleteHandling();
    }
    return S_OK;
}

// 0 means no run completed yet; real run counts start at 1 because the count is raised before the
// first run.
void CRenderedInputPin::ClearEndOfStream()
{
    std::lock_guard guard(m_completeLock);
    m_bAtEndOfStream = false;
    m_completedRun = 0;
}

HRESULT CRenderedInputPin::EndFlush()
{
    ClearEndOfStream();
    return CBaseInputPin::EndFlush();
}

HRESULT CRenderedInputPin::Active()
{
    ClearEndOfStream();
    return CBaseInputPin::Active();
}

HRESULT CRenderedInputPin::Inactive()
{
    ClearEndOfStream();
    return CBaseInputPin::Inactive();
}

// Reports an end of stream that arrived while paused.
HRESULT CRenderedInputPin::Run(REFERENCE_TIME start)
{
    std::lock_guard guard(m_completeLock);
    if (m_bAtEndOfStream) {
        DoCompleteHandling();
    }
    return S_OK;
}

// At most one EC_COMPLETE per run. An end of stream in run 2 notifies once; after a pause and a
// new Run (run 3), the pin's Run notifies again.
void CRenderedInputPin::DoCompleteHandling()
{
    const uint32_t run = m_pFilter->RunCount();
    if (m_completedRun != run) {
        m_completedRun = run;
        m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, 0);
    }
}

// ---- enumerators

CEnumPins::CEnumPins(CBaseFilter* filter) : CUnknown("CEnumPins", nullptr)
{
    // A snapshot of the pins, taken under the filter lock, each with a reference that the
    // destructor gives back.
    CAutoLock lock(*filter->StateLock());
    for (int i = 0; i < filter->GetPinCount(); ++i) {
        if (CBasePin* pin = filter->GetPin(i)) {
            IPin* face = pin;
            face->AddRef();
            pins.push_back(face);
        }
    }
}

CEnumPins::~CEnumPins()
{
    for (IPin* pin : pins) {
        pin->Release();
    }
}

HRESULT CEnumPins::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IEnumPins) {
        return GetInterface(static_cast<IEnumPins*>(this), object);
    }
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CEnumPins::Next(ULONG count, IPin** out, ULONG* fetched)
{
    return cursor.Next(pins.size(), count, out, fetched, [this](size_t index, IPin*& slot) {
        slot = pins[index];
        slot->AddRef();
        return true;
    });
}

HRESULT CEnumPins::Skip(ULONG count) { return cursor.Skip(pins.size(), count); }

HRESULT CEnumPins::Reset()
{
    cursor.Reset();
    return S_OK;
}

// Collects the pin's types until the first answer that is not S_OK. The list is a copy, so later
// changes to the pin do not show in it.
CEnumMediaTypes::CEnumMediaTypes(CBasePin* pin) : CUnknown("CEnumMediaTypes", nullptr)
{
    for (int i = 0;; ++i) {
        CMediaType type;
        if (pin->GetMediaType(i, &type) != S_OK) {
            break;
        }
        types.push_back(type);
    }
}

HRESULT CEnumMediaTypes::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IEnumMediaTypes) {
        return GetInterface(static_cast<IEnumMediaTypes*>(this), object);
    }
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE** out, ULONG* fetched)
{
    return cursor.Next(types.size(), count, out, fetched, [this](size_t index, AM_MEDIA_TYPE*& slot) {
        // Each fetched type is a new allocation that the caller frees; a failed allocation reports
        // false.
        slot = CreateMediaType(&types[index]);
        return slot != nullptr;
    });
}

HRESULT CEnumMediaTypes::Skip(ULONG count) { return cursor.Skip(types.size(), count); }

HRESULT CEnumMediaTypes::Reset()
{
    cursor.Reset();
    return S_OK;
}
