// Recording through the file capturer in a graph: a hand-driven source pushes pictures into the
// capturer's input pin, the test drives the clock, and the capture files left in the Video folder
// are read back (headers, records, names, JPEG frames).
#include "CapturerTestSource.h"

#include "media/framework/DroppedPictures.h"
#include "media/framework/ObjectFactory.h"
#include "platform/Display.h"
#include "platform/Files.h"
#include "recording/CaptureFormat.h"
#include "recording/CapturePicture.h"
#include "foundation/Config.h"
#include "recording/FileCapturer.h"
#include "recording/LiveFrames.h"
#include "recording/StorageCleaner.h"
#include "foundation/Profiler.h"
#include "recording/TimeSpanName.h"
#include "support/FakeVolume.h"
#include "support/JpegEncode.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <sys/resource.h>
#include <thread>

#include <jpeglib.h>

using capturertest::CPushSource;
using capturertest::MakeVideoType;
using testing_support::FakeVolume;
using testing_support::LogCapture;
using testing_support::ManualClock;
using testing_support::TempDir;

namespace {

const char* const kPattern = "Video\\capture %04d.%02d.%02d %02d-%02d-%02d - %04d.%02d.%02d %02d-%02d-%02d.cpt";

struct Settings {
    long long maxFileKb = 0;
    long long maxTotalKb = 0;
    std::string maxTotalText; // the budget as written, when not a plain number
    int reserveMb = 0;        // the free-space guard keeps twice the per-file limit free
    int maxFps = 1000; // 1 ms between frames: nothing paced away unless a test asks
    int videoAngle = 90; // with the display at 0 this leaves pictures unturned
    int bufferKb = 512;
    bool helperThread = true;
    std::string codec = "MJPEG";
    bool allowYuv422 = false;
    const char* passThrough = nullptr; // the setting as written; null leaves it out
};

struct CaptureFile {
    std::string name;
    std::vector<uint8_t> bytes;
    CaptureFormat::Header header;
    std::vector<CaptureFormat::Record> records;
    CaptureFormat::RecordStatus end = CaptureFormat::RecordStatus::End;
};

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::error_code gone; // a file the storage worker is deleting right now
    const uintmax_t size = std::filesystem::file_size(path, gone);
    if (gone) {
        return {};
    }
    std::vector<uint8_t> bytes(size);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f) {
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }
    return bytes;
}

// One graph: source -> capturer, with its own folder, log, settings and clock.
class Recorder {
public:
    explicit Recorder(const Settings& s = Settings()) : clock(ManualClock::Local(2026, 12, 12, 8, 28, 42))
    {
        std::filesystem::create_directory(dir.File("Video"));
        const std::string total = s.maxTotalText.empty() ? std::to_string(s.maxTotalKb) : s.maxTotalText;
        dir.Write("config.xml",
                  Util::Format("<Config><Application><Output maxFileSize=\"%lld\" maxTotalSize=\"%s\" bufferSize=\"%d\"/>"
                               "<Rotation videoAngle=\"%d\"/></Application><Encoder><Mpeg maxFps=\"%d\"/></Encoder>"
                               "</Config>",
                               s.maxFileKb, total.c_str(), s.bufferKb, s.videoAngle, s.maxFps));
        config = std::make_unique<Config>(dir.File("config.xml"), "USR");
        std::string sys = Config::BuiltInDocument();
        if (s.allowYuv422) {
            for (const char* name : {"YUY2", "YVYU", "UYVY"}) {
                const std::string from = Util::Format("<%s>False</%s>", name, name);
                sys.replace(sys.find(from), from.size(), Util::Format("<%s>True</%s>", name, name));
            }
        }
        config->MountXml("SYS", sys);
        config->SetAttribute("SYS/Encoder/Mpeg", "useHelperThread", s.helperThread ? "true" : "false");
        config->SetAttribute("SYS/Encoder/Mpeg", "codec", s.codec);
        config->SetAttribute("SYS/Application/Output", "reserveMB", s.reserveMb);
        if (s.passThrough) {
            config->SetAttribute("USR/Encoder/Mpeg", "passThrough", s.passThrough);
        }
        platform::SetStoredDisplayOrientation(0);

        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&graph)),
                  S_OK);
        EXPECT_EQ(graph.As(IID_IMediaControl, control), S_OK);
        EXPECT_EQ(graph.As(IID_IMediaEventEx, events), S_OK);
        HRESULT hr = E_FAIL;
        capturer = new CFileCapturer(nullptr, &hr);
        sink = capturer;
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(graph->AddFilter(capturer->Filter(), L"FileCapturer"), S_OK);
    }
    ~Recorder()
    {
        control->Stop();
        events.Reset();
        control.Reset();
        graph.Reset();
        sink.Reset();
    }

    HRESULT Connect(const CMediaType& type)
    {
        source = new CPushSource(type);
        ComPtr<IBaseFilter> hold(source);
        EXPECT_EQ(graph->AddFilter(source, L"Source"), S_OK);
        return graph->ConnectDirect(&source->pin, capturer->Pin(), nullptr);
    }
    HRESULT SetFileName(const std::string& pattern = kPattern)
    {
        return sink->SetFileName(Util::AnsiToUnicode(dir.Path() + pattern).c_str(), nullptr);
    }
    // Pushes count pictures, stepMs apart on the clock.
    void Push(const std::vector<uint8_t>& picture, int count = 1, uint32_t stepMs = 40)
    {
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(source->Push(picture), S_OK);
            clock.Advance(stepMs);
        }
    }

    // The graph events queued so far, codes only.
    std::vector<LONG> Events()
    {
        std::vector<LONG> codes;
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
            codes.push_back(code);
            events->FreeEventParams(code, p1, p2);
        }
        return codes;
    }

    // The capture files in the Video folder, oldest first, read and walked.
    std::vector<CaptureFile> Files() const
    {
        std::vector<CaptureFile> files;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.File("Video"))) {
            if (entry.path().extension() == ".cpt") {
                names.push_back(entry.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            CaptureFile file;
            file.name = name;
            file.bytes = ReadAll(dir.File("Video/" + name));
            if (file.bytes.empty() && !std::filesystem::exists(dir.File("Video/" + name))) {
                continue; // deleted meanwhile
            }
            if (file.bytes.size() >= CaptureFormat::kHeaderSize) {
                file.header = CaptureFormat::DecodeHeader(file.bytes.data());
                platform::File handle(dir.File("Video/" + name), platform::File::Mode::Read);
                CaptureFormat::RecordWalker walker(handle, CaptureFormat::MaxPayload(file.header));
                uint64_t offset = CaptureFormat::kFirstRecordOffset;
                CaptureFormat::Record record;
                while ((file.end = walker.Next(offset, record)) == CaptureFormat::RecordStatus::Ok) {
                    file.records.push_back(record);
                    offset = record.next();
                }
            }
            files.push_back(std::move(file));
        }
        return files;
    }
    size_t RecordCount() const
    {
        size_t count = 0;
        for (const CaptureFile& file : Files()) {
            count += file.records.size();
        }
        return count;
    }

    TempDir dir;
    LogCapture log;
    ManualClock clock;
    std::unique_ptr<Config> config;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEventEx> events;
    CFileCapturer* capturer = nullptr;
    ComPtr<IFileSinkFilter> sink;
    CPushSource* source = nullptr;
};

