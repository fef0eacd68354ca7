// Throughput of the buffered writer (two contexts, 512 KB, 16 KB appends as the capturer makes
// them) against plain 256 KB write() calls into the same folder in the same run, and what one
// 16 KB append costs the producer. The folder is BENCH_DIR, else the current folder.
#include "recording/BufferedFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kFileBytes = 64u << 20; // per measured file
constexpr size_t kAppend = 16u << 10;    // one append, about one encoded frame
constexpr size_t kPlainChunk = 256u << 10; // one plain write, the size of a context
constexpr uint32_t kBufferKb = 512;
constexpr int kPairs = 15; // plain/buffered file pairs behind the printed ratio

std::string Folder()
{
    const char* dir = std::getenv("BENCH_DIR");
    std::string folder = dir && *dir ? dir : ".";
    return folder.back() == '/' ? folder : folder + "/";
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

const std::vector<uint8_t>& Source()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> data(kFileBytes);
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
        }
        return data;
    }();
    return bytes;
}

// One file of kFileBytes in plain 256 KB write() calls; false when the folder refuses it.
bool PlainFile(const std::string& path, bool sync)
{
    const std::vector<uint8_t>& data = Source();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    for (size_t at = 0; ok && at < data.size(); at += kPlainChunk) {
        ok = ::write(fd, data.data() + at, kPlainChunk) == static_cast<ssize_t>(kPlainChunk);
    }
    if (sync) {
        ::fsync(fd);
    }
    ::close(fd);
    return ok;
}

// How the buffered writer is used: the capturer's two contexts with a flush thread and 16 KB
// appends, or one context with large appends that find it empty (handed to the disk uncopied).
struct WriterUse {
    bool flushThread;
    size_t append; // bytes
    const char* name;
};
constexpr WriterUse kCapturerUse{true, kAppend, "two contexts, 16 KB appends"};
constexpr WriterUse kLargeUse{false, 256u << 10, "one context, 256 KB appends"};
WriterUse writerUse = kCapturerUse;

// The same file through the buffered writer in appends of writerUse.
bool BufferedFileOnce(const std::string& path, bool sync)
{
    const std::vector<uint8_t>& data = Source();
    BufferedFile file(Wide(path), kBufferKb, writerUse.flushThread);
    if (!file.isOpened()) {
        return false;
    }
    for (size_t at = 0; at < data.size(); at += writerUse.append) {
        file.write(data.data() + at, 1, writerUse.append);
    }
    file.flush();
    if (sync) {
        file.file().Sync();
    }
    return file.isHealthy();
}

