// The source filter base: output streams that each own a worker thread which takes an empty
// sample, has the stream fill it and delivers it downstream while the filter is active.
#pragma once

#include "media/framework/BasePin.h"

#include <atomic>
#include <thread>
#include <vector>

class CSourceStream;

// Threads: state changes and the pin array on the graph's thread under m_cStateLock (the filter
// lock). Each stream's worker thread runs the stream's FillBuffer and the downstream filters.
// When the last reference goes, every worker is ended before any destructor runs, so that no
// worker outlives the derived filter or stream it calls into.
class CSource : public CBaseFilter {
public:
    CSource(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* result = nullptr);
    ~CSource() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // Streams add and remove themselves as they are made and destroyed.
    HRESULT AddPin(CSourceStream* stream);
    HRESULT RemovePin(CSourceStream* stream);

    CCritSec* pStateLock() { return &m_cStateLock; }

protected:
    void OnFinalRelease() override;

    CCritSec m_cStateLock;
    std::vector<CSourceStream*> m_paStreams; // owned: the filter deletes those left at its end
};

// Threads: Active/Inactive (start and join of the worker) on the graph's thread under the filter
// lock; FillBuffer, the thread hooks and delivery on the worker thread. A stop decommits the
// allocator first, which releases a worker waiting for a buffer, then joins the worker; a
// worker inside a downstream filter is waited for. Since the stop holds the filter lock while it
// joins, FillBuffer and the thread hooks must not take the filter lock (the connection type is
// read through ConnectionMediaType, which does not need it). The worker is ended the same way
// by the filter's final release, before the derived stream is destroyed; a derived stream that
// is deleted on its own must call EndThread in its destructor.
class CSourceStream : public CBaseOutputPin {
public:
    CSourceStream(const char* objectName, HRESULT* result, CSource* filter, LPCWSTR pinName);
    ~CSourceStream() override;

    // Fills a sample: S_OK delivers it, S_FALSE ends the stream, a failure ends it and reports
    // EC_ERRORABORT with the result.
    virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
    virtual HRESULT OnThreadCreate() { return S_OK; }
    virtual HRESULT OnThreadDestroy() { return S_OK; }
    virtual HRESULT OnThreadStartPlay() { return S_OK; }

    // Accepts exactly one of the types GetMediaType offers.
    HRESULT CheckMediaType(const CMediaType* type) override;

    HRESULT Active() override;
    HRESULT Inactive() override;

    bool ThreadExists() const { return m_thread.joinable(); }
    // Asks the worker to stop, releases it from a wait for a buffer and joins it. Graph's thread.
    void EndThread();

protected:
    // The worker's loop; returns when the stream ends or a stop is requested.
    virtual HRESULT DoBufferProcessingLoop();
    bool StopRequested() const { return m_stopRequested; }

    CSource* m_pSource; // the owning filter

private:
    void ThreadProc();

    std::thread m_thread;
    std::atomic<bool> m_stopRequested{false};
};
