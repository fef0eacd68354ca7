// Samples and the memory allocator that lends them: a fixed set of buffers of agreed count,
// size, alignment and prefix; GetBuffer waits for a free one and is released by Decommit.
#pragma once

#include "media/framework/Interfaces.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class CMemAllocator;

// One buffer of an allocator, lent out with one reference; the last Release gives it back.
// Threads: owned by one thread at a time (the one that holds the loan); the count is atomic.
class CMediaSample : public IMediaSample {
public:
    CMediaSample(CMemAllocator* allocator, BYTE* buffer, LONG length);
    virtual ~CMediaSample();

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetPointer(BYTE** buffer) override;
    LONG GetSize() override { return size; }
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT IsSyncPoint() override { return syncPoint ? S_OK : S_FALSE; }
    HRESULT SetSyncPoint(BOOL sync) override;
    HRESULT IsPreroll() override { return preroll ? S_OK : S_FALSE; }
    HRESULT SetPreroll(BOOL value) override;
    LONG GetActualDataLength() override { return actualLength; }
    HRESULT SetActualDataLength(LONG length) override;
    HRESULT GetMediaType(AM_MEDIA_TYPE** type) override;
    HRESULT SetMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT IsDiscontinuity() override { return discontinuity ? S_OK : S_FALSE; }
    HRESULT SetDiscontinuity(BOOL value) override;
    DWORD GetStreamId() override { return streamId; }
    HRESULT SetStreamId(DWORD id) override;

    // Back to the state of a fresh loan: no times, no flags, full length, no type change.
    void ResetForLoan();
    void SetBuffer(BYTE* data, LONG length);

private:
    std::atomic<int32_t> refCount{0};
    CMemAllocator* allocator; // the lender; alive while the sample is lent (the loan holds it)
    BYTE* buffer;             // data, not owned
    LONG size;                // bytes of the buffer
    LONG actualLength;        // bytes of valid data
    REFERENCE_TIME startTime = 0; // 100-ns units
    REFERENCE_TIME stopTime = 0;  // 100-ns units
    bool timeValid = false;
    bool syncPoint = false;
    bool preroll = false;
    bool discontinuity = false;
    DWORD streamId = AM_STREAM_MEDIA;
    AM_MEDIA_TYPE* mediaType = nullptr; // a changed type, owned
};

// Threads: SetProperties, Commit and Decommit come from the graph's thread (connection, state
// changes); GetBuffer from a streaming thread; ReleaseBuffer from whichever thread drops the
// last reference of a sample. `lock` guards every field below it; a waiting GetBuffer sleeps
// on `changed` and wakes on a returned buffer or a Decommit.
class CMemAllocator : public CUnknown, public IMemAllocator {
public:
    explicit CMemAllocator(const char* name = "CMemAllocator", IUnknown* outer = nullptr, HRESULT* result = nullptr);
    ~CMemAllocator() override;

    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override;
    HRESULT Commit() override;
    HRESULT Decommit() override;
    HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) override;
    HRESULT ReleaseBuffer(IMediaSample* sample) override;

    // Buffers currently lent out.
    int Outstanding();
    // False once Decommit has run (a stop of the upstream filter or of the pin that holds it).
    bool IsCommitted();

protected:
    // Makes the buffers for `props` (called under `lock` by Commit); the memory is the
    // allocator's own unless a derived allocator supplies it.
    virtual HRESULT Alloc();
    // Drops the buffers (under `lock`, no sample lent out).
    virtual void Free();
    // Builds the samples back to back from base: each prefix + size bytes rounded up to the alignment.
    void MakeSamples(BYTE* base);

    std::mutex lock;
    std::condition_variable changed;
    ALLOCATOR_PROPERTIES props{0, 0, 1, 0};
    bool committed = false;
    bool allocated = false;
    int outstanding = 0; // samples lent out
    std::vector<std::unique_ptr<CMediaSample>> samples;
    std::vector<CMediaSample*> freeSamples;

private:
    std::unique_ptr<BYTE[]> memory; // the allocator's own buffers
};
