// Position interfaces of the base classes: CSourcePosition keeps duration, start, stop and rate
// for a source and calls back on a change; CPosPassThru answers a downstream filter's position
// requests by asking the filter upstream of its input pin.
#pragma once

#include "media/framework/Interfaces.h"
#include "media/framework/Lock.h"

// Threads: the application's thread calls the interface; m_pLock (supplied by the source)
// guards the four values. The Change callbacks run after the lock is released.
class CSourcePosition : public CUnknown, public IMediaPosition {
public:
    CSourcePosition(const char* name, IUnknown* outer, HRESULT* result, CCritSec* lock);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT get_Duration(REFTIME* length) override;
    HRESULT put_CurrentPosition(REFTIME time) override;
    HRESULT get_StopTime(REFTIME* time) override;
    HRESULT put_StopTime(REFTIME time) override;
    HRESULT get_Rate(double* rate) override;
    HRESULT put_Rate(double rate) override;

protected:
    virtual HRESULT ChangeStart() = 0;
    virtual HRESULT ChangeStop() = 0;
    virtual HRESULT ChangeRate() = 0;

    CCritSec* m_pLock;
    REFERENCE_TIME m_Duration = 0; // 100-ns units
    REFERENCE_TIME m_Start = 0;    // 100-ns units
    REFERENCE_TIME m_Stop = 0;     // 100-ns units
    double m_Rate = 1.0;
};

// Threads: whichever thread asks; the answer comes from the upstream filter's interface.
class CPosPassThru : public CUnknown, public IMediaPosition {
public:
    // pin: the input pin whose upstream peer answers; not counted (the filter owns the pin).
    CPosPassThru(const char* name, IUnknown* outer, HRESULT* result, IPin* pin);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT get_Duration(REFTIME* length) override;
    HRESULT put_CurrentPosition(REFTIME time) override;
    HRESULT get_CurrentPosition(REFTIME* time) override;
    HRESULT get_StopTime(REFTIME* time) override;
    HRESULT put_StopTime(REFTIME time) override;
    HRESULT get_Rate(double* rate) override;
    HRESULT put_Rate(double rate) override;

protected:
    // The upstream position interface: the peer pin's, else its filter's.
    HRESULT GetPeer(IMediaPosition** peer);

    IPin* m_pPin;
};
