// The video window's costs: the camera preview per picture at 640x480 (the grabber callback's
// conversion into the preview bitmap, and one paint of an 800x480 window, plain and with a
// stretch), beside the recording path's cost per picture on the same pictures (the capturer's
// time stamp and MJPEG encode), and a whole playback of 640x480 MJPEG at fast play through the
// movie loop: pictures shown a second and CPU per shown picture.
#include "FakeGrabberControl.h"
#include "foundation/Config.h"
#include "foundation/Log.h"
#include "foundation/Profiler.h"
#include "graph/Filters.h"
#include "movie/Movie.h"
#include "graph/RecordingGraph.h"
#include "movie/MovieState.h"
#include "platform/Files.h"
#include "platform/window/Window.h"
#include "support/CaptureFixture.h"
#include "support/TestSample.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <sys/resource.h>
#include <thread>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Counts the paints the movie loop dispatches.
class CountingWindows : public platform::QueueWindowSystem {
public:
    platform::LRESULT DispatchMessage(const platform::Message& message) override
    {
        if (message.message == platform::WM_PAINT) {
            ++paints;
        }
        return QueueWindowSystem::DispatchMessage(message);
    }
    std::atomic<int64_t> paints{0};
};

CountingWindows& Windows()
{
    static CountingWindows windows;
    return windows;
}

std::atomic<bool> playedOut{false};

// A folder of the bench's own under /tmp, with a trailing "/".
struct Home {
    std::string path;
    Home()
    {
        char pattern[] = "/tmp/bench_movie_XXXXXX";
        path = std::string(mkdtemp(pattern)) + "/";
    }
    std::string File(const std::string& name) const { return path + name; }
};

struct Services {
    Home home;
    std::unique_ptr<Log> log;
    Config config{"", "USR"};
    platform::HWND dialog = nullptr;

    Services()
    {
        platform::SetWindowSystem(&Windows());
        setenv("TAVREL_HOME", home.path.c_str(), 1);
        log = std::make_unique<Log>(home.File("log.txt"), false);
        config.MountXml("SYS", Config::BuiltInDocument());
        config.SetAttribute("USR/Application/Backlight", "lock", false);
        RegisterFilters();
        dialog = platform::Windows().CreateWindow(nullptr);
        platform::MoveWindow(dialog, 0, 0, 800, 480, false);
        platform::ShowWindow(dialog, platform::SW_SHOWNORMAL);
        PrepareRoutines(dialog);
        platform::ShowWindow(VideoWindow(), platform::SW_SHOWNORMAL);
    }
};

Services& Setup()
{
    static Services services;
    return services;
}

// CPU ms per picture measured by the benchmarks below, for the ratio printed at the end.
double previewCallbackMs = 0;
double paintMs = 0;
double recordingPathMs = 0;

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One preview picture: the callback converts the camera's YUY2 picture into the preview bitmap.
void BM_PreviewCallback(benchmark::State& state)
{
    Setup();
    MovieState& movie = Movie();
    movie_test::FakeGrabberControl grabber(kWidth, kHeight);
    movie.sampleGrabber = &grabber;
    movie.previewPeriod.store(1);
    platform::HDC dc = platform::CreateCompatibleDC(nullptr);
    platform::HBITMAP preview = platform::CreateCompatibleBitmap(dc, kWidth, kHeight);
    movie.handover.SetPreviewBitmap(preview);
    testing_support::TestSample sample(movie_test::FakeGrabberControl::FlatPicture(kWidth, kHeight, 120));
    const double cpuStart = CpuSeconds();
    for (auto _ : state) {
        GrabberCallback(&sample, nullptr, nullptr, false);
        movie.handover.Take(); // the window thread's part, so that the next picture may post again
    }
    previewCallbackMs = (CpuSeconds() - cpuStart) * 1000 / static_cast<double>(state.iterations());
    movie.handover.Reset();
    movie.sampleGrabber.Reset();
    movie.bitmapData.clear();
}
BENCHMARK(BM_PreviewCallback)->Unit(benchmark::kMicrosecond);

// One paint of the 800x480 window: black fill, the picture, the buttons, the copy out.
void BM_Paint(benchmark::State& state)
{
    Setup();
    MovieState& movie = Movie();
    const int32_t w = static_cast<int32_t>(state.range(0));
    const int32_t h = static_cast<int32_t>(state.range(1));
    movie.kind = MovieKind::Camera;
    movie.videoWidth = w;
    movie.videoHeight = h;
    ResizeWindow(true); // frees the pictures of the last size, so the preview comes after it
    movie.grabbedBitmapContext = platform::CreateCompatibleDC(nullptr);
    platform::SelectObject(movie.grabbedBitmapContext, platform::CreateCompatibleBitmap(nullptr, w, h));
    ApplyVideoSize(); // the back buffer
    const double cpuStart = CpuSeconds();
    for (auto _ : state) {
        platform::InvalidateRect(VideoWindow(), nullptr, false);
        PaintVideoWindow();
    }
    if (w == kWidth) {
        paintMs = (CpuSeconds() - cpuStart) * 1000 / static_cast<double>(state.iterations());
    }
    FreeBitmaps();
    movie.videoWidth = movie.videoHeight = 0;
    movie.videoSizeKnown = false;
    movie.kind = MovieKind::None;
    platform::RECT client{};
    platform::GetClientRect(VideoWindow(), &client);
    const PictureBox box = FitPicture(w, h, client.right, client.bottom, 0);
    state.SetLabel(box.width == w && box.height == h ? "plain copy" : box.width > w ? "enlarged" : "shrunk");
}
// The camera's picture as the window shows it: 640x480 fills the 800x480 screen's height as it
// is, a small one is enlarged, an HD one shrunk.
BENCHMARK(BM_Paint)->Args({kWidth, kHeight})->Args({320, 240})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

