// The file capturer's whole write path at 640x480 (pacing off, time stamp on, writer thread on,
// capture files cut at 16 MB and cleaned to a 50 MB budget) against the bare MJPEG encode rate of
// the codec library on the same pictures, in the same run; prints the ratios and the peak memory
// of the process. Capture files go to BENCH_DIR (default /tmp) and are removed at the end.
#include "CapturerRig.h"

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

using namespace capturerbench;

// Encodes the rig's shared pictures straight through the codec library, at the same size, in MJPEG
// and at kBitrateKbps * 1024, with no graph around it, so that its rate is the ceiling the
// capturer's path is measured against.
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
    // n runs on across iterations, so n++ % kPictures cycles through the eight pictures: 0..7,
    // then 0 again.
    size_t n = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& picture = Pictures()[n++ % kPictures];
        // The planes go in as luma, then the plane at 5/4 of the luma size (384000 bytes in at
        // 640x480), then the plane right after luma (307200); MakeYV12Pictures names these cb and
        // cr.
        bytes += api.Encoder.Encode(encoder, picture.data(), &picture[kWidth * kHeight * 5 / 4],
                                    &picture[kWidth * kHeight]);
    }
    api.Encoder.Release(encoder);
    // One item is one frame, so items_per_second is frames per second; RateReporter reads it from
    // the median of the three repetitions.
    state.SetItemsProcessed(state.iterations());
    state.counters["kB/frame"] = static_cast<double>(bytes) / 1024.0 / static_cast<double>(state.iterations());
}

// Each iteration pushes one frame into the running graph, so the rate is how fast the whole write
// path takes frames.
void CapturerWritePath(benchmark::State& state, const GUID& subtype)
{
    CapturerRig rig(subtype);
    // A rig that is not ready still stops its graph and removes its folder in its destructor.
    if (!rig.ready) {
        state.SkipWithError("capturer not running with its writer thread");
        return;
    }
    for (auto _ : state) {
        rig.Push();
    }
    state.SetItemsProcessed(state.iterations());
    // Read after the loop, so with maxTotalKb at 51200 it shows how much the cleaning left in the
    // folder.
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
    // Iterations(1), so this body runs once: 15 pairs, each 60 bare encodes followed by 60 pushes.
    for (auto _ : state) {
        for (int pair = 0; pair < kPairs; ++pair) {
            auto begin = Clock::now();
            for (int i = 0; i < kBurst; ++i) {
                const std::vector<uint8_t>& picture = Pictures()[i % kPictures];
                benchmark::DoNotOptimize(api.Encoder.Encode(encoder, picture.data(),
                                                            &picture[kWidth * kHeight * 5 / 4],
                                                            &picture[kWidth * kHeight]));
            }
            // Frames per second of wall time; 60 frames in 0.4 s gives 150 fps.
            const double bare = kBurst / std::chrono::duration<double>(Clock::now() - begin).count();
            begin = Clock::now();
            for (int i = 0; i < kBurst; ++i) {
                rig.Push();
            }
            const double path = kBurst / std::chrono::duration<double>(Clock::now() - begin).count();
            bareRates.push_back(bare);
            pathRates.push_back(path);
            // A ratio per pair, so a stretch of load that slows both halves of one pair cancels
            // out in it.
            ratios.push_back(path / bare);
        }
    }
    api.Encoder.Release(encoder);
    // Takes its vector by value, so sorting never reorders the caller's; with 15 values it returns
    // the one at index 7, the eighth smallest.
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    state.counters["bare fps"] = median(bareRates);
    state.counters["path fps"] = median(pathRates);
    // Each median is taken on its own, so this ratio need not equal path fps over bare fps.
    state.counters["ratio"] = median(ratios);
}

// Keeps the median rate of each benchmark for the ratios printed at the end.
class RateReporter : public benchmark::ConsoleReporter {
public:
    // Records the numbers main prints, then lets the console reporter print the runs as usual.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            auto ratio = run.counters.find("ratio");
            if (ratio != run.counters.end()) {
                ratiosByName[run.run_name.function_name + "/" + run.run_name.args] = ratio->second;
            }
            // Only the median aggregate of repeated benchmarks feeds rates; the key adds "/" and
            // the args only when args are not empty, so the bare encode is stored under its plain
            // name, the key main looks up.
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
    // Median frames per second of each repeated benchmark.
    std::map<std::string, double> rates;
    // The "ratio" counter of each alternating-pair run.
    std::map<std::string, double> ratiosByName;
};

} // namespace

// Three repetitions give the median aggregate RateReporter keeps; UseRealTime makes the rates per
// second of wall time.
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
// No repetitions here, so no median aggregate: these runs feed only ratiosByName.
BENCHMARK_CAPTURE(CapturerVsBareEncode, YV12, MEDIASUBTYPE_YV12)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CapturerVsBareEncode, YUY2, MEDIASUBTYPE_YUY2)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    RegisterFileCapturer();
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto bare = reporter.rates.find("BareMjpegEncode");
    // Without a positive bare rate (filtered out or skipped) nothing is divided and no rate ratio
    // is printed.
    if (bare != reporter.rates.end() && bare->second > 0) {
        std::printf("\nbare MJPEG encode: %.1f fps\n", bare->second);
        for (const auto& [name, rate] : reporter.rates) {
            if (name != bare->first) {
                // A write-path median of 170 fps against a bare 200 fps prints 0.850.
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
    // Covers the whole process over every benchmark run; on Linux ru_maxrss is in kilobytes.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory (ru_maxrss): %ld kB\n", usage.ru_maxrss);
    benchmark::Shutdown();
    return 0;
}
