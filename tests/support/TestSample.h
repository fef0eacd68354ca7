// A media sample over a vector of bytes for tests of filters and converters: an actual data
// length that may be less than its bytes, and an optional media type change announced once.
// Header-only so that only test programs that link the media framework use it.
#pragma once

#include "media/framework/Interfaces.h"
#include "media/framework/MediaType.h"

#include <utility>
#include <vector>

namespace testing_support {

// Lives on the test's stack: reference counting is a no-op.
class TestSample : public IMediaSample {
public:
    explicit TestSample(std::vector<uint8_t> bytes) : data(std::move(bytes)), actual(static_cast<LONG>(data.size())) {}
    TestSample(std::vector<uint8_t> bytes, LONG actualLength) : data(std::move(bytes)), actual(actualLength) {}
    ~TestSample()
    {
        if (changed) {
            DeleteMediaType(changed);
        }
    }
    TestSample(const TestSample&) = delete;
    TestSample& operator=(const TestSample&) = delete;

    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetPointer(BYTE** buffer) override
    {
        *buffer = data.data();
        return S_OK;
    }
    LONG GetSize() override { return static_cast<LONG>(data.size()); }
    HRESULT GetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT IsSyncPoint() override { return S_OK; }
    HRESULT SetSyncPoint(BOOL) override { return S_OK; }
    HRESULT IsPreroll() override { return S_FALSE; }
    HRESULT SetPreroll(BOOL) override { return S_OK; }
    LONG GetActualDataLength() override { return actual; }
    HRESULT SetActualDataLength(LONG length) override
    {
        actual = length;
        return S_OK;
    }
    // The announced type once, then S_FALSE.
    HRESULT GetMediaType(AM_MEDIA_TYPE** type) override
    {
        *type = std::exchange(changed, nullptr);
        return *type ? S_OK : S_FALSE;
    }
    HRESULT SetMediaType(AM_MEDIA_TYPE* type) override
    {
        if (changed) {
            DeleteMediaType(changed);
        }
        changed = type ? CreateMediaType(type) : nullptr;
        return S_OK;
    }
    HRESULT IsDiscontinuity() override { return S_FALSE; }
    HRESULT SetDiscontinuity(BOOL) override { return S_OK; }
    DWORD GetStreamId() override { return AM_STREAM_MEDIA; }
    HRESULT SetStreamId(DWORD) override { return S_OK; }

private:
    std::vector<uint8_t> data;
    LONG actual; // bytes
    AM_MEDIA_TYPE* changed = nullptr;
};

} // namespace testing_support
