// Speed of the codec library on 640x480 4:2:0 frames of a moving picture: MJPEG against
// libavcodec's own MJPEG encoder (the peer; target at least twice its rate) and against a bare
// libjpeg-turbo raw encode (the limit; target within 10% of it), plus H.263 encode and decode.
// All encoders run on one thread and get the same frames; the MJPEG peers aim at the same
// frame size, so that none of them wins by writing less. libavcodec keeps its default settings
// (optimal Huffman tables, its own rate control at the same bitrate).
#include "dodidada/dodidada.h"
#include "tests/dodidada/MovingPicture.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <jpeglib.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using testing_support::MovingPicture;
using testing_support::Picture420;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 30;             // distinct pictures, used in turn
constexpr int kFrameTime = 66667;       // microseconds, 15 frames per second
constexpr int kBareScale = 50;          // libjpeg linear scale of quality 75
constexpr int kSensorNoise = 4;         // grey levels of grain in the "camera" picture

// Picture 0: the clean moving picture; 1: the same with sensor grain, closer to a camera.
const char* const kPictureNames[] = {"clean", "camera"};

const std::vector<Picture420>& Frames(int kind = 0)
{
    static const std::vector<Picture420> sets[2] = {[] {
        std::vector<Picture420> made;
        for (int i = 0; i < kFrames; ++i) {
            made.push_back(MovingPicture(kWidth, kHeight, i));
        }
        return made;
    }(), [] {
        std::vector<Picture420> made;
        for (int i = 0; i < kFrames; ++i) {
            made.push_back(MovingPicture(kWidth, kHeight, i, kSensorNoise));
        }
        return made;
    }()};
    return sets[kind];
}

VideoAPI& Api()
{
    static VideoAPI api{};
    static VideoAPIHandle handle;
    if (!handle.IsLoaded() && !GetVideoAPI(&api, &handle)) {
        std::fprintf(stderr, "libdodidada.so not loaded\n");
        std::exit(1);
    }
    return api;
}

// --- bare libjpeg-turbo: the same raw 4:2:0 path with nothing around it --------------------

struct BareJpeg {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kWidth * kHeight);

    BareJpeg()
    {
        cinfo.err = jpeg_std_error(&errors);
        jpeg_create_compress(&cinfo);
        cinfo.image_width = kWidth;
        cinfo.image_height = kHeight;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_YCbCr;
        jpeg_set_defaults(&cinfo);
        jpeg_set_colorspace(&cinfo, JCS_YCbCr);
        cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 2;
        cinfo.comp_info[1].h_samp_factor = cinfo.comp_info[1].v_samp_factor = 1;
        cinfo.comp_info[2].h_samp_factor = cinfo.comp_info[2].v_samp_factor = 1;
        cinfo.raw_data_in = TRUE;
        cinfo.dct_method = JDCT_ISLOW;
        jpeg_set_linear_quality(&cinfo, kBareScale, TRUE);
    }
    ~BareJpeg() { jpeg_destroy_compress(&cinfo); }

    size_t Encode(const Picture420& picture)
    {
        unsigned char* out = buffer.data();
        unsigned long size = buffer.size();
        jpeg_mem_dest(&cinfo, &out, &size);
        jpeg_start_compress(&cinfo, TRUE);
        JSAMPROW y[16], cb[8], cr[8];
        JSAMPARRAY planes[3] = {y, cb, cr};
        for (int row = 0; row < kHeight; row += 16) {
            for (int i = 0; i < 16; ++i) {
                y[i] = const_cast<JSAMPROW>(picture.Y() + (row + i) * kWidth);
            }
            for (int i = 0; i < 8; ++i) {
                cb[i] = const_cast<JSAMPROW>(picture.Cb() + (row / 2 + i) * (kWidth / 2));
                cr[i] = const_cast<JSAMPROW>(picture.Cr() + (row / 2 + i) * (kWidth / 2));
            }
            jpeg_write_raw_data(&cinfo, planes, 16);
        }
        jpeg_finish_compress(&cinfo);
        if (out != buffer.data()) { // jpeg_mem_dest had to grow: keep the larger buffer
            buffer.assign(out, out + size);
            std::free(out);
        }
        return size;
    }
};

