// The file capturer's storage at 640x480, frames delivered at a camera's pace:
//   - SwitchWait: how long the streaming thread is held in Receive, with capture files cut every
//     megabyte (a switch every second or so, with cleaning) against no switch at all, on a card
//     whose every write takes slowMs (0 for the disk as it is). The longest Receive with switches
//     against the longest without is the wait a switch costs the camera.
//   - SyncCost: the CPU time of the whole process per second of recording with
//     "SYS/Application/Output.syncSeconds" 2 against 0 (no periodic sync), alternating windows,
//     and their ratio (target: below 1.03).
// Capture files go to BENCH_DIR (default /tmp); for SyncCost it should be a real disk.
#include "CapturerRig.h"

#include "platform/Files.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

namespace {

using namespace capturerbench;
using Clock = std::chrono::steady_clock;

// A card whose writes each take a while (an SD card's latency), under the platform's volume seam.
class SlowCard : public platform::VolumeSource {
public:
    explicit SlowCard(int ms) : delay(ms) { platform::SetVolumeSource(this); }
    ~SlowCard() override { platform::SetVolumeSource(nullptr); }
    bool FreeSpace(const std::string&, uint64_t& freeToCaller, uint64_t& total) override
    {
        freeToCaller = total = uint64_t{1} << 40;
        return true;
    }
    size_t WritableBytes(int, uint64_t, size_t size) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        return size;
    }

private:
    int delay;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Pushes frames at fps for the given time; the Receive time of each frame, in ms.
std::vector<double> PushAtPace(CapturerRig& rig, int fps, double seconds)
{
    std::vector<double> receive;
    const auto period = std::chrono::microseconds(1000000 / fps);
    const auto begin = Clock::now();
    auto due = begin;
    while (Clock::now() - begin < std::chrono::duration<double>(seconds)) {
        std::this_thread::sleep_until(due);
        const auto start = Clock::now();
        rig.Push();
        receive.push_back(Ms(Clock::now() - start));
        due += period;
    }
    return receive;
}

void SwitchWait(benchmark::State& state)
{
    const int slowMs = static_cast<int>(state.range(0));
    SlowCard card(slowMs);
    double withSwitches = 0, withoutSwitches = 0, median = 0;
    size_t files = 0;
    for (auto _ : state) {
        for (const long long maxFileKb : {1024LL, 0LL}) {
            RigOptions options;
            options.maxFileKb = maxFileKb;
            options.maxTotalKb = maxFileKb ? 8192 : 0;
            CapturerRig rig(options);
            if (!rig.ready) {
                state.SkipWithError("capturer not running with its writer thread");
                return;
            }
            std::vector<double> receive = PushAtPace(rig, 25, 12.0);
            std::sort(receive.begin(), receive.end());
            (maxFileKb ? withSwitches : withoutSwitches) = receive.back();
            if (maxFileKb) {
                median = receive[receive.size() / 2];
                files = static_cast<size_t>(std::distance(std::filesystem::directory_iterator(rig.Folder() + "Video"),
                                                          std::filesystem::directory_iterator()));
            }
        }
    }
    state.counters["longest ms, switches"] = withSwitches;
    state.counters["longest ms, no switch"] = withoutSwitches;
    state.counters["median ms"] = median;
    state.counters["files kept"] = static_cast<double>(files);
}

void SyncCost(benchmark::State& state)
{
    constexpr int kPairs = 3;
    constexpr double kWindowSeconds = 6.0;
    std::vector<double> ratios;
    double on = 0, off = 0;
    for (auto _ : state) {
        for (int pair = 0; pair < kPairs; ++pair) {
            double cpu[2] = {0, 0}; // per second of recording: sync every 2 s, no periodic sync
            for (int mode = 0; mode < 2; ++mode) {
                RigOptions options;
                options.syncSeconds = mode == 0 ? 2 : 0;
                CapturerRig rig(options);
                if (!rig.ready) {
                    state.SkipWithError("capturer not running with its writer thread");
                    return;
                }
                const double before = ProcessCpuSeconds();
                PushAtPace(rig, 15, kWindowSeconds);
                cpu[mode] = (ProcessCpuSeconds() - before) / kWindowSeconds;
            }
            on += cpu[0] / kPairs;
            off += cpu[1] / kPairs;
            ratios.push_back(cpu[0] / cpu[1]);
        }
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["cpu s/s, sync 2 s"] = on;
    state.counters["cpu s/s, no sync"] = off;
    state.counters["ratio"] = ratios[ratios.size() / 2];
}

} // namespace

BENCHMARK(SwitchWait)->Arg(0)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SyncCost)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    RegisterFileCapturer();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
