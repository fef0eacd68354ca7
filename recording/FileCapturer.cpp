// The file capturer's filter, pin and frame path: construction, the media type check, run,
// pause and stop, pacing, picture preparation, the watermark, the two encoder slots and the
// writer thread. The storage side is in FileCapturerStorage.cpp.
#include "recording/FileCapturer.h"

#include "media/framework/DroppedPictures.h"
#include "media/framework/ObjectFactory.h"
#include "platform/LastError.h"
#include "platform/Trace.h"
#include "recording/AutoRotator.h"
#include "recording/BufferedFile.h"
#include "recording/CaptureFormat.h"
#include "recording/CapturePicture.h"
#include "foundation/Config.h"
#include "foundation/Log.h"
#include "foundation/Profiler.h"
#include "foundation/Report.h"
#include "foundation/Util.h"
#include "recording/DriveSensors.h"
#include "recording/Watermark.h"
#include "recording/CaptureFileWriter.h"
#include "recording/LiveFrames.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr HRESULT kTypeNotAccepted = MakeResult(0x80040248u);

struct AllowedFormat {
    const GUID* subtype;
    const char* setting;
    bool byDefault;
    CapturePicture::Layout layout;
};

// Tried in this order; each is taken only while its setting says so.
const AllowedFormat kAllowedFormats[] = {
    {&MEDIASUBTYPE_YUY2, "SYS/Encoder/AllowedFormats/YUY2", false, CapturePicture::Layout::YUY2},
    {&MEDIASUBTYPE_YVYU, "SYS/Encoder/AllowedFormats/YVYU", false, CapturePicture::Layout::YVYU},
    {&MEDIASUBTYPE_UYVY, "SYS/Encoder/AllowedFormats/UYVY", false, CapturePicture::Layout::UYVY},
    {&MEDIASUBTYPE_YV12, "SYS/Encoder/AllowedFormats/YV12", true, CapturePicture::Layout::YV12},
    {&MEDIASUBTYPE_RGB565, "SYS/Encoder/AllowedFormats/RGB565", true, CapturePicture::Layout::RGB565},
    {&MEDIASUBTYPE_RGB555, "SYS/Encoder/AllowedFormats/RGB555", true, CapturePicture::Layout::RGB555},
};

const AllowedFormat* FindFormat(const GUID& subtype)
{
    for (const AllowedFormat& format : kAllowedFormats) {
        if (*format.subtype == subtype) {
            return &format;
        }
    }
    return nullptr;
}

// Bytes a sample of this layout holds for a picture of width x height.
size_t PictureBytes(CapturePicture::Layout layout, int width, int height)
{
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    return layout == CapturePicture::Layout::YV12 ? pixels * 3 / 2 : pixels * 2;
}

bool IsH263() { return Config::Value("SYS/Encoder/Mpeg.codec", "MJPEG") == "H263"; }

// MJPEG from the camera goes into the capture file as it came (stamped) when the output is MJPEG
// and pictures are not turned: turning needs the picture, H.263 needs encoding anyway.
bool PassThroughWanted()
{
    return Config::Value<bool>("USR/Encoder/Mpeg.passThrough", true) && !IsH263() && !VideoNeedsRotation();
}

} // namespace

bool CapturerTakesDirectly(const GUID& subtype)
{
    if (subtype == MEDIASUBTYPE_MJPG) {
        return PassThroughWanted();
    }
    const AllowedFormat* allowed = FindFormat(subtype);
    return allowed && Config::Value<bool>(allowed->setting, allowed->byDefault);
}

void RegisterFileCapturer()
{
    RegisterClass(ClassEntry{CLSID_FileCapturer, L"FileCapturer", &CFileCapturer::CreateInstance, 0, {}});
    RegisterGuidName(CLSID_FileCapturer, "CLSID_FileCapturer");
}

// ---- filter

