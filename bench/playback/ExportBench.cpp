// Export throughput: capture files of real JPEG frames copied into one AVI file.
//   bench_export                      Google Benchmark run on ~100 MB of capture files
//   bench_export --make DIR MB        writes about MB megabytes of capture files into DIR
//   bench_export --export DIR OUTDIR  exports every capture file of DIR (one recording) once
// export_vs_ffmpeg.sh uses the last two to compare with an ffmpeg remux and a plain copy.
#include "platform/Files.h"
#include "playback/VideoConverter.h"
#include "foundation/Util.h"
#include "support/CaptureFixture.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr uint64_t kFileBytes = 10ull << 20;   // bytes per capture file, as a recorder would cut them
constexpr uint64_t kStart = 134138016000000000; // 2026-01-31 10:00 UTC, file time
constexpr int32_t kFrameTime = 40000;           // us

// Writes capture files of about megabytes MB; returns the tab-separated list.
std::string MakeRecording(const std::string& folder, uint64_t megabytes)
{
    std::filesystem::create_directories(folder);
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < 8; ++i) {
        pictures.push_back(testing_support::JpegFrame(kWidth, kHeight, i * 20));
        // Camera frames are larger than a clean gradient: pad with a comment-free tail of zeros.
        pictures.back().resize(pictures.back().size() + 30000, 0);
    }
    std::string source;
    uint64_t written = 0;
    uint64_t start = kStart;
    for (int fileIndex = 0; written < (megabytes << 20); ++fileIndex) {
        std::vector<std::vector<uint8_t>> frames;
        uint64_t bytes = 0;
        while (bytes < kFileBytes && written + bytes < (megabytes << 20)) {
            frames.push_back(pictures[frames.size() % pictures.size()]);
            bytes += frames.back().size() + 8;
        }
        testing_support::CaptureSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.frameTime = kFrameTime;
        spec.startTime = start;
        spec.endTime = start + frames.size() * kFrameTime * 10ull;
        char name[64];
        std::snprintf(name, sizeof name, "capture %03d.cpt", fileIndex);
        const std::string path = folder + "/" + name;
        if (!testing_support::WriteCaptureFile(path, spec, frames)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
        source += (source.empty() ? "" : "\t") + path;
        written += bytes + 32;
        start = spec.endTime;
    }
    return source;
}

std::string SourceOf(const std::string& folder)
{
    std::string source;
    for (const std::string& path : Util::FindFiles("*.cpt", folder)) {
        source += (source.empty() ? "" : "\t") + path;
    }
    return source;
}

void NoProgress(void*, float) {}

void BM_ExportWholeRecording(benchmark::State& state)
{
    static const std::string folder = std::filesystem::temp_directory_path().string() + "/tavrel-bench-export";
    static const std::string source = MakeRecording(folder + "/cpt", 100);
    const std::string out = folder + "/out";
    std::filesystem::create_directories(out);
    uint64_t bytes = 0;
    for (auto _ : state) {
        const ConvertOutcome outcome = ConvertVideos(source, out, NoProgress, nullptr, 0, 0);
        if (!outcome.complete) {
            state.SkipWithError("export failed");
            break;
        }
        bytes += std::filesystem::file_size(outcome.outputPath);
        std::filesystem::remove(outcome.outputPath);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ExportWholeRecording)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--make") {
        MakeRecording(argv[2], std::strtoull(argv[3], nullptr, 10));
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--export") {
        const ConvertOutcome outcome = ConvertVideos(SourceOf(argv[2]), argv[3], NoProgress, nullptr, 0, 0);
        if (!outcome.complete) {
            std::fprintf(stderr, "export failed: %s\n", outcome.error.c_str());
            return 1;
        }
        std::printf("%s\n", outcome.outputPath.c_str());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / "tavrel-bench-export");
    return 0;
}
