// The source filter base and its streams' worker threads.
#include "media/framework/Source.h"

#include <algorithm>
#include <chrono>

CSource::CSource(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* result)
    : CBaseFilter(name, outer, &m_cStateLock, clsid)
{
    if (result) {
        *result = S_OK;
    }
}

CSource::~CSource()
{
    // Each stream removes itself from the array as it goes.
    while (!m_paStreams.empty()) {
        delete m_paStreams.back();
    }
}

void CSource::OnFinalRelease()
{
    std::vector<CSourceStream*> streams;
    {
        CAutoLock lock(m_cStateLock);
        streams = m_paStreams;
    }
    for (CSourceStream* stream : streams) {
        stream->EndThread();
    }
}

int CSource::GetPinCount()
{
    CAutoLock lock(m_cStateLock);
    return static_cast<int>(m_paStreams.size());
}

CBasePin* CSource::GetPin(int n)
{
    CAutoLock lock(m_cStateLock);
    return n >= 0 && n < static_cast<int>(m_paStreams.size()) ? m_paStreams[n] : nullptr;
}

HRESULT CSource::AddPin(CSourceStream* stream)
{
    CAutoLock lock(m_cStateLock);
    m_paStreams.push_back(stream);
    return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* stream)
{
    CAutoLock lock(m_cStateLock);
    auto it = std::find(m_paStreams.begin(), m_paStreams.end(), stream);
    if (it == m_paStreams.end()) {
        return S_FALSE;
    }
    m_paStreams.erase(it);
    return S_OK;
}

CSourceStream::CSourceStream(const char* objectName, HRESULT* result, CSource* filter, LPCWSTR pinName)
    : CBaseOutputPin(objectName, filter, filter->pStateLock(), result, pinName), m_pSource(filter)
{
    filter->AddPin(this);
}

CSourceStream::~CSourceStream()
{
    // The worker was ended by the filter's final release or by the derived stream; this is the
    // last guard, for a derived stream that forgot.
    EndThread();
    m_pSource->RemovePin(this);
}

void CSourceStream::EndThread()
{
    m_stopRequested = true;
    if (m_pAllocator) {
        m_pAllocator->Decommit();
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* type)
{
    CAutoLock lock(*m_pLock);
    for (int i = 0;; ++i) {
        CMediaType offered;
        if (GetMediaType(i, &offered) != S_OK) {
            return E_INVALIDARG;
        }
        if (offered == *type) {
            return S_OK;
        }
    }
}

HRESULT CSourceStream::Active()
{
    CAutoLock lock(*m_pLock);
    if (m_thread.joinable()) {
        return S_FALSE;
    }
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) {
        return hr;
    }
    m_stopRequested = false;
    m_thread = std::thread([this] { ThreadProc(); });
    return S_OK;
}

HRESULT CSourceStream::Inactive()
{
    CAutoLock lock(*m_pLock);
    m_stopRequested = true;
    // Decommitting releases a worker that waits in GetBuffer.
    HRESULT hr = CBaseOutputPin::Inactive();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return hr;
}

void CSourceStream::ThreadProc()
{
    if (FAILED(OnThreadCreate())) {
        OnThreadDestroy();
        return;
    }
    OnThreadStartPlay();
    DoBufferProcessingLoop();
    OnThreadDestroy();
}

HRESULT CSourceStream::DoBufferProcessingLoop()
{
    while (!m_stopRequested) {
        IMediaSample* sample = nullptr;
        HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) {
            // No buffer now (decommitted by a stop on its way, or none free): try again shortly.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        hr = FillBuffer(sample);
        if (hr == S_OK) {
            hr = Deliver(sample);
            sample->Release();
            if (hr != S_OK) {
                // Downstream did not take the sample (stopping, flushing, or refused): end quietly.
                return S_OK;
            }
        } else if (hr == S_FALSE) {
            sample->Release();
            DeliverEndOfStream();
            return S_OK;
        } else {
            sample->Release();
            DeliverEndOfStream();
            m_pSource->NotifyEvent(EC_ERRORABORT, hr, 0);
            return hr;
        }
    }
    return S_FALSE;
}