CFileCapturerFilter::CFileCapturerFilter(CFileCapturer* owner, IUnknown* outer, CCritSec* lock)
    : CBaseFilter("FileCapturer", outer, lock, CLSID_FileCapturer), owner(owner)
{
}

CBasePin* CFileCapturerFilter::GetPin(int n) { return n == 0 ? owner->Pin() : nullptr; }

HRESULT CFileCapturerFilter::Run(REFERENCE_TIME start)
{
    Log::Write(Log::Detail, "Starting capture filter...");
    HRESULT hr;
    {
        CAutoLock lock(*m_pLock);
        // The base would pause a stopped filter through our Pause, which closes files: pause the
        // base first so that the file opened here stays open.
        if (m_State == State_Stopped) {
            // Read again: a first start chooses the limit with the camera format, after the
            // capturer was made; no frame is taken while the filter stands stopped.
            owner->ReadFrameRateLimit();
            hr = CBaseFilter::Pause();
            if (FAILED(hr)) {
                return hr;
            }
        }
        owner->StartRecording();
        hr = CBaseFilter::Run(start);
        Log::Write(Log::Detail, "Capture filter started");
    }
    return hr;
}

HRESULT CFileCapturerFilter::Pause()
{
    Log::Write(Log::Detail, "Pausing capture filter...");
    CAutoLock lock(*m_pLock);
    owner->CloseFile(true);
    const HRESULT hr = CBaseFilter::Pause();
    Log::Write(Log::Detail, "Capture filter paused");
    return hr;
}

HRESULT CFileCapturerFilter::Stop()
{
    Log::Write(Log::Detail, "Stopping capture filter...");
    CAutoLock lock(*m_pLock);
    owner->CloseFile(true);
    Log::Write(Log::Detail, "  - stopping base filter...");
    const HRESULT hr = CBaseFilter::Stop();
    Log::Write(Log::Detail, "Capture filter stopped");
    return hr;
}

// ---- pin

CFileCapturerInputPin::CFileCapturerInputPin(CFileCapturer* owner, CBaseFilter* filter, CCritSec* lock,
                                             CCritSec* receiveLock, HRESULT* result)
    : CRenderedInputPin("CFileCapturerInputPin", filter, lock, result, L"Input"), owner(owner),
      receiveLock(receiveLock)
{
}

HRESULT CFileCapturerInputPin::CheckMediaType(const CMediaType* type)
{
    if (!type) {
        return E_POINTER;
    }
    const std::string major = GuidName(type->majortype);
    const std::string sub = GuidName(type->subtype);
    const std::string format = GuidName(type->formattype);
    Log::Writef(Log::Detail, "Capturer media check: type - %s, subtype - %s, format - %s", major.c_str(), sub.c_str(),
                format.c_str());

    bool accepted = false;
    if (type->majortype == MEDIATYPE_Video && type->formattype == FORMAT_VideoInfo) {
        accepted = CapturerTakesDirectly(type->subtype);
    }
    const VIDEOINFOHEADER* info = accepted ? VideoInfo(*type) : nullptr;
    if (!info) {
        return kTypeNotAccepted;
    }
    int w = info->bmiHeader.biWidth;
    int h = std::abs(info->bmiHeader.biHeight);
    if (VideoSizeSwapped()) {
        std::swap(w, h);
    }
    // A type without a frame duration gives 0 fps rather than a division by zero.
    const int fps = info->AvgTimePerFrame > 0 ? static_cast<int>(kUnitsPerSecond / info->AvgTimePerFrame) : 0;
    const std::string video = Util::Format("%dx%d, %d fps", w, h, fps);
    Log::Writef(Log::Info, "Selected capturer media type - %s, subtype - %s, format - %s, video - %s", major.c_str(),
                sub.c_str(), format.c_str(), video.c_str());
    return S_OK;
}

HRESULT CFileCapturerInputPin::Receive(IMediaSample* sample)
{
    CAutoLock lock(*receiveLock);
    if (!owner->IsRecording()) {
        return S_OK;
    }
    return owner->Write(sample);
}

