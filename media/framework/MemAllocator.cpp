// Samples and the memory allocator.
#include "media/framework/MemAllocator.h"

#include <cstring>

// A new sample starts with no references and its full length marked as valid data.
CMediaSample::CMediaSample(CMemAllocator* owner, BYTE* data, LONG length)
    : allocator(owner), buffer(data), size(length), actualLength(length)
{
}

CMediaSample::~CMediaSample()
{
    if (mediaType) {
        DeleteMediaType(mediaType);
    }
}

HRESULT CMediaSample::QueryInterface(REFIID iid, void** object)
{
    if (!object) {
        return E_POINTER;
    }
    if (iid == IID_IMediaSample || iid == IID_IUnknown) {
        return GetInterface(this, object);
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() { return static_cast<ULONG>(++refCount); }

ULONG CMediaSample::Release()
{
    // When the count reaches zero the sample goes back to its allocator instead of being deleted,
    // because the allocator's samples vector owns it.
    int32_t count = --refCount;
    if (count == 0) {
        allocator->ReleaseBuffer(this);
    }
    return static_cast<ULONG>(count);
}

HRESULT CMediaSample::GetPointer(BYTE** data)
{
    if (!data) {
        return E_POINTER;
    }
    *data = buffer;
    return S_OK;
}

HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop)
{
    if (!start || !stop) {
        return E_POINTER;
    }
    if (!timeValid) {
        return VFW_E_SAMPLE_TIME_NOT_SET;
    }
    *start = startTime;
    *stop = stopTime;
    return S_OK;
}

HRESULT CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop)
{
    if (!start) {
        timeValid = false;
        return S_OK;
    }
    startTime = *start;
    // Without a stop time, the stop is one unit after the start. For example, start 1000 gives
    // stop 1001.
    stopTime = stop ? *stop : *start + 1;
    timeValid = true;
    return S_OK;
}

HRESULT CMediaSample::SetSyncPoint(BOOL sync)
{
    syncPoint = sync != 0;
    return S_OK;
}

HRESULT CMediaSample::SetPreroll(BOOL value)
{
    preroll = value != 0;
    return S_OK;
}

HRESULT CMediaSample::SetActualDataLength(LONG length)
{
    // For a 4096-byte buffer, 4096 is accepted and 4097 is rejected.
    if (length < 0 || length > size) {
        return E_INVALIDARG;
    }
    actualLength = length;
    return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** type)
{
    if (!type) {
        return E_POINTER;
    }
    if (!mediaType) {
        *type = nullptr;
        return S_FALSE;
    }
    *type = CreateMediaType(mediaType);
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* type)
{
    // The old type is dropped before the copy is made, so a failed copy leaves the sample with no
    // type.
    if (mediaType) {
        DeleteMediaType(mediaType);
        mediaType = nullptr;
    }
    if (type) {
        mediaType = CreateMediaType(type);
        if (!mediaType) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

HRESULT CMediaSample::SetDiscontinuity(BOOL value)
{
    discontinuity = value != 0;
    return S_OK;
}

HRESULT CMediaSample::SetStreamId(DWORD id)
{
    streamId = id;
    return S_OK;
}

void CMediaSample::ResetForLoan()
{
    // A sample is reused across loans, so the previous holder's times, flags, length and type must
    // not carry over.
    timeValid = syncPoint = preroll = discontinuity = false;
    streamId = AM_STREAM_MEDIA;
    actualLength = size;
    if (mediaType) {
        DeleteMediaType(mediaType);
        mediaType = nullptr;
    }
}

void CMediaSample::SetBuffer(BYTE* data, LONG length)
{
    buffer = data;
    size = actualLength = length;
}

CMemAllocator::CMemAllocator(const char* name, IUnknown* outer, HRESULT* result) : CUnknown(name, outer)
{
    if (result) {
        *result = S_OK;
    }
}

CMemAllocator::~CMemAllocator()
{
    std::lock_guard guard(lock);
    Free();
}

CUnknown* CMemAllocator::CreateInstance(IUnknown* outer, HRESULT* result)
{
    return new CMemAllocator("CMemAllocator", outer, result);
}

HRESULT CMemAllocator::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IMemAllocator) {
        return GetInterface(static_cast<IMemAllocator*>(this), object);
    }
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual)
{
    if (!request || !actual) {
        return E_POINTER;
    }
    std::lock_guard guard(lock);
    // Properties are fixed while committed or while any sample is still lent, because the samples
    // point into the current memory.
    if (committed) {
        return VFW_E_ALREADY_COMMITTED;
    }
    if (outstanding > 0) {
        return VFW_E_BUFFERS_OUTSTANDING;
    }
    // An alignment of 0 or less becomes 1. A power of two has no bits in common with itself minus
    // one: 16 & 15 is 0 and passes, while 24 & 23 is 16 and fails.
    LONG align = request->cbAlign > 0 ? request->cbAlign : 1;
    if ((align & (align - 1)) != 0) {
        return VFW_E_BADALIGN;
    }
    if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0) {
        return E_INVALIDARG;
    }
    // Existing buffers are dropped, so the next Commit allocates with the new sizes.
    if (allocated) {
        Free();
    }
    // The actual properties equal the request with only the alignment normalized; nothing is
    // rounded up.
    props = ALLOCATOR_PROPERTIES{request->cBuffers, request->cbBuffer, align, request->cbPrefix};
    *actual = props;
    return S_OK;
}

