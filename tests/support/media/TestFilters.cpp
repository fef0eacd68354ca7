// The test filters.
#include "TestFilters.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace testfilters {

// liveObjects goes up in each test filter's constructor and down in its destructor, so
// GraphFixture can require zero after the graph is released. threadsRunning does the same for
// streaming threads.
std::atomic<int> liveObjects{0};
std::atomic<int> CPatternStream::threadsRunning{0};

// Builds a 16-bit video type at a tenth of a second per frame. biSizeImage comes from
// GetBitmapSize, with rows rounded to 4 bytes, so 8x4 gives 64 bytes. The sample size copies it,
// so allocators can size buffers from the type.
CMediaType MakeVideoType(const GUID& subtype, LONG width, LONG height)
{
    CMediaType type(MEDIATYPE_Video);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_VideoInfo);
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    info->AvgTimePerFrame = kUnitsPerSecond / 10;
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = 16;
    info->bmiHeader.biSizeImage = GetBitmapSize(&info->bmiHeader);
    type.SetSampleSize(info->bmiHeader.biSizeImage);
    return type;
}

// ---- pattern source

CPatternStream::CPatternStream(HRESULT* result, CPatternSource* filter, LPCWSTR name, const PatternSettings& s)
    : CSourceStream("CPatternStream", result, filter, name), settings(s)
{
    SetCategory(s.category);
}

CPatternStream::~CPatternStream() = default;

// failAt is checked before the frame limit, so it can fail even past the end. frames below 0 means
// no limit, and S_FALSE ends the stream. Frame n is filled with n & 0xFF and stamped from n to n+1
// tenths of a second, so frame 3 spans 0.3 s to 0.4 s.
HRESULT CPatternStream::FillBuffer(IMediaSample* sample)
{
    int n = filled++;
    if (n == settings.failAt) {
        return settings.failResult;
    }
    if (settings.frames >= 0 && n >= settings.frames) {
        return S_FALSE;
    }
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::memset(data, n & 0xFF, sample->GetSize());
    REFERENCE_TIME start = n * (kUnitsPerSecond / 10);
    REFERENCE_TIME stop = start + kUnitsPerSecond / 10;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(true);
    return S_OK;
}

// Offers exactly one type, at position 0, built from the settings.
HRESULT CPatternStream::GetMediaType(int position, CMediaType* type)
{
    if (position < 0) {
        return E_INVALIDARG;
    }
    if (position > 0) {
        return VFW_S_NO_MORE_ITEMS;
    }
    *type = MakeVideoType(settings.subtype, settings.width, settings.height);
    return S_OK;
}

// Asks for at least settings.buffers buffers, each at least one sample. It fails with E_FAIL when
// the allocator grants smaller buffers, but accepts fewer buffers than asked.
HRESULT CPatternStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    request->cBuffers = std::max<LONG>(request->cBuffers, settings.buffers);
    request->cbBuffer = std::max<LONG>(request->cbBuffer, static_cast<LONG>(m_mt.GetSampleSize()));
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    return FAILED(hr) ? hr : (actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK);
}

// The count lets tests see that every streaming thread has ended after Stop.
HRESULT CPatternStream::OnThreadCreate()
{
    ++threadsRunning;
    return S_OK;
}

HRESULT CPatternStream::OnThreadDestroy()
{
    --threadsRunning;
    return S_OK;
}

CPatternSource::CPatternSource(const PatternSettings& settings, IUnknown* outer)
    : CSource("CPatternSource", outer, CLSID_TestFileSource)
{
    ++liveObjects;
    // Every stream gets the same settings, so all pins offer the same type and pattern.
    for (int i = 0; i < settings.streams; ++i) {
        HRESULT hr = S_OK;
        new CPatternStream(&hr, this, i == 0 ? L"Capture" : L"Capture 2", settings);
    }
}

CPatternSource::~CPatternSource() { --liveObjects; }

