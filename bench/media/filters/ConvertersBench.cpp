// Throughput of the colour converters at 640x480, in frames a second (items_per_second): YUY2 to
// YV12 (fast loop, plain reference loop, and libswscale as the peer on the same picture), YV12
// to RGB565, and MJPEG to YV12 through libjpeg-turbo (a 4:2:2 camera-like picture, with
// libavcodec's MJPEG decoder plus libswscale as the peer) at 640x480 and 1920x1080.
#include "PlatformFilterSupport.h"

#include "media/filters/ColourConversion.h"
#include "media/filters/MjpegDecoder.h"
#include "media/filters/TestPatternCamera.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace {

// Fixed size for the conversion benchmarks; the two MJPEG benchmarks declare their own kWidth and
// kHeight from their arguments, which hide these.
constexpr int kWidth = 640, kHeight = 480;

// libswscale warns about the full-range JPEG formats on every call.
const int quietLibav = (av_log_set_level(AV_LOG_ERROR), 0);

// Renders the test pattern at 640x480 into a buffer sized by ImageBytes for the format. It uses
// the same pattern arguments as CameraJpeg, so each benchmark converts the same scene.
std::vector<uint8_t> Picture(media::PixelFormat format)
{
    std::vector<uint8_t> picture(media::ImageBytes(format, kWidth, kHeight));
    media::RenderTestPattern(format, kWidth, kHeight, 123, 100, picture.data());
    return picture;
}

// Renders the pattern as RGB565 and widens it to 8-bit RGB before handing it to EncodeJpeg. The
// JPEG is built once per benchmark run, so encoding time stays out of the loop.
std::vector<uint8_t> CameraJpeg(int width, int height)
{
    std::vector<uint8_t> rgb565(media::ImageBytes(media::PixelFormat::RGB565, width, height));
    media::RenderTestPattern(media::PixelFormat::RGB565, width, height, 123, 100, rgb565.data());
    // Three bytes per pixel, so 640x480 gives 921,600 bytes.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        // Each RGB565 pixel is two bytes, low byte first: bytes 0x1F, 0x00 give 0x001F.
        const media::Rgb c = media::UnpackRgb565(static_cast<uint16_t>(rgb565[i * 2] | (rgb565[i * 2 + 1] << 8)));
        rgb[i * 3] = static_cast<uint8_t>(c.r);
        rgb[i * 3 + 1] = static_cast<uint8_t>(c.g);
        rgb[i * 3 + 2] = static_cast<uint8_t>(c.b);
    }
    return platformfilters::EncodeJpeg(rgb, width, height, 2, 1);
}