// A whole recording at fast play through the movie loop.
void BM_FastPlayback(benchmark::State& state)
{
    Services& services = Setup();
    const int frames = 150; // 10 s at 15 fps
    testing_support::CaptureSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.frameTime = 66666;
    spec.startTime = 133000000000000000ull;
    spec.endTime = spec.startTime + static_cast<uint64_t>(frames) * 666660;
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < frames; ++i) {
        pictures.push_back(testing_support::JpegFrame(kWidth, kHeight, i));
    }
    const std::string path = services.home.File("fast.cpt");
    testing_support::WriteCaptureFile(path, spec, pictures);

    // Fast play from the start, and the end of the recording ends the movie.
    constexpr uint32_t kStep = platform::WM_USER + 300;
    platform::HWND helper = platform::Windows().CreateWindow(
        [](platform::HWND w, uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) -> platform::LRESULT {
            MovieState& movie = Movie();
            if (message == kStep && movie.fileReader && movie.mediaPosition) {
                movie.fileReader->SetFastPlay(true);
                REFTIME position = 0;
                REFTIME duration = 0;
                movie.mediaPosition->get_CurrentPosition(&position);
                movie.mediaPosition->get_Duration(&duration);
                if (position >= duration - 1e-6 && !playedOut.exchange(true)) {
                    StopMovie();
                }
            }
            return platform::DefWindowProc(w, message, wParam, lParam);
        });
    double shown = 0;
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        playedOut.store(false);
        const int64_t paintsBefore = Windows().paints.load();
        const double cpuStart = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        double s = 0;
        double e = 0;
        // The timer message reaches the helper through the movie loop.
        platform::PostMessage(helper, kStep, 0, 0);
        std::thread ticker([&] {
            for (int i = 0; i < 3000 && !playedOut.load(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                platform::PostMessage(helper, kStep, 0, 0);
            }
        });
        RunRoutines(path, s, e);
        ticker.join();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += CpuSeconds() - cpuStart;
        shown += static_cast<double>(Windows().paints.load() - paintsBefore);
    }
    platform::DestroyWindow(helper);
    state.counters["shown_per_s"] = shown / wall;
    state.counters["cpu_ms_per_shown"] = shown > 0 ? cpu * 1000 / shown : 0;
    state.counters["shown"] = shown / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FastPlayback)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The recording path the preview rides on: the test-pattern camera at 640x480, the grabber and
// the capturer writing capture files, for three seconds; CPU of the whole process per camera
// picture (the test pattern's drawing included, which a real camera's driver does elsewhere).
void BM_RecordingPath(benchmark::State& state)
{
    Services& services = Setup();
    setenv("TAVREL_CAMERA", "test", 1);
    services.config.SetAttribute("USR/Application/Camera", "format", "640 x 480 @ 15");
    services.config.SetAttribute("USR/Encoder/Mpeg", "maxFps", 15);
    platform::CreateDirectory(services.home.File("Video"));
    double cpu = 0;
    double pictures = 0;
    for (auto _ : state) {
        RecordingGraph graph;
        if (FAILED(graph.Build("CAM", services.home.File("Video/capture %04d.%02d.%02d %02d-%02d-%02d - "
                                                         "%04d.%02d.%02d %02d-%02d-%02d.cpt")))) {
            state.SkipWithError("the recording graph could not be built");
            return;
        }
        Profiler::Reset();
        const double cpuStart = CpuSeconds();
        graph.Run();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        graph.Stop();
        cpu += CpuSeconds() - cpuStart;
        pictures += Profiler::Count(Profiler::SampleGrabber);
    }
    recordingPathMs = pictures > 0 ? cpu * 1000 / pictures : 0;
    state.counters["cpu_ms_per_picture"] = recordingPathMs;
    state.counters["pictures"] = pictures;
}
BENCHMARK(BM_RecordingPath)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (recordingPathMs > 0 && paintMs > 0 && previewCallbackMs > 0) {
        const int period = Config::Value<int>("SYS/Application/Preview.period", 20);
        const double previewMs = (previewCallbackMs + paintMs) / period;
        std::printf("preview at period %d: %.3f ms CPU per camera picture (callback %.3f + paint %.3f, once in %d)\n",
                    period, previewMs, previewCallbackMs, paintMs, period);
        std::printf("recording path: %.3f ms CPU per camera picture; preview share %.1f%% (target < 10%%)\n",
                    recordingPathMs, 100 * previewMs / recordingPathMs);
    }
    if (paintMs > 0) {
        std::printf("paint of 800x480: %.3f ms CPU (target < 2 ms)\n", paintMs);
    }
    return 0;
}
