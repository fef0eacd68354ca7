// What the capturer benchmarks share: camera-like 640x480 pictures and a running graph of a
// hand-driven source feeding the file capturer, writing into a folder of its own under BENCH_DIR
// (default /tmp) that is removed at the end.
#pragma once

#include "CapturerTestSource.h"

#include "foundation/Config.h"
#include "foundation/Util.h"
#include "media/framework/ObjectFactory.h"
#include "platform/Display.h"
#include "recording/FileCapturer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace capturerbench {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// The count of pictures cycled through by Push and by the bare encode.
constexpr int kPictures = 8;

// A camera-like scene: smooth shading, edges and a little sensor noise, moving from picture to
// picture, so that the encoder does the work it does on the road.
std::vector<std::vector<uint8_t>> MakeYV12Pictures()
{
    // A fixed seed, so every run and every benchmark sees the same noise.
    std::mt19937 random(7);
    std::vector<std::vector<uint8_t>> pictures;
    for (int n = 0; n < kPictures; ++n) {
        // Luma plus two quarter-size chroma planes: 307200 + 2 * 76800 = 460800 bytes.
        std::vector<uint8_t> picture(kWidth * kHeight * 3 / 2);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // A horizontal ramp of 120 levels shifted 4 pixels per picture, plus a vertical
                // ramp of 60; at x 320, y 240, n 0: 40 + 60 + 30 = 130.
                int value = 40 + (x + 4 * n) * 120 / kWidth + y * 60 / kHeight;
                // Blocks of 32x24 where (x/32 + y/24 + n) % 5 is 0 are brighter by 50; the pattern
                // moves one block per picture.
                value += ((x / 32 + y / 24 + n) % 5 == 0) ? 50 : 0;
                // Noise from -4 to +4; the clamp then keeps each value in 0..255.
                value += static_cast<int>(random() % 9) - 4;
                picture[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(std::clamp(value, 0, 255));
            }
        }
        uint8_t* cr = &picture[kWidth * kHeight];
        uint8_t* cb = &picture[kWidth * kHeight * 5 / 4];
        for (int y = 0; y < kHeight / 2; ++y) {
            for (int x = 0; x < kWidth / 2; ++x) {
                // With x below 320 the term (x + n) * 20 / 640 stays within 0..9, and y * 20 / 480
                // within 0..9, so both planes vary only by a few levels.
                cr[y * kWidth / 2 + x] = static_cast<uint8_t>(120 + (x + n) * 20 / kWidth);
                cb[y * kWidth / 2 + x] = static_cast<uint8_t>(135 - y * 20 / kHeight);
            }
        }
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

// The same pictures packed as Y0 U Y1 V.
std::vector<uint8_t> ToYUY2(const std::vector<uint8_t>& yv12)
{
    // Two bytes per pixel: 614400 bytes.
    std::vector<uint8_t> packed(kWidth * kHeight * 2);
    const uint8_t* cr = &yv12[kWidth * kHeight];
    const uint8_t* cb = &yv12[kWidth * kHeight * 5 / 4];
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; x += 2) {
            uint8_t* p = &packed[(static_cast<size_t>(y) * kWidth + x) * 2];
            // Each pair of pixels shares one chroma sample, and rows y and y + 1 read the same
            // chroma row, since the planes are half size both ways.
            const size_t c = static_cast<size_t>(y / 2) * (kWidth / 2) + x / 2;
            p[0] = yv12[static_cast<size_t>(y) * kWidth + x];
            p[1] = cb[c];
            p[2] = yv12[static_cast<size_t>(y) * kWidth + x + 1];
            p[3] = cr[c];
        }
    }
    return packed;
}

const std::vector<std::vector<uint8_t>>& Pictures()
{
    // Built on the first call and then shared by every caller.
    static const std::vector<std::vector<uint8_t>> pictures = MakeYV12Pictures();
    return pictures;
}

// An empty BENCH_DIR counts as unset; the folder is emptied and made again with its Video
// subfolder, and the trailing "/" lets callers append names directly.
std::string BenchFolder(const std::string& name = "tavrel_bench_capturer")
{
    const char* base = std::getenv("BENCH_DIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/" + name + "/";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "Video");
    return folder;
}

// Used by the rig's config and, times 1024, by the bare encoder, so both encode at the same
// bitrate.
constexpr int kBitrateKbps = 1024; // the built-in document's bitrate

// The settings of one rig.
struct RigOptions {
    GUID subtype = MEDIASUBTYPE_YV12;
    // 16384 kB is the 16 MB cut and 51200 kB the 50 MB budget.
    long long maxFileKb = 16384;
    long long maxTotalKb = 51200;
    int syncSeconds = -1; // -1: the built-in value
    std::string folderName = "tavrel_bench_capturer";
};

