// A camera's MJPEG frame made self-contained and stamped in the compressed picture, against a
// full libjpeg-turbo decode of the same frame (what any path that draws the stamp into pixels
// spends before it even encodes), at 1920x1080 and 1280x720, 4:2:2 without Huffman tables as
// cameras send them, from a detailed scene, with and without restart markers, stamped as the
// capturer stamps (the stamp grows with the picture). The counter
// "cpu_s_per_min" is the processor time per minute of 30 fps video.
#include "recording/JpegPassThrough.h"
#include "recording/Watermark.h"
#include "support/JpegEncode.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <csetjmp>

namespace {

std::vector<uint8_t> DetailedFrame(int w, int h, int restartRows)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    uint32_t noise = 1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int n = static_cast<int>(noise >> 26) - 32;
            const int v = 128 + static_cast<int>(70 * std::sin(x * 0.23 + y * 0.05) * std::cos(y * 0.19)) + n;
            uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<uint8_t>(std::clamp(v, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(255 - v + n, 0, 255));
            p[2] = static_cast<uint8_t>(std::clamp((x ^ y) & 255, 0, 255));
        }
    }
    testing_support::JpegOptions options;
    options.lumaVSampling = 1;
    options.quality = 85;
    options.restartRows = restartRows;
    const std::vector<uint8_t> jpeg = testing_support::EncodeRgbJpeg(rgb, w, h, options);
    return testing_support::WithoutHuffmanTables(jpeg);
}

void PerMinute(benchmark::State& state)
{
    // iterations / 1800 minutes of video in the measured processor time, inverted: seconds a minute.
    state.counters["cpu_s_per_min"] = benchmark::Counter(static_cast<double>(state.iterations()) / 1800.0,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void PassThrough(benchmark::State& state)
{
    const std::vector<uint8_t> frame = DetailedFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                                                     static_cast<int>(state.range(2)));
    Watermark watermark;
    if (state.range(3)) {
        watermark.SetSecondLineSource([] { return std::string("87 km/h  N 52.52010 E 13.40490"); });
    }
    JpegPassThrough pass;
    // As the capturer stamps: at the whole frame's scale, into the rectangle the lines cover.
    const int scale = Watermark::ScaleFor(static_cast<int>(state.range(1)));
    const JpegPassThrough::Painter paint = [&](uint8_t* p, int w, int h) { watermark.Stamp(p, w, h, scale); };
    std::vector<uint8_t> out;
    for (auto _ : state) {
        watermark.Update();
        if (pass.Process(frame.data(), frame.size(), watermark.StampWidth(scale), watermark.StampHeight(scale), paint,
                         out) != JpegPassThrough::Outcome::Stamped) {
            state.SkipWithError(pass.Reason().c_str());
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["frame_kb"] = static_cast<double>(frame.size()) / 1024;
    PerMinute(state);
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf escape;
};

void FullDecode(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const std::vector<uint8_t> frame = DetailedFrame(w, h, static_cast<int>(state.range(2)));
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    for (auto _ : state) {
        jpeg_decompress_struct info{};
        JpegError error{};
        info.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->escape, 1); };
        jpeg_create_decompress(&info);
        if (setjmp(error.escape) != 0) {
            jpeg_destroy_decompress(&info);
            state.SkipWithError("decode failed");
            break;
        }
        jpeg_mem_src(&info, frame.data(), static_cast<unsigned long>(frame.size()));
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_YCbCr;
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            JSAMPROW r = row.data();
            jpeg_read_scanlines(&info, &r, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(row.data());
    }
    PerMinute(state);
}

// width, height, restart marker every n MCU rows (0: none), the speed and position line (0: none)
BENCHMARK(PassThrough)
    ->Args({1920, 1080, 0, 0})
    ->Args({1920, 1080, 1, 0})
    ->Args({1920, 1080, 0, 1})
    ->Args({1280, 720, 0, 0})
    ->Args({640, 480, 0, 0})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(FullDecode)->Args({1920, 1080, 0})->Args({1280, 720, 0})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
