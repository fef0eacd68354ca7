// Source position keeping and the pass-through of position requests upstream.
#include "media/framework/SourcePosition.h"

namespace {
// Multiplying a count of 100-ns units by this gives seconds: a duration of 25,000,000 units reads
// as 2.5.
constexpr double kSecondsPerUnit = 1.0 / kUnitsPerSecond;
// The cast drops any fraction of a unit, so 1.5 seconds becomes 15,000,000 units and anything
// finer than 100 ns is lost.
REFERENCE_TIME ToUnits(REFTIME seconds) { return static_cast<REFERENCE_TIME>(seconds * kUnitsPerSecond); }
} // namespace

CSourcePosition::CSourcePosition(const char* name, IUnknown* outer, HRESULT* result, CCritSec* lock)
    : CUnknown(name, outer), m_pLock(lock)
{
}

HRESULT CSourcePosition::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IMediaPosition) {
        return GetInterface(static_cast<IMediaPosition*>(this), object);
    }
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CSourcePosition::get_Duration(REFTIME* length)
{
    if (!length) {
        return E_POINTER;
    }
    CAutoLock lock(*m_pLock);
    *length = m_Duration * kSecondsPerUnit;
    return S_OK;
}

// Each setter stores its value under the lock and calls its Change callback only once the lock is
// released; the callback's result is what the caller gets.
HRESULT CSourcePosition::put_CurrentPosition(REFTIME time)
{
    {
        CAutoLock lock(*m_pLock);
        m_Start = ToUnits(time);
    }
    return ChangeStart();
}

HRESULT CSourcePosition::get_StopTime(REFTIME* time)
{
    if (!time) {
        return E_POINTER;
    }
    CAutoLock lock(*m_pLock);
    *time = m_Stop * kSecondsPerUnit;
    return S_OK;
}

HRESULT CSourcePosition::put_StopTime(REFTIME time)
{
    {
        CAutoLock lock(*m_pLock);
        m_Stop = ToUnits(time);
    }
    return ChangeStop();
}

HRESULT CSourcePosition::get_Rate(double* rate)
{
    if (!rate) {
        return E_POINTER;
    }
    CAutoLock lock(*m_pLock);
    *rate = m_Rate;
    return S_OK;
}

HRESULT CSourcePosition::put_Rate(double rate)
{
    {
        CAutoLock lock(*m_pLock);
        m_Rate = rate;
    }
    return ChangeRate();
}

CPosPassThru::CPosPassThru(const char* name, IUnknown* outer, HRESULT* result, IPin* pin)
    : CUnknown(name, outer), m_pPin(pin)
{
    if (result && !pin) {
        *result = E_POINTER;
    }
}

HRESULT CPosPassThru::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IMediaPosition) {
        return GetInterface(static_cast<IMediaPosition*>(this), object);
    }
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

// The peer pin's own interface is preferred, then its filter's. A failure of ConnectedTo reads as
// not connected. The reference QueryPinInfo takes on the filter is released whatever the filter's
// query returns. The interface handed back carries one reference the caller owns.
HRESULT CPosPassThru::GetPeer(IMediaPosition** peer)
{
    *peer = nullptr;
    // With no pin, or when neither the peer pin nor its filter has the interface, the answer is
    // E_NOTIMPL.
    if (!m_pPin) {
        return E_NOTIMPL;
    }
    ComPtr<IPin> connected;
    HRESULT hr = m_pPin->ConnectedTo(&connected);
    if (FAILED(hr)) {
        return VFW_E_NOT_CONNECTED;
    }
    if (SUCCEEDED(connected->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(peer)))) {
        return S_OK;
    }
    PIN_INFO info{};
    hr = connected->QueryPinInfo(&info);
    if (FAILED(hr) || !info.pFilter) {
        return E_NOTIMPL;
    }
    hr = info.pFilter->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(peer));
    info.pFilter->Release();
    return SUCCEEDED(hr) ? S_OK : E_NOTIMPL;
}

// Each forwarding method asks GetPeer afresh, so the answer follows a reconnection. The ComPtr
// releases the peer's reference when the method returns, and a GetPeer failure is returned
// unchanged.
#define PASS_THROUGH(call)                 \
    ComPtr<IMediaPosition> peer;           \
    HRESULT hr = GetPeer(&peer);           \
    return FAILED(hr) ? hr : peer->call;

HRESULT CPosPassThru::get_Duration(REFTIME* length) { PASS_THROUGH(get_Duration(length)) }
HRESULT CPosPassThru::put_CurrentPosition(REFTIME time) { PASS_THROUGH(put_CurrentPosition(time)) }
HRESULT CPosPassThru::get_CurrentPosition(REFTIME* time) { PASS_THROUGH(get_CurrentPosition(time)) }
HRESULT CPosPassThru::get_StopTime(REFTIME* time) { PASS_THROUGH(get_StopTime(time)) }
HRESULT CPosPassThru::put_StopTime(REFTIME time) { PASS_THROUGH(put_StopTime(time)) }
HRESULT CPosPassThru::get_Rate(double* rate) { PASS_THROUGH(get_Rate(rate)) }
HRESULT CPosPassThru::put_Rate(double rate) { PASS_THROUGH(put_Rate(rate)) }

#undef PASS_THROUGH