// A smooth picture with constant chroma, in the layout of subtype.
std::vector<uint8_t> Picture(const GUID& subtype, int w, int h, uint8_t cb = 90, uint8_t cr = 170)
{
    auto luma = [&](int x, int y) { return static_cast<uint8_t>(60 + x * 100 / w + y * 50 / h); };
    std::vector<uint8_t> picture;
    if (subtype == MEDIASUBTYPE_YV12) {
        picture.resize(static_cast<size_t>(w) * h * 3 / 2);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                picture[static_cast<size_t>(y) * w + x] = luma(x, y);
            }
        }
        std::fill(picture.begin() + w * h, picture.begin() + w * h * 5 / 4, cr);
        std::fill(picture.begin() + w * h * 5 / 4, picture.end(), cb);
        return picture;
    }
    picture.resize(static_cast<size_t>(w) * h * 2);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; x += 2) {
            uint8_t* p = &picture[(static_cast<size_t>(y) * w + x) * 2];
            const uint8_t y0 = luma(x, y), y1 = luma(x + 1, y);
            if (subtype == MEDIASUBTYPE_YUY2) {
                p[0] = y0, p[1] = cb, p[2] = y1, p[3] = cr;
            } else if (subtype == MEDIASUBTYPE_YVYU) {
                p[0] = y0, p[1] = cr, p[2] = y1, p[3] = cb;
            } else if (subtype == MEDIASUBTYPE_UYVY) {
                p[0] = cb, p[1] = y0, p[2] = cr, p[3] = y1;
            }
        }
    }
    return picture;
}

std::vector<uint8_t> Noise(int w, int h, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> picture(static_cast<size_t>(w) * h * 3 / 2);
    for (uint8_t& value : picture) {
        value = static_cast<uint8_t>(random());
    }
    return picture;
}

struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// Decodes a JPEG payload to Y, Cb, Cr per pixel (3 bytes each); false when it is no JPEG.
bool DecodeYCbCr(const uint8_t* data, size_t size, int& w, int& h, std::vector<uint8_t>& out)
{
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = [](j_common_ptr common) { longjmp(reinterpret_cast<JpegError*>(common->err)->jump, 1); };
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_YCbCr;
    jpeg_start_decompress(&info);
    w = static_cast<int>(info.output_width);
    h = static_cast<int>(info.output_height);
    out.resize(static_cast<size_t>(w) * h * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &out[static_cast<size_t>(info.output_scanline) * w * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

std::string LocalName(uint64_t start, uint64_t end)
{
    std::string name;
    TimeSpanName::FormatUtc("capture %04d.%02d.%02d %02d-%02d-%02d - %04d.%02d.%02d %02d-%02d-%02d.cpt", start, end,
                            name);
    return name;
}

uint64_t Le64(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | bytes[offset + i];
    }
    return value;
}

// Every file left after a clean stop: closed name matching its header, whole records only,
// measured frame time, and each file starting where the previous one ended.
void ExpectClosedChain(const std::vector<CaptureFile>& files)
{
    for (size_t i = 0; i < files.size(); ++i) {
        const CaptureFile& file = files[i];
        SCOPED_TRACE(file.name);
        EXPECT_EQ(file.name.find("7777"), std::string::npos);
        EXPECT_TRUE(CaptureFormat::IsValidMagic(file.header));
        EXPECT_EQ(file.end, CaptureFormat::RecordStatus::End);
        ASSERT_FALSE(file.records.empty());
        // The name shows the start of the header, and an end read from the clock once more after
        // the header was patched (the same second, or later when the clock moved meanwhile).
        const std::string expected = LocalName(file.header.startTime, file.header.endTime);
        const size_t endPart = std::string("capture 2026.12.12 08-28-42 - ").size();
        EXPECT_EQ(file.name.substr(0, endPart), expected.substr(0, endPart));
        EXPECT_GE(file.name.substr(endPart), expected.substr(endPart));
        EXPECT_EQ(file.header.frameTime, CaptureFormat::MeasuredFrameTime(file.header.startTime, file.header.endTime,
                                                                          static_cast<uint32_t>(file.records.size())));
        if (i > 0) {
            const std::vector<uint8_t>& previous = files[i - 1].bytes;
            EXPECT_TRUE(std::equal(file.bytes.begin() + 16, file.bytes.begin() + 24, previous.begin() + 24));
        }
    }
}

class WithAndWithoutWriterThread : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(FileCapturer, WithAndWithoutWriterThread, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WriterThread" : "StreamingThread"; });

// ---- construction and settings

TEST(FileCapturer, StorageLimitsAndFrameIntervalFromTheSettings)
{
    constexpr uint64_t KB = 1024;
    struct Case {
        long long fileKb, totalKb;
        const char* totalText;
        int maxFps;
        const char* line;
        uint64_t fileBytes, totalBytes, intervalMs;
    };
    const Case cases[] = {
        {0, 0, "", 50, "Storage maximum size and maximum file size are unlimited", 0, 0, 20},
        // A budget without a per-file limit: a tenth of it, within 1 MB and 1 GB and never above it.
        {0, 51200, "", 50, "Storage maximum size: 51200kb (5120kb per file, from the budget)", 5120 * KB, 51200 * KB, 20},
        {0, 512, "", 50, "Storage maximum size: 512kb (512kb per file, from the budget)", 512 * KB, 512 * KB, 20},
        {0, 4096, "", 50, "Storage maximum size: 4096kb (1024kb per file, from the budget)", 1024 * KB, 4096 * KB, 20},
        {0, 314572800, "", 50, "Storage maximum size: 314572800kb (1048576kb per file, from the budget)", 1048576 * KB,
         314572800 * KB, 20},
        {16384, 0, "", 15, "Storage maximum file size: 16384kb", 16384 * KB, 0, 66},
        {16384, 51200, "", 0, "Storage maximum size: 51200kb (16384kb per file)", 16384 * KB, 51200 * KB, 1000},
        {100000, 51200, "", 1, "Storage maximum size: 51200kb (51200kb per file)", 51200 * KB, 51200 * KB, 1000},
        // Cards of many gigabytes: the limits are bytes in 64 bits, never wrapped at 4 GiB.
        {16384, 4194304, "", 10, "Storage maximum size: 4194304kb (16384kb per file)", 16384 * KB, 4194304 * KB, 100},
        {16384, 4194560, "", 10, "Storage maximum size: 4194560kb (16384kb per file)", 16384 * KB, 4194560 * KB, 100},
        {6291456, 33554432, "", 10, "Storage maximum size: 33554432kb (6291456kb per file)", 6291456 * KB,
         33554432 * KB, 100},
        // A budget that fits no 64-bit byte count is refused, not wrapped.
        {16384, 0, "99999999999999999999", 10, "Storage maximum file size: 16384kb", 16384 * KB, 0, 100},
    };
    for (const Case& c : cases) {
        Settings s;
        s.maxFileKb = c.fileKb, s.maxTotalKb = c.totalKb, s.maxTotalText = c.totalText, s.maxFps = c.maxFps;
        Recorder r(s);
        SCOPED_TRACE(c.line);
        EXPECT_EQ(r.log.Count(c.line), 1u);
        EXPECT_EQ(r.capturer->MaxFileSize(), c.fileBytes);
        EXPECT_EQ(r.capturer->MaxTotalSize(), c.totalBytes);
        EXPECT_EQ(r.capturer->Reserve(), 2 * c.fileBytes);
        EXPECT_EQ(r.capturer->MinFrameInterval(), c.intervalMs);
        EXPECT_EQ(r.log.Count("Storage maximum"), 1u);
        EXPECT_EQ(r.log.Count("Storage setting USR/Application/Output.maxTotalSize=\"99999999999999999999\" is not a "
                              "size in kb that can be used"),
                  *c.totalText ? 1u : 0u);
    }
}

TEST(FileCapturer, ClassFactoryMakesTheFilterWithOneInputPin)
{
    Recorder r;
    RegisterFileCapturer();
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(CoCreateInstance(CLSID_FileCapturer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&filter)),
              S_OK);
    ComPtr<IFileSinkFilter> sink;
    EXPECT_EQ(filter.As(IID_IFileSinkFilter, sink), S_OK);
    ComPtr<IMediaPosition> position;
    EXPECT_EQ(filter.As(IID_IMediaPosition, position), S_OK);
    ComPtr<IPin> input;
    ASSERT_EQ(filter->FindPin(L"Input", &input), S_OK);
    PIN_INFO info{};
    ASSERT_EQ(input->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.dir, PINDIR_INPUT);
    info.pFilter->Release();
    CLSID clsid{};
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_FileCapturer);
}

// ---- media types

TEST(FileCapturer, MediaTypeCheckFollowsTheAllowedFormats)
{
    constexpr HRESULT kRefused = MakeResult(0x80040248u);
    struct Case {
        CMediaType type;
        bool allow422;
        int videoAngle;
        HRESULT expected;
        const char* selected; // the video part of the selection line
    };
    CMediaType audio = MakeVideoType(MEDIASUBTYPE_YV12, 176, 144);
    audio.SetType(&MEDIATYPE_Audio);
    const Case cases[] = {
        {MakeVideoType(MEDIASUBTYPE_YV12, 176, 144, 15), false, 90, S_OK, "176x144, 15 fps"},
        {MakeVideoType(MEDIASUBTYPE_RGB565, 176, 144, 30), false, 90, S_OK, "176x144, 30 fps"},
        {MakeVideoType(MEDIASUBTYPE_RGB555, 176, 144, 30), false, 90, S_OK, "176x144, 30 fps"},
        {MakeVideoType(MEDIASUBTYPE_YUY2, 176, 144), false, 90, kRefused, nullptr},
        {MakeVideoType(MEDIASUBTYPE_YVYU, 176, 144), false, 90, kRefused, nullptr},
        {MakeVideoType(MEDIASUBTYPE_UYVY, 176, 144), false, 90, kRefused, nullptr},
        {MakeVideoType(MEDIASUBTYPE_UYVY, 176, 144), true, 90, S_OK, "176x144, 15 fps"},
        {MakeVideoType(MEDIASUBTYPE_I420, 176, 144), true, 90, kRefused, nullptr},
        {MakeVideoType(MEDIASUBTYPE_YV12, 176, 144, 15, FORMAT_None), false, 90, kRefused, nullptr},
        {audio, false, 90, kRefused, nullptr},
        // A quarter turn exchanges width and height.
        {MakeVideoType(MEDIASUBTYPE_YV12, 320, 240, 15), false, 0, S_OK, "240x320, 15 fps"},
        // No frame duration: 0 fps, not a division by zero.
        {MakeVideoType(MEDIASUBTYPE_YV12, 320, 240, 0), false, 90, S_OK, "320x240, 0 fps"},
    };
    for (const Case& c : cases) {
        Settings s;
        s.allowYuv422 = c.allow422, s.videoAngle = c.videoAngle;
        Recorder r(s);
        const std::string sub = GuidName(c.type.subtype);
        SCOPED_TRACE(sub + (c.selected ? c.selected : ""));
        EXPECT_EQ(r.capturer->Pin()->CheckMediaType(&c.type), c.expected);
        EXPECT_EQ(r.log.Count("    Capturer media check: type - " + GuidName(c.type.majortype) + ", subtype - " + sub +
                              ", format - " + GuidName(c.type.formattype)),
                  1u);
        if (c.selected) {
            EXPECT_EQ(r.log.Count("+++ Selected capturer media type - MEDIATYPE_Video, subtype - " + sub +
                                  ", format - FORMAT_VideoInfo, video - " + c.selected),
                      1u);
        } else {
            EXPECT_FALSE(r.log.Contains("Selected capturer media type"));
        }
    }
}

// ---- file names and the sink interface

TEST(FileCapturer, SetFileNameTakesThePatternAndLeavesNoEmptyFile)
{
    Recorder r;
    EXPECT_EQ(r.sink->SetFileName(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(r.sink->SetFileName(std::wstring(261, L'a').c_str(), nullptr), CFileCapturer::kErrorNameTooLong);
    LPWSTR name = nullptr;
    ASSERT_EQ(r.sink->GetCurFile(&name, nullptr), S_OK);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(r.capturer->OpenFile(), CFileCapturer::kErrorInvalidName);
    EXPECT_EQ(r.SetFileName("Video/%s.cpt"), CFileCapturer::kErrorInvalidName);

    ASSERT_EQ(r.SetFileName(), S_OK);
    AM_MEDIA_TYPE type;
    std::memset(&type, 0xAB, sizeof(type));
    ASSERT_EQ(r.sink->GetCurFile(&name, &type), S_OK);
    EXPECT_EQ(Util::UnicodeToAnsi(name), r.dir.Path() + kPattern);
    EXPECT_EQ(type.majortype, GUID_NULL);
    EXPECT_EQ(type.pbFormat, nullptr);
    CoTaskMemFree(name);

    // The test open and close made a file under the placeholder name and deleted it again.
    const std::string placeholder = r.dir.Path() + "Video\\capture 2026.12.12 08-28-42 - 7777.77.77 77-77-77.cpt";
    EXPECT_EQ(r.log.Count("Opening capture file: '" + placeholder + "'"), 1u);
    EXPECT_EQ(r.log.Count("Deleting empty file: '" + placeholder + "'"), 1u);
    EXPECT_TRUE(r.Files().empty());

    // A run without frames leaves nothing either.
    ASSERT_EQ(r.Connect(MakeVideoType(MEDIASUBTYPE_YV12, 64, 48)), S_OK);
    ASSERT_EQ(r.control->Run(), S_OK);
    ASSERT_EQ(r.control->Stop(), S_OK);
    EXPECT_TRUE(r.Files().empty());
    for (const char* line : {"Starting capture filter...", "Capture filter started", "Stopping capture filter...",
                             "  - stopping base filter...", "Capture filter stopped"}) {
        EXPECT_TRUE(r.log.Contains(line)) << line;
    }
}

TEST(FileCapturer, OpeningCleansTheStorageDownToTheBudget)
{
    Settings s;
    s.maxFileKb = 16384, s.maxTotalKb = 51200;
    Recorder r(s);
    struct Old {
        const char* name;
        uint32_t kb;
        bool kept;
    };
    // Newest first: with the new file counted at the per-file limit the running totals are 32768,
    // 49152, 65536 and 75536 KB against 51200; the empty file goes whatever the budget.
    const Old files[] = {
        {"capture 2026.12.05 10-00-00 - 2026.12.05 11-00-00.cpt", 0, false},
        {"capture 2026.12.04 10-00-00 - 2026.12.04 11-00-00.cpt", 16384, true},
        {"capture 2026.12.03 10-00-00 - 2026.12.03 11-00-00.cpt", 16384, true},
        {"capture 2026.12.02 10-00-00 - 7777.77.77 77-77-77.cpt", 16384, false},
        {"capture 2026.12.01 10-00-00 - 2026.12.01 11-00-00.cpt", 10000, false},
    };
    for (const Old& f : files) {
        r.dir.Write("Video/" + std::string(f.name), "");
        std::filesystem::resize_file(r.dir.File("Video/" + std::string(f.name)), uintmax_t{f.kb} * 1024);
    }
    ASSERT_EQ(r.SetFileName(), S_OK);
    for (const Old& f : files) {
        EXPECT_EQ(std::filesystem::exists(r.dir.File("Video/" + std::string(f.name))), f.kept) << f.name;
    }
    EXPECT_EQ(r.log.Count("Cleaning file storage"), 1u);
}

// ---- frames

TEST(FileCapturer, EveryPixelFormatReachesTheEncoderWithItsChromaInPlace)
{
    const int w = 64, h = 48;
    const CapturePicture::RgbYab red565 = CapturePicture::ConvertRgbPixel(0xF800, true);
    const CapturePicture::RgbYab red555 = CapturePicture::ConvertRgbPixel(0x7C00, false);
    struct Case {
        GUID subtype;
        std::vector<uint8_t> picture;
        int y, cb, cr; // expected below the time stamp; y < 0: the smooth picture's own luma
    };
    auto rgb = [&](uint16_t pixel) {
        std::vector<uint8_t> picture(w * h * 2);
        for (size_t i = 0; i < picture.size(); i += 2) {
            picture[i] = static_cast<uint8_t>(pixel), picture[i + 1] = static_cast<uint8_t>(pixel >> 8);
        }
        return picture;
    };
    const Case cases[] = {
        {MEDIASUBTYPE_YV12, Picture(MEDIASUBTYPE_YV12, w, h), -1, 90, 170},
        {MEDIASUBTYPE_YUY2, Picture(MEDIASUBTYPE_YUY2, w, h), -1, 90, 170},
        {MEDIASUBTYPE_YVYU, Picture(MEDIASUBTYPE_YVYU, w, h), -1, 90, 170},
        {MEDIASUBTYPE_UYVY, Picture(MEDIASUBTYPE_UYVY, w, h), -1, 90, 170},
        {MEDIASUBTYPE_RGB565, rgb(0xF800), red565.y, red565.b, red565.a},
        {MEDIASUBTYPE_RGB555, rgb(0x7C00), red555.y, red555.b, red555.a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(GuidName(c.subtype));
        Settings s;
        s.allowYuv422 = true;
        Recorder r(s);
        ASSERT_EQ(r.Connect(MakeVideoType(c.subtype, w, h)), S_OK);
        ASSERT_EQ(r.SetFileName(), S_OK);
        ASSERT_EQ(r.control->Run(), S_OK);
        r.Push(c.picture);
        ASSERT_EQ(r.control->Stop(), S_OK);
        const std::vector<CaptureFile> files = r.Files();
        ASSERT_EQ(files.size(), 1u);
        ASSERT_EQ(files[0].records.size(), 1u);
        EXPECT_EQ(std::string(files[0].header.header, 4), "VEMJ");
        EXPECT_EQ(files[0].header.imageWidth, w);
        EXPECT_EQ(files[0].header.imageHeight, h);
        const CaptureFormat::Record& record = files[0].records[0];
        int dw = 0, dh = 0;
        std::vector<uint8_t> decoded;
        ASSERT_TRUE(DecodeYCbCr(&files[0].bytes[record.payloadOffset()], record.size, dw, dh, decoded));
        ASSERT_EQ(dw, w);
        ASSERT_EQ(dh, h);
        // Below the time stamp (18 rows, and a JPEG block row of margin) the picture is what was sent.
        double yError = 0, cb = 0, cr = 0;
        int count = 0;
        for (int y = 24; y < h; ++y) {
            for (int x = 0; x < w; ++x, ++count) {
                const uint8_t* p = &decoded[(static_cast<size_t>(y) * w + x) * 3];
                const int expectedY = c.y >= 0 ? c.y : 60 + x * 100 / w + y * 50 / h;
                yError += std::abs(p[0] - expectedY);
                cb += p[1], cr += p[2];
            }
        }
        EXPECT_LT(yError / count, 3.0);
        EXPECT_NEAR(cb / count, c.cb, 3.0);
        EXPECT_NEAR(cr / count, c.cr, 3.0);
        // The time stamp: near-white digits in the top-left corner, which the picture never has.
        int bright = 0;
        for (int y = 0; y < 18; ++y) {
            for (int x = 0; x < w; ++x) {
                bright += decoded[(static_cast<size_t>(y) * w + x) * 3] > 200 ? 1 : 0;
            }
        }
        EXPECT_GT(bright, 20);
    }
}

TEST_P(WithAndWithoutWriterThread, PacingKeepsTheAverageRateSinceTheFileWasOpened)
{
    Settings s;
    s.maxFps = 50, s.helperThread = GetParam();
    Recorder r(s);
    EXPECT_EQ(r.capturer->UsesWriterThread(), GetParam());
    ASSERT_EQ(r.Connect(MakeVideoType(MEDIASUBTYPE_YV12, 64, 48)), S_OK);
    ASSERT_EQ(r.SetFileName(), S_OK);
    ASSERT_EQ(r.control->Run(), S_OK);
    // One frame every millisecond for 105 ms: frames 0 to 5 at 0, 20, ... 100 ms.
    r.Push(Picture(MEDIASUBTYPE_YV12, 64, 48), 105, 1);
    ASSERT_EQ(r.control->Stop(), S_OK);
    const std::vector<CaptureFile> files = r.Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].records.size(), 6u);
    ExpectClosedChain(files);
    // 105 ms over 6 frames.
    EXPECT_EQ(files[0].header.frameTime, 17500);
}

TEST_P(WithAndWithoutWriterThread, FilesAreCutAtTheLimitAndFormAChain)
{
    Settings s;
    s.maxFileKb = 24, s.helperThread = GetParam();
    Recorder r(s);
    const int w = 96, h = 64;
    ASSERT_EQ(r.Connect(MakeVideoType(MEDIASUBTYPE_YV12, w, h)), S_OK);
    ASSERT_EQ(r.SetFileName(), S_OK);
    ASSERT_EQ(r.control->Run(), S_OK);
    Profiler::Reset();
    media::TakeDroppedPictures();
    const int frames = 40;
    for (int i = 0; i < frames; ++i) {
        // A second apart, so that no two files share the second their names start with.
        r.Push(Noise(w, h, static_cast<uint32_t>(i)), 1, 1000);
        if (i == 3) {
            // Pictures the camera path dropped as damaged are counted in the log at the switch.
            media::CountDroppedPicture();
            media::CountDroppedPicture();
        }
    }
    ASSERT_EQ(r.control->Stop(), S_OK);

    const std::vector<CaptureFile> files = r.Files();
    ASSERT_GE(files.size(), 3u);
    ExpectClosedChain(files);
    // Every encoded frame is in a file. The writer thread's switch may restart the pace just
    // before a frame that arrives in the same millisecond, which is then paced away.
    EXPECT_EQ(r.RecordCount(), static_cast<size_t>(Profiler::Count(Profiler::Encode)));
    EXPECT_GE(r.RecordCount(), frames - files.size());
    const uint64_t limit = 24 * 1024;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        EXPECT_LE(files[i].bytes.size(), limit);
        EXPECT_EQ(files[i].header.imageWidth, w);
        if (i + 1 < files.size()) {
            // The file was cut because the next record would not have fitted, and not earlier.
            EXPECT_GT(files[i].bytes.size() + files[i + 1].records[0].size + CaptureFormat::kRecordOverhead, limit);
        }
    }
    EXPECT_EQ(r.log.Count("File size exceeded maximum one, reopening new one"), files.size() - 1);
    EXPECT_EQ(r.log.Count("2 damaged or short camera pictures were dropped while '"), 1u);
    EXPECT_EQ(r.log.Count("Renaming file: '"), files.size());
}

TEST_P(WithAndWithoutWriterThread, PauseClosesTheFileAndTheNextRunContinuesWhereItEnded)
{
    Settings s;
    s.helperThread = GetParam(), s.allowYuv422 = true;
    Recorder r(s);
    ASSERT_EQ(r.Connect(MakeVideoType(MEDIASUBTYPE_YUY2, 64, 48)), S_OK);
    ASSERT_EQ(r.SetFileName(), S_OK);
    r.clock.Advance(3000); // the first file starts at SetFileName, not at the run
    ASSERT_EQ(r.control->Run(), S_OK);
    r.Push(Picture(MEDIASUBTYPE_YUY2, 64, 48), 5);
    ASSERT_EQ(r.control->Pause(), S_OK);
    EXPECT_EQ(r.Files().size(), 1u);
    r.Push(Picture(MEDIASUBTYPE_YUY2, 64, 48), 3); // no file while paused: dropped
    r.clock.Advance(60000);
    ASSERT_EQ(r.control->Run(), S_OK);
    r.Push(Picture(MEDIASUBTYPE_YUY2, 64, 48), 4);
    ASSERT_EQ(r.control->Stop(), S_OK);

    const std::vector<CaptureFile> files = r.Files();
    ASSERT_EQ(files.size(), 2u);
    ExpectClosedChain(files);
    EXPECT_EQ(files[0].records.size(), 5u);
    EXPECT_EQ(files[1].records.size(), 4u);
    EXPECT_EQ(files[0].name, "capture 2026.12.12 08-28-42 - 2026.12.12 08-28-45.cpt");
    EXPECT_EQ(Le64(files[1].bytes, 16), Le64(files[0].bytes, 24));
    EXPECT_TRUE(r.log.Contains("Capture filter paused"));
}

TEST(FileCapturer, FilesShorterThanASecondAreAllKeptUnderClosedNames)
{
    Recorder r;
    ASSERT_EQ(r.Connect(MakeVideoType(MEDIASUBTYPE_YV12, 64, 48)), S_OK);
    ASSERT_EQ(r.SetFileName(), S_OK);
    // Three files within 08:28:42: the second and third would be named like the first.
    for (int run = 0; run < 3; ++run) {
        ASSERT_EQ(r.control->Run(), S_OK);
        r.Push(Picture(MEDIASUBTYPE_YV12, 64, 48), 2 + run, 50);
        ASSERT_EQ(r.control->Pause(), S_OK);
    }
    ASSERT_EQ(r.control->Stop(), S_OK);
    const std::vector<CaptureFile> files = r.Files();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(r.RecordCount(), 9u);
    EXPECT_EQ(files[0].name, "capture 2026.12.12 08-28-42 - 2026.12.12 08-28-42.cpt");
    EXPECT_EQ(files[1].name, "capture 2026.12.12 08-28-42 - 2026.12.12 08-28-43.cpt");
    EXPECT_EQ(files[2].name, "capture 2026.12.12 08-28-42 - 2026.12.12 08-28-44.cpt");
    EXPECT_FALSE(r.log.Contains("Renaming file failed"));
}

TEST_P(WithAndWithoutWriterThread, StoppingWhileFramesArriveLosesNoEncodedFrame)
{
    Settings s;
    s.helperThread = GetParam();
    Recorder r(s);
    ASSERT_EQ(r.Connect(MakeVideoType(MEDIASUBTYPE_YV12, 160, 120)), S_OK);
    ASSERT_EQ(r.SetFileName(), S_OK);
    Profiler::Reset();
    const std::vector<uint8_t> picture = Picture(MEDIASUBTYPE_YV12, 160, 120);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(r.control->Run(), S_OK);
        std::atomic<bool> quit{false};
        std::thread streaming([&] {
            while (!quit) {
                if (FAILED(r.source->Push(picture))) {
                    break;
                }
                r.clock.Advance(2);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        // Pausing closes the file while the source goes on delivering; a stop closes it while the
        // last frame may still be on its way through the capturer.
        ASSERT_EQ(round < 2 ? r.control->Pause() : r.control->Stop(), S_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        quit = true;
        streaming.join();
    }
    ASSERT_EQ(r.control->Stop(), S_OK);
    const std::vector<CaptureFile> files = r.Files();
    EXPECT_EQ(files.size(), 3u);
    ExpectClosedChain(files);
    EXPECT_GT(r.RecordCount(), 0u);
    EXPECT_EQ(r.RecordCount(), static_cast<size_t>(Profiler::Count(Profiler::Encode)));
}

TEST(FileCapturer, AFrameTheEncoderCannotMakeIsDroppedWithoutStoppingTheWriterThread)
{
    Settings s;
    s.codec = "H263"; // the H.263 encoder refuses a picture size that is not a multiple of 4
    Recorder r(s);
    ASSERT_EQ(r.Connect(MakeVideoType(MEDIASUBTYPE_YV12, 66, 50)), S_OK);
    ASSERT_EQ(r.SetFileName(), S_OK);
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(r.control->Run(), S_OK);
        r.Push(Picture(MEDIASUBTYPE_YV12, 66, 50), 3);
        ASSERT_EQ(r.control->Stop(), S_OK);
    }
    EXPECT_EQ(r.log.Count("Compressor init failed"), 2u);
    EXPECT_EQ(r.log.Count("Condition: toWrite[currEncoder]"), 6u);
    // No empty record was written: the files held no frame and were deleted.
    EXPECT_TRUE(r.Files().empty());
    EXPECT_EQ(r.log.Count("Deleting empty file"), 3u);
}

// A card that fills up and frees again: the file in hand is closed with what reached it, the graph
// is told, and recording goes on in a new file once there is room, with no empty or unnamed file.
TEST_P(WithAndWithoutWriterThread, AFullDiskHoldsRecordingUpUntilThereIsRoomAgain)
{
    Settings s;
    s.helperThread = GetParam(), s.bufferKb = 8;
    Recorder r(s);
    const int w = 96, h = 64;
    FakeVolume volume(r.dir.File("Video"), 60 * 1024);
    ASSERT_EQ(r.Connect(MakeVideoType(MEDIASUBTYPE_YV12, w, h)), S_OK);
    ASSERT_EQ(r.SetFileName(), S_OK);
    ASSERT_EQ(r.control->Run(), S_OK);
    uint32_t seed = 0;
    std::vector<LONG> events;
    while (events.empty() && seed < 100) {
        r.Push(Noise(w, h, seed++), 1, 1000);
        events = r.Events();
    }
    ASSERT_FALSE(events.empty()) << "the card never filled";
    EXPECT_EQ(events.front(), EC_CAPTURE_STORAGE_FAILED);
    // The cause stays in the lines, also when the write failed on the buffered writer's thread.
    EXPECT_EQ(r.log.Count("Capture file cannot be written (0x80070070 There is not enough space on the disk)"), 1u);
    EXPECT_EQ(r.log.Count("Recording is held up: a capture file cannot be written (0x80070070"), 1u);

    // Full to the last byte for 20 s: a try every 3 s, each failing.
    volume.SetCapacity(0);
    for (int i = 0; i < 20; ++i) {
        r.Push(Noise(w, h, seed++), 1, 1000);
    }
    events = r.Events();
    if (!events.empty()) {
        EXPECT_EQ(events.back(), EC_CAPTURE_STORAGE_FAILED);
    }
    EXPECT_FALSE(r.capturer->IsFileOpen());
    EXPECT_GE(r.log.Count("Trying to open a capture file again"), 4u);
    size_t heldUpFiles = 0; // closed ones: a failed try may still be on its way out
    for (const CaptureFile& file : r.Files()) {
        heldUpFiles += file.name.find("7777") == std::string::npos ? 1 : 0;
    }

    volume.SetCapacity(1 << 20); // room again
    for (int i = 0; i < 10; ++i) {
        r.Push(Noise(w, h, seed++), 1, 1000);
    }
    events = r.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), EC_CAPTURE_STORAGE_RESUMED);
    EXPECT_TRUE(r.capturer->IsFileOpen());
    ASSERT_EQ(r.control->Stop(), S_OK);

    // Every file has a real name and whole records only; the tries on the full card left nothing.
    const std::vector<CaptureFile> files = r.Files();
    ASSERT_EQ(files.size(), heldUpFiles + 1);
    for (const CaptureFile& file : files) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(file.name.find("7777"), std::string::npos);
        EXPECT_EQ(file.end, CaptureFormat::RecordStatus::End);
        ASSERT_FALSE(file.records.empty());
        // The header's span covers the frames in the file (to the microsecond the frame time
        // is truncated to), not frames that never reached the card.
        const uint64_t span = file.records.size() * static_cast<uint64_t>(file.header.frameTime) * 10;
        EXPECT_GE(file.header.endTime, file.header.startTime + span);
        EXPECT_LE(file.header.endTime, file.header.startTime + span + 10 * file.records.size());
    }
    EXPECT_GE(files.back().records.size(), 6u); // tries come every 3 s
    // The last file starts when recording resumed, not where the one before it ended.
    EXPECT_GT(files.back().header.startTime, files.front().header.endTime + 15 * platform::kFileTimeUnitsPerSecond);
}