// Builds a source with default settings, used when the filter is created through its class id.
CUnknown* CPatternSource::CreateInstance(IUnknown* outer, HRESULT* result)
{
    *result = S_OK;
    return new CPatternSource(PatternSettings(), outer);
}

// Exposing IFileSourceFilter lets the graph load it by file name; Load only records the name.
HRESULT CPatternSource::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IFileSourceFilter) {
        return GetInterface(static_cast<IFileSourceFilter*>(this), object);
    }
    return CSource::NonDelegatingQueryInterface(iid, object);
}

HRESULT CPatternSource::Load(LPCWSTR fileName, const AM_MEDIA_TYPE*)
{
    loaded = fileName;
    return S_OK;
}

HRESULT CPatternSource::GetCurFile(LPWSTR* fileName, AM_MEDIA_TYPE*)
{
    *fileName = nullptr;
    return E_NOTIMPL;
}

// ---- in-place transform

CInPlaceTest::CInPlaceTest(const GUID& acceptedType)
    : CTransformInPlaceFilter("CInPlaceTest", nullptr, GUID_NULL, nullptr), accepted(acceptedType)
{
    ++liveObjects;
}

CInPlaceTest::~CInPlaceTest() { --liveObjects; }

// Takes video only. GUID_NULL accepts any subtype; otherwise the subtype must match exactly.
HRESULT CInPlaceTest::CheckInputType(const CMediaType* type)
{
    if (type->majortype != MEDIATYPE_Video) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return accepted == GUID_NULL || type->subtype == accepted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Adds one to the first byte in place, wrapping 255 to 0, so downstream sees the pattern byte plus
// one (frame 2 arrives with 3).
HRESULT CInPlaceTest::Transform(IMediaSample* sample)
{
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    data[0] = static_cast<BYTE>(data[0] + 1);
    ++transformed;
    return S_OK;
}

// ---- counting renderer

CCountingPin::CCountingPin(CCountingRenderer* filter, HRESULT* result)
    : CRenderedInputPin("CCountingPin", filter, &filter->lock, result, L"In"), renderer(filter)
{
}

// Besides the major type and subtype, the type needs a video info format block, or it is refused.
HRESULT CCountingPin::CheckMediaType(const CMediaType* type)
{
    return type->majortype == MEDIATYPE_Video && type->subtype == renderer->accepted && VideoInfo(*type)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CCountingPin::GetMediaType(int position, CMediaType* type)
{
    if (position < 0) {
        return E_INVALIDARG;
    }
    if (position > 0) {
        return VFW_S_NO_MORE_ITEMS;
    }
    *type = MakeVideoType(renderer->accepted, 8, 4);
    return S_OK;
}

// The base Receive refuses first, for example while stopped or flushing. inside stays raised for
// the whole hold, so tests can catch a sample in progress. receivedAfterStop counts samples
// accepted after Stop, and lastStart is -1 for samples without a time.
HRESULT CCountingPin::Receive(IMediaSample* sample)
{
    HRESULT hr = CRenderedInputPin::Receive(sample);
    if (hr != S_OK) {
        return hr;
    }
    ++renderer->inside;
    if (renderer->stopped) {
        ++renderer->receivedAfterStop;
    }
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    renderer->lastFirstByte = data[0];
    REFERENCE_TIME start = 0, stop = 0;
    renderer->lastStart = sample->GetTime(&start, &stop) == S_OK ? start : -1;
    ++renderer->received;
    if (renderer->holdMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(renderer->holdMs));
    }
    --renderer->inside;
    return S_OK;
}

// Counted before the base class handles it, so the count is there even if the base call fails.
HRESULT CCountingPin::EndOfStream()
{
    ++renderer->endOfStreams;
    return CRenderedInputPin::EndOfStream();
}

CCountingRenderer::CCountingRenderer(const GUID& acceptedType, int hold)
    : CBaseFilter("CCountingRenderer", nullptr, &lock, GUID_NULL), accepted(acceptedType), holdMs(hold),
      pin(this, nullptr)
{
    ++liveObjects;
}

CCountingRenderer::~CCountingRenderer() { --liveObjects; }

// stopped is set only after the base Stop returns and cleared before Pause, so samples that arrive
// after Stop still count in receivedAfterStop.
HRESULT CCountingRenderer::Stop()
{
    HRESULT hr = CBaseFilter::Stop();
    stopped = true;
    return hr;
}

HRESULT CCountingRenderer::Pause()
{
    stopped = false;
    return CBaseFilter::Pause();
}

// ---- converter

CConverterInput::CConverterInput(CTestConverter* filter, HRESULT* result)
    : CBaseInputPin("CConverterInput", filter, &filter->lock, result, L"YUY2 In"), converter(filter)
{
}

HRESULT CConverterInput::CheckMediaType(const CMediaType* type)
{
    return type->majortype == MEDIATYPE_Video && type->subtype == MEDIASUBTYPE_YUY2 && VideoInfo(*type)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

// No real conversion is done: the bytes are copied unchanged, cut to the output size (a 100-byte
// sample into a 64-byte buffer delivers 64). The delivery buffer is released after Deliver,
// whatever its result.
HRESULT CConverterInput::Receive(IMediaSample* sample)
{
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) {
        return hr;
    }
    IMediaSample* out = nullptr;
    hr = converter->output.GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr)) {
        return hr;
    }
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    sample->GetPointer(&from);
    out->GetPointer(&to);
    LONG length = std::min(sample->GetActualDataLength(), out->GetSize());
    std::memcpy(to, from, length);
    out->SetActualDataLength(length);
    hr = converter->output.Deliver(out);
    out->Release();
    return hr;
}

