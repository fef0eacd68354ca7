// The in-place transform filter and its pins.
#include "media/framework/TransInPlaceFilter.h"

// ---- input pin

CTransInPlaceInputPin::CTransInPlaceInputPin(const char* objectName, CTransformInPlaceFilter* filter,
                                             HRESULT* result, LPCWSTR name)
    : CBaseInputPin(objectName, filter, &filter->m_csFilter, result, name), m_pTIPFilter(filter)
{
}

// The sample leaves in the same buffer with the same type, so once the output is connected a type
// is only good if the downstream pin also takes it. A non-S_OK answer from CheckInputType, S_FALSE
// included, goes back as it is.
HRESULT CTransInPlaceInputPin::CheckMediaType(const CMediaType* type)
{
    HRESULT hr = m_pTIPFilter->CheckInputType(type);
    if (hr != S_OK) {
        return hr;
    }
    CTransInPlaceOutputPin* output = m_pTIPFilter->m_pOutput;
    if (output && output->IsConnected()) {
        return output->GetConnected()->QueryAccept(type) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

// Offering the downstream pin's types lets the upstream filter propose one that the whole chain
// can carry.
HRESULT CTransInPlaceInputPin::EnumMediaTypes(IEnumMediaTypes** types)
{
    CTransInPlaceOutputPin* output = m_pTIPFilter->m_pOutput;
    if (output && output->IsConnected()) {
        return output->GetConnected()->EnumMediaTypes(types);
    }
    return CBaseInputPin::EnumMediaTypes(types);
}

// m_csReceive is held across the base check and the filter's transform and delivery, and this is
// what Stop waits on. A refusal from the base check skips the transform.
HRESULT CTransInPlaceInputPin::Receive(IMediaSample* sample)
{
    CAutoLock lock(m_pTIPFilter->m_csReceive);
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) {
        return hr;
    }
    return m_pTIPFilter->Receive(sample);
}

// Delivery happens inside Receive on the same thread, so this pin blocks only where the downstream
// pin does. With no downstream input pin it answers S_FALSE.
HRESULT CTransInPlaceInputPin::ReceiveCanBlock()
{
    CTransInPlaceOutputPin* output = m_pTIPFilter->m_pOutput;
    IMemInputPin* downstream = nullptr;
    if (!output || !output->IsConnected() ||
        FAILED(output->GetConnected()->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&downstream)))) {
        return S_FALSE;
    }
    HRESULT hr = downstream->ReceiveCanBlock();
    downstream->Release();
    return hr;
}

HRESULT CTransInPlaceInputPin::EndOfStream()
{
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) {
        return hr;
    }
    CTransInPlaceOutputPin* output = m_pTIPFilter->m_pOutput;
    return output && output->IsConnected() ? output->DeliverEndOfStream() : S_OK;
}

// The pin's own flush state changes before the flush passes downstream; the base call's result is
// not returned.
HRESULT CTransInPlaceInputPin::BeginFlush()
{
    CBaseInputPin::BeginFlush();
    CTransInPlaceOutputPin* output = m_pTIPFilter->m_pOutput;
    return output && output->IsConnected() ? output->DeliverBeginFlush() : S_OK;
}

HRESULT CTransInPlaceInputPin::EndFlush()
{
    CBaseInputPin::EndFlush();
    CTransInPlaceOutputPin* output = m_pTIPFilter->m_pOutput;
    return output && output->IsConnected() ? output->DeliverEndFlush() : S_OK;
}

HRESULT CTransInPlaceInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    CBasePin::NewSegment(start, stop, rate);
    CTransInPlaceOutputPin* output = m_pTIPFilter->m_pOutput;
    return output && output->IsConnected() ? output->DeliverNewSegment(start, stop, rate) : S_OK;
}

// ---- output pin

CTransInPlaceOutputPin::CTransInPlaceOutputPin(const char* objectName, CTransformInPlaceFilter* filter,
                                               HRESULT* result, LPCWSTR name)
    : CBaseOutputPin(objectName, filter, &filter->m_csFilter, result, name), m_pTIPFilter(filter)
{
}

