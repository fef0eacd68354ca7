// The recording reader's filter and stream: loading the file list, examining and opening capture
// files, the output media types, and filling samples (play, hold, fast play, stop).
#include "playback/FileReader.h"

#include "media/framework/MediaType.h"
#include "platform/Clock.h"
#include "platform/LastError.h"
#include "foundation/Config.h"
#include "foundation/Log.h"
#include "foundation/Report.h"
#include "foundation/Util.h"

#include <cstring>
#include <new>

using CaptureFormat::Record;
using CaptureFormat::RecordStatus;

namespace {

constexpr wchar_t kTab = L'\t';
// Pictures above this many pixels are taken for a damaged header (a 4096 x 4096 camera is far off).
constexpr int64_t kMaxPixels = 4096ll * 4096ll;
// Frame times above this many microseconds are taken for a damaged header: 10 s a frame.
constexpr int32_t kMaxFrameTimeUs = 10000000;

// The paths of a TAB-separated list. A TAB at the very end gives no further path; two TABs in a
// row give an empty one.
std::vector<std::wstring> SplitFileList(const std::wstring& list)
{
    // Trace of "a\tb": the tab at index 1 gives "a" and begin moves to 2. No further tab is found,
    // so "b" is taken. An empty list gives no paths.
    std::vector<std::wstring> paths;
    size_t begin = 0;
    while (begin < list.size()) {
        const size_t tab = list.find(kTab, begin);
        if (tab == std::wstring::npos) {
            paths.push_back(list.substr(begin));
            break;
        }
        paths.push_back(list.substr(begin, tab - begin));
        begin = tab + 1;
    }
    return paths;
}

void ReportOpenFailure(const std::string& path)
{
    // The error text is read when this runs, so it must directly follow the failed open.
    Report::Failure(Util::Format("Opening video file '%s' failed (%s)", path.c_str(),
                                 platform::LastErrorText(platform::GetLastError()).c_str()),
                    "inputFile");
}

void LogFileTime(const char* format, uint64_t utc)
{
    platform::SystemTime local;
    if (platform::FileTimeToLocalSystemTime(utc, local)) {
        // Nothing is logged when the conversion fails. The format must take hour, minute, second,
        // day, month and year in that order.
        Log::Writef(Log::Detail, format, local.hour, local.minute, local.second, local.day, local.month, local.year);
    }
}

VideoDecoding::RgbFormat FormatOf(const GUID& subtype)
{
    // Any subtype other than RGB555 maps to RGB565. FillBuffer first makes sure the subtype is one
    // of the two.
    return subtype == MEDIASUBTYPE_RGB555 ? VideoDecoding::RgbFormat::RGB555 : VideoDecoding::RgbFormat::RGB565;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CFileReaderStream: building, files

CFileReaderStream::CFileReaderStream(HRESULT* result, CFileReader* parent_, LPCWSTR pinName, LPCWSTR fileName)
    : CSourceStream("FileStream", result, parent_, pinName), parent(parent_)
{
    // Read before the lock is taken. ReadNextFrame treats any value of 1 or below as showing every
    // frame.
    fastPlaySpeed = Config::Value<int>("USR/Application/FastPlay.speed", 3);
    if (fastPlaySpeed < 1) {
        // Below 1 there is nothing to skip: fast play then shows every frame, like a speed of 1.
        Log::Writef(Log::Warning, "Fast play speed %d is below 1: fast play shows every frame", fastPlaySpeed);
    }
    CAutoLock lock(streamLock);
    if (!REPORT_ASSERT_TEXT(result && parent_ && pinName && fileName, "phr && pParent && pPinName && fileName")) {
        return;
    }
    // On this failure no file is read and files stays empty.
    if (!GetVideoAPI(&dodidAda, &dodidAdaHandle)) {
        Report::Failure(Util::Format("DodidADA API retrieving failed (%s)",
                                     platform::LastErrorText(platform::GetLastError()).c_str()),
                        "GetVideoAPI( &dodidAda, &dodidAdaHandle )");
        *result = E_FAIL;
        return;
    }
    for (const std::wstring& path : SplitFileList(fileName)) {
        files.push_back(path);
        // GetFileTimes resizes fileTimes to files.size(). Popping the failed path and resizing
        // again keeps the two vectors parallel, so a file with a bad header is left out and the
        // rest still play.
        if (!GetFileTimes(files.size() - 1)) {
            files.pop_back();
            fileTimes.resize(files.size());
            continue;
        }
        Log::Writef(Log::Detail, "Video passed to the reader: '%s'", Util::UnicodeToAnsi(path).c_str());
    }
    if (!files.empty()) {
        // The decoder is sized from the picture size that ReadAndCheckHeader fixed from the first
        // good file; every later file must match it.
        decoder = std::make_unique<VideoDecoder>(dodidAda, m_iImageWidth, m_iImageHeight);
    }
    // Short-circuit: OpenFile is not tried on an empty list, and either failure gives E_FAIL.
    if (!REPORT_ASSERT_TEXT(!files.empty() && OpenFile(0), "!files.empty() && OpenFile( 0 )")) {
        *result = E_FAIL;
    }
}

CFileReaderStream::~CFileReaderStream()
{
    Log::Write(Log::Detail, "Releasing capture stream reader");
    CAutoLock lock(streamLock);
    // The file and its walker are closed before the decoder is released, all under the stream
    // lock.
    CloseFile();
    if (decoder) {
        decoder->Release();
        decoder.reset();
    }
    dodidAdaHandle.Reset();
}

uint32_t CFileReaderStream::RecordingDurationMs() const
{
    // An empty list, or an end before the start, gives 0 instead of wrapping the unsigned
    // difference.
    if (fileTimes.empty() || fileTimes.back().end < fileTimes.front().start) {
        return 0;
    }
    // File times count 100 ns, so dividing by 10000 gives ms. Example: a span of 600000000 becomes
    // 60000 ms.
    return static_cast<uint32_t>((fileTimes.back().end - fileTimes.front().start) / 10000);
}

uint32_t CFileReaderStream::MaxFrameSize() const
{
    // Four bytes per pixel, computed in 64 bits. Because kMaxPixels bounds the picture, 4096 ×
    // 4096 × 4 = 67108864 still fits in 32 bits.
    return static_cast<uint32_t>(static_cast<int64_t>(m_iImageWidth) * m_iImageHeight * 4);
}

bool CFileReaderStream::ReadAndCheckHeader(platform::File& file, const std::string& path,
                                           CaptureFormat::Header& header)
{
    if (!REPORT_CHECK_TEXT(CaptureFormat::ReadHeader(file, header) == CaptureFormat::HeaderStatus::Ok,
                           "strcmp( header, \"VEH2\" ) == 0 || strcmp( header, \"VEMJ\" ) == 0",
                           "Incorrect file header: '%s'", path.c_str())) {
        return false;
    }
    // A header with no picture or no frame time cannot be played (and would divide by zero); a
    // frame time above kMaxFrameTimeUs is damage too (the pacing would wait it out).
    const int64_t pixels = static_cast<int64_t>(header.imageWidth) * header.imageHeight;
    if (!REPORT_CHECK(header.imageWidth > 0 && header.imageHeight > 0 && pixels <= kMaxPixels && header.frameTime > 0 &&
                          header.frameTime <= kMaxFrameTimeUs,
                      "Incorrect video format %dx%d, %d us per frame: '%s'", header.imageWidth, header.imageHeight,
                      header.frameTime, path.c_str())) {
        return false;
    }
    // frameTime follows each header read, so it ends up holding the value of the file last checked
    // or opened.
    frameTime = header.frameTime;
    const int32_t videoWidth = header.imageWidth;
    const int32_t videoHeight = header.imageHeight;
    // A size of 0 means no file has been read yet. The first good header fixes the size, and any
    // file of another size is refused.
    if (!REPORT_CHECK(m_iImageWidth == 0 || m_iImageWidth == videoWidth, "Video size changed") ||
        !REPORT_CHECK(m_iImageHeight == 0 || m_iImageHeight == videoHeight, "Video size changed")) {
        return false;
    }
    m_iImageWidth = videoWidth;
    m_iImageHeight = videoHeight;
    return true;
}

bool CFileReaderStream::GetFileTimes(size_t fileIdx)
{
    // Resized first, so the slot for fileIdx exists even when the file then fails; the caller
    // drops that slot again.
    fileTimes.resize(files.size());
    if (!REPORT_ASSERT(fileIdx < files.size())) {
        return false;
    }
    const std::string path = Util::UnicodeToAnsi(files[fileIdx]);
    platform::File file;
    if (!file.Open(path, platform::File::Mode::Read)) {
        ReportOpenFailure(path);
        return false;
    }
    CaptureFormat::Header header;
    if (!ReadAndCheckHeader(file, path, header)) {
        return false;
    }
    fileTimes[fileIdx] = FileTimes{header.startTime, header.endTime};
    return true;
}

void CFileReaderStream::CloseFile()
{
    // The walker is built over inputFile, so it is dropped before the file is closed.
    walker.reset();
    inputFile.Close();
    readOffset = CaptureFormat::kFirstRecordOffset;
}

bool CFileReaderStream::OpenFile(size_t fileIdx)
{
    // An index past the last file returns false; ReadNextFrame relies on this to end playback.
    if (files.empty() || fileIdx >= files.size()) {
        return false;
    }
    CloseFile();
    // Set before the open, so even a failed open leaves currentFile on this index.
    currentFile = static_cast<uint32_t>(fileIdx);
    const std::string path = Util::UnicodeToAnsi(files[fileIdx]);
    Log::Writef(Log::Detail, "Opening video file: '%s'", path.c_str());
    if (!inputFile.Open(path, platform::File::Mode::Read)) {
        ReportOpenFailure(path);
        return false;
    }
    CaptureFormat::Header header;
    if (!ReadAndCheckHeader(inputFile, path, header)) {
        CloseFile();
        return false;
    }
    // The position is this file's start measured from the first file's start, in 100-ns units.
    // Example: a second file starting 62 s after the first gives 620000000. fileTimes is non-empty
    // whenever files is.
    position = static_cast<int64_t>(header.startTime - fileTimes.front().start);
    Log::Writef(Log::Detail, "Video info: %dx%d, %.1ffps", m_iImageWidth, m_iImageHeight,
                static_cast<double>(1000000.0f / static_cast<float>(frameTime.load())));
    LogFileTime("Video start time: %02d:%02d:%02d %02d.%02d.%04d", header.startTime);
    LogFileTime("Video end time:   %02d:%02d:%02d %02d.%02d.%04d", header.endTime);
    const std::string dct = Config::Value("SYS/Encoder/Mpeg.dct", "AUTO");
    const std::string idct = Config::Value("SYS/Encoder/Mpeg.idct", "AUTO");
    codec = CaptureFormat::CodecOf(header);
    Log::Writef(Log::Detail, "Video decompression mode: %s/%s %s", dct.c_str(), idct.c_str(),
                codec == CaptureFormat::Codec::H263 ? "H263" : "MJPEG");
    // The codec is chosen from each file's own header, and the decoder is prepared again for every
    // file opened.
    const bool prepared =
        codec == CaptureFormat::Codec::H263 ? decoder->PrepareH263(frameTime, dct, idct) : decoder->PrepareJpeg();
    if (!prepared) {
        CloseFile();
        return false;
    }
    // The walker refuses records larger than MaxFrameSize, which ReportBadRecord reports as
    // TooLarge.
    walker.emplace(inputFile, MaxFrameSize());
    readOffset = CaptureFormat::kFirstRecordOffset;
    return true;
}

RecordStatus CFileReaderStream::NextRecord(Record& record)
{
    // With no open file or walker, the read counts as the end of the file.
    if (!inputFile.IsOpen() || !walker) {
        return RecordStatus::End;
    }
    // Truncated and ReadError are turned into End below, so a damaged file stops at the damage and
    // playback moves on to the next file.
    const RecordStatus status = walker->Next(readOffset, record);
    if (status == RecordStatus::Truncated) {
        // A file left open by a power loss: everything before its cut record plays.
        Log::Writef(Log::Warning, "Frame record cut short at 0x%08X: '%s'", static_cast<unsigned>(record.offset),
                    Util::UnicodeToAnsi(files[currentFile]).c_str());
        return RecordStatus::End;
    }
    if (status == RecordStatus::ReadError) {
        Report::ApiFailed(Util::Format("Reading frame record at 0x%08X", static_cast<unsigned>(record.offset)),
                          "inputFile");
        return RecordStatus::End;
    }
    return status;
}

HRESULT CFileReaderStream::ReportBadRecord(RecordStatus status, const Record& record)
{
    const unsigned offset = static_cast<unsigned>(record.offset);
    // Every bad record returns E_FAIL, which FillBuffer passes on and which ends the fill.
    if (status == RecordStatus::Empty) {
        REPORT_CHECK_TEXT(false, "frameSize", "Empty frame at 0x%08X", offset);
    } else if (status == RecordStatus::TooLarge) {
        REPORT_CHECK_TEXT(false, "frameSize <= m_iImageWidth * m_iImageHeight * 4", "Wrong frame size: %d bytes at 0x%08X",
                          static_cast<int>(record.size), offset);
    } else {
        REPORT_CHECK_TEXT(false, "frameSize % 4 == 0", "Damaged frame record: %u bytes at 0x%08X", record.size, offset);
    }
    return E_FAIL;
}

// ---------------------------------------------------------------------------------------------
// CFileReaderStream: media types

HRESULT CFileReaderStream::GetMediaType(int position_, CMediaType* type)
{
    CAutoLock lock(*m_pLock);
    // Position 0 offers RGB565 and position 1 offers RGB555; any higher position means the list
    // has ended.
    if (position_ < 0) {
        return E_INVALIDARG;
    }
    if (position_ > 1) {
        return VFW_S_NO_MORE_ITEMS;
    }
    if (!type) {
        return E_POINTER;
    }
    VIDEOINFO* info = reinterpret_cast<VIDEOINFO*>(type->AllocFormatBuffer(sizeof(VIDEOINFO)));
    if (!info) {
        return E_OUTOFMEMORY;
    }
    std::memset(info, 0, sizeof(VIDEOINFO));
    const bool rgb565 = position_ == 0;
    // Frame time in µs × 10 gives 100-ns units. Example: 40000 µs (25 fps) gives 400000.
    info->AvgTimePerFrame = static_cast<REFERENCE_TIME>(frameTime.load()) * 10;
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = m_iImageWidth;
    info->bmiHeader.biHeight = m_iImageHeight;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = 16;
    info->bmiHeader.biCompression = BI_BITFIELDS;
    // For 16 bits per pixel this comes to width × height × 2 bytes.
    info->bmiHeader.biSizeImage = GetBitmapSize(&info->bmiHeader);
    // The masks for 565 are red 0xF800 and green 0x07E0; for 555 they are red 0x7C00 and green
    // 0x03E0. Blue is 0x001F in both.
    info->dwBitMasks[0] = rgb565 ? 0xF800 : 0x7C00;
    info->dwBitMasks[1] = rgb565 ? 0x07E0 : 0x03E0;
    info->dwBitMasks[2] = 0x001F;
    type->SetType(&MEDIATYPE_Video);
    type->SetSubtype(rgb565 ? &MEDIASUBTYPE_RGB565 : &MEDIASUBTYPE_RGB555);
    type->SetFormatType(&FORMAT_VideoInfo);
    type->SetTemporalCompression(false);
    type->SetSampleSize(info->bmiHeader.biSizeImage);
    return S_OK;
}

HRESULT CFileReaderStream::CheckMediaType(const CMediaType* type)
{
    CAutoLock lock(*m_pLock);
    // Only fixed-size video in one of the two offered subtypes is accepted.
    if (!type || type->majortype != MEDIATYPE_Video || !type->IsFixedSize() ||
        (type->subtype != MEDIASUBTYPE_RGB565 && type->subtype != MEDIASUBTYPE_RGB555)) {
        return E_INVALIDARG;
    }
    const VIDEOINFOHEADER* info = VideoInfo(*type);
    // The height must match exactly, so a negative (top-down) height is refused too.
    if (!info || info->bmiHeader.biWidth != m_iImageWidth || info->bmiHeader.biHeight != m_iImageHeight) {
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT CFileReaderStream::SetMediaType(const CMediaType* type)
{
    CAutoLock lock(*m_pLock);
    if (!REPORT_HR_TEXT(CSourceStream::SetMediaType(type), "CSourceStream::SetMediaType(pMediaType)")) {
        return Report::LastResult();
    }
    Log::Writef(Log::Info, "Set reader media type - %s, subtype - %s, format - %s", GuidName(type->majortype).c_str(),
                GuidName(type->subtype).c_str(), GuidName(type->formattype).c_str());
    return S_OK;
}

HRESULT CFileReaderStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    CAutoLock lock(*m_pLock);
    if (!allocator || !request) {
        return E_POINTER;
    }
    const VIDEOINFOHEADER* info = VideoInfo(m_mt);
    if (!info) {
        return E_FAIL;
    }
    // One buffer of one picture is asked for. An allocator that grants less fails the connection,
    // while a larger buffer is accepted.
    request->cBuffers = 1;
    request->cbBuffer = static_cast<LONG>(GetBitmapSize(&info->bmiHeader));
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) {
        return hr;
    }
    return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

// ---------------------------------------------------------------------------------------------
// CFileReaderStream: filling samples

bool CFileReaderStream::DecodeFrame(uint8_t* out, VideoDecoding::RgbFormat format)
{
    // H263 is decoded into the decoder and then converted into out. MJPEG is decoded straight into
    // out.
    if (codec == CaptureFormat::Codec::H263) {
        return decoder->DecodeH263(buffer.data(), buffer.size()) && decoder->Convert(out, format);
    }
    return decoder->DecodeJpeg(buffer.data(), buffer.size(), out, format);
}

// Example: a speed of 3 passes over two records, advancing the position and offset without reading
// them, and reads the third. framesToPass survives a switch of file, so the skip carries across
// file borders.
HRESULT CFileReaderStream::ReadNextFrame(bool& frameRead, bool& payloadRead)
{
    // Fast play shows one frame in fastPlaySpeed: the ones before it are passed over unread.
    int32_t framesToPass = fastPlay ? fastPlaySpeed : 1;
    for (;;) {
        Record record;
        const RecordStatus status = NextRecord(record);
        if (status == RecordStatus::End) {
            // Onwards in the next file; after the last one (or one that cannot be opened)
            // playing ends, with no frame read.
            const bool nextOpened = OpenFile(static_cast<size_t>(currentFile) + 1);
            // After the last file, or a file that cannot be opened, playing is cleared and later
            // fills show the last picture again.
            playing = nextOpened;
            if (!nextOpened) {
                return S_OK;
            }
            continue;
        }
        if (status != RecordStatus::Ok) {
            return ReportBadRecord(status, record);
        }
        // The position is the end of the last frame read or passed over.
        position += static_cast<int64_t>(frameTime.load()) * 10;
        // The offset moves past the record whether its payload is read or passed over.
        readOffset = record.next();
        if (framesToPass <= 1) {
            frameRead = true;
            payloadRead = REPORT_ASSERT_TEXT(walker->ReadPayload(record, buffer),
                                             "fread( &buffer[0], buffer.size(), 1, inputFile ) == 1");
            return S_OK;
        }
        --framesToPass;
    }
}

HRESULT CFileReaderStream::FillBuffer(IMediaSample* sample)
{
    // The flags are sampled once, here: the application may change them at any time. Taking
    // the refresh clears it in the same step, so a seek that asks for one later (even while this
    // fill runs) leaves it for the next fill.
    const int64_t startTime = position;
    const bool refreshDue = refresh.exchange(false);
    const bool advance = playing || refreshDue;
    if (stopRequested) {
        // Returns before taking the lock or touching the sample.
        return E_FAIL;
    }
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data) {
        return E_FAIL;
    }
    const LONG dataSize = sample->GetSize();

    CAutoLock lock(streamLock);
    // Under the lock: a seek may be making a decoder right now.
    if (!decoder || !decoder->HasDecoder()) {
        return E_FAIL;
    }
    // Paused without a refresh due: no frame is read, the last picture is shown again.
    bool frameRead = false;
    bool payloadRead = false;
    if (advance) {
        const HRESULT hr = ReadNextFrame(frameRead, payloadRead);
        if (FAILED(hr)) {
            return hr;
        }
    }

    // Sixteen bits per pixel, so two bytes each.
    const size_t pictureBytes = static_cast<size_t>(m_iImageWidth) * static_cast<size_t>(m_iImageHeight) * 2;
    if (!REPORT_ASSERT(pictureBytes <= static_cast<size_t>(dataSize))) {
        return E_FAIL;
    }
    // The output format is known before decoding, so that a fresh picture is written into the
    // sample directly.
    AM_MEDIA_TYPE sampleMediaType{};
    if (!REPORT_HR_TEXT(ConnectionMediaType(&sampleMediaType), "ConnectionMediaType( &sampleMediaType )")) {
        return E_FAIL;
    }
    const GUID subtype = sampleMediaType.subtype;
    FreeMediaType(sampleMediaType);
    if (!REPORT_ASSERT_TEXT(subtype == MEDIASUBTYPE_RGB565 || subtype == MEDIASUBTYPE_RGB555, "false")) {
        return E_FAIL;
    }
    // A frame read now is decoded; otherwise the last good picture is shown again. A failed
    // frame, or no picture yet, gives a white sample.
    const bool shown = frameRead ? payloadRead && DecodeFrame(data, FormatOf(subtype))
                                 : decoder->Convert(data, FormatOf(subtype));
    if (!shown) {
        // The whole sample is filled with 0xFF, not just pictureBytes.
        std::memset(data, 0xFF, static_cast<size_t>(dataSize));
    }
    sample->SetActualDataLength(static_cast<LONG>(pictureBytes));

    REFERENCE_TIME stopTime = position;
    // A frame read spans from the old position to the new one. A repeated picture gets one frame
    // period ending at the current position: with 40000 µs and a position of 10000000, it spans
    // 9600000 to 10000000.
    REFERENCE_TIME start = frameRead ? startTime : stopTime - static_cast<REFERENCE_TIME>(frameTime.load()) * 10;
    sample->SetTime(&start, &stopTime);
    sample->SetSyncPoint(1);
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CFileReader

CFileReader::CFileReader() : CSource("FileReader", nullptr, CLSID_FileReader) {}

CFileReader::~CFileReader() { DropStream(); }

CUnknown* CFileReader::CreateInstance(IUnknown* outer, HRESULT* result)
{
    if (result) {
        *result = outer ? E_INVALIDARG : S_OK;
    }
    // Aggregation is refused with E_INVALIDARG and no object.
    return outer ? nullptr : new (std::nothrow) CFileReader();
}

void CFileReader::DropStream()
{
    CAutoLock lock(m_cStateLock);
    // The position object is detached from the stream before its reference is released, so it no
    // longer refers to the stream that is about to be deleted.
    if (seeking) {
        seeking->Detach();
        seeking->NonDelegatingRelease();
        seeking = nullptr;
    }
    // The loop ends only because each deleted stream leaves m_paStreams.
    while (!m_paStreams.empty()) {
        delete m_paStreams.back(); // removes itself from the pin slot
    }
}

CFileReaderStream* CFileReader::Stream()
{
    CAutoLock lock(m_cStateLock);
    // The filter has at most one stream; with none, the callers below do nothing.
    return m_paStreams.empty() ? nullptr : static_cast<CFileReaderStream*>(m_paStreams.front());
}

HRESULT CFileReader::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    // IMediaPosition is answered only by the position object that Load makes. Every other
    // interface goes to the base filter.
    if (iid == IID_IMediaPosition) {
        CAutoLock lock(m_cStateLock);
        if (!object) {
            return E_POINTER;
        }
        if (!seeking) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return seeking->NonDelegatingQueryInterface(iid, object);
    }
    return CSource::NonDelegatingQueryInterface(iid, object);
}

HRESULT CFileReader::Stop()
{
    // Playing is cleared before the base changes state, so the next fill repeats the picture
    // instead of reading.
    SetPlaying(false);
    return CSource::Stop();
}

HRESULT CFileReader::Pause()
{
    SetPlaying(false);
    return CSource::Pause();
}

HRESULT CFileReader::Run(REFERENCE_TIME start)
{
    CAutoLock lock(m_cStateLock);
    // The base pauses a stopped filter first; pause here so that it cannot clear playing again.
    if (IsStopped()) {
        const HRESULT hr = Pause();
        if (FAILED(hr)) {
            return hr;
        }
    }
    // Set after any pause, so the run starts with playing true.
    SetPlaying(true);
    return CSource::Run(start);
}

HRESULT CFileReader::Load(LPCWSTR list)
{
    CAutoLock lock(m_cStateLock);
    if (!list) {
        return E_POINTER;
    }
    // A connected pin cannot be replaced under its peer.
    if (CFileReaderStream* old = Stream(); old && old->IsConnected()) {
        return VFW_E_ALREADY_CONNECTED;
    }
    try {
        // The list is kept in the filter and handed to the new stream, which adds itself as the
        // filter's pin.
        fileList = list;
        DropStream();
        HRESULT hr = S_OK;
        CFileReaderStream* stream = new CFileReaderStream(&hr, this, L"FileStream", fileList.c_str());
        seeking = new CFileReaderPosition(stream, &hr, &positionLock);
        seeking->NonDelegatingAddRef();
        // hr carries the first failure from building the stream or the position object; the
        // objects stay in place even when it is a failure.
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CFileReader::GetFramePeriod(double* seconds)
{
    CFileReaderStream* stream = Stream();
    if (!stream) {
        return E_FAIL;
    }
    if (!seconds) {
        return E_POINTER;
    }
    *seconds = stream->FrameTime() * 0.000001;
    return S_OK;
}

bool CFileReader::IsPlaying()
{
    CFileReaderStream* stream = Stream();
    return stream && stream->IsPlaying();
}

HRESULT CFileReader::SetPlaying(bool value)
{
    if (CFileReaderStream* stream = Stream()) {
        stream->SetPlaying(value);
    }
    return S_OK;
}

HRESULT CFileReader::IsFastPlay()
{
    CFileReaderStream* stream = Stream();
    // The answer is given as S_OK for true and E_FAIL for false.
    return stream && stream->IsFastPlay() ? S_OK : E_FAIL;
}

HRESULT CFileReader::SetFastPlay(bool value)
{
    if (CFileReaderStream* stream = Stream()) {
        stream->SetFastPlay(value);
    }
    return S_OK;
}

HRESULT CFileReader::RequestStop()
{
    if (CFileReaderStream* stream = Stream()) {
        // The stream's next FillBuffer then returns E_FAIL before reading anything.
        stream->RequestStop();
    }
    return S_OK;
}
