// The bitmap sink renderer of playback.
#include "playback/BitmapSink.h"

#include "media/framework/Guid.h"
#include "media/framework/MediaType.h"
#include "media/framework/ObjectFactory.h"
#include "media/framework/Uuids.h"
#include "platform/Clock.h"
#include "playback/FormatConverter.h"
#include "foundation/Log.h"
#include "foundation/Profiler.h"
#include "foundation/Report.h"
#include "foundation/Util.h"

#include <algorithm>
#include <new>

namespace {

// Frame time used for pacing when the format gives none (an average time per frame of 0 or
// less): without it repeated pictures would come as fast as the reader can send them.
constexpr int64_t kFallbackFrameMs = 40;
// Longest single sleep while pacing, ms: a stop (of the sink or of the upstream filter) or a
// flush ends the wait within this time.
constexpr int64_t kPaceSliceMs = 20;

// Frees the record ConnectionMediaType filled, on every way out.
struct MediaTypeCopy : AM_MEDIA_TYPE {
    MediaTypeCopy() : AM_MEDIA_TYPE{} {}
    ~MediaTypeCopy() { FreeMediaType(*this); }
    MediaTypeCopy(const MediaTypeCopy&) = delete;
    MediaTypeCopy& operator=(const MediaTypeCopy&) = delete;
};

} // namespace

CBitmapSinkInputPin::CBitmapSinkInputPin(CBitmapSink* filter, CCritSec* lock, HRESULT* result)
    : CBaseInputPin("CBitmapSinkInputPin", filter, lock, result, L"Input")
{
}

CBitmapSinkInputPin::~CBitmapSinkInputPin()
{
    // The bitmap goes before the context it is selected into; a window still holding shares
    // keeps its own until it lets go.
    if (bitmap) {
        platform::DeleteObject(bitmap);
    }
    if (memoryContext) {
        platform::DeleteDC(memoryContext);
    }
}

HRESULT CBitmapSinkInputPin::CheckMediaType(const CMediaType* type)
{
    if (!type) {
        return E_POINTER;
    }
    const std::string major = GuidName(type->majortype);
    const std::string sub = GuidName(type->subtype);
    const std::string format = GuidName(type->formattype);
    Log::Writef(Log::Detail, "Bitmap sink media check: type - %s, subtype - %s, format - %s", major.c_str(), sub.c_str(),
                format.c_str());
    const VIDEOINFOHEADER* info = VideoInfo(*type);
    // The format block is needed for the picture size; without one the type cannot be drawn.
    if (type->majortype != MEDIATYPE_Video || type->subtype != MEDIASUBTYPE_RGB565 ||
        type->formattype != FORMAT_VideoInfo || !info) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // An unknown frame rate (time per frame 0 or less) shows as 0 fps.
    const int64_t fps = info->AvgTimePerFrame > 0 ? 10000000 / info->AvgTimePerFrame : 0;
    const std::string video =
        Util::Format("%dx%d, %d fps", info->bmiHeader.biWidth, info->bmiHeader.biHeight, static_cast<int>(fps));
    Log::Writef(Log::Info, "Selected capturer media type - %s, subtype - %s, format - %s, video - %s", major.c_str(),
                sub.c_str(), format.c_str(), video.c_str());
    return S_OK;
}

