// The video capture filter and its capture pin.
#include "media/filters/VideoCapture.h"

#include "media/filters/TestPatternCamera.h"
#include "media/filters/V4l2Camera.h"
#include "media/filters/VideoMediaType.h"
#include "media/filters/DeviceManager.h"
#include "platform/LastError.h"
#include "platform/Text.h"
#include "platform/Trace.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <strings.h>
#include <thread>

namespace {

// The least number of samples DecideBufferSize asks of the downstream allocator; a larger count
// asked by the peer is kept.
constexpr LONG kCaptureBuffers = 3;

// True only when the variable is set to "test", case ignored (so "TEST" also counts); if it is
// unset or holds any other value, a real device is used.
bool TestCameraWanted()
{
    const char* wanted = std::getenv("TAVREL_CAMERA");
    return wanted != nullptr && strcasecmp(wanted, "test") == 0;
}

} // namespace

namespace {

// The device a "VCapName" value names, if one is present.
std::optional<platform::CameraDevice> NamedDevice(const std::string& name)
{
    // For an empty name or "CAM*", the first entry FindCameraDevices returns is used, or nullopt
    // when the list is empty; any other name is looked up through FindCameraDevice.
    if (name.empty() || name == "CAM*") {
        std::vector<platform::CameraDevice> cameras = platform::FindCameraDevices();
        return cameras.empty() ? std::nullopt : std::optional(cameras.front());
    }
    platform::CameraDevice device;
    return platform::FindCameraDevice(name, device) ? std::optional(device) : std::nullopt;
}

} // namespace

std::unique_ptr<media::CameraBackend> OpenCameraBackend(const std::string& name)
{
    if (TestCameraWanted()) {
        platform::Trace(1, "Capture filter uses the test-pattern camera (TAVREL_CAMERA=test)");
        return std::make_unique<media::TestPatternCamera>();
    }
    const std::optional<platform::CameraDevice> device = NamedDevice(name);
    if (!device) {
        // Never a silent stand-in: a car recording a made-up picture would look like it records.
        platform::Trace(3, "No camera named '" + name +
                               "' is present; the test-pattern camera stands in only with TAVREL_CAMERA=test");
        return nullptr;
    }
    // The camera is opened here; if Open fails, the unique_ptr is dropped and the camera with it.
    auto camera = std::make_unique<media::V4l2Camera>(*device);
    if (!camera->Open()) {
        platform::Trace(3, "Camera '" + name + "' at " + device->deviceName + " cannot be used");
        return nullptr;
    }
    platform::Trace(1, "Capture filter uses the " + camera->Description());
    return camera;
}

// ---- the filter

CVideoCapture::CVideoCapture(IUnknown* outer, HRESULT* result)
    : CSource("CVideoCapture", outer, CLSID_VideoCapture, result)
{
    // Holds the pin's construction result; result is overwritten only when the pin failed, so a
    // failure CSource already stored stays when the pin succeeds.
    HRESULT hr = S_OK;
    stream = new CVideoCaptureStream(&hr, this); // owned by CSource from here
    if (result && FAILED(hr)) {
        *result = hr;
    }
}

CVideoCapture::~CVideoCapture() = default;

CUnknown* CVideoCapture::CreateInstance(IUnknown* outer, HRESULT* result)
{
    return new CVideoCapture(outer, result);
}

HRESULT CVideoCapture::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IPersistPropertyBag) {
        return GetInterface(static_cast<IPersistPropertyBag*>(this), object);
    }
    if (iid == IID_IAMCameraControl) {
        return GetInterface(static_cast<IAMCameraControl*>(this), object);
    }
    return CSource::NonDelegatingQueryInterface(iid, object);
}

// Replaces any earlier camera. A failed open leaves camera null but selected true, so Camera()
// does not fall back to the default on later calls.
HRESULT CVideoCapture::SelectCamera(const std::string& name)
{
    camera = OpenCameraBackend(name);
    selected = true;
    return camera ? S_OK : E_FAIL;
}

media::CameraBackend* CVideoCapture::Camera()
{
    // The filter lock makes the first-need default choice happen once, even when pin calls and
    // control calls arrive together.
    CAutoLock lock(m_cStateLock);
    if (!selected) {
        SelectCamera("CAM*");
    }
    return camera.get();
}

HRESULT CVideoCapture::Load(IPropertyBag* bag, IErrorLog* errorLog)
{
    if (!bag) {
        return E_POINTER;
    }
    CAutoLock lock(m_cStateLock);
    // Changing the camera while running or connected would change the format under the connection
    // and the camera pointer the worker reads.
    if (IsActive() || stream->IsConnected()) {
        return VFW_E_WRONG_STATE;
    }
    VARIANT name;
    HRESULT hr = bag->Read(L"VCapName", &name, errorLog);
    if (FAILED(hr)) {
        platform::Trace(3, "Capture filter got no camera name");
        return hr;
    }
    // Only a string name is accepted: an integer VARIANT, say, gives E_INVALIDARG.
    if (name.vt != VT_BSTR) {
        return E_INVALIDARG;
    }
    return SelectCamera(platform::WideToUtf8(name.bstrVal));
}

