// The colour converter filter that intelligent connection inserts: one input, one output of
// the same picture size and frame rate in another pixel format. It converts between the packed
// 4:2:2 formats, YV12 and RGB565, and decodes MJPEG (cameras that give nothing else) to YV12
// and from there to the others. Its output offers YV12 first, then RGB565, YUY2, UYVY, YVYU.
// A picture that cannot be converted (a damaged MJPEG frame, a short sample) is dropped with a
// log line; the stream goes on.
//
// Threads: connection and state changes on the graph's thread under the filter lock `lock`;
// Receive, EndOfStream and the flush calls on the upstream streaming thread, Receive under
// `receiveLock`, which guards `conversion`. Lock order: `lock`, then `receiveLock`.
#pragma once

#include "media/framework/BasePin.h"
#include "media/filters/PictureConversion.h"
#include "media/framework/ObjectFactory.h"
#include "media/filters/PixelFormat.h"

#include <mutex>
#include <vector>

// The converter's class.
inline constexpr CLSID CLSID_ColourConverter = FrameworkGuid(0x110);

class CColourConverter;

class CColourConverterInput : public CBaseInputPin {
public:
    CColourConverterInput(CColourConverter* filter, HRESULT* result);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
    CColourConverter* converter;
};

class CColourConverterOutput : public CBaseOutputPin {
public:
    CColourConverterOutput(CColourConverter* filter, HRESULT* result);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

private:
    CColourConverter* converter;
};

class CColourConverter : public CBaseFilter {
public:
    CColourConverter();
    ~CColourConverter() override;
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override;

    // Converts one sample into a new one and delivers it; S_OK also when the picture is dropped.
    HRESULT Convert(IMediaSample* sample);

private:
    friend class CColourConverterInput;
    friend class CColourConverterOutput;

    CCritSec lock;                // the filter lock
    std::mutex receiveLock;       // held through Convert
    media::PictureConversion conversion; // receiveLock
    CColourConverterInput input;
    CColourConverterOutput output;
};