HRESULT CTransInPlaceOutputPin::CheckMediaType(const CMediaType* type)
{
    CTransInPlaceInputPin* input = m_pTIPFilter->m_pInput;
    if (!input || !input->IsConnected()) {
        return VFW_E_NOT_CONNECTED;
    }
    CMediaType inputType;
    input->ConnectionMediaType(&inputType);
    return inputType == *type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Only position 0 exists, and only with the input connected. Position 1 or an unconnected input
// gives VFW_S_NO_MORE_ITEMS, and a negative position gives E_INVALIDARG.
HRESULT CTransInPlaceOutputPin::GetMediaType(int position, CMediaType* type)
{
    CTransInPlaceInputPin* input = m_pTIPFilter->m_pInput;
    if (position < 0) {
        return E_INVALIDARG;
    }
    if (position > 0 || !input || !input->IsConnected()) {
        return VFW_S_NO_MORE_ITEMS;
    }
    return input->ConnectionMediaType(type);
}

// When the downstream pin accepts the upstream allocator, any allocator already in *allocator is
// released and replaced with the upstream one plus one reference. When there is none, or the pin
// refuses it, the base negotiation runs instead.
HRESULT CTransInPlaceOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator)
{
    CTransInPlaceInputPin* input = m_pTIPFilter->m_pInput;
    IMemAllocator* upstream = input ? input->PeekAllocator() : nullptr;
    if (upstream && SUCCEEDED(pin->NotifyAllocator(upstream, false))) {
        if (*allocator) {
            (*allocator)->Release();
        }
        upstream->AddRef();
        *allocator = upstream;
        return S_OK;
    }
    return CBaseOutputPin::DecideAllocator(pin, allocator);
}

HRESULT CTransInPlaceOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    // An allocator of our own (downstream refused the upstream one) mirrors the upstream buffers.
    ALLOCATOR_PROPERTIES wanted = *request;
    CTransInPlaceInputPin* input = m_pTIPFilter->m_pInput;
    if (input && input->PeekAllocator()) {
        ALLOCATOR_PROPERTIES upstream{};
        input->PeekAllocator()->GetProperties(&upstream);
        // With the upstream allocator at 4 buffers of 8192 bytes and a request of 2 buffers of 0
        // bytes, the wish becomes 4 buffers of 8192.
        wanted.cBuffers = std::max(wanted.cBuffers, upstream.cBuffers);
        wanted.cbBuffer = std::max(wanted.cbBuffer, upstream.cbBuffer);
    }
    if (wanted.cBuffers <= 0) {
        wanted.cBuffers = 1;
    }
    if (wanted.cbBuffer <= 0) {
        wanted.cbBuffer = static_cast<LONG>(m_mt.GetSampleSize() > 0 ? m_mt.GetSampleSize() : 1);
    }
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(&wanted, &actual);
    if (FAILED(hr)) {
        return hr;
    }
    // Fewer buffers than wished are accepted, but smaller buffers are not.
    return actual.cbBuffer < wanted.cbBuffer ? E_FAIL : S_OK;
}

// ---- filter

CTransformInPlaceFilter::CTransformInPlaceFilter(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* result,
                                                 bool modifiesData)
    : CBaseFilter(name, outer, &m_csFilter, clsid), m_bModifiesData(modifiesData)
{
}

CTransformInPlaceFilter::~CTransformInPlaceFilter()
{
    delete m_pInput;
    delete m_pOutput;
}

// Any call creates both pins, even for an index out of range, so a derived filter that wants its
// own pins must set m_pInput and m_pOutput before the first call.
CBasePin* CTransformInPlaceFilter::GetPin(int n)
{
    if (!m_pInput) {
        HRESULT hr = S_OK;
        m_pInput = new CTransInPlaceInputPin("TransInPlace input pin", this, &hr, L"Input");
    }
    if (!m_pOutput) {
        HRESULT hr = S_OK;
        m_pOutput = new CTransInPlaceOutputPin("TransInPlace output pin", this, &hr, L"Output");
    }
    if (n == 0) {
        return m_pInput;
    }
    if (n == 1) {
        return m_pOutput;
    }
    return nullptr;
}

// Stop makes the input inactive first, then takes m_csReceive, so a Receive in progress finishes
// before the output goes inactive. The state becomes stopped even when StopStreaming fails, and
// its result is returned.
HRESULT CTransformInPlaceFilter::Stop()
{
    CAutoLock lock(m_csFilter);
    if (m_State == State_Stopped) {
        return S_OK;
    }
    GetPin(0);
    m_pInput->Inactive();
    // Wait for a sample in progress before the output goes inactive.
    CAutoLock receiveLock(m_csReceive);
    if (m_pOutput->IsConnected()) {
        m_pOutput->Inactive();
    }
    HRESULT hr = StopStreaming();
    m_State = State_Stopped;
    return hr;
}

// StartStreaming runs only on leaving the stopped state, not on going from running to paused. When
// it fails, the filter stays stopped.
HRESULT CTransformInPlaceFilter::Pause()
{
    CAutoLock lock(m_csFilter);
    if (m_State == State_Stopped) {
        HRESULT hr = StartStreaming();
        if (FAILED(hr)) {
            return hr;
        }
    }
    return CBaseFilter::Pause();
}

// Runs under m_csReceive from the input pin and delivers the same sample object it was given.
HRESULT CTransformInPlaceFilter::Receive(IMediaSample* sample)
{
    HRESULT hr = Transform(sample);
    if (hr == S_OK) {
        return m_pOutput->Deliver(sample);
    }
    // S_FALSE: the sample is dropped, and the stream goes on.
    return hr == S_FALSE ? S_OK : hr;
}
