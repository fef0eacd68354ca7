// A source filter the test drives by hand: each Push delivers one picture downstream on the
// calling thread, so a test decides exactly when frames arrive (and the benchmark feeds the
// capturer as fast as it takes them).
#pragma once

#include "media/framework/BaseFilter.h"
#include "media/framework/BasePin.h"

#include <cstdint>
#include <vector>

namespace capturertest {

// A video type with a VIDEOINFOHEADER of width x height pixels and the given frame rate.
CMediaType MakeVideoType(const GUID& subtype, LONG width, LONG height, int fps = 15,
                         const GUID& format = FORMAT_VideoInfo);

class CPushSource;

class CPushPin : public CBaseOutputPin {
public:
    CPushPin(CPushSource* filter, HRESULT* result, const CMediaType& type);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

private:
    CMediaType offered;
};

// Offers exactly one media type.
class CPushSource : public CBaseFilter {
public:
    explicit CPushSource(const CMediaType& type);
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }

    // Delivers one sample holding picture; the downstream answer, or the failure to get a buffer
    // (VFW_E_NOT_COMMITTED once the graph stopped).
    HRESULT Push(const std::vector<uint8_t>& picture);

    CCritSec lock;
    CPushPin pin;
};

} // namespace capturertest