// End of stream goes straight on downstream.
HRESULT CConverterInput::EndOfStream() { return converter->output.DeliverEndOfStream(); }

CConverterOutput::CConverterOutput(CTestConverter* filter, HRESULT* result)
    : CBaseOutputPin("CConverterOutput", filter, &filter->lock, result, L"RGB565 Out"), converter(filter)
{
}

// Accepts only the exact type it would offer itself, so it refuses every type until the input is
// connected.
HRESULT CConverterOutput::CheckMediaType(const CMediaType* type)
{
    CMediaType offered;
    return GetMediaType(0, &offered) == S_OK && offered == *type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// The one RGB565 type exists only once the input is connected, and it takes its width and height
// from the input's type.
HRESULT CConverterOutput::GetMediaType(int position, CMediaType* type)
{
    if (position < 0) {
        return E_INVALIDARG;
    }
    CMediaType input;
    if (position > 0 || FAILED(converter->input.ConnectionMediaType(&input))) {
        return VFW_S_NO_MORE_ITEMS;
    }
    const VIDEOINFOHEADER* info = VideoInfo(input);
    *type = MakeVideoType(MEDIASUBTYPE_RGB565, info->bmiHeader.biWidth, info->bmiHeader.biHeight);
    return S_OK;
}

// Asks for at least one buffer of one sample and returns what SetProperties returns, without
// checking the granted size.
HRESULT CConverterOutput::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    request->cBuffers = std::max<LONG>(request->cBuffers, 1);
    request->cbBuffer = std::max<LONG>(request->cbBuffer, static_cast<LONG>(m_mt.GetSampleSize()));
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(request, &actual);
}

CTestConverter::CTestConverter()
    : CBaseFilter("CTestConverter", nullptr, &lock, CLSID_TestConverter), input(this, nullptr), output(this, nullptr)
{
    ++liveObjects;
}

CTestConverter::~CTestConverter() { --liveObjects; }

CUnknown* CTestConverter::CreateInstance(IUnknown*, HRESULT* result)
{
    *result = S_OK;
    return new CTestConverter();
}

} // namespace testfilters
