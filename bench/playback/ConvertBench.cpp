// ConvertData's loops at 640x480 against libyuv on the same pictures, in the same run, printed as
// ratios (ours / libyuv, lower is better). libyuv rounds differently, so bit-exactness is checked
// against our own reference loops before anything is timed.
#include "playback/FormatConverter.h"

#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace FormatConverter;

namespace {

// Every benchmark here, ours and libyuv alike, converts the same 640x480 picture, so the
// per-iteration times compare directly.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Inputs are random bytes from a fixed seed, so each run converts identical pictures. YV12 needs
// 640*480*3/2 = 460800 bytes, a full Y plane plus two quarter-size chroma planes. YUY2 and RGB555
// need 2 bytes per pixel, 614400 bytes each.
struct Pictures {
    std::vector<uint8_t> yv12, yuy2, rgb555;
    Pictures()
    {
        std::mt19937 random(640480);
        auto fill = [&](std::vector<uint8_t>& v, size_t size) {
            v.resize(size);
            for (uint8_t& b : v) {
                b = static_cast<uint8_t>(random());
            }
        };
        fill(yv12, kWidth * kHeight * 3 / 2);
        fill(yuy2, kWidth * kHeight * 2);
        fill(rgb555, kWidth * kHeight * 2);
    }
};

// Built once on first call and kept for the whole program, so the pointers taken in main and in
// LibyuvPacked stay valid.
const Pictures& Input()
{
    static const Pictures pictures;
    return pictures;
}

// Any layout other than YV12 or YUY2 gets the RGB555 bytes. Bits per pixel are 12 for YV12 and 16
// for the rest.
SourcePicture Source(Layout layout)
{
    const Pictures& p = Input();
    const std::vector<uint8_t>& data = layout == Layout::YV12 ? p.yv12 : (layout == Layout::YUY2 ? p.yuy2 : p.rgb555);
    return SourcePicture{layout, kWidth, kHeight, static_cast<uint16_t>(layout == Layout::YV12 ? 12 : 16), data.data(),
                         data.size()};
}

// Items are pixels, so the reported items per second is pixels per second (307200 per iteration).
void Ours(benchmark::State& state, Layout layout, Engine engine)
{
    std::vector<uint8_t> out;
    const SourcePicture source = Source(layout);
    for (auto _ : state) {
        Convert(source, Layout::RGB565, false, out, engine);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// The Y stride is 640 and each chroma stride is 320. The RGB565 output is 2 bytes per pixel, 1280
// bytes per row, matching what Ours writes.
void LibyuvI420ToRGB565(benchmark::State& state)
{
    const uint8_t* y = Input().yv12.data();
    const uint8_t* v = y + kWidth * kHeight; // YV12 keeps V before U
    const uint8_t* u = v + kWidth * kHeight / 4;
    std::vector<uint8_t> out(kWidth * kHeight * 2);
    for (auto _ : state) {
        libyuv::I420ToRGB565(y, kWidth, u, kWidth / 2, v, kWidth / 2, out.data(), kWidth * 2, kWidth, kHeight);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// A libyuv packed-to-ARGB conversion of a 16-bit-per-pixel source picture.
using LibyuvPackedToARGB = int (*)(const uint8_t*, int, uint8_t*, int, int, int);

// The peer writes 32-bit ARGB (stride 2560) from a 2-byte-per-pixel source (stride 1280), while
// Ours writes RGB565. The two YUY2 and RGB555 rows therefore time different output sizes.
void LibyuvPacked(benchmark::State& state, LibyuvPackedToARGB convert, const std::vector<uint8_t>* source)
{
    std::vector<uint8_t> out(kWidth * kHeight * 4);
    for (auto _ : state) {
        convert(source->data(), kWidth * 2, out.data(), kWidth * 4, kWidth, kHeight);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// Keeps each run's time per iteration for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Runs are keyed by run_name.str(), so a plain run and the median aggregate of the same
    // benchmark share one key. A plain run overwrites the entry until a median has been stored;
    // after that, only another median can replace it. The conversion to nanoseconds works like
    // this: 2.5 in milliseconds becomes 2.5 * 1e9 / 1e3 = 2.5e6 ns.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // With repetitions the median stands for the benchmark; without, its one run.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!run.error_occurred && (median || run.run_type == Run::RT_Iteration)) {
                const std::string name = run.run_name.str();
                if (median || !medians.count(name)) {
                    nanoseconds[name] = run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
                }
                if (median) {
                    medians.insert(name);
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> nanoseconds; // CPU time per iteration, ns (steadier than wall time on a shared machine)
    std::set<std::string> medians;             // names whose time is a median of repetitions
};

// Only the Auto engine is compared with Reference, byte for byte over the whole RGB565 output.
bool BitExact(Layout layout)
{
    std::vector<uint8_t> reference, optimised;
    Convert(Source(layout), Layout::RGB565, false, reference, Engine::Reference);
    Convert(Source(layout), Layout::RGB565, false, optimised, Engine::Auto);
    return reference == optimised;
}

} // namespace

int main(int argc, char** argv)
{
    // The check runs before any timing, so the equality result is printed even if no benchmark is
    // run.
    std::printf("Loops: SSE2 %s, AVX2 %s; bit-exact with the reference: YV12 %s, YUY2 %s, RGB555 %s\n",
                EngineAvailable(Engine::Sse2) ? "yes" : "no", EngineAvailable(Engine::Avx2) ? "yes" : "no", BitExact(Layout::YV12) ? "yes" : "NO",
                BitExact(Layout::YUY2) ? "yes" : "NO", BitExact(Layout::RGB555) ? "yes" : "NO");

    benchmark::RegisterBenchmark("Ours/YV12ToRGB565", Ours, Layout::YV12, Engine::Auto);
    benchmark::RegisterBenchmark("Ours/YV12ToRGB565/sse2", Ours, Layout::YV12, Engine::Sse2);
    benchmark::RegisterBenchmark("Ours/YV12ToRGB565/reference", Ours, Layout::YV12, Engine::Reference);
    benchmark::RegisterBenchmark("libyuv/I420ToRGB565", LibyuvI420ToRGB565);
    benchmark::RegisterBenchmark("Ours/YUY2ToRGB565", Ours, Layout::YUY2, Engine::Auto);
    benchmark::RegisterBenchmark("Ours/YUY2ToRGB565/sse2", Ours, Layout::YUY2, Engine::Sse2);
    benchmark::RegisterBenchmark("Ours/YUY2ToRGB565/reference", Ours, Layout::YUY2, Engine::Reference);
    // Taking the vectors' addresses here builds Pictures before any benchmark starts timing.
    benchmark::RegisterBenchmark("libyuv/YUY2ToARGB", LibyuvPacked, &libyuv::YUY2ToARGB, &Input().yuy2);
    benchmark::RegisterBenchmark("Ours/RGB555ToRGB565", Ours, Layout::RGB555, Engine::Auto);
    benchmark::RegisterBenchmark("Ours/RGB555ToRGB565/reference", Ours, Layout::RGB555, Engine::Reference);
    benchmark::RegisterBenchmark("libyuv/ARGB1555ToARGB", LibyuvPacked, &libyuv::ARGB1555ToARGB, &Input().rgb555);

    // Initialize runs after registration so that command-line filters apply to these names. A
    // filtered-out benchmark leaves no entry and its table row is skipped.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // A target of 0 prints no verdict; only the YV12 pair is held to a target.
    const struct {
        const char* ours;
        const char* peer;
        double target;
    } pairs[] = {
        {"Ours/YV12ToRGB565", "libyuv/I420ToRGB565", 1.5},
        {"Ours/YUY2ToRGB565", "libyuv/YUY2ToARGB", 0},
        {"Ours/RGB555ToRGB565", "libyuv/ARGB1555ToARGB", 0},
    };
    std::printf("\n%-22s %-24s %10s %10s %7s\n", "ours", "libyuv", "ours ns", "libyuv ns", "ratio");
    for (const auto& pair : pairs) {
        const auto ours = reporter.nanoseconds.find(pair.ours);
        const auto peer = reporter.nanoseconds.find(pair.peer);
        if (ours == reporter.nanoseconds.end() || peer == reporter.nanoseconds.end()) {
            continue;
        }
        // For example, 800000 ns ours against 600000 ns libyuv gives 1.33, which meets the 1.5
        // target.
        const double ratio = ours->second / peer->second;
        std::printf("%-22s %-24s %10.0f %10.0f %7.2f%s\n", pair.ours, pair.peer, ours->second, peer->second, ratio,
                    pair.target > 0 ? (ratio <= pair.target ? "  (target <= 1.5: met)" : "  (target <= 1.5: MISSED)")
                                    : "");
    }
    benchmark::Shutdown();
    return 0;
}