HRESULT CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* out)
{
    if (!out) {
        return E_POINTER;
    }
    std::lock_guard guard(lock);
    *out = props;
    return S_OK;
}

HRESULT CMemAllocator::Commit()
{
    std::lock_guard guard(lock);
    if (committed) {
        return S_OK;
    }
    if (props.cBuffers <= 0 || props.cbBuffer <= 0) {
        return VFW_E_SIZENOTSET;
    }
    // allocated can still be true here when a Decommit left buffers lent, so a recommit reuses
    // that memory.
    if (!allocated) {
        HRESULT hr = Alloc();
        if (FAILED(hr)) {
            return hr;
        }
        allocated = true;
    }
    committed = true;
    return S_OK;
}

HRESULT CMemAllocator::Decommit()
{
    {
        std::lock_guard guard(lock);
        if (!committed) {
            return S_OK;
        }
        // committed is cleared before the notify, so every waiting GetBuffer wakes, sees it, and
        // returns VFW_E_NOT_COMMITTED.
        committed = false;
        // Lent buffers come back later; the memory goes with the last of them.
        if (outstanding == 0) {
            Free();
        }
    }
    changed.notify_all();
    return S_OK;
}

HRESULT CMemAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags)
{
    if (!sample) {
        return E_POINTER;
    }
    *sample = nullptr;
    CMediaSample* taken = nullptr;
    {
        std::unique_lock guard(lock);
        // Each wakeup rechecks committed and the free list, which also covers spurious wakeups.
        for (;;) {
            if (!committed) {
                return VFW_E_NOT_COMMITTED;
            }
            if (!freeSamples.empty()) {
                break;
            }
            if (flags & AM_GBF_NOWAIT) {
                return VFW_E_TIMEOUT;
            }
            changed.wait(guard);
        }
        // The most recently returned sample is lent first.
        taken = freeSamples.back();
        freeSamples.pop_back();
        ++outstanding;
    }
    // The loan keeps the allocator alive until the sample comes back.
    AddRef();
    // Reset and AddRef run outside the lock because the sample, once off the free list, is
    // reachable only by this caller. The AddRef takes the count from 0 to 1.
    taken->ResetForLoan();
    taken->AddRef();
    *sample = taken;
    return S_OK;
}

HRESULT CMemAllocator::ReleaseBuffer(IMediaSample* sample)
{
    {
        std::lock_guard guard(lock);
        freeSamples.push_back(static_cast<CMediaSample*>(sample));
        --outstanding;
        if (!committed && outstanding == 0) {
            // The last buffer to return after a Decommit frees the memory.
            Free();
        }
    }
    changed.notify_all();
    // This drops the reference taken in GetBuffer. It comes after the lock is released and the
    // notify because it may destroy the allocator.
    Release();
    return S_OK;
}

bool CMemAllocator::IsCommitted()
{
    std::lock_guard guard(lock);
    return committed;
}

int CMemAllocator::Outstanding()
{
    std::lock_guard guard(lock);
    return outstanding;
}

HRESULT CMemAllocator::Alloc()
{
    // The stride is the prefix plus the buffer, rounded up to the alignment. With prefix 8, buffer
    // 100 and alignment 16, (8 + 100 + 15) / 16 * 16 = 112. One extra alignment's worth of bytes
    // leaves room to shift the start.
    LONG stride = (props.cbPrefix + props.cbBuffer + props.cbAlign - 1) / props.cbAlign * props.cbAlign;
    size_t total = static_cast<size_t>(stride) * props.cBuffers + props.cbAlign;
    memory.reset(new (std::nothrow) BYTE[total]);
    if (!memory) {
        return E_OUTOFMEMORY;
    }
    // Align the data (after the prefix) of the first buffer; the stride keeps the rest aligned.
    uintptr_t first = reinterpret_cast<uintptr_t>(memory.get()) + props.cbPrefix;
    // For example, memory at 1004 with prefix 8 gives a first data address of 1012, which rounds
    // to 1024, so the base is 1016.
    uintptr_t aligned = (first + props.cbAlign - 1) / props.cbAlign * props.cbAlign;
    MakeSamples(reinterpret_cast<BYTE*>(aligned - props.cbPrefix));
    return S_OK;
}

void CMemAllocator::MakeSamples(BYTE* base)
{
    LONG stride = (props.cbPrefix + props.cbBuffer + props.cbAlign - 1) / props.cbAlign * props.cbAlign;
    samples.clear();
    freeSamples.clear();
    for (LONG i = 0; i < props.cBuffers; ++i) {
        // Sample i's data starts at base + i * stride + prefix, with its prefix bytes just before
        // it.
        samples.push_back(std::make_unique<CMediaSample>(this, base + i * stride + props.cbPrefix, props.cbBuffer));
        freeSamples.push_back(samples.back().get());
    }
}

void CMemAllocator::Free()
{
    // The free list holds raw pointers into samples, so it is cleared before the samples are
    // destroyed.
    freeSamples.clear();
    samples.clear();
    memory.reset();
    allocated = false;
}
