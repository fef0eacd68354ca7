// The ".avi"/".wmv" file source.
#include "media/filters/VideoFileSource.h"

#include "media/filters/VideoMediaType.h"
#include "media/filters/CaptureTimestamps.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "platform/Trace.h"

#include <algorithm>
#include <cstring>

namespace {

// Caps each pacing sleep so that a stop request is noticed within this many milliseconds; a
// picture due in 95 ms is waited for as 20, 20, 20, 20 and then 15 ms.
constexpr uint32_t kPaceSliceMs = 20; // how often a pacing wait looks for a stop

} // namespace

CVideoFileStream::CVideoFileStream(HRESULT* result, CVideoFileSource* filter)
    : CSourceStream("CVideoFileStream", result, filter, L"Output"), source(filter)
{
}

// Offers exactly one type, at position 0, and only while the decoder has a file open: YV12 at the
// decoder's width, height and frame time.
HRESULT CVideoFileStream::GetMediaType(int position, CMediaType* type)
{
    if (!type) {
        return E_POINTER;
    }
    if (position < 0) {
        return E_INVALIDARG;
    }
    // The type is read under the lock so that a Load cannot reopen the decoder halfway through.
    CAutoLock lock(*m_pLock);
    if (position > 0 || !source->decoder || !source->decoder->IsOpen()) {
        return VFW_S_NO_MORE_ITEMS;
    }
    const media::VideoFileDecoder& d = *source->decoder;
    *type = media::MakeVideoMediaType({media::PixelFormat::YV12, d.Width(), d.Height(), d.FrameTime()});
    return S_OK;
}

// Asks for at least two buffers, each large enough for one whole YV12 picture. An allocator that
// grants smaller buffers fails the connection, because ReadFrame needs that capacity.
HRESULT CVideoFileStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    if (!source->decoder) {
        return VFW_E_NOT_CONNECTED;
    }
    const media::VideoFileDecoder& d = *source->decoder;
    request->cBuffers = std::max<LONG>(request->cBuffers, 2);
    request->cbBuffer =
        std::max(request->cbBuffer, static_cast<LONG>(media::ImageBytes(media::PixelFormat::YV12, d.Width(), d.Height())));
    request->cbAlign = std::max<LONG>(request->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    return FAILED(hr) ? hr : (actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK);
}

// Rewinds only when a previous run delivered pictures, since a freshly opened file is already at
// its start. The pacing clock then restarts, so picture times count from this run.
HRESULT CVideoFileStream::OnThreadCreate()
{
    // Each run plays the file from its start.
    if (delivered > 0 && !source->decoder->Rewind()) {
        platform::Trace(3, "Video file cannot go back to its start");
        return E_FAIL;
    }
    delivered = 0;
    startMicroseconds = media::CounterMicroseconds();
    return S_OK;
}

// Decodes into the sample's buffer and holds the sample back until its start time. A failed or
// ended read returns S_FALSE, which ends the stream.
HRESULT CVideoFileStream::FillBuffer(IMediaSample* sample)
{
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    REFERENCE_TIME start = 0, stop = 0;
    if (source->decoder->ReadFrame(data, static_cast<size_t>(sample->GetSize()), start, stop) !=
        media::VideoFileDecoder::Read::Frame) {
        platform::Trace(1, "End of video file '" + platform::WideToUtf8(source->fileName) + "' after " +
                               std::to_string(delivered) + " frames");
        return S_FALSE;
    }
    // The picture goes out when its time comes, as a camera's would.
    const int64_t due = startMicroseconds + start / 10;
    for (int64_t now = media::CounterMicroseconds(); now < due && !StopRequested(); now = media::CounterMicroseconds()) {
        // Rounds the remaining time up to whole milliseconds, so 2500 µs left sleeps 3 ms rather
        // than 2 and does not wake early and loop again.
        platform::Sleep(static_cast<uint32_t>(std::min<int64_t>((due - now + 999) / 1000, kPaceSliceMs)));
    }
    // The length is always one full picture at the decoder's size, whatever capacity the sample
    // has.
    sample->SetActualDataLength(
        static_cast<LONG>(media::ImageBytes(media::PixelFormat::YV12, source->decoder->Width(), source->decoder->Height())));
    sample->SetTime(&start, &stop);
    // Every picture is marked as a sync point, because each one stands alone.
    sample->SetSyncPoint(1);
    ++delivered;
    return S_OK;
}

CVideoFileSource::CVideoFileSource(IUnknown* outer, HRESULT* result)
    : CSource("CVideoFileSource", outer, CLSID_VideoFileSource, result)
{
    HRESULT hr = S_OK;
    stream = new CVideoFileStream(&hr, this); // owned by CSource from here
    if (result && FAILED(hr)) {
        *result = hr;
    }
}

CVideoFileSource::~CVideoFileSource() = default;

CUnknown* CVideoFileSource::CreateInstance(IUnknown* outer, HRESULT* result)
{
    return new CVideoFileSource(outer, result);
}

HRESULT CVideoFileSource::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IFileSourceFilter) {
        return GetInterface(static_cast<IFileSourceFilter*>(this), object);
    }
    return CSource::NonDelegatingQueryInterface(iid, object);
}

// Refuses while running or connected, because the offered type would change under a live
// connection. The decoder is made once and then reused for later files. A failed Open clears
// fileName, so GetCurFile then reports an empty name.
HRESULT CVideoFileSource::Load(LPCWSTR name, const AM_MEDIA_TYPE*)
{
    if (!name) {
        return E_POINTER;
    }
    CAutoLock lock(m_cStateLock);
    if (IsActive() || stream->IsConnected()) {
        return VFW_E_WRONG_STATE;
    }
    if (!decoder) {
        decoder = media::VideoFileDecoder::Create();
        if (!decoder) {
            return E_FAIL; // the reason is in the log
        }
    }
    if (!decoder->Open(platform::WideToUtf8(name))) {
        fileName.clear();
        return VFW_E_INVALID_FILE_FORMAT;
    }
    fileName = name;
    return S_OK;
}

// Returns a CoTaskMemAlloc copy of the name, including its terminator, which the caller frees. The
// type comes from GetMediaType(0); with no file open that call leaves a default CMediaType, and
// that is what gets copied.
HRESULT CVideoFileSource::GetCurFile(LPWSTR* name, AM_MEDIA_TYPE* type)
{
    if (!name) {
        return E_POINTER;
    }
    CAutoLock lock(m_cStateLock);
    *name = static_cast<LPWSTR>(CoTaskMemAlloc((fileName.size() + 1) * sizeof(wchar_t)));
    if (!*name) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(*name, fileName.c_str(), (fileName.size() + 1) * sizeof(wchar_t));
    if (type) {
        CMediaType current;
        stream->GetMediaType(0, &current);
        CopyMediaType(type, &current);
    }
    return S_OK;
}