HRESULT CVideoCapture::GetRange(LONG property, LONG* min, LONG* max, LONG* step, LONG* defaultValue, LONG* flags)
{
    if (!min || !max || !step || !defaultValue || !flags) {
        return E_POINTER;
    }
    media::CameraBackend* cam = Camera();
    media::ZoomRange range;
    // A property other than zoom, no camera, or a camera that reports no zoom range all answer
    // unsupported.
    if (property != CameraControl_Zoom || cam == nullptr || !cam->GetZoomRange(range)) {
        return E_PROP_ID_UNSUPPORTED;
    }
    *min = range.min;
    *max = range.max;
    *step = range.step;
    *defaultValue = range.defaultValue;
    *flags = CameraControl_Flags_Manual;
    return S_OK;
}

HRESULT CVideoCapture::Set(LONG property, LONG value, LONG flags)
{
    // Only Camera() takes the filter lock here, so zoom can be changed while the worker streams.
    media::CameraBackend* cam = Camera();
    media::ZoomRange range;
    if (property != CameraControl_Zoom || cam == nullptr || !cam->GetZoomRange(range)) {
        return E_PROP_ID_UNSUPPORTED;
    }
    // Zoom is manual only; there is no automatic zoom to hand it to.
    if (!(flags & CameraControl_Flags_Manual) || !cam->SetZoom(value)) {
        // A value that the camera's SetZoom refuses also ends up as E_INVALIDARG.
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT CVideoCapture::Get(LONG property, LONG* value, LONG* flags)
{
    if (!value || !flags) {
        return E_POINTER;
    }
    media::CameraBackend* cam = Camera();
    long zoom = 0;
    // Reported as unsupported for a property other than zoom, for no camera, or when the camera
    // cannot read its zoom.
    if (property != CameraControl_Zoom || cam == nullptr || !cam->GetZoom(zoom)) {
        return E_PROP_ID_UNSUPPORTED;
    }
    *value = static_cast<LONG>(zoom);
    *flags = CameraControl_Flags_Manual;
    return S_OK;
}

// ---- the capture pin

CVideoCaptureStream::CVideoCaptureStream(HRESULT* result, CVideoCapture* filter)
    : CSourceStream("CVideoCaptureStream", result, filter, L"Capture"), capture(filter)
{
    // Marks the pin as capture category, which is how graph builders find a capture pin.
    SetCategory(PIN_CATEGORY_CAPTURE);
}

HRESULT CVideoCaptureStream::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IAMStreamConfig) {
        return GetInterface(static_cast<IAMStreamConfig*>(this), object);
    }
    return CSourceStream::NonDelegatingQueryInterface(iid, object);
}

// Position 0 is the current format; later positions list the camera's other formats with the
// current one removed, so it is not offered twice. With formats A, B, C and current B: 0 gives B,
// 1 gives A, 2 gives C, 3 gives no more items.
HRESULT CVideoCaptureStream::GetMediaType(int position, CMediaType* type)
{
    if (!type) {
        return E_POINTER;
    }
    if (position < 0) {
        return E_INVALIDARG;
    }
    CAutoLock lock(*m_pLock);
    media::CameraBackend* cam = capture->Camera();
    if (cam == nullptr) {
        return VFW_S_NO_MORE_ITEMS;
    }
    const media::VideoFormat current = cam->Format();
    if (position == 0) {
        *type = media::MakeVideoMediaType(current);
        return S_OK;
    }
    // Once SetFormat has chosen a format, only position 0 is offered, so a new connection can only
    // use it.
    if (formatChosen) {
        return VFW_S_NO_MORE_ITEMS;
    }
    std::vector<media::VideoFormat> others = cam->Formats();
    std::erase(others, current);
    if (static_cast<size_t>(position - 1) >= others.size()) {
        return VFW_S_NO_MORE_ITEMS;
    }
    *type = media::MakeVideoMediaType(others[position - 1]);
    return S_OK;
}

HRESULT CVideoCaptureStream::CompleteConnect(IPin* receivePin)
{
    CAutoLock lock(*m_pLock);
    // Only now, with the peer agreed, does the camera take the connection's format.
    media::VideoFormat format;
    media::CameraBackend* cam = capture->Camera();
    if (cam == nullptr || !media::VideoFormatFromMediaType(m_mt, format)) {
        return VFW_E_INVALIDMEDIATYPE;
    }
    // SetFormat is skipped when the format is unchanged, so reconnecting with the same type does
    // not reconfigure the camera.
    if (!(cam->Format() == format) && !cam->SetFormat(format)) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The base connection completes only after the camera has taken the format.
    return CSourceStream::CompleteConnect(receivePin);
}

