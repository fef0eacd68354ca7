// Cost per camera picture of the sample grabber's transform with a quarter turn (the turn, the
// copy back into the sample and the lock), beside the rotator's turn alone on the same picture
// in the same run. The ratio printed is what the grabber adds on top of the turn.
#include "media/framework/MemAllocator.h"
#include "platform/Display.h"
#include "foundation/Config.h"
#include "recording/SampleGrabber.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Built once on the first call; QuarterTurn calls it before any grabber or rotator is made.
Config& Settings()
{
    static Config config("", "USR");
    return config;
}

// Only the subtype, format type, width and height are set; the rest of the header stays as
// AllocFormatBuffer leaves it.
CMediaType VideoType(const GUID& subtype)
{
    CMediaType type(MEDIATYPE_Video);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_VideoInfo);
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    info->bmiHeader.biWidth = kWidth;
    info->bmiHeader.biHeight = kHeight;
    return type;
}

// Indexed by the yv12 argument, 0 or 1; RatioReporter fills them and main divides them.
double grabberNs[2] = {0, 0};
double rotatorNs[2] = {0, 0};

void QuarterTurn()
{
    Settings();
    platform::SetStoredDisplayOrientation(platform::DisplayOrientationNormal); // one quarter turn
}

void BM_GrabberTransform(benchmark::State& state)
{
    QuarterTurn();
    const bool yv12 = state.range(0) == 1;
    HRESULT hr = S_OK;
    // The grabber and the allocator are made with new and one explicit reference each, dropped by
    // the NonDelegatingRelease calls at the end.
    CSampleGrabber* grabber = new CSampleGrabber(nullptr, &hr);
    grabber->NonDelegatingAddRef();
    grabber->InputTypeSet(VideoType(yv12 ? MEDIASUBTYPE_YV12 : MEDIASUBTYPE_YUY2));

    CMemAllocator* allocator = new CMemAllocator();
    allocator->NonDelegatingAddRef();
    // One buffer of 640 * 480 * 2 = 614400 bytes, enough for YUY2 and for YV12's 460800.
    ALLOCATOR_PROPERTIES want{1, kWidth * kHeight * 2, 16, 0}, got{};
    allocator->SetProperties(&want, &got);
    allocator->Commit();
    IMediaSample* sample = nullptr;
    allocator->GetBuffer(&sample, nullptr, nullptr, 0);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::memset(data, 0x55, kWidth * kHeight * 2);

    for (auto _ : state) {
        // The same sample is transformed again on every iteration, so each pass turns the picture
        // the previous pass left.
        benchmark::DoNotOptimize(grabber->Transform(sample));
    }
    sample->Release();
    allocator->Decommit();
    allocator->NonDelegatingRelease();
    grabber->NonDelegatingRelease();
}

void BM_RotatorOnly(benchmark::State& state)
{
    QuarterTurn();
    const bool yv12 = state.range(0) == 1;
    // The same size and fill as the grabber's sample, so both benchmarks turn the same bytes.
    std::vector<uint8_t> picture(kWidth * kHeight * 2, 0x55);
    AutoRotator rotator;
    for (auto _ : state) {
        if (yv12) {
            AutoRotator::Rotate(rotator, picture.data(), kWidth, kHeight, 8);
            // The two chroma planes are half size both ways and follow luma at 1 and 5/4 of its
            // size, in the layout the YV12 pictures use.
            AutoRotator::Rotate(rotator, picture.data() + kWidth * kHeight, kWidth / 2, kHeight / 2, 8);
            AutoRotator::Rotate(rotator, picture.data() + kWidth * kHeight * 5 / 4, kWidth / 2, kHeight / 2, 8);
        } else {
            AutoRotator::Rotate(rotator, picture.data(), kWidth, kHeight, 16);
        }
        benchmark::DoNotOptimize(rotator.Result());
    }
}

// ArgName yields names with "yv12:0" or "yv12:1", the text RatioReporter searches for.
BENCHMARK(BM_GrabberTransform)->Arg(0)->Arg(1)->ArgName("yv12")->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_RotatorOnly)->Arg(0)->Arg(1)->ArgName("yv12")->Unit(benchmark::kMicrosecond)->MinTime(1.0);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const bool yv12 = run.benchmark_name().find("yv12:1") != std::string::npos;
            // A name containing "Grabber" goes to grabberNs, any other to rotatorNs.
            double& slot = run.benchmark_name().find("Grabber") != std::string::npos ? grabberNs[yv12] : rotatorNs[yv12];
            slot = run.GetAdjustedCPUTime(); // CPU time: the machine is shared
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int yv12 = 0; yv12 < 2; ++yv12) {
        // Printed only when the rotator run produced a time; 900 ns against 600 ns prints 1.50.
        if (rotatorNs[yv12] > 0) {
            std::printf("%s 640x480 quarter turn: grabber transform / rotator alone = %.2f\n", yv12 ? "YV12" : "YUY2",
                        grabberNs[yv12] / rotatorNs[yv12]);
        }
    }
    return 0;
}