// ---- owner

CUnknown* CFileCapturer::CreateInstance(IUnknown* outer, HRESULT* result)
{
    auto* capturer = new (std::nothrow) CFileCapturer(outer, result);
    if (!capturer) {
        *result = E_OUTOFMEMORY;
    }
    return capturer;
}

CFileCapturer::CFileCapturer(IUnknown* outer, HRESULT* result) : CUnknown("CFileCapturer", outer)
{
    HRESULT status = S_OK;

    limits = StorageLimits::Read();
    const auto kb = [](uint64_t bytes) { return static_cast<unsigned long long>(bytes / 1024); };
    if (!limits.maxFileSize) {
        Log::Write(Log::Detail, "Storage maximum size and maximum file size are unlimited");
    } else if (limits.maxTotalSize) {
        Log::Writef(Log::Detail, "Storage maximum size: %llukb (%llukb per file%s)", kb(limits.maxTotalSize),
                    kb(limits.maxFileSize), limits.fileSizeFromBudget ? ", from the budget" : "");
    } else {
        Log::Writef(Log::Detail, "Storage maximum file size: %llukb", kb(limits.maxFileSize));
    }
    const int sync = Config::Value<int>("SYS/Application/Output.syncSeconds", static_cast<int>(syncSeconds));
    if (sync < 0 || sync > 3600) {
        Log::Writef(Log::Warning, "Output sync interval %d s is out of range (0 to 3600), using %u s", sync, syncSeconds);
    } else {
        syncSeconds = static_cast<uint32_t>(sync);
    }

    ReadFrameRateLimit();

    if (!GetVideoAPI(&dodidAda, &dodidAdaHandle)) {
        const std::string error = platform::LastErrorText(platform::GetLastError());
        Report::Failure(Util::Format("DodidADA API retrieving failed (%s)", error.c_str()),
                        "GetVideoAPI( &dodidAda, &dodidAdaHandle )");
        status = E_FAIL;
        slots = std::make_unique<SlotHandOver>(false);
    } else {
        const bool threaded = Config::Value<bool>("SYS/Encoder/Mpeg.useHelperThread", true);
        slots = std::make_unique<SlotHandOver>(threaded);
        if (threaded) {
            writerThread = std::thread([this] { WriterThreadRoutine(); });
        }
        HRESULT pinResult = S_OK;
        filter.reset(new (std::nothrow) CFileCapturerFilter(this, GetOwner(), &filterLock));
        if (filter) {
            pin.reset(new (std::nothrow)
                          CFileCapturerInputPin(this, filter.get(), &filterLock, &receiveLock, &pinResult));
        }
        if (!filter || !pin) {
            status = E_OUTOFMEMORY;
        } else if (FAILED(pinResult)) {
            status = pinResult;
        }
    }
    if (result) {
        *result = status;
    }
}

CFileCapturer::~CFileCapturer()
{
    CloseFile(true);
    StopWriterThread();
    for (VideoEncoderHandle& encoder : encoders) {
        if (encoder) {
            dodidAda.Encoder.Release(encoder);
            encoder = nullptr;
        }
    }
    dodidAdaHandle.Reset();
    pin.reset();
    filter.reset();
    position.reset();
    watermark.reset();
}

void CFileCapturer::StopWriterThread()
{
    if (!writerThread.joinable()) {
        return;
    }
    recording = false;
    slots->Drain();
    slots->Quit();
    writerThread.join();
}