// The bitrate at which the library's rate control should settle on the bare encode's quality.
int MatchingBitrate(int kind)
{
    static int bitrates[2] = {};
    if (!bitrates[kind]) {
        BareJpeg bare;
        double total = 0;
        for (const Picture420& picture : Frames(kind)) {
            total += static_cast<double>(bare.Encode(picture));
        }
        bitrates[kind] = static_cast<int>(total / kFrames * 8 * 1e6 / kFrameTime);
    }
    return bitrates[kind];
}

void ReportFrames(benchmark::State& state, double bytes)
{
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes_per_frame"] = benchmark::Counter(bytes / std::max<double>(1, state.iterations()));
}

void BM_MjpegDodidada(benchmark::State& state)
{
    VideoAPI& api = Api();
    const int kind = static_cast<int>(state.range(0));
    void* encoder = api.Encoder.New(kWidth, kHeight, kFrameTime, VideoAPI::MJPEG, MatchingBitrate(kind), 0, "AUTO", "AUTO");
    const auto& frames = Frames(kind);
    for (const Picture420& picture : frames) { // let the rate control settle
        api.Encoder.Encode(encoder, picture.Y(), picture.Cb(), picture.Cr());
    }
    double bytes = 0;
    size_t index = 0;
    for (auto _ : state) {
        const Picture420& picture = frames[index++ % frames.size()];
        const int size = api.Encoder.Encode(encoder, picture.Y(), picture.Cb(), picture.Cr());
        benchmark::DoNotOptimize(api.Encoder.GetData(encoder));
        bytes += size;
    }
    ReportFrames(state, bytes);
    api.Encoder.Release(encoder);
}

void BM_MjpegBareLibjpegTurbo(benchmark::State& state)
{
    BareJpeg bare;
    const auto& frames = Frames(static_cast<int>(state.range(0)));
    double bytes = 0;
    size_t index = 0;
    for (auto _ : state) {
        bytes += static_cast<double>(bare.Encode(frames[index++ % frames.size()]));
        benchmark::DoNotOptimize(bare.buffer.data());
    }
    ReportFrames(state, bytes);
}

// libavcodec's MJPEG encoder with its frames ready in its own buffers, so that it does no copy.
void BM_MjpegLibavcodec(benchmark::State& state)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = kWidth;
    context->height = kHeight;
    context->pix_fmt = AV_PIX_FMT_YUVJ420P;
    context->time_base = AVRational{kFrameTime, 1000000};
    const int kind = static_cast<int>(state.range(0));
    context->bit_rate = MatchingBitrate(kind);
    context->thread_count = 1;
    if (avcodec_open2(context, codec, nullptr) < 0) {
        state.SkipWithError("libavcodec's MJPEG encoder did not open");
        avcodec_free_context(&context);
        return;
    }
    std::vector<AVFrame*> frames;
    for (const Picture420& picture : Frames(kind)) {
        AVFrame* frame = av_frame_alloc();
        frame->format = context->pix_fmt;
        frame->width = kWidth;
        frame->height = kHeight;
        av_frame_get_buffer(frame, 0);
        for (int row = 0; row < kHeight; ++row) {
            std::copy_n(picture.Y() + row * kWidth, kWidth, frame->data[0] + row * frame->linesize[0]);
        }
        for (int row = 0; row < kHeight / 2; ++row) {
            std::copy_n(picture.Cb() + row * kWidth / 2, kWidth / 2, frame->data[1] + row * frame->linesize[1]);
            std::copy_n(picture.Cr() + row * kWidth / 2, kWidth / 2, frame->data[2] + row * frame->linesize[2]);
        }
        frames.push_back(frame);
    }
    AVPacket* packet = av_packet_alloc();
    double bytes = 0;
    int64_t pts = 0;
    for (auto _ : state) {
        AVFrame* frame = frames[pts % frames.size()];
        frame->pts = pts++;
        avcodec_send_frame(context, frame);
        if (avcodec_receive_packet(context, packet) == 0) {
            bytes += packet->size;
            av_packet_unref(packet);
        }
    }
    ReportFrames(state, bytes);
    av_packet_free(&packet);
    for (AVFrame* frame : frames) {
        av_frame_free(&frame);
    }
    avcodec_free_context(&context);
}

