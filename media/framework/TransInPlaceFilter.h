// The in-place transform: one input and one output pin; each sample is changed in the buffer
// it arrived in and passed downstream in the same buffer, on the upstream streaming thread.
#pragma once

#include "media/framework/BasePin.h"

#include <algorithm>

class CTransformInPlaceFilter;

class CTransInPlaceInputPin : public CBaseInputPin {
public:
    CTransInPlaceInputPin(const char* objectName, CTransformInPlaceFilter* filter, HRESULT* result, LPCWSTR name);

    // The filter's input check, and the downstream pin's acceptance once the output is connected.
    HRESULT CheckMediaType(const CMediaType* type) override;
    // The downstream pin's types once the output is connected, else this pin's own.
    HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT ReceiveCanBlock() override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

protected:
    CTransformInPlaceFilter* m_pTIPFilter;
};

class CTransInPlaceOutputPin : public CBaseOutputPin {
public:
    CTransInPlaceOutputPin(const char* objectName, CTransformInPlaceFilter* filter, HRESULT* result, LPCWSTR name);

    // Exactly the input connection's type; the input must be connected first.
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    // Hands the upstream allocator on, so that the sample travels on in its own buffer.
    HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

protected:
    CTransformInPlaceFilter* m_pTIPFilter;
};

// Threads: state changes on the graph's thread under m_csFilter (the filter lock); Receive and
// Transform on the upstream streaming thread under m_csReceive. Stop takes m_csReceive after
// m_csFilter, so it waits for a sample in progress. Lock order: m_csFilter, then m_csReceive.
class CTransformInPlaceFilter : public CBaseFilter {
public:
    CTransformInPlaceFilter(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* result,
                            bool modifiesData = true);
    ~CTransformInPlaceFilter() override;

    int GetPinCount() override { return 2; }
    // Creates the base pins on first use unless the derived filter made its own.
    CBasePin* GetPin(int n) override;

    HRESULT Stop() override;
    HRESULT Pause() override;

    virtual HRESULT CheckInputType(const CMediaType* type) = 0;
    // S_OK delivers the sample, S_FALSE drops it, a failure goes back upstream.
    virtual HRESULT Transform(IMediaSample* sample) = 0;
    virtual HRESULT Receive(IMediaSample* sample);
    // Start and end of streaming, on the graph's thread.
    virtual HRESULT StartStreaming() { return S_OK; }
    virtual HRESULT StopStreaming() { return S_OK; }

    CTransInPlaceInputPin* InputPin() { GetPin(0); return m_pInput; }
    CTransInPlaceOutputPin* OutputPin() { GetPin(1); return m_pOutput; }
    bool ModifiesData() const { return m_bModifiesData; }

protected:
    friend class CTransInPlaceInputPin;
    friend class CTransInPlaceOutputPin;

    CCritSec m_csFilter;  // the filter lock
    CCritSec m_csReceive; // held around each sample
    CTransInPlaceInputPin* m_pInput = nullptr;   // owned
    CTransInPlaceOutputPin* m_pOutput = nullptr; // owned
    bool m_bModifiesData;
};