// Shared loop for the in-library converters. The source picture is made before the loop, so only
// the conversion is timed. DoNotOptimize on the result and ClobberMemory keep the compiler from
// dropping the conversion or its writes. One item per iteration makes items_per_second a frame
// rate.
void Convert(benchmark::State& state, media::PixelFormat from, media::PixelFormat to, bool reference)
{
    const std::vector<uint8_t> src = Picture(from);
    std::vector<uint8_t> dst(media::ImageBytes(to, kWidth, kHeight));
    for (auto _ : state) {
        const bool ok = reference ? media::reference::ConvertPicture(from, src.data(), to, dst.data(), kWidth, kHeight)
                                  : media::ConvertPicture(from, src.data(), to, dst.data(), kWidth, kHeight);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Yuy2ToYV12(benchmark::State& state) { Convert(state, media::PixelFormat::YUY2, media::PixelFormat::YV12, false); }
void BM_Yuy2ToYV12_Reference(benchmark::State& state)
{
    Convert(state, media::PixelFormat::YUY2, media::PixelFormat::YV12, true);
}
void BM_YV12ToRgb565(benchmark::State& state) { Convert(state, media::PixelFormat::YV12, media::PixelFormat::RGB565, false); }

// The libswscale peer on the same YUY2 picture. SWS_POINT asks for point sampling, so no filtering
// is added beyond what the format change needs.
void BM_Yuy2ToYV12_Swscale(benchmark::State& state)
{
    const std::vector<uint8_t> src = Picture(media::PixelFormat::YUY2);
    std::vector<uint8_t> dst(media::ImageBytes(media::PixelFormat::YV12, kWidth, kHeight));
    SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUYV422, kWidth, kHeight, AV_PIX_FMT_YUV420P,
                                     SWS_POINT, nullptr, nullptr, nullptr);
    const uint8_t* in[4] = {src.data(), nullptr, nullptr, nullptr};
    // YUY2 is one packed plane of two bytes per pixel, so the stride is 1280.
    const int inStride[4] = {kWidth * 2, 0, 0, 0};
    // YV12 stores V before U, while YUV420P takes Y, U, V. U therefore goes at w*h*5/4 and V at
    // w*h: for 640x480, V starts at byte 307,200 and U at 384,000.
    uint8_t* out[4] = {dst.data(), dst.data() + kWidth * kHeight * 5 / 4, dst.data() + kWidth * kHeight, nullptr};
    const int outStride[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(sws_scale(sws, in, inStride, 0, kHeight, out, outStride));
        benchmark::ClobberMemory();
    }
    sws_freeContext(sws);
    state.SetItemsProcessed(state.iterations());
}

// The decoder object is reused, and the same JPEG is decoded each iteration. A failure ends the
// loop with an error. jpeg_bytes reports the compressed size beside the rate.
void BM_MjpegToYV12(benchmark::State& state)
{
    const int kWidth = static_cast<int>(state.range(0)), kHeight = static_cast<int>(state.range(1));
    const std::vector<uint8_t> jpeg = CameraJpeg(kWidth, kHeight);
    std::vector<uint8_t> dst(media::ImageBytes(media::PixelFormat::YV12, kWidth, kHeight));
    media::MjpegDecoder decoder;
    for (auto _ : state) {
        if (!decoder.Decode(jpeg.data(), jpeg.size(), kWidth, kHeight, dst.data())) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["jpeg_bytes"] = static_cast<double>(jpeg.size());
}

void BM_MjpegToYV12_Libavcodec(benchmark::State& state)
{
    const int kWidth = static_cast<int>(state.range(0)), kHeight = static_cast<int>(state.range(1));
    std::vector<uint8_t> jpeg = CameraJpeg(kWidth, kHeight);
    // libavcodec reads past the end of its input, so zeroed padding of
    // AV_INPUT_BUFFER_PADDING_SIZE bytes is appended. The packet size excludes it.
    jpeg.resize(jpeg.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // The packet only points at the vector's bytes, and the same packet is resent in every
    // iteration.
    packet->data = jpeg.data();
    packet->size = static_cast<int>(jpeg.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    std::vector<uint8_t> dst(media::ImageBytes(media::PixelFormat::YV12, kWidth, kHeight));
    SwsContext* sws = nullptr;
    for (auto _ : state) {
        // The loop expects one frame back for each packet sent; any error in either step stops the
        // run.
        if (avcodec_send_packet(context, packet) < 0 || avcodec_receive_frame(context, frame) < 0) {
            state.SkipWithError("decode failed");
            break;
        }
        // To the same YV12 picture: 4:2:2 full-range planes to 4:2:0 studio range.
        sws = sws_getCachedContext(sws, kWidth, kHeight, static_cast<AVPixelFormat>(frame->format), kWidth, kHeight,
                                   AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
        // Same YV12 plane layout as in the swscale benchmark.
        uint8_t* out[4] = {dst.data(), dst.data() + kWidth * kHeight * 5 / 4, dst.data() + kWidth * kHeight, nullptr};
        const int outStride[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
        sws_scale(sws, frame->data, frame->linesize, 0, kHeight, out, outStride);
        // Releases the frame's buffers so the next receive can fill the frame again.
        av_frame_unref(frame);
        benchmark::ClobberMemory();
    }
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_Yuy2ToYV12);
BENCHMARK(BM_Yuy2ToYV12_Reference);
BENCHMARK(BM_Yuy2ToYV12_Swscale);
BENCHMARK(BM_YV12ToRgb565);
// Each Args pair becomes range(0) as width and range(1) as height.
BENCHMARK(BM_MjpegToYV12)->Args({640, 480})->Args({1920, 1080});
BENCHMARK(BM_MjpegToYV12_Libavcodec)->Args({640, 480})->Args({1920, 1080});

BENCHMARK_MAIN();