HRESULT CFileCapturer::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object) {
        return E_POINTER;
    }
    CAutoLock lock(filterLock);
    if (iid == IID_IFileSinkFilter) {
        return GetInterface(static_cast<IFileSinkFilter*>(this), object);
    }
    if (filter && (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist)) {
        return filter->NonDelegatingQueryInterface(iid, object);
    }
    if (iid == IID_IMediaPosition || iid == IID_IMediaSeeking) {
        if (!position) {
            HRESULT hr = S_OK;
            position.reset(new (std::nothrow) CPosPassThru("Pass Through", GetOwner(), &hr, pin.get()));
            if (!position) {
                return E_OUTOFMEMORY;
            }
            if (FAILED(hr)) {
                position.reset();
                return hr;
            }
        }
        return position->NonDelegatingQueryInterface(iid, object);
    }
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CFileCapturer::SetFileName(LPCWSTR fileName, const AM_MEDIA_TYPE*)
{
    if (!fileName) {
        return E_POINTER;
    }
    const std::wstring name(fileName);
    if (name.size() > kMaxName) {
        return kErrorNameTooLong;
    }
    CAutoLock lock(filterLock);
    {
        std::lock_guard guard(fileLock);
        pattern = name;
        patternSet = true;
    }
    // Cleans the storage and fixes the start of the first file; the file holds no frames and is
    // deleted again at once.
    const HRESULT hr = OpenFile();
    CloseFile(true);
    return hr;
}

HRESULT CFileCapturer::GetCurFile(LPWSTR* fileName, AM_MEDIA_TYPE* type)
{
    if (!fileName) {
        return E_POINTER;
    }
    *fileName = nullptr;
    std::wstring name;
    bool set;
    {
        std::lock_guard guard(fileLock);
        name = pattern.substr(0, kMaxName);
        set = patternSet;
    }
    if (set) {
        auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((name.size() + 1) * sizeof(wchar_t)));
        if (!copy) {
            return E_OUTOFMEMORY;
        }
        std::wmemcpy(copy, name.c_str(), name.size() + 1);
        *fileName = copy;
    }
    if (type) {
        std::memset(type, 0, sizeof(*type));
    }
    return S_OK;
}

void CFileCapturer::ReadFrameRateLimit()
{
    const int maxFps = RecordingSetting("Encoder/Mpeg.maxFps", kDefaultMaxFps);
    minFrameInterval = static_cast<uint32_t>(1000 / std::max(maxFps, 1));
}

bool CFileCapturer::IsFileOpen()
{
    std::lock_guard guard(fileLock);
    return current != nullptr;
}

bool CFileCapturer::GetConnectionFormat(CMediaType& type, const VIDEOINFOHEADER*& info)
{
    info = nullptr;
    AM_MEDIA_TYPE connection{};
    if (pin && pin->ConnectionMediaType(&connection) == S_OK) {
        type = connection;
        FreeMediaType(connection);
        info = VideoInfo(type);
    }
    return info != nullptr;
}

// ---- encoders

void CFileCapturer::OpenMJpeg(int32_t width, int32_t height, int32_t frameTime)
{
    if (!dodidAda.Encoder.New) {
        REPORT_ASSERT_TEXT(false, "dodidAda.Encoder.New");
        return;
    }
    if (encoders[0]) {
        return;
    }
    ProfileScope scope(Profiler::HeaderInit);
    const std::string dct = Config::Value("SYS/Encoder/Mpeg.dct", "AUTO");
    const std::string idct = Config::Value("SYS/Encoder/Mpeg.idct", "AUTO");
    const bool h263 = IsH263();
    Log::Writef(Log::Detail, "Mpeg compression mode: %s/%s %s", dct.c_str(), idct.c_str(), h263 ? "H263" : "MJPEG");
    for (int encoderIdx = 0; encoderIdx < 2; ++encoderIdx) {
        const int bitrate = RecordingSetting("Encoder/Mpeg.bitrate", kDefaultBitrateKbps);
        encoders[encoderIdx] = dodidAda.Encoder.New(width, height, frameTime, h263 ? VideoAPI::H263 : VideoAPI::MJPEG,
                                                    bitrate * 1024, 0, dct.c_str(), idct.c_str());
        const char* state = encoders[encoderIdx] ? dodidAda.Encoder.GetState(encoders[encoderIdx]) : "no encoder";
        REPORT_CHECK_TEXT(!state || !*state, "!strlen( dodidAda.Encoder.GetState( encoders[encoderIdx] ) )",
                          "Compressor init failed: %s", state ? state : "");
    }
    encoderWidth = width;
    encoderHeight = height;
}

