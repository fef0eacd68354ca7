// The file capturer's whole write path at 640x480 (pacing off, time stamp on, writer thread on,
// capture files cut at 16 MB and cleaned to a 50 MB budget) against the bare MJPEG encode rate of
// the codec library on the same pictures, in the same run; prints the ratios and the peak memory
// of the process. Capture files go to BENCH_DIR (default /tmp) and are removed at the end.
#include "CapturerTestSource.h"

#include "dodidada/dodidada.h"
#include "media/framework/ObjectFactory.h"
#include "platform/Display.h"
#include "foundation/Config.h"
#include "recording/FileCapturer.h"
#include "foundation/Util.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kPictures = 8;

// A camera-like scene: smooth shading, edges and a little sensor noise, moving from picture to
// picture, so that the encoder does the work it does on the road.
std::vector<std::vector<uint8_t>> MakeYV12Pictures()
{
    std::mt19937 random(7);
    std::vector<std::vector<uint8_t>> pictures;
    for (int n = 0; n < kPictures; ++n) {
        std::vector<uint8_t> picture(kWidth * kHeight * 3 / 2);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                int value = 40 + (x + 4 * n) * 120 / kWidth + y * 60 / kHeight;
                value += ((x / 32 + y / 24 + n) % 5 == 0) ? 50 : 0;
                value += static_cast<int>(random() % 9) - 4;
                picture[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(std::clamp(value, 0, 255));
            }
        }
        uint8_t* cr = &picture[kWidth * kHeight];
        uint8_t* cb = &picture[kWidth * kHeight * 5 / 4];
        for (int y = 0; y < kHeight / 2; ++y) {
            for (int x = 0; x < kWidth / 2; ++x) {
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
    std::vector<uint8_t> packed(kWidth * kHeight * 2);
    const uint8_t* cr = &yv12[kWidth * kHeight];
    const uint8_t* cb = &yv12[kWidth * kHeight * 5 / 4];
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; x += 2) {
            uint8_t* p = &packed[(static_cast<size_t>(y) * kWidth + x) * 2];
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
    static const std::vector<std::vector<uint8_t>> pictures = MakeYV12Pictures();
    return pictures;
}

std::string BenchFolder()
{
    const char* base = std::getenv("BENCH_DIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/tavrel_bench_capturer/";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "Video");
    return folder;
}

const int kBitrateKbps = 1024; // the built-in document's bitrate

void BareMjpegEncode(benchmark::State& state)
{
    VideoAPI api{};
    VideoAPIHandle handle;
    if (!GetVideoAPI(&api, &handle)) {
        state.SkipWithError("libdodidada.so not found");
        return;
    }
    VideoEncoderHandle encoder =
        api.Encoder.New(kWidth, kHeight, 66666, VideoAPI::MJPEG, kBitrateKbps * 1024, 0, "AUTO", "AUTO");
    size_t n = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& picture = Pictures()[n++ % kPictures];
        bytes += api.Encoder.Encode(encoder, picture.data(), &picture[kWidth * kHeight * 5 / 4],
                                    &picture[kWidth * kHeight]);
    }
    api.Encoder.Release(encoder);
    state.SetItemsProcessed(state.iterations());
    state.counters["kB/frame"] = static_cast<double>(bytes) / 1024.0 / static_cast<double>(state.iterations());
}

// A running graph: hand-driven source -> capturer, writing into its own folder.
class CapturerRig {
public:
    explicit CapturerRig(const GUID& subtype) : folder(BenchFolder())
    {
        FILE* user = std::fopen((folder + "config.xml").c_str(), "w");
        std::fprintf(user,
                     "<Config><Application><Output maxFileSize=\"16384\" maxTotalSize=\"51200\"/>"
                     "<Rotation videoAngle=\"90\"/></Application>"
                     "<Encoder><Mpeg maxFps=\"100000\" bitrate=\"%d\"/></Encoder></Config>",
                     kBitrateKbps);
        std::fclose(user);
        config = std::make_unique<Config>(folder + "config.xml", "USR");
        // The built-in settings refuse the packed formats; this run allows YUY2.
        std::string sys = Config::BuiltInDocument();
        sys.replace(sys.find("<YUY2>False</YUY2>"), 18, "<YUY2>True</YUY2>");
        config->MountXml("SYS", sys);
        platform::SetStoredDisplayOrientation(0);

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
        if (FAILED(hr) || !capturer->UsesWriterThread()) {
            return;
        }
        source = new capturertest::CPushSource(capturertest::MakeVideoType(subtype, kWidth, kHeight));
        ComPtr<IBaseFilter> hold(source);
        graph->AddFilter(source, L"Source");
        graph->AddFilter(capturer->Filter(), L"FileCapturer");
        if (graph->ConnectDirect(&source->pin, capturer->Pin(), nullptr) != S_OK) {
            return;
        }
        const std::string pattern =
            folder + "Video/capture %04d.%02d.%02d %02d-%02d-%02d - %04d.%02d.%02d %02d-%02d-%02d.cpt";
        sink->SetFileName(Util::AnsiToUnicode(pattern).c_str(), nullptr);
        ready = control->Run() == S_OK;
    }
    ~CapturerRig()
    {
        if (control) {
            control->Stop();
        }
        control.Reset();
        graph.Reset();
        sink.Reset();
        config.reset();
        std::filesystem::remove_all(folder);
    }
    void Push() { source->Push(pictures[next++ % kPictures]); }
    // Megabytes of capture files in the folder now.
    double KeptMegabytes() const
    {
        uint64_t bytes = 0;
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

void CapturerWritePath(benchmark::State& state, const GUID& subtype)
{
    CapturerRig rig(subtype);
    if (!rig.ready) {
        state.SkipWithError("capturer not running with its writer thread");
        return;
    }
    for (auto _ : state) {
        rig.Push();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["MB kept"] = rig.KeptMegabytes();
}

// The ratio of the two rates from alternating bursts of frames, so that the load of the machine
// (shared with other work) falls on both alike: the median of 15 pairs.
void CapturerVsBareEncode(benchmark::State& state, const GUID& subtype)
{
    VideoAPI api{};
    VideoAPIHandle handle;
    CapturerRig rig(subtype);
    if (!GetVideoAPI(&api, &handle) || !rig.ready) {
        state.SkipWithError("codec library or capturer missing");
        return;
    }
    VideoEncoderHandle encoder =
        api.Encoder.New(kWidth, kHeight, 66666, VideoAPI::MJPEG, kBitrateKbps * 1024, 0, "AUTO", "AUTO");
    constexpr int kPairs = 15;
    constexpr int kBurst = 60; // frames
    std::vector<double> ratios, bareRates, pathRates;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        for (int pair = 0; pair < kPairs; ++pair) {
            auto begin = Clock::now();
            for (int i = 0; i < kBurst; ++i) {
                const std::vector<uint8_t>& picture = Pictures()[i % kPictures];
                benchmark::DoNotOptimize(api.Encoder.Encode(encoder, picture.data(),
                                                            &picture[kWidth * kHeight * 5 / 4],
                                                            &picture[kWidth * kHeight]));
            }
            const double bare = kBurst / std::chrono::duration<double>(Clock::now() - begin).count();
            begin = Clock::now();
            for (int i = 0; i < kBurst; ++i) {
                rig.Push();
            }
            const double path = kBurst / std::chrono::duration<double>(Clock::now() - begin).count();
            bareRates.push_back(bare);
            pathRates.push_back(path);
            ratios.push_back(path / bare);
        }
    }
    api.Encoder.Release(encoder);
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    state.counters["bare fps"] = median(bareRates);
    state.counters["path fps"] = median(pathRates);
    state.counters["ratio"] = median(ratios);
}

// Keeps the median rate of each benchmark for the ratios printed at the end.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            auto ratio = run.counters.find("ratio");
            if (ratio != run.counters.end()) {
                ratiosByName[run.run_name.function_name + "/" + run.run_name.args] = ratio->second;
            }
            if (run.aggregate_name == "median") {
                auto it = run.counters.find("items_per_second");
                if (it != run.counters.end()) {
                    rates[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
                        it->second;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
    std::map<std::string, double> ratiosByName;
};

} // namespace

BENCHMARK(BareMjpegEncode)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3)->UseRealTime();
BENCHMARK_CAPTURE(CapturerWritePath, YV12, MEDIASUBTYPE_YV12)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->Repetitions(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(CapturerWritePath, YUY2, MEDIASUBTYPE_YUY2)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->Repetitions(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(CapturerVsBareEncode, YV12, MEDIASUBTYPE_YV12)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CapturerVsBareEncode, YUY2, MEDIASUBTYPE_YUY2)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    RegisterFileCapturer();
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto bare = reporter.rates.find("BareMjpegEncode");
    if (bare != reporter.rates.end() && bare->second > 0) {
        std::printf("\nbare MJPEG encode: %.1f fps\n", bare->second);
        for (const auto& [name, rate] : reporter.rates) {
            if (name != bare->first) {
                std::printf("%s: %.1f fps, %.3f of the bare encode rate (target >= 0.85)\n", name.c_str(), rate,
                            rate / bare->second);
            }
        }
    }
    for (const auto& [name, ratio] : reporter.ratiosByName) {
        std::printf("%s: median of alternating pairs %.3f of the bare encode rate (target >= 0.85)\n", name.c_str(),
                    ratio);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory (ru_maxrss): %ld kB\n", usage.ru_maxrss);
    benchmark::Shutdown();
    return 0;
}
