// Small filters for the framework's tests: a pattern source, an in-place transform, a counting
// renderer and a converter from YUY2 to RGB565, each counting itself while it lives.
#pragma once

#include "media/framework/ObjectFactory.h"
#include "media/framework/Source.h"
#include "media/framework/SourcePosition.h"
#include "media/framework/TransInPlaceFilter.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace testfilters {

// Test filter objects alive right now.
extern std::atomic<int> liveObjects;

// A video type with a VIDEOINFOHEADER of width x height, 16 bits, 10 frames per second.
CMediaType MakeVideoType(const GUID& subtype, LONG width, LONG height);

struct PatternSettings {
    GUID subtype = MEDIASUBTYPE_RGB565;
    LONG width = 8;
    LONG height = 4;
    int frames = -1;              // samples before the stream ends with S_FALSE; -1 for no end
    int failAt = -1;              // FillBuffer index that fails with failResult; -1 for never
    HRESULT failResult = E_FAIL;
    GUID category = PIN_CATEGORY_CAPTURE;
    int buffers = 2;
    int streams = 1;
};

class CPatternSource;

// Fills sample n with the byte n (mod 256) and the times [n, n + 1) frame times.
class CPatternStream : public CSourceStream {
public:
    CPatternStream(HRESULT* result, CPatternSource* filter, LPCWSTR name, const PatternSettings& settings);
    ~CPatternStream() override;

    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT OnThreadCreate() override;
    HRESULT OnThreadDestroy() override;

    std::atomic<int> filled{0};
    static std::atomic<int> threadsRunning;

private:
    PatternSettings settings;
};

// Answers IFileSourceFilter (the name is only kept) so that it can serve as a file source.
class CPatternSource : public CSource, public IFileSourceFilter {
public:
    explicit CPatternSource(const PatternSettings& settings = PatternSettings(), IUnknown* outer = nullptr);
    ~CPatternSource() override;
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    HRESULT Load(LPCWSTR fileName, const AM_MEDIA_TYPE* type) override;
    HRESULT GetCurFile(LPWSTR* fileName, AM_MEDIA_TYPE* type) override;

    CPatternStream* Stream(int n) { return static_cast<CPatternStream*>(GetPin(n)); }
    std::wstring loaded;
};

// Adds 1 to the first byte of every sample; accepts one subtype, or any with GUID_NULL.
class CInPlaceTest : public CTransformInPlaceFilter {
public:
    explicit CInPlaceTest(const GUID& accepted = GUID_NULL);
    ~CInPlaceTest() override;
    HRESULT CheckInputType(const CMediaType* type) override;
    HRESULT Transform(IMediaSample* sample) override;
    std::atomic<int> transformed{0};

private:
    GUID accepted;
};

class CCountingRenderer;

class CCountingPin : public CRenderedInputPin {
public:
    CCountingPin(CCountingRenderer* filter, HRESULT* result);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

private:
    CCountingRenderer* renderer;
};

// Counts the samples it receives; accepts one subtype (video, VIDEOINFOHEADER); may hold each
// sample for a while so that samples are in flight when the graph stops.
class CCountingRenderer : public CBaseFilter {
public:
    explicit CCountingRenderer(const GUID& accepted = MEDIASUBTYPE_RGB565, int holdMs = 0);
    ~CCountingRenderer() override;
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }

    GUID accepted;
    int holdMs;
    std::atomic<int> received{0};
    std::atomic<int> inside{0};         // streaming threads inside Receive now
    std::atomic<int> receivedAfterStop{0};
    std::atomic<int> endOfStreams{0};
    std::atomic<int> lastFirstByte{-1};
    std::atomic<int64_t> lastStart{-1}; // the last sample's start time, -1 when it had none
    std::atomic<bool> stopped{false};

    HRESULT Stop() override;
    HRESULT Pause() override;

    CCritSec lock;
    CCountingPin pin;
};

class CTestConverter;

class CConverterInput : public CBaseInputPin {
public:
    CConverterInput(CTestConverter* filter, HRESULT* result);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

private:
    CTestConverter* converter;
};

class CConverterOutput : public CBaseOutputPin {
public:
    CConverterOutput(CTestConverter* filter, HRESULT* result);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

private:
    CTestConverter* converter;
};

// YUY2 in, RGB565 out, same size; copies the bytes across.
class CTestConverter : public CBaseFilter {
public:
    CTestConverter();
    ~CTestConverter() override;
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override { return n == 0 ? static_cast<CBasePin*>(&input) : n == 1 ? &output : nullptr; }

    CCritSec lock;
    CConverterInput input;
    CConverterOutput output;
};

inline constexpr CLSID CLSID_TestConverter = FrameworkGuid(0xF01);
inline constexpr CLSID CLSID_TestFileSource = FrameworkGuid(0xF02);

} // namespace testfilters