// Loop recording without a budget: on a small card the oldest capture files make room, and only they.
TEST(FileCapturer, ASmallCardKeepsRecordingByDeletingTheOldestCaptureFiles)
{
    struct Case {
        const char* what;
        long long budgetKb;
    };
    const Case cases[] = {{"no budget", 0}, {"a budget larger than the card", 1 << 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings s;
        s.maxFileKb = 32, s.maxTotalKb = c.budgetKb; // a reserve of 64 kB
        Recorder r(s);
        const std::vector<std::string> old = {"capture 2026.12.01 10-00-00 - 2026.12.01 11-00-00.cpt",
                                              "capture 2026.12.02 10-00-00 - 2026.12.02 11-00-00.cpt",
                                              "capture 2026.12.03 10-00-00 - 2026.12.03 11-00-00.cpt"};
        for (const std::string& name : old) {
            r.dir.Write("Video/" + name, std::string(50 * 1024, 'o'));
        }
        r.dir.Write("Video/notes.txt", std::string(50 * 1024, 'n'));
        FakeVolume volume(r.dir.File("Video"), 300 * 1024);
        const int w = 160, h = 120;
        ASSERT_EQ(r.Connect(MakeVideoType(MEDIASUBTYPE_YV12, w, h)), S_OK);
        ASSERT_EQ(r.SetFileName(), S_OK);
        ASSERT_EQ(r.control->Run(), S_OK);
        Profiler::Reset();
        // Far more than the card holds.
        for (int i = 0; i < 500; ++i) {
            r.Push(Noise(w, h, static_cast<uint32_t>(i)), 1, 1000);
        }
        ASSERT_EQ(r.control->Stop(), S_OK);
        EXPECT_TRUE(r.Events().empty()) << "recording was never held up";
        const std::vector<CaptureFile> files = r.Files();
        std::vector<CaptureFile> recorded;
        for (const CaptureFile& file : files) {
            if (file.name.rfind("capture 2026.12.12", 0) == 0) {
                recorded.push_back(file);
            }
        }
        for (const std::string& name : old) {
            EXPECT_FALSE(std::filesystem::exists(r.dir.File("Video/" + name))) << name;
        }
        EXPECT_EQ(r.dir.Read("Video/notes.txt").size(), 50u * 1024);
        // The newest files remain as one chain; the oldest of this recording went too.
        ASSERT_GE(recorded.size(), 4u);
        ExpectClosedChain(recorded);
        EXPECT_LT(r.RecordCount(), static_cast<size_t>(Profiler::Count(Profiler::Encode)));
        EXPECT_GT(r.log.Count("Free space below the reserve: "), 0u);
        // Oldest first: the removal lines follow the names' order.
        std::vector<std::string> removed = r.log.Matching("   Removing file: '");
        EXPECT_TRUE(std::is_sorted(removed.begin(), removed.end())) << ::testing::PrintToString(removed);
        EXPECT_LE(volume.Used(), 300u * 1024);
    }
}

// A card filled with other files: nothing of them is deleted; recording stops cleanly at full.
TEST(FileCapturer, ACardFullOfOtherFilesStopsRecordingWithoutDeletingAnything)
{
    Settings s;
    s.reserveMb = 1, s.bufferKb = 8;
    Recorder r(s);
    r.dir.Write("Video/notes.txt", std::string(900 * 1024, 'n'));
    FakeVolume volume(r.dir.File("Video"), 920 * 1024);
    const int w = 96, h = 64;
    ASSERT_EQ(r.Connect(MakeVideoType(MEDIASUBTYPE_YV12, w, h)), S_OK);
    ASSERT_EQ(r.SetFileName(), S_OK);
    ASSERT_EQ(r.control->Run(), S_OK);
    for (int i = 0; i < 60; ++i) {
        r.Push(Noise(w, h, static_cast<uint32_t>(i)), 1, 1000);
    }
    const std::vector<LONG> events = r.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), EC_CAPTURE_STORAGE_FAILED);
    ASSERT_EQ(r.control->Stop(), S_OK);
    EXPECT_EQ(r.dir.Read("Video/notes.txt").size(), 900u * 1024);
    EXPECT_FALSE(r.log.Contains("   Removing file: '"));
    EXPECT_TRUE(r.log.Contains("No recording left to delete"));
    size_t records = 0;
    for (const CaptureFile& file : r.Files()) {
        if (file.name == "notes.txt") {
            continue;
        }
        SCOPED_TRACE(file.name);
        EXPECT_EQ(file.name.find("7777"), std::string::npos);
        EXPECT_EQ(file.end, CaptureFormat::RecordStatus::End);
        records += file.records.size();
    }
    EXPECT_GT(records, 0u);
}

} // namespace

