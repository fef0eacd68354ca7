// Cost per frame of turning camera pictures (16-bit packed and the three YV12 planes) and of
// stamping the timestamp when no rendering is due, in nanoseconds per pixel. A plain copy of the
// same picture is measured beside them: a turn should cost about two such passes at most. The
// last argument is the number of pictures cycled through: 1 keeps the picture in the cache, 16
// (about 10 MB of 16-bit pictures) makes every frame come from memory, as camera frames do.
#include "platform/Clock.h"
#include "platform/Display.h"
#include "recording/AutoRotator.h"
#include "foundation/Config.h"
#include "recording/DriveSensors.h"
#include "recording/Watermark.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kPixels = kWidth * kHeight;

// The settings store the rotator reads on every call; one for the whole program.
Config& Settings()
{
    static Config config("", "USR");
    return config;
}

// Display code that, with video angle 0, asks for the given number of quarter turns.
void SetAmount(int amount, int flip)
{
    const int codes[4] = {4, 0, 1, 2};
    platform::SetStoredDisplayOrientation(codes[amount]);
    Settings().SetAttribute("USR/Application/Rotation", "screen", 0);
    Settings().SetAttribute("USR/Application/Rotation", "videoAngle", 0);
    Settings().SetAttribute("USR/Application/Rotation", "videoFlip", flip);
}

void PerPixel(benchmark::State& state, double pixelsPerIteration)
{
    state.counters["per_pixel"] = benchmark::Counter(pixelsPerIteration * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::vector<uint8_t> Picture(size_t bytes)
{
    std::vector<uint8_t> picture(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        picture[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    }
    return picture;
}

std::vector<std::vector<uint8_t>> Pictures(int count, size_t bytes)
{
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < count; ++i) {
        pictures.push_back(Picture(bytes));
    }
    return pictures;
}

// One memory pass over a 16-bit picture, for scale. Argument: pictures cycled through.
void BM_Copy16(benchmark::State& state)
{
    std::vector<std::vector<uint8_t>> pictures = Pictures(static_cast<int>(state.range(0)), kPixels * 2);
    std::vector<uint8_t> copy(kPixels * 2);
    size_t next = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& picture = pictures[next++ % pictures.size()];
        std::memcpy(copy.data(), picture.data(), picture.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    PerPixel(state, kPixels);
}
BENCHMARK(BM_Copy16)->Arg(1)->Arg(16);

// Arguments: rotation amount, flip, pictures cycled through.
void BM_Rotate16(benchmark::State& state)
{
    SetAmount(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<std::vector<uint8_t>> pictures = Pictures(static_cast<int>(state.range(2)), kPixels * 2);
    AutoRotator rotator;
    size_t next = 0;
    for (auto _ : state) {
        std::vector<uint8_t>& picture = pictures[next++ % pictures.size()];
        AutoRotator::Rotate(rotator, picture.data(), kWidth, kHeight, 16);
        benchmark::DoNotOptimize(rotator.Result());
        benchmark::ClobberMemory();
    }
    PerPixel(state, kPixels);
}
BENCHMARK(BM_Rotate16)
    ->Args({0, 0, 1})
    ->Args({1, 0, 1})
    ->Args({2, 0, 1})
    ->Args({3, 0, 1})
    ->Args({1, 1, 1})
    ->Args({0, 1, 1})
    ->Args({0, 2, 1})
    ->Args({1, 0, 16})
    ->Args({2, 0, 16})
    ->Args({3, 0, 16});

// The three planes of a YV12 picture turned one by one, as the sample grabber does.
void BM_RotateYV12(benchmark::State& state)
{
    SetAmount(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<uint8_t> picture = Picture(kPixels * 3 / 2);
    uint8_t* planes[3] = {picture.data(), picture.data() + kPixels, picture.data() + kPixels * 5 / 4};
    const int widths[3] = {kWidth, kWidth / 2, kWidth / 2};
    const int heights[3] = {kHeight, kHeight / 2, kHeight / 2};
    AutoRotator rotator;
    for (auto _ : state) {
        for (int plane = 0; plane < 3; ++plane) {
            AutoRotator::Rotate(rotator, planes[plane], widths[plane], heights[plane], 8);
            benchmark::DoNotOptimize(rotator.Result());
        }
        benchmark::ClobberMemory();
    }
    PerPixel(state, kPixels);
}
BENCHMARK(BM_RotateYV12)->Args({1, 0})->Args({2, 0})->Args({3, 0})->Args({1, 1});

// Wall time moves by step at each reading: 0 stands still, so no rendering falls due; a second
// makes every Update render. The counter runs on for the profiler.
class SteppedWallClock : public platform::ClockSource {
public:
    SteppedWallClock(platform::ClockSource& real, platform::FileTime step) : real(real), now(real.Now()), step(step) {}
    platform::FileTime Now() override { return now += step; }
    int64_t Counter() override { return real.Counter(); }
    int64_t CounterFrequency() override { return real.CounterFrequency(); }
    int64_t LoadCounter() override { return real.LoadCounter(); }
    void Sleep(uint32_t ms) override { real.Sleep(ms); }

private:
    platform::ClockSource& real;
    platform::FileTime now;
    platform::FileTime step;
};

// The second line as a drive stamps it: the speed and position of a fix, formatted at each
// rendering like DriveSensors::StampLine.
void AddSecondLine(Watermark& watermark)
{
    GpsFix fix;
    fix.mode = GpsFix::Mode::Fix3D;
    fix.latitude = 52.52010;
    fix.longitude = 13.40490;
    fix.speed = 24.17;
    watermark.SetSecondLineSource([fix] { return DriveSensors::FormatLine(fix, true); });
}

// Stamping one frame, with the date and time only (1) or with the speed and position line (2):
// what the camera thread pays per frame.
void BM_WatermarkApply(benchmark::State& state)
{
    SteppedWallClock clock(platform::Clock(), 0);
    platform::SetClockSource(&clock);
    {
        Watermark watermark;
        if (state.range(0) == 2) {
            AddSecondLine(watermark);
        }
        std::vector<uint8_t> picture = Picture(kPixels * 3 / 2);
        for (auto _ : state) {
            watermark.Apply(picture.data(), kWidth, kHeight);
            benchmark::ClobberMemory();
        }
    }
    platform::SetClockSource(nullptr);
    // Per stamped pixel (the 160 x 18 corner, and the 256 x 18 line under it) and per frame.
    PerPixel(state, Watermark::kImageWidth * Watermark::kImageHeight +
                        (state.range(0) == 2 ? Watermark::kSecondLineWidth * Watermark::kImageHeight : 0));
}
BENCHMARK(BM_WatermarkApply)->Arg(1)->Arg(2);


// The rendering that falls due once a second on the camera thread, with one or two lines.
void BM_WatermarkRender(benchmark::State& state)
{
    SteppedWallClock clock(platform::Clock(), platform::kFileTimeUnitsPerSecond);
    platform::SetClockSource(&clock);
    {
        Watermark watermark;
        if (state.range(0) == 2) {
            AddSecondLine(watermark);
        }
        for (auto _ : state) {
            watermark.Update();
            benchmark::DoNotOptimize(watermark.TextPixels());
        }
    }
    platform::SetClockSource(nullptr);
}
BENCHMARK(BM_WatermarkRender)->Arg(1)->Arg(2);

} // namespace

BENCHMARK_MAIN();
