// tavrel record: records the camera (or converts a video file) into capture files in the Video
// folder until Ctrl+C, a stop signal, the given number of seconds, or the end of the file.
#include "foundation/Config.h"
#include "foundation/Log.h"
#include "graph/RecordingGraph.h"
#include "foundation/SuspendKiller.h"
#include "foundation/Util.h"
#include "tavrel/commands/Commands.h"
#include "tavrel/commands/RecordingCommands.h"
#include "tavrel/RecorderHeartbeat.h"
#include "tavrel/RecorderLock.h"
#include "tavrel/RecorderSocket.h"
#include "tavrel/Tavrel.h"
#include "web/Server.h"

#include "platform/Files.h"
#include "recording/FileCapturer.h"
#include "recording/StorageLimits.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>

namespace {

constexpr char kName[] = "record";

// How long a storage failure may hold recording up before the command gives up.
constexpr std::chrono::seconds kResumeLimit{60};

std::atomic<bool> stopRequested{false};

void OnStopSignal(int) { stopRequested.store(true); }

// Ctrl+C, a service manager's stop and a closed terminal (SIGHUP) end the recording cleanly,
// with the last file closed and named.
class StopSignals {
public:
    StopSignals()
    {
        stopRequested.store(false);
        struct sigaction action {};
        action.sa_handler = &OnStopSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previousInt);
        sigaction(SIGTERM, &action, &previousTerm);
        sigaction(SIGHUP, &action, &previousHup);
    }
    ~StopSignals()
    {
        sigaction(SIGINT, &previousInt, nullptr);
        sigaction(SIGTERM, &previousTerm, nullptr);
        sigaction(SIGHUP, &previousHup, nullptr);
    }

private:
    struct sigaction previousInt {};
    struct sigaction previousTerm {};
    struct sigaction previousHup {};
};

int Record(const std::vector<std::string>& args)
{
    using namespace RecordingCommands;
    double seconds = 0; // 0: until stopped
    std::string source = "CAM";
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--seconds" && i + 1 < args.size()) {
            if (!ParseSeconds(args[++i], seconds) || seconds <= 0) {
                return Fail(kName, kExitUsage, "--seconds takes a number of seconds above 0");
            }
        } else if (args[i] == "--source" && i + 1 < args.size()) {
            source = args[++i];
            if (!IsForeignVideoFile(source)) {
                return Fail(kName, kExitUsage, "--source takes an .avi or .wmv file");
            }
            if (!platform::FileExists(source)) {
                return Fail(kName, kExitFailed, "no such file: " + source);
            }
        } else {
            return Fail(kName, kExitUsage, "unknown argument '" + args[i] + "' (tavrel --help)");
        }
    }

    // One recorder per program folder; the lock comes before the log, which a refused second
    // recorder must leave alone.
    RecorderLock lock(platform::ProgramFolder(), kName);
    if (lock.Refused()) {
        return Fail(kName, kExitFailed, lock.Refusal());
    }
    StartupScope services(platform::ProgramFolder(), StartupScope::Role::Recorder);
    if (!services.SettingsProblem().empty()) {
        std::fprintf(stderr, "tavrel record: %s\n", services.SettingsProblem().c_str());
    }
    const std::string pattern = services.CapturePattern();
    PowerLock powerLock;
    powerLock.Begin();
    StopSignals signals;
    // Before the graph, so they outlive it: the last file is closed (and protected) while the
    // socket still answers, and the service manager hears of the stop last.
    RecorderHeartbeat heartbeat(services.ProgramFolder(), kName);
    RecorderSocket requests(services.ProgramFolder());
    web::Server webPage(services.ProgramFolder(), pattern); // off unless config.xml turns it on

    RecordingGraph graph;
    if (FAILED(graph.Build(source, pattern)) || FAILED(graph.Run())) {
        return Fail(kName, kExitFailed, "the recording graph could not be built (see log.txt)");
    }
    std::printf("Recording %s into %s (Ctrl+C stops); %s\n", source == "CAM" ? "the camera" : source.c_str(),
                services.VideoFolder().c_str(), StorageLimits::FreeSpaceText(services.VideoFolder()).c_str());
    std::fflush(stdout);

    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> heldUpSince; // capture files cannot be written
    int exitCode = kExitOk;
    while (!stopRequested.load()) {
        long code = 0;
        HRESULT result = S_OK;
        if (graph.WaitForEvent(200, code, result)) {
            if (code == EC_ERRORABORT) {
                Log::Writef(Log::Warning, "Recording ended by the source: 0x%08X", static_cast<uint32_t>(result));
                exitCode = Fail(kName, kExitFailed, "the camera stopped delivering pictures (see log.txt)");
                break;
            }
            if (code == EC_COMPLETE) {
                break; // the video file ended
            }
            if (code == EC_CAPTURE_STORAGE_FAILED && !heldUpSince) {
                heldUpSince = std::chrono::steady_clock::now();
                std::fprintf(stderr, "tavrel %s: capture files cannot be written (0x%08X, disk full or card removed); "
                                     "trying again every few seconds\n",
                             kName, static_cast<uint32_t>(result));
            }
            if (code == EC_CAPTURE_STORAGE_RESUMED && heldUpSince) {
                heldUpSince.reset();
                std::fprintf(stderr, "tavrel %s: recording resumed\n", kName);
            }
        }
        if (heldUpSince && std::chrono::steady_clock::now() - *heldUpSince >= kResumeLimit) {
            // A service manager restarts the recorder, which may find the card again.
            exitCode = Fail(kName, kExitFailed, "recording could not resume within a minute (see log.txt)");
            break;
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (seconds > 0 && elapsed.count() >= seconds) {
            break;
        }
    }
    graph.Stop(); // the capturer closes and names its last file
    std::printf("Stopped; recordings are in %s\n", services.VideoFolder().c_str());
    return exitCode;
}

const CommandRegistration registration{{kName, "record [--seconds N] [--source FILE.avi]",
                                        "record the camera (or a video file) into capture files", &Record}};

} // namespace