// ---- the storage's own file-size limit and the clock

// A card whose file system takes files up to a size (FAT32: 4 GiB - 1; here a process file-size
// limit of 40 kB stands in): files are cut below it as at the per-file limit, and recording is
// never held up. When the limit was not known beforehand (the volume does not tell), the refused
// write (EFBIG) switches files at once, with the cause in the log, and later files are cut below
// the size learnt.
TEST(FileCapturer, TheStoragesFileSizeLimitCutsFilesWithoutHoldingRecordingUp)
{
    struct Case {
        const char* what;
        bool announced; // the volume tells its limit
    };
    const Case cases[] = {{"limit known", true}, {"limit found by a refused write", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings s;
        s.bufferKb = 8;
        Recorder r(s);
        std::optional<FakeVolume> volume; // a volume that does not tell its limit
        if (!c.announced) {
            volume.emplace(r.dir.File("Video"), 1ull << 30);
        }
        const int w = 96, h = 64;
        ASSERT_EQ(r.Connect(MakeVideoType(MEDIASUBTYPE_YV12, w, h)), S_OK);
        const uint64_t limit = 40 * 1024;
        rlimit saved{};
        ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved));
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = limit;
        ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
        ASSERT_EQ(r.SetFileName(), S_OK);
        ASSERT_EQ(r.control->Run(), S_OK);
        Profiler::Reset();
        for (int i = 0; i < 120; ++i) {
            r.Push(Noise(w, h, static_cast<uint32_t>(i)), 1, 1000);
        }
        ASSERT_EQ(r.control->Stop(), S_OK);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);

        EXPECT_TRUE(r.Events().empty()) << "recording was held up";
        EXPECT_FALSE(r.log.Contains("Recording is held up"));
        const std::vector<CaptureFile> files = r.Files();
        ASSERT_GE(files.size(), 4u);
        for (const CaptureFile& file : files) {
            SCOPED_TRACE(file.name);
            EXPECT_LE(file.bytes.size(), limit);
            EXPECT_EQ(file.end, CaptureFormat::RecordStatus::End);
            EXPECT_FALSE(file.records.empty());
        }
        const size_t encoded = static_cast<size_t>(Profiler::Count(Profiler::Encode));
        if (c.announced) {
            ExpectClosedChain(files);
            EXPECT_EQ(r.RecordCount(), encoded) << "a frame was lost at a switch";
            EXPECT_EQ(r.log.Count("Capture files are cut below 40.0 kB"), 1u);
        } else {
            // Once: the frames still in the 8 kB buffer then are lost, none after.
            EXPECT_EQ(r.log.Count("Capture file reached the largest size the storage takes"), 1u);
            EXPECT_TRUE(r.log.Contains("(0x800700DF The file size exceeds the limit allowed and cannot be saved)"));
            EXPECT_FALSE(r.log.Contains("0x00000000"));
            EXPECT_GE(r.RecordCount() + 3, encoded);
        }
    }
}