void BM_H263Encode(benchmark::State& state)
{
    VideoAPI& api = Api();
    void* encoder = api.Encoder.New(kWidth, kHeight, kFrameTime, VideoAPI::H263, static_cast<int>(state.range(0)), 0,
                                    "AUTO", "AUTO");
    const auto& frames = Frames();
    double bytes = 0;
    size_t index = 0;
    for (auto _ : state) {
        const Picture420& picture = frames[index++ % frames.size()];
        bytes += api.Encoder.Encode(encoder, picture.Y(), picture.Cb(), picture.Cr());
    }
    ReportFrames(state, bytes);
    api.Encoder.Release(encoder);
}

void BM_H263Decode(benchmark::State& state)
{
    VideoAPI& api = Api();
    void* encoder = api.Encoder.New(kWidth, kHeight, kFrameTime, VideoAPI::H263, static_cast<int>(state.range(0)), 0,
                                    "AUTO", "AUTO");
    std::vector<std::vector<uint8_t>> stream;
    for (const Picture420& picture : Frames()) {
        const int size = api.Encoder.Encode(encoder, picture.Y(), picture.Cb(), picture.Cr());
        const uint8_t* data = api.Encoder.GetData(encoder);
        stream.emplace_back(data, data + size);
    }
    api.Encoder.Release(encoder);

    void* decoder = api.Decoder.New(kWidth, kHeight, kFrameTime, VideoAPI::H263, "AUTO", "AUTO");
    double bytes = 0;
    size_t index = 0;
    for (auto _ : state) {
        // The stream starts with a key frame, so running through it again decodes cleanly.
        const std::vector<uint8_t>& frame = stream[index++ % stream.size()];
        if (!api.Decoder.Decode(decoder, frame.data(), static_cast<int>(frame.size()))) {
            state.SkipWithError(api.Decoder.GetState(decoder));
            break;
        }
        benchmark::DoNotOptimize(api.Decoder.GetData(decoder, 0));
        bytes += static_cast<double>(frame.size());
    }
    ReportFrames(state, bytes);
    api.Decoder.Release(decoder);
}

BENCHMARK(BM_MjpegDodidada)->Arg(0)->Arg(1);
BENCHMARK(BM_MjpegBareLibjpegTurbo)->Arg(0)->Arg(1);
BENCHMARK(BM_MjpegLibavcodec)->Arg(0)->Arg(1);
BENCHMARK(BM_H263Encode)->Arg(1'224 * 1024);
BENCHMARK(BM_H263Decode)->Arg(1'224 * 1024);

// Prints the results as usual and keeps each benchmark's best frame rate for the comparison.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("items_per_second");
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && rate != run.counters.end()) {
                double& best = fps[run.run_name.function_name + "/" + run.run_name.args];
                best = std::max(best, rate->second.value);
            }
        }
    }
    std::map<std::string, double> fps; // frames per second by "function/args", best of the repetitions
};

} // namespace

int main(int argc, char** argv)
{
    // The machine is shared, so by default every benchmark runs five times, interleaved at
    // random with the others, and the comparison takes each one's best CPU-time rate. Flags
    // given on the command line come later and win.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=5";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char minTime[] = "--benchmark_min_time=0.5";
    args.insert(args.begin() + 1, {repetitions, interleave, minTime});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto& fps = reporter.fps;
    for (int kind = 0; kind < 2; ++kind) {
        const std::string arg = "/" + std::to_string(kind);
        const double ours = fps["BM_MjpegDodidada" + arg];
        const double peer = fps["BM_MjpegLibavcodec" + arg];
        const double bare = fps["BM_MjpegBareLibjpegTurbo" + arg];
        std::printf("\nMJPEG 640x480 4:2:0, %s picture, one thread, best CPU-time rate (%d bit/s at 15 fps):\n",
                    kPictureNames[kind], MatchingBitrate(kind));
        std::printf("  libdodidada         %8.1f fps\n", ours);
        if (peer > 0) {
            std::printf("  libavcodec mjpeg    %8.1f fps   libdodidada / libavcodec = %.2f (target >= 2)\n", peer,
                        ours / peer);
        }
        if (bare > 0) {
            std::printf("  bare libjpeg-turbo  %8.1f fps   libdodidada at %.1f%% of it (target >= 90%%)\n", bare,
                        100 * ours / bare);
        }
    }
    const std::string h263 = "/" + std::to_string(1'224 * 1024);
    std::printf("\nH.263 640x480 at 1224 kbit/s: encode %.1f fps, decode %.1f fps\n", fps["BM_H263Encode" + h263],
                fps["BM_H263Decode" + h263]);
    benchmark::Shutdown();
    return 0;
}