// One file per iteration written by writeOnce; range(0) 1 = fsync at the end of each file, so
// the disk itself is in the figure.
void BM_File(benchmark::State& state, bool (*writeOnce)(const std::string&, bool), const char* name)
{
    const std::string path = Folder() + name;
    for (auto _ : state) {
        if (!writeOnce(path, state.range(0) != 0)) {
            state.SkipWithError("cannot write the file");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
    ::unlink(path.c_str());
}

// The ratio on a shared machine: plain and buffered files alternate (ABBA) so that both see the
// same background load, and the median of the per-pair ratios is taken.
// Also gives the process CPU time (all threads) per MB of each, which the background load of a
// shared machine does not change much.
double ProcessCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

double InterleavedRatio(bool sync, int pairs, double& plainRate, double& bufferedRate, double& plainCpuPerMb,
                        double& bufferedCpuPerMb)
{
    const std::string plainPath = Folder() + "bench_plain.bin", bufferedPath = Folder() + "bench_buffered.bin";
    double plainCpu = 0, bufferedCpu = 0;
    auto timed = [](auto&& run, double& cpu) {
        const double cpuBegin = ProcessCpuSeconds();
        const auto begin = std::chrono::steady_clock::now();
        run();
        cpu += ProcessCpuSeconds() - cpuBegin;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    };
    std::vector<double> ratios, plainTimes, bufferedTimes;
    for (int i = 0; i < pairs; ++i) {
        double plain = 0, buffered = 0;
        if (i % 2 == 0) {
            plain = timed([&] { PlainFile(plainPath, sync); }, plainCpu);
            buffered = timed([&] { BufferedFileOnce(bufferedPath, sync); }, bufferedCpu);
        } else {
            buffered = timed([&] { BufferedFileOnce(bufferedPath, sync); }, bufferedCpu);
            plain = timed([&] { PlainFile(plainPath, sync); }, plainCpu);
        }
        ratios.push_back(plain / buffered);
        plainTimes.push_back(plain);
        bufferedTimes.push_back(buffered);
    }
    ::unlink(plainPath.c_str());
    ::unlink(bufferedPath.c_str());
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    plainCpuPerMb = plainCpu * 1e3 / (pairs * (kFileBytes >> 20));
    bufferedCpuPerMb = bufferedCpu * 1e3 / (pairs * (kFileBytes >> 20));
    plainRate = kFileBytes / median(plainTimes);
    bufferedRate = kFileBytes / median(bufferedTimes);
    return median(ratios);
}

// The producer's side alone: range(0) 0 = the flush thread writes to /dev/null (the disk out of
// the picture), 1 = to a file in the folder, started afresh every 64 MB.
void BM_Append16K(benchmark::State& state)
{
    const bool toFolder = state.range(0) != 0;
    const std::string path = toFolder ? Folder() + "bench_append.bin" : "/dev/null";
    const std::vector<uint8_t>& data = Source();
    auto file = std::make_unique<BufferedFile>(Wide(path), kBufferKb, true);
    size_t at = 0;
    for (auto _ : state) {
        file->write(data.data() + at, 1, kAppend);
        at += kAppend;
        if (at == data.size()) {
            at = 0;
            if (toFolder) {
                state.PauseTiming();
                file.reset();
                file = std::make_unique<BufferedFile>(Wide(path), kBufferKb, true);
                state.ResumeTiming();
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAppend));
    file.reset();
    if (toFolder) {
        ::unlink(path.c_str());
    }
}

// A bare 16 KB memory copy, the floor for an append.
void BM_Memcpy16K(benchmark::State& state)
{
    const std::vector<uint8_t>& data = Source();
    std::vector<uint8_t> target(kBufferKb * 1024 / 2);
    size_t at = 0, to = 0;
    for (auto _ : state) {
        std::memcpy(target.data() + to, data.data() + at, kAppend);
        benchmark::DoNotOptimize(target.data());
        at = (at + kAppend) % data.size();
        to = (to + kAppend) % target.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAppend));
}

BENCHMARK_CAPTURE(BM_File, plain_write, &PlainFile, "bench_plain.bin")
    ->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_File, buffered_file, &BufferedFileOnce, "bench_buffered.bin")
    ->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Append16K)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy16K)->Unit(benchmark::kMicrosecond);

// Prints the usual table and keeps each run's rate and time for the summary.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;
            }
            const auto rate = run.counters.find("bytes_per_second");
            const std::string name = ShortName(run.benchmark_name());
            if (rate != run.counters.end()) {
                bytesPerSecond[name] = rate->second.value;
            }
            nsPerIteration[name] = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }
    // "BM_PlainWrite/1/min_time:2.000/real_time" -> "BM_PlainWrite/1"
    static std::string ShortName(const std::string& name)
    {
        std::string out;
        size_t start = 0;
        while (start <= name.size()) {
            const size_t end = std::min(name.find('/', start), name.size());
            const std::string part = name.substr(start, end - start);
            if (part.find(':') == std::string::npos && part != "real_time") {
                out += (out.empty() ? "" : "/") + part;
            }
            start = end + 1;
        }
        return out;
    }
    std::map<std::string, double> bytesPerSecond;
    std::map<std::string, double> nsPerIteration;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    std::printf("\nFolder: %s, %zu MB per file, ratio = buffered rate / plain rate (target >= 0.9)\n",
                Folder().c_str(), kFileBytes >> 20);
    for (const WriterUse& use : {kCapturerUse, kLargeUse}) {
        writerUse = use;
        for (bool sync : {false, true}) {
            double plain = 0, buffered = 0, plainCpu = 0, bufferedCpu = 0;
            const double ratio = InterleavedRatio(sync, kPairs, plain, buffered, plainCpu, bufferedCpu);
            std::printf("%s, %-22s plain %7.1f MB/s, buffered %7.1f MB/s, median ratio of %d pairs %.3f;"
                        " CPU ms per MB plain %.3f, buffered %.3f\n",
                        use.name, sync ? "fsync per file:" : "page cache:", plain / 1e6, buffered / 1e6, kPairs,
                        ratio, plainCpu, bufferedCpu);
        }
    }
    auto& time = collector.nsPerIteration;
    for (const char* name : {"BM_Append16K/0", "BM_Append16K/1", "BM_Memcpy16K"}) {
        if (time.count(name)) {
            std::printf("%-28s %8.2f us per 16 KB\n", name, time[name] / 1000.0);
        }
    }
    return 0;
}