void CFileCapturer::MatchEncodersToPicture(int32_t width, int32_t height, int32_t frameTime)
{
    // The encoders read exactly the picture size they were made for: a reconnection with another
    // size would make them read past the picture, so they are made again for it.
    if (encoders[0] && (width != encoderWidth || height != encoderHeight)) {
        Log::Writef(Log::Info, "Picture size changed from %dx%d to %dx%d: making the encoders again", encoderWidth,
                    encoderHeight, width, height);
        slots->Drain(); // the writer thread may still hold the other slot's bytes
        for (VideoEncoderHandle& encoder : encoders) {
            if (encoder) {
                dodidAda.Encoder.Release(encoder);
                encoder = nullptr;
            }
        }
    }
    OpenMJpeg(width, height, frameTime);
}

// ---- frames

HRESULT CFileCapturer::Write(IMediaSample* sample)
{
    if (!recording) {
        return S_OK;
    }
    CMediaType type;
    const VIDEOINFOHEADER* info = nullptr;
    if (!GetConnectionFormat(type, info)) {
        REPORT_ASSERT_TEXT(false, "pvi");
        return E_FAIL;
    }
    SlotHeader header;
    header.codec = IsH263() ? CaptureFormat::Codec::H263 : CaptureFormat::Codec::MJpeg;
    header.width = info->bmiHeader.biWidth;
    header.height = std::abs(info->bmiHeader.biHeight);
    if (VideoSizeSwapped()) {
        std::swap(header.width, header.height);
    }
    header.frameTime = static_cast<int32_t>(info->AvgTimePerFrame / 10);
    const int w = header.width, h = header.height;

    // Pass-through frames carry their own size; the encoders are made only for pictures.
    header.passThrough = type.subtype == MEDIASUBTYPE_MJPG;
    if (!watermark) {
        watermark = std::make_unique<Watermark>();
        watermark->SetSecondLineSource(&DriveSensors::StampLine); // the speed and position, when a drive runs
    }
    if (!header.passThrough) {
        MatchEncodersToPicture(w, h, header.frameTime);
    }

    ProfileScope writeScope(Profiler::WriteFile);
    {
        // The limit caps the average rate since the file was opened; the frame waiting for the
        // writer thread counts as taken.
        std::lock_guard guard(paceLock);
        const uint32_t elapsed = static_cast<uint32_t>(Profiler::GetTickMs()) - paceStartTick;
        if (minFrameInterval && elapsed / minFrameInterval < pacedFrames) {
            return S_OK;
        }
        ++pacedFrames;
    }
    const auto unpace = [this] {
        std::lock_guard guard(paceLock);
        pacedFrames -= pacedFrames ? 1 : 0;
    };

    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const uint32_t currEncoder = slots->EncodeSlot();
    uint32_t encoded = 0;
    if (header.passThrough) {
        ProfileScope encodeScope(Profiler::Encode);
        encoded = PassThrough(data, sample->GetActualDataLength(), currEncoder, w, h);
        if (!encoded) {
            unpace(); // dropped and counted; the slot takes the next frame
            return S_OK;
        }
    } else {
        if (!encoders[0]) {
            REPORT_ASSERT_TEXT(false, "encoders[0]");
            unpace();
            return E_FAIL;
        }
        const AllowedFormat* format = FindFormat(type.subtype);
        if (!format) {
            REPORT_ASSERT(false);
            unpace();
            return E_FAIL;
        }
        const size_t needed = PictureBytes(format->layout, w, h);
        const LONG length = sample->GetActualDataLength();
        if (!data || length < 0 || static_cast<size_t>(length) < needed) {
            // A short sample would be read past its end by the conversion and the encoder.
            REPORT_CHECK_TEXT(false, "sample->GetActualDataLength() >= needed", "Sample too small: %d bytes for %dx%d",
                              static_cast<int>(length), w, h);
            unpace();
            return S_OK;
        }
        ProfileScope encodeScope(Profiler::Encode);
        const CapturePicture::Planes planes = CapturePicture::Prepare(format->layout, data, w, h, conversion);
        if (watermark) {
            watermark->Apply(planes.y, w, h);
        }
        const int result = dodidAda.Encoder.Encode(encoders[currEncoder], planes.y, planes.cb, planes.cr);
        encoded = result > 0 ? static_cast<uint32_t>(result) : 0;
    }
    if (!encoded) {
        // No bytes: the frame is dropped and its slot used again for the next one; an empty record
        // would be read as damage.
        REPORT_ASSERT_TEXT(false, "toWrite[currEncoder]");
        unpace();
        return S_OK;
    }
    slotHeader[currEncoder] = header;
    if (header.codec == CaptureFormat::Codec::MJpeg && LiveFrames::Wanted()) {
        // Live viewers see the picture as it is recorded, stamp and all, without a second encode.
        LiveFrames::Offer(SlotBytes(currEncoder), encoded, w, h);
    }

    uint32_t slot;
    {
        ProfileScope waitScope(Profiler::WaitForSync, slots->Threaded());
        slot = slots->HandOver(encoded);
    }
    if (!slots->Threaded()) {
        ProfileScope syncScope(Profiler::HddSync);
        WriteRecord(slot, encoded);
    }
    return S_OK;
}