HRESULT CVideoCaptureStream::SetFormat(AM_MEDIA_TYPE* type)
{
    if (!type) {
        return E_POINTER;
    }
    CAutoLock lock(*m_pLock);
    media::CameraBackend* cam = capture->Camera();
    media::VideoFormat format;
    if (cam == nullptr) {
        return E_FAIL;
    }
    // The format can change only while the filter is stopped, because the camera is not streaming
    // then.
    if (!m_pFilter->IsStopped()) {
        return VFW_E_NOT_STOPPED;
    }
    // Only formats the camera lists are accepted, compared with VideoFormat's equality.
    const std::vector<media::VideoFormat> formats = cam->Formats();
    if (!media::VideoFormatFromMediaType(*type, format) ||
        std::find(formats.begin(), formats.end(), format) == formats.end()) {
        return VFW_E_INVALIDMEDIATYPE;
    }
    // While connected, only the connected type itself passes; the camera is then set to the format
    // it already has and formatChosen is set.
    if (IsConnected() && !(CMediaType(*type) == m_mt)) {
        // The peer agreed to another type; a new one needs a new connection.
        return VFW_E_ALREADY_CONNECTED;
    }
    if (!cam->SetFormat(format)) {
        return E_FAIL;
    }
    // From here GetMediaType offers only the current format.
    formatChosen = true;
    return S_OK;
}