// The ring keeps the newest footage whatever the clock does: cleaning goes by the order the
// files were recorded in, not by their names (local times) nor by the clock's times.
TEST(FileCapturer, CleaningDeletesTheOldestFootageFirstWhateverTheClockDid)
{
    constexpr char kBerlin[] = "CET-1CEST,M3.5.0,M10.5.0/3"; // Europe/Berlin
    struct Case {
        const char* what;
        const char* zone;      // while the first part records
        const char* nextZone;  // while the second part records
        int64_t jumpSeconds;   // the clock set by this much between the parts
        bool restart;          // the parts are two recordings
    };
    const Case cases[] = {
        {"clock set back an hour while recording", "UTC", "UTC", -3600, false},
        {"clock set back a day while recording", "UTC", "UTC", -86400, false},
        {"clock set forward a day while recording", "UTC", "UTC", 86400, false},
        {"autumn change in Europe/Berlin", kBerlin, kBerlin, 0, false},
        {"time zone changed between two recordings", "UTC", "EST5EDT", 0, true},
        {"clock set back an hour between two recordings", "UTC", "UTC", -3600, true},
    };
    const std::string savedZone = std::getenv("TZ") ? std::getenv("TZ") : "UTC";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setenv("TZ", c.zone, 1);
        tzset();
        Settings s;
        s.maxFileKb = 24;
        Recorder r(s);
        if (c.zone == kBerlin) {
            // 02:58:40 summer time; at 03:00 the clocks go back to 02:00.
            r.clock.SetNow(ManualClock::Local(2026, 10, 25, 2, 58, 40));
        }
        const int w = 96, h = 64;
        ASSERT_EQ(r.Connect(MakeVideoType(MEDIASUBTYPE_YV12, w, h)), S_OK);
        ASSERT_EQ(r.SetFileName(), S_OK);
        ASSERT_EQ(r.control->Run(), S_OK);
        uint32_t seed = 0;
        for (int i = 0; i < 40; ++i) {
            r.Push(Noise(w, h, seed++), 1, 1000);
        }
        if (c.restart) {
            ASSERT_EQ(r.control->Stop(), S_OK);
        }
        setenv("TZ", c.nextZone, 1);
        tzset();
        r.clock.SetNow(r.clock.Now() + static_cast<uint64_t>(c.jumpSeconds * 10000000));
        if (c.restart) {
            ASSERT_EQ(r.control->Run(), S_OK);
        }
        for (int i = 0; i < 40; ++i) {
            r.Push(Noise(w, h, seed++), 1, 1000);
        }
        ASSERT_EQ(r.control->Stop(), S_OK);

        // The files in the order they were made, from the log's open and rename lines.
        std::vector<std::string> made, placeholders;
        for (const std::string& line : r.log.Matching("Renaming file: '")) {
            const size_t arrow = line.find("' > '");
            const std::string from = line.substr(0, arrow);
            const std::string to = line.substr(arrow + 5, line.rfind('\'') - arrow - 5);
            const std::string name = to.substr(to.find_last_of("/\\") + 1);
            const auto again = std::find(placeholders.begin(), placeholders.end(), from);
            if (again != placeholders.end()) {
                made[static_cast<size_t>(again - placeholders.begin())] = name; // a second try of the same file
            } else {
                placeholders.push_back(from);
                made.push_back(name);
            }
        }
        const std::vector<CaptureFile> files = r.Files();
        ASSERT_EQ(files.size(), made.size()) << "two files got one name";
        ASSERT_GE(made.size(), 6u);
        for (const CaptureFile& file : files) {
            EXPECT_GT(file.header.frameTime, 0) << file.name;
            // Frames come as fast as the machine pushes them; a jump of the clock (an hour: 180 s
            // a frame) must not reach the frame time. A minute leaves room for a loaded machine.
            EXPECT_LT(file.header.frameTime, 600000000) << file.name;
            EXPECT_GE(file.header.endTime, file.header.startTime) << file.name;
        }

        // A budget that holds about half of them: the newest half stays.
        uint64_t total = 0;
        for (const CaptureFile& file : files) {
            total += file.bytes.size();
        }
        StorageLimits::Limits budget;
        budget.maxFileSize = 1;
        budget.maxTotalSize = total / 2;
        StorageCleaner::CleanFileStorage(r.dir.Path() + kPattern, budget);
        std::vector<std::string> left;
        for (const CaptureFile& file : r.Files()) {
            left.push_back(file.name);
        }
        ASSERT_FALSE(left.empty());
        ASSERT_LT(left.size(), made.size());
        std::vector<std::string> newest(made.end() - static_cast<ptrdiff_t>(left.size()), made.end());
        std::sort(newest.begin(), newest.end());
        EXPECT_EQ(left, newest) << "made: " << ::testing::PrintToString(made);
    }
    setenv("TZ", savedZone.c_str(), 1);
    tzset();
}