// A running graph: hand-driven source -> capturer, writing into its own folder.
class CapturerRig {
public:
    explicit CapturerRig(const GUID& subtype) : CapturerRig(RigOptions{subtype}) {}
    // The folder is set up first, so config.xml can be written into it.
    explicit CapturerRig(const RigOptions& options) : folder(BenchFolder(options.folderName))
    {
        const GUID subtype = options.subtype;
        // The USR layer: the file and total size limits, a video angle of 90, and an encoder
        // bitrate with a frame-rate cap of 100000.
        FILE* user = std::fopen((folder + "config.xml").c_str(), "w");
        std::fprintf(user,
                     "<Config><Application><Output maxFileSize=\"%lld\" maxTotalSize=\"%lld\"/>"
                     "<Rotation videoAngle=\"90\"/></Application>"
                     "<Encoder><Mpeg maxFps=\"100000\" bitrate=\"%d\"/></Encoder></Config>",
                     options.maxFileKb, options.maxTotalKb, kBitrateKbps);
        std::fclose(user);
        config = std::make_unique<Config>(folder + "config.xml", "USR");
        // The built-in settings refuse the packed formats; this run allows YUY2.
        std::string sys = Config::BuiltInDocument();
        // 18 is the length of "<YUY2>False</YUY2>"; if that text is absent, find returns npos and
        // replace throws std::out_of_range.
        sys.replace(sys.find("<YUY2>False</YUY2>"), 18, "<YUY2>True</YUY2>");
        config->MountXml("SYS", sys);
        // Only values of 0 or more override; -1 keeps the built-in value.
        if (options.syncSeconds >= 0) {
            config->SetAttribute("SYS/Application/Output", "syncSeconds", options.syncSeconds);
        }
        platform::SetStoredDisplayOrientation(0);

        // A copy of the shared pictures, so that the YUY2 packing below leaves the set the bare
        // encode uses untouched.
        pictures = Pictures();
        if (subtype == MEDIASUBTYPE_YUY2) {
            for (std::vector<uint8_t>& picture : pictures) {
                picture = ToYUY2(picture);
            }
        }
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void**>(&graph));
        graph.As(IID_IMediaControl, control);
        HRESULT hr = E_FAIL;
        capturer = new CFileCapturer(nullptr, &hr);
        sink = capturer;
        // On failure, or without a writer thread, ready stays false and source stays null; the
        // benchmarks check ready before any Push.
        if (FAILED(hr) || !capturer->UsesWriterThread()) {
            return;
        }
        source = new capturertest::CPushSource(capturertest::MakeVideoType(subtype, kWidth, kHeight));
        ComPtr<IBaseFilter> hold(source);
        graph->AddFilter(source, L"Source");
        graph->AddFilter(capturer->Filter(), L"FileCapturer");
        // The source's media type, built from the subtype at 640x480, must be one the capturer's
        // pin accepts.
        if (graph->ConnectDirect(&source->pin, capturer->Pin(), nullptr) != S_OK) {
            return;
        }
        const std::string pattern =
            folder + "Video/capture %04d.%02d.%02d %02d-%02d-%02d - %04d.%02d.%02d %02d-%02d-%02d.cpt";
        sink->SetFileName(Util::AnsiToUnicode(pattern).c_str(), nullptr);
        // ready is true only when the graph actually runs.
        ready = control->Run() == S_OK;
    }
    ~CapturerRig()
    {
        // Stopping first ends the streaming before the graph, the sink and the config go and
        // before the folder is removed.
        if (control) {
            control->Stop();
        }
        control.Reset();
        graph.Reset();
        sink.Reset();
        config.reset();
        std::filesystem::remove_all(folder);
    }
    // Needs a ready rig: source is null otherwise.
    void Push() { source->Push(pictures[next++ % kPictures]); }
    const std::string& Folder() const { return folder; }
    // Megabytes of capture files in the folder now.
    double KeptMegabytes() const
    {
        uint64_t bytes = 0;
        // Sums only the entries directly in Video; 1048576 bytes make one megabyte.
        for (const auto& entry : std::filesystem::directory_iterator(folder + "Video")) {
            bytes += entry.file_size();
        }
        return static_cast<double>(bytes) / 1048576.0;
    }

    bool ready = false;

private:
    std::string folder;
    std::unique_ptr<Config> config;
    std::vector<std::vector<uint8_t>> pictures;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    CFileCapturer* capturer = nullptr;
    ComPtr<IFileSinkFilter> sink;
    capturertest::CPushSource* source = nullptr;
    size_t next = 0;
};

} // namespace capturerbench