HRESULT CVideoCaptureStream::GetFormat(AM_MEDIA_TYPE** type)
{
    if (!type) {
        return E_POINTER;
    }
    CAutoLock lock(*m_pLock);
    media::CameraBackend* cam = capture->Camera();
    if (cam == nullptr) {
        return E_FAIL;
    }
    // CreateMediaType allocates a copy for the caller; a null result means the allocation failed.
    const CMediaType current = media::MakeVideoMediaType(cam->Format());
    *type = CreateMediaType(&current);
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVideoCaptureStream::GetNumberOfCapabilities(int* count, int* size)
{
    if (!count || !size) {
        return E_POINTER;
    }
    media::CameraBackend* cam = capture->Camera();
    *count = cam ? static_cast<int>(cam->Formats().size()) : 0;
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

HRESULT CVideoCaptureStream::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps)
{
    if (!type || !caps) {
        return E_POINTER;
    }
    *type = nullptr;
    media::CameraBackend* cam = capture->Camera();
    // With no camera, the list is empty, so every index that is not negative answers S_FALSE.
    const std::vector<media::VideoFormat> formats = cam ? cam->Formats() : std::vector<media::VideoFormat>();
    if (index < 0) {
        return E_INVALIDARG;
    }
    if (static_cast<size_t>(index) >= formats.size()) {
        // An index past the last format gives S_FALSE, and type stays null.
        return S_FALSE;
    }
    const media::VideoFormat& f = formats[index];
    const CMediaType mt = media::MakeVideoMediaType(f);
    *type = CreateMediaType(&mt);
    if (!*type) {
        return E_OUTOFMEMORY;
    }
    VIDEO_STREAM_CONFIG_CAPS c{};
    c.guid = FORMAT_VideoInfo;
    // Each capability describes one exact size, with no cropping or scaling, so every minimum
    // equals its maximum.
    c.InputSize = c.MinCroppingSize = c.MaxCroppingSize = c.MinOutputSize = c.MaxOutputSize = {f.width, f.height};
    c.CropGranularityX = c.CropGranularityY = c.CropAlignX = c.CropAlignY = 1;
    c.OutputGranularityX = c.OutputGranularityY = 1;
    // Each format has one frame interval, in the same units that FillBuffer adds to sample times.
    c.MinFrameInterval = c.MaxFrameInterval = f.frameTime;
    const VIDEOINFOHEADER* info = VideoInfo(mt);
    // The bit rate comes from the VIDEOINFOHEADER that the media type carries, or 0 when it has
    // none.
    c.MinBitsPerSecond = c.MaxBitsPerSecond = info ? static_cast<LONG>(info->dwBitRate) : 0;
    // Copied byte by byte because caps is a plain byte buffer; the caller must provide the size
    // that GetNumberOfCapabilities reports.
    std::memcpy(caps, &c, sizeof(c));
    return S_OK;
}

HRESULT CVideoCaptureStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    media::VideoFormat format;
    if (!media::VideoFormatFromMediaType(m_mt, format)) {
        return VFW_E_INVALIDMEDIATYPE;
    }
    // The peer's wishes are only raised: 1 buffer asked becomes 3, while 5 stays 5.
    request->cBuffers = std::max(request->cBuffers, kCaptureBuffers);
    // Each sample must hold at least one whole picture of the connection's format.
    request->cbBuffer = std::max(request->cbBuffer, static_cast<LONG>(media::ImageBytes(format.format, format.width, format.height)));
    request->cbAlign = std::max<LONG>(request->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) {
        return hr;
    }
    // The allocator may grant less than asked; buffers too small for a picture fail the
    // connection.
    return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CVideoCaptureStream::Active()
{
    CAutoLock lock(*m_pLock);
    media::CameraBackend* cam = capture->Camera();
    if (cam == nullptr) {
        return E_FAIL;
    }
    // A running worker means streaming is already on; nothing is started twice.
    if (ThreadExists()) {
        return S_FALSE;
    }
    // The camera starts before the worker thread, so the worker's first read finds a streaming
    // device; a failure in the base undoes it.
    if (!cam->Start()) {
        platform::Trace(3, "Camera does not start streaming: " + cam->Description());
        return E_FAIL;
    }
    HRESULT hr = CSourceStream::Active();
    if (FAILED(hr)) {
        cam->Stop();
    }
    return hr;
}

HRESULT CVideoCaptureStream::Inactive()
{
    CAutoLock lock(*m_pLock);
    media::CameraBackend* cam = capture->Camera();
    if (cam != nullptr) {
        cam->Abort(); // a worker waiting for a picture gives up now
    }
    // The base Inactive joins the worker; the camera stops only after that, so it never stops
    // under a running read.
    HRESULT hr = CSourceStream::Inactive();
    if (cam != nullptr) {
        cam->Stop();
    }
    return hr;
}

HRESULT CVideoCaptureStream::FillBuffer(IMediaSample* sample)
{
    media::CameraBackend* cam = capture->camera.get(); // fixed while active
    BYTE* data = nullptr;
    if (cam == nullptr || FAILED(sample->GetPointer(&data))) {
        return E_FAIL;
    }
    size_t bytes = 0;
    int64_t time = 0;
    // ReadFrame writes at most the sample's size into data and reports the filled bytes and the
    // picture time.
    switch (cam->ReadFrame(data, static_cast<size_t>(sample->GetSize()), bytes, time)) {
    case media::FrameResult::Frame: {
        sample->SetActualDataLength(static_cast<LONG>(bytes));
        // A sample lasts one frame time: with time 0 and frame time 333333, the sample spans 0 to
        // 333333.
        REFERENCE_TIME start = time, stop = time + cam->Format().frameTime;
        sample->SetTime(&start, &stop);
        // Every captured sample is marked as a sync point.
        sample->SetSyncPoint(1);
        return S_OK;
    }
    case media::FrameResult::Aborted:
        return S_FALSE;
    case media::FrameResult::Lost:
        break;
    }
    platform::Trace(3, "Camera lost while streaming, the stream ends: " + cam->Description());
    // A lost camera becomes a device-not-connected HRESULT, which the loop reports with
    // EC_ERRORABORT.
    return HResultFromWin32(platform::ERROR_DEVICE_NOT_CONNECTED_CODE);
}

HRESULT CVideoCaptureStream::DoBufferProcessingLoop()
{
    bool first = true;
    while (!StopRequested()) {
        IMediaSample* raw = nullptr;
        if (FAILED(GetDeliveryBuffer(&raw, nullptr, nullptr, 0))) {
            // Decommitted by a stop on its way, or no buffer free yet.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // Attach takes over the reference that GetDeliveryBuffer returned, so every return path
        // below releases the sample.
        ComPtr<IMediaSample> sample = ComPtr<IMediaSample>::Attach(raw);
        HRESULT hr = FillBuffer(sample.Get());
        if (hr == S_FALSE) {
            return S_OK; // aborted by a stop: no end of stream, the graph is stopping anyway
        }
        if (FAILED(hr)) {
            // The cause first, so that whoever watches the events sees why the stream ended.
            m_pSource->NotifyEvent(EC_ERRORABORT, hr, 0);
            DeliverEndOfStream();
            return hr;
        }
        // Only the first delivered sample is a discontinuity; a failed GetDeliveryBuffer before it
        // does not change that.
        sample->SetDiscontinuity(first ? 1 : 0);
        first = false;
        hr = Deliver(sample.Get());
        if (hr != S_OK) {
            if (StopRequested()) {
                return S_OK; // our own stop is on its way: the graph is stopping anyway
            }
            // Downstream refused the sample (a capturer that cannot write, say): the stream ends
            // here, and whoever watches the events learns why, as with a lost camera.
            m_pSource->NotifyEvent(EC_ERRORABORT, hr, 0);
            DeliverEndOfStream();
            return hr;
        }
    }
    // The loop ends here only when a stop was requested.
    return S_FALSE;
}
