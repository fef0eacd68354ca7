// Playback decode rate: the recording reader's FillBuffer turning the MJPEG frames of a 640x480
// capture file into RGB565 samples, frames per second. The frames are the recorder's own (the
// codec library's MJPEG encoder on a moving picture with sensor grain); the same JPEG images are
// also written back to back into BENCH_DIR/reader_frames.mjpeg, so that
// bench/reader_vs_ffmpeg.sh can decode the very same input with ffmpeg in the same run.
#include "media/framework/FilterGraph.h"
#include "media/framework/MediaType.h"
#include "media/framework/ObjectFactory.h"
#include "recording/BufferedFile.h"
#include "recording/CaptureFormat.h"
#include "playback/FileReader.h"
#include "foundation/Util.h"
#include "tests/dodidada/MovingPicture.h"
#include "tests/support/TestSample.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 120;
constexpr int32_t kFrameTime = 40000; // µs

std::string BenchDir()
{
    const char* dir = std::getenv("BENCH_DIR");
    std::string path = dir && *dir ? dir : ".";
    return path.back() == '/' ? path : path + "/";
}

// Encodes the frames with the codec library and writes the capture file and the raw stream.
bool WriteFixtures(const std::string& capturePath, const std::string& streamPath)
{
    VideoAPI api{};
    VideoAPIHandle handle;
    if (!GetVideoAPI(&api, &handle)) {
        std::fprintf(stderr, "codec library not loaded\n");
        return false;
    }
    VideoEncoderHandle encoder =
        api.Encoder.New(kWidth, kHeight, kFrameTime, VideoAPI::MJPEG, 4'000'000, 0, "AUTO", "AUTO");
    if (!encoder) {
        return false;
    }
    CaptureFormat::Header header =
        CaptureFormat::MakeHeader(CaptureFormat::Codec::MJpeg, kWidth, kHeight, kFrameTime, 133000000000000000ull);
    header.endTime = header.startTime + static_cast<uint64_t>(kFrames) * kFrameTime * 10;
    BufferedFile capture(Util::AnsiToUnicode(capturePath), 1024, false);
    std::FILE* stream = std::fopen(streamPath.c_str(), "wb");
    if (!capture.isOpened() || !stream) {
        api.Encoder.Release(encoder);
        return false;
    }
    CaptureFormat::WriteHeader(capture, header);
    uint64_t bytes = 0;
    for (int i = 0; i < kFrames; ++i) {
        const testing_support::Picture420 picture = testing_support::MovingPicture(kWidth, kHeight, i, 3);
        const int size = api.Encoder.Encode(encoder, picture.Y(), picture.Cb(), picture.Cr());
        const uint8_t* data = api.Encoder.GetData(encoder);
        CaptureFormat::WriteFrameRecord(capture, data, static_cast<uint32_t>(size));
        std::fwrite(data, 1, static_cast<size_t>(size), stream);
        bytes += static_cast<uint64_t>(size);
    }
    std::fclose(stream);
    capture.flush();
    api.Encoder.Release(encoder);
    std::printf("fixture: %d frames %dx%d MJPEG, %.1f kB per frame\n", kFrames, kWidth, kHeight,
                bytes / 1024.0 / kFrames);
    return true;
}

// Accepts RGB565 and nothing more: the reader needs a connection to fill samples.
class NullPin : public CBaseInputPin {
public:
    NullPin(CBaseFilter* filter, CCritSec* lock, HRESULT* result) : CBaseInputPin("NullPin", filter, lock, result, L"In") {}
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        return type->subtype == MEDIASUBTYPE_RGB565 ? S_OK : E_INVALIDARG;
    }
};

class NullRenderer : public CBaseFilter {
public:
    NullRenderer() : CBaseFilter("NullRenderer", nullptr, &lock, GUID_NULL), pin(this, &lock, &result) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }
    CCritSec lock;
    HRESULT result = S_OK;
    NullPin pin;
};

void BM_ReaderFillBufferMjpeg640x480(benchmark::State& state)
{
    const std::string capturePath = BenchDir() + "reader_frames.cpt";
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(&graph));
    CFileReader* reader = new CFileReader();
    ComPtr<IBaseFilter> readerHold(reader);
    NullRenderer* renderer = new NullRenderer();
    ComPtr<IBaseFilter> rendererHold(renderer);
    const std::wstring list = Util::AnsiToUnicode(capturePath);
    if (reader->Load(list.c_str()) != S_OK || graph->AddFilter(reader, L"Reader") < 0 ||
        graph->AddFilter(renderer, L"Renderer") < 0 ||
        graph->ConnectDirect(reader->GetPin(0), &renderer->pin, nullptr) != S_OK) {
        state.SkipWithError("reader not loaded");
        return;
    }
    CFileReaderStream* stream = reader->Stream();
    stream->SetPlaying(true);
    testing_support::TestSample sample(std::vector<uint8_t>(kWidth * kHeight * 2));
    int64_t frames = 0;
    for (auto _ : state) {
        if (frames > 0 && frames % kFrames == 0) {
            // The end of the file: back to its start, outside the measurement.
            state.PauseTiming();
            stream->Seek(0);
            stream->SetPlaying(true);
            state.ResumeTiming();
        }
        if (stream->FillBuffer(&sample) != S_OK) {
            state.SkipWithError("fill failed");
            return;
        }
        ++frames;
    }
    state.SetItemsProcessed(frames);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReaderFillBufferMjpeg640x480)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    if (!WriteFixtures(BenchDir() + "reader_frames.cpt", BenchDir() + "reader_frames.mjpeg")) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
