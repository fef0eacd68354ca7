// Pins: the connection protocol (type agreement, allocator agreement), sample delivery on the
// output side and sample receipt on the input side, and the enumerators of pins and types.
#pragma once

#include "media/framework/BaseFilter.h"
#include "media/framework/EnumCursor.h"
#include "media/framework/MemAllocator.h"

#include <mutex>
#include <string>
#include <vector>

// Threads: Connect, ReceiveConnection, Disconnect and Active/Inactive/Run come from the graph's
// thread under the filter lock (m_pLock). Streaming threads read the connection (m_Connected,
// m_mt) through ConnectedTo/ConnectionMediaType, which take only m_connectionLock, so that a
// streaming thread never waits for a filter lock held by a state change that waits for it.
// The connection does not change while the filter is active. Lock order: m_pLock, then
// m_connectionLock. References to a pin count on its filter.
class CBasePin : public CUnknown, public IPin, public IPinCategory, public IQualityControl {
public:
    CBasePin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR name,
             PIN_DIRECTION direction);
    ~CBasePin() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    ULONG NonDelegatingAddRef() override;
    ULONG NonDelegatingRelease() override;

    // IPin
    HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // IQualityControl: quality messages from downstream; pins that care override it.
    HRESULT Notify(IBaseFilter* sender, LONGLONG lateness) override { return E_NOTIMPL; }

    // IPinCategory: answered only when the pin has a category.
    HRESULT GetCategory(GUID* category) override;
    void SetCategory(const GUID& category) { m_category = category; }

    // Type negotiation: S_OK accepts.
    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    // The type at position (0, 1, ...): S_OK, VFW_S_NO_MORE_ITEMS past the end, E_INVALIDARG below 0.
    virtual HRESULT GetMediaType(int position, CMediaType* type);
    virtual HRESULT SetMediaType(const CMediaType* type);
    virtual HRESULT CheckConnect(IPin* pin);
    virtual HRESULT CompleteConnect(IPin* receivePin);
    virtual HRESULT BreakConnect();

    // State changes of the filter, for connected pins.
    virtual HRESULT Active();
    virtual HRESULT Inactive();
    virtual HRESULT Run(REFERENCE_TIME start);

    bool IsConnected() const { return m_Connected != nullptr; }
    IPin* GetConnected() const { return m_Connected; }
    const std::wstring& Name() const { return m_pName; }
    CBaseFilter* Filter() const { return m_pFilter; }
    REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
    REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
    double CurrentRate() const { return m_dRate; }

protected:
    HRESULT AgreeMediaType(IPin* receivePin, const CMediaType* partial);
    HRESULT TryMediaTypes(IPin* receivePin, const CMediaType* partial, IEnumMediaTypes* types);
    HRESULT AttemptConnection(IPin* receivePin, const CMediaType* type);
    void ClearConnection();

    std::wstring m_pName;
    CBaseFilter* m_pFilter;           // the owning filter
    CCritSec* m_pLock;                // the filter lock
    PIN_DIRECTION m_dir;
    IPin* m_Connected = nullptr;      // the peer, one reference; guarded by m_connectionLock for readers
    CMediaType m_mt;                  // the connection type
    std::mutex m_connectionLock;
    REFERENCE_TIME m_tStart = 0;      // segment start, 100-ns units
    REFERENCE_TIME m_tStop = INT64_MAX; // segment stop, 100-ns units
    double m_dRate = 1.0;
    GUID m_category = GUID_NULL;      // pin category, GUID_NULL for none
};

// Threads: as CBasePin; Deliver and GetDeliveryBuffer run on the streaming thread.
class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR name);
    ~CBaseOutputPin() override;

    HRESULT CheckConnect(IPin* pin) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // The output side receives no stream.
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    HRESULT BeginFlush() override { return E_UNEXPECTED; }
    HRESULT EndFlush() override { return E_UNEXPECTED; }

    // Asks the input pin for its allocator and requirements, else makes one of its own.
    virtual HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator);
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    virtual HRESULT InitAllocator(IMemAllocator** allocator);

    HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags);
    HRESULT Deliver(IMediaSample* sample);
    HRESULT DeliverEndOfStream();
    HRESULT DeliverBeginFlush();
    HRESULT DeliverEndFlush();
    HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    IMemAllocator* Allocator() const { return m_pAllocator; }

protected:
    IMemAllocator* m_pAllocator = nullptr; // the agreed allocator, one reference
    IMemInputPin* m_pInputPin = nullptr;   // the peer's sample interface, one reference
};

// Threads: Receive runs on the upstream streaming thread; the rest as CBasePin.
class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR name);
    ~CBaseInputPin() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IMemInputPin
    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
    // Checks the state and a type change; derived pins call it first and go on only on S_OK.
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT ReceiveCanBlock() override;

    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT BreakConnect() override;
    HRESULT Inactive() override;

    // S_OK while samples may be received, S_FALSE while flushing, VFW_E_WRONG_STATE when stopped.
    HRESULT CheckStreaming();
    bool IsFlushing() const { return m_bFlushing; }
    bool IsReadOnly() const { return m_bReadOnly; }
    IMemAllocator* PeekAllocator() const { return m_pAllocator; }

protected:
    IMemAllocator* m_pAllocator = nullptr; // the agreed allocator, one reference
    bool m_bReadOnly = false;
    std::atomic<bool> m_bFlushing{false};
};

// An input pin at the end of a stream: reports its end of stream to the graph (EC_COMPLETE)
// once per run of the filter. An end of stream that arrives while the filter is not running is
// kept and reported by the pin's Run.
// Threads: EndOfStream on the streaming thread, Run/Active/Inactive on the graph's thread;
// m_completeLock guards the two fields. The filter is already running when Run is called
// (CBaseFilter::Run), so under m_completeLock either EndOfStream sees the running state or Run
// sees m_bAtEndOfStream: the end is reported exactly once in each run.
class CRenderedInputPin : public CBaseInputPin {
public:
    CRenderedInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR name);

    HRESULT EndOfStream() override;
    HRESULT EndFlush() override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT Run(REFERENCE_TIME start) override;

protected:
    // Under m_completeLock: posts EC_COMPLETE unless it was posted in this run already.
    void DoCompleteHandling();
    void ClearEndOfStream();

    std::mutex m_completeLock;
    bool m_bAtEndOfStream = false;
    uint32_t m_completedRun = 0; // the filter's RunCount when EC_COMPLETE was posted, 0 for none
};

// Snapshot enumerators.
class CEnumPins : public CUnknown, public IEnumPins {
public:
    explicit CEnumPins(CBaseFilter* filter);
    ~CEnumPins() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;

private:
    std::vector<IPin*> pins; // one reference each
    EnumCursor cursor;
};

class CEnumMediaTypes : public CUnknown, public IEnumMediaTypes {
public:
    explicit CEnumMediaTypes(CBasePin* pin);
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;

private:
    std::vector<CMediaType> types;
    EnumCursor cursor;
};

// Copies a wide name into a fixed buffer of `capacity` characters, always terminated.
void CopyName(wchar_t* target, size_t capacity, const std::wstring& name);