const uint8_t* CFileCapturer::SlotBytes(uint32_t slot)
{
    return slotHeader[slot].passThrough ? passFrames[slot].data() : dodidAda.Encoder.GetData(encoders[slot]);
}

uint32_t CFileCapturer::PassThrough(const BYTE* data, LONG length, uint32_t slot, int width, int height)
{
    if (!data || length <= 0) {
        media::CountDroppedPicture();
        return 0;
    }
    // The stamp is drawn into the frame's top-left corner alone, at the scale of the whole frame,
    // and must cover no more than the rectangle the pass-through re-codes: rendered first, so the
    // lines drawn are the lines measured.
    watermark->Update();
    const int scale = Watermark::ScaleFor(height);
    const JpegPassThrough::Painter paint = [this, scale](uint8_t* corner, int cornerWidth, int cornerHeight) {
        watermark->Stamp(corner, cornerWidth, cornerHeight, scale);
    };
    const JpegPassThrough::Outcome outcome =
        passThrough.Process(data, static_cast<size_t>(length), watermark->StampWidth(scale),
                            watermark->StampHeight(scale), paint, passFrames[slot]);
    if (outcome != JpegPassThrough::Outcome::Stamped) {
        // As the decoding path does: a camera frame that is not one whole JPEG is not recorded.
        platform::Trace(3, "MJPEG frame dropped: " + passThrough.Reason());
        media::CountDroppedPicture();
        return 0;
    }
    if (passThrough.Width() != width || passThrough.Height() != height) {
        // The file's header names one size for all its frames.
        platform::Trace(3, "MJPEG frame of " + std::to_string(passThrough.Width()) + " x " +
                               std::to_string(passThrough.Height()) + " dropped in a stream of " +
                               std::to_string(width) + " x " + std::to_string(height));
        media::CountDroppedPicture();
        return 0;
    }
    if (passFrames[slot].size() > UINT32_MAX / 2) {
        media::CountDroppedPicture();
        return 0;
    }
    return static_cast<uint32_t>(passFrames[slot].size());
}

void CFileCapturer::WriterThreadRoutine()
{
    uint32_t slot = 0, bytes = 0;
    while (slots->Take(slot, bytes)) {
        {
            ProfileScope scope(Profiler::HddAsync);
            WriteRecord(slot, bytes);
        }
        slots->Done();
    }
}