HRESULT CBitmapSinkInputPin::Receive(IMediaSample* sample)
{
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) {
        return hr;
    }
    MediaTypeCopy mediaType;
    if (!REPORT_HR_TEXT(ConnectionMediaType(&mediaType), "ConnectionMediaType( &mediaType )")) {
        return E_FAIL;
    }
    if (!REPORT_ASSERT_TEXT(mediaType.pbFormat, "mediaType.pbFormat")) {
        return E_FAIL;
    }
    const VIDEOINFOHEADER* info = VideoInfo(mediaType);
    if (!REPORT_CHECK(info, "Format block of %u bytes is too short for a video header", mediaType.cbFormat)) {
        return E_FAIL;
    }
    const int32_t width = info->bmiHeader.biWidth;
    const int32_t height = info->bmiHeader.biHeight;
    if (width != bitmapWidth || height != bitmapHeight) {
        if (bitmap) {
            platform::DeleteObject(bitmap);
        }
        if (memoryContext) {
            platform::DeleteDC(memoryContext);
        }
        bitmapWidth = bitmapHeight = -1;
        if (width > 0 && height > 0) {
            memoryContext = platform::CreateCompatibleDC(nullptr);
            REPORT_API_TEXT(memoryContext, "CreateCompatibleDC(NULL)", "memoryContext");
            bitmap = platform::CreateCompatibleBitmap(memoryContext, width, height);
            if (REPORT_API_TEXT(bitmap, "CreateCompatibleBitmap(memoryContext, width, height)", "bitmap") &&
                memoryContext) {
                platform::SelectObject(memoryContext, bitmap);
            }
        }
        bitmapWidth = width;
        bitmapHeight = height;
    }

    REPORT_HR_TEXT(ConvertData(&mediaType, mediaType.subtype, sample, buffer, false),
                   "ConvertData( &mediaType, mediaType.subtype, pSample, buffer, false )");
    if (bitmap && !buffer.empty()) {
        platform::SetBitmapBits(bitmap, static_cast<uint32_t>(buffer.size()), buffer.data());
    }

    BitmapPaintCallback paint;
    {
        std::lock_guard<std::mutex> lock(callbackLock);
        paint = callback;
    }
    if (paint) {
        paint(memoryContext, bitmap, width, height);
    }

    Pace(info->AvgTimePerFrame);
    return S_OK;
}

void CBitmapSinkInputPin::Pace(REFERENCE_TIME averageTimePerFrame)
{
    int64_t frameMs = averageTimePerFrame / 10000;
    if (averageTimePerFrame <= 0) {
        frameMs = kFallbackFrameMs;
    }
    frameMs = std::max<int64_t>(frameMs, 1);
    const int64_t now = Profiler::GetTickMs();
    if (!presented) {
        lastPresentationMs = now;
        presented = true;
    }
    if (lastPresentationMs + frameMs > now) {
        SleepWhileStreaming(lastPresentationMs + frameMs - now);
    }
    lastPresentationMs = Profiler::GetTickMs();
}

bool CBitmapSinkInputPin::Streaming()
{
    if (CheckStreaming() != S_OK) {
        return false;
    }
    // The graph stops the upstream filter first, and its stop decommits the allocator the two
    // pins share while its worker sleeps here: that ends the wait as well.
    auto* allocator = dynamic_cast<CMemAllocator*>(m_pAllocator);
    return !allocator || allocator->IsCommitted();
}

void CBitmapSinkInputPin::SleepWhileStreaming(int64_t ms)
{
    while (ms > 0 && Streaming()) {
        const int64_t slice = std::min(ms, kPaceSliceMs);
        platform::Sleep(static_cast<uint32_t>(slice));
        ms -= slice;
    }
}

HRESULT CBitmapSinkInputPin::ReceiveCanBlock() { return S_FALSE; }

void CBitmapSinkInputPin::SetCallback(BitmapPaintCallback function)
{
    std::lock_guard<std::mutex> lock(callbackLock);
    callback = std::move(function);
}

CBitmapSink::CBitmapSink() : CBaseFilter("CBitmapSink", nullptr, &filterLock, CLSID_BitmapSink)
{
    HRESULT hr = S_OK;
    pin = new (std::nothrow) CBitmapSinkInputPin(this, &filterLock, &hr);
}

CBitmapSink::~CBitmapSink() { delete pin; }

CBitmapSink* CBitmapSink::Create()
{
    CBitmapSink* sink = new (std::nothrow) CBitmapSink();
    if (sink) {
        sink->NonDelegatingAddRef();
    }
    return sink;
}

CUnknown* CBitmapSink::CreateInstance(IUnknown* outer, HRESULT* result)
{
    CBitmapSink* sink = outer ? nullptr : new (std::nothrow) CBitmapSink();
    if (result) {
        *result = outer ? CLASS_E_NOAGGREGATION : (sink ? S_OK : E_OUTOFMEMORY);
    }
    return sink;
}

HRESULT CBitmapSink::SetCallback(BitmapPaintCallback function)
{
    if (!pin) {
        return E_FAIL;
    }
    pin->SetCallback(std::move(function));
    return S_OK;
}

CBasePin* CBitmapSink::GetPin(int n) { return n == 0 ? pin : nullptr; }