namespace {

// A camera's 4:2:2 MJPEG frame without Huffman tables, of a busy picture.
std::vector<uint8_t> CameraFrame(int w, int h)
{
    std::mt19937 random(7);
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) {
        rgb[i] = static_cast<uint8_t>(((i / 3) % w) * 2 + random() % 64);
    }
    testing_support::JpegOptions options;
    options.lumaVSampling = 1;
    options.quality = 85;
    const std::vector<uint8_t> jpeg = testing_support::EncodeRgbJpeg(rgb, w, h, options);
    return testing_support::WithoutHuffmanTables(jpeg);
}

} // namespace

TEST(FileCapturer, MjpegFramesAreRecordedAsTheCameraMadeThemWithTheStampWrittenIn)
{
    const int w = 320, h = 240;
    const std::vector<uint8_t> frame = CameraFrame(w, h);
    Recorder r;
    ASSERT_EQ(r.Connect(MakeVideoType(MEDIASUBTYPE_MJPG, w, h)), S_OK);
    ASSERT_EQ(r.SetFileName(), S_OK);
    ASSERT_EQ(r.control->Run(), S_OK);
    media::TakeDroppedPictures();
    // A phone watches live: the first frame is taken for it (the next ones come within the interval).
    LiveFrames::Watch();
    std::this_thread::sleep_for(std::chrono::milliseconds(LiveFrames::kIntervalMs));
    const uint64_t liveBefore = LiveFrames::Latest().sequence;
    r.Push(frame);
    r.Push(std::vector<uint8_t>(frame.begin(), frame.begin() + static_cast<long>(frame.size() * 2 / 3))); // cut short
    r.Push(CameraFrame(160, 120)); // not the stream's size
    r.Push(frame);
    ASSERT_EQ(r.control->Stop(), S_OK);
    EXPECT_TRUE(r.log.Contains("2 damaged or short camera pictures were dropped"));

    const std::vector<CaptureFile> files = r.Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(std::string(files[0].header.header, 4), "VEMJ");
    EXPECT_EQ(files[0].header.imageWidth, w);
    EXPECT_EQ(files[0].header.imageHeight, h);
    ASSERT_EQ(files[0].records.size(), 2u);
    int cw = 0, ch = 0;
    std::vector<uint8_t> camera;
    ASSERT_TRUE(DecodeYCbCr(frame.data(), frame.size(), cw, ch, camera));
    for (const CaptureFormat::Record& record : files[0].records) {
        int dw = 0, dh = 0;
        std::vector<uint8_t> decoded;
        ASSERT_TRUE(DecodeYCbCr(&files[0].bytes[record.payloadOffset()], record.size, dw, dh, decoded));
        ASSERT_EQ(dw, w);
        ASSERT_EQ(dh, h);
        // Luma outside the stamp's MCUs (160 x 24 at 4:2:2) is the camera's; inside it the digits.
        int different = 0, bright = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const size_t at = (static_cast<size_t>(y) * w + x) * 3;
                if (x >= 160 || y >= 24) {
                    different += decoded[at] != camera[at];
                } else if (y < 18) {
                    bright += decoded[at] > 220 && camera[at] < 200;
                }
            }
        }
        EXPECT_EQ(different, 0);
        EXPECT_GT(bright, 100);
    }
    // The live viewer got the first frame as it was recorded, stamp and all, and, on a machine
    // slow enough that the interval passed meanwhile, the last one; never a dropped one.
    const LiveFrames::Frame live = LiveFrames::Latest();
    ASSERT_GT(live.sequence, liveBefore);
    ASSERT_LE(live.sequence, liveBefore + files[0].records.size());
    ASSERT_TRUE(live.jpeg);
    const CaptureFormat::Record& shown = files[0].records[live.sequence - liveBefore - 1];
    const auto recorded = files[0].bytes.begin() + static_cast<long>(shown.payloadOffset());
    EXPECT_TRUE(std::equal(live.jpeg->begin(), live.jpeg->end(), recorded, recorded + shown.size));
    EXPECT_EQ(live.width, w);
    EXPECT_EQ(live.height, h);
}

TEST(FileCapturer, MjpegIsTakenAsItComesOnlyWhenNothingNeedsThePicture)
{
    const struct {
        const char* name;
        const char* passThrough;
        std::string codec;
        int videoAngle;
        bool accepted;
    } cases[] = {
        {"by default", nullptr, "MJPEG", 90, true},
        {"switched off", "0", "MJPEG", 90, false},
        {"H.263 output", "1", "H263", 90, false},
        {"pictures turned", "1", "MJPEG", 270, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        s.passThrough = c.passThrough;
        s.codec = c.codec;
        s.videoAngle = c.videoAngle;
        Recorder r(s);
        const CMediaType type = MakeVideoType(MEDIASUBTYPE_MJPG, 320, 240);
        EXPECT_EQ(r.capturer->Pin()->CheckMediaType(&type) == S_OK, c.accepted);
    }
}
