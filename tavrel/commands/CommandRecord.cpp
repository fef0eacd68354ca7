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
#include "recording/DriveSensors.h"
#include "recording/FileCapturer.h"
#include "recording/StorageLimits.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <thread>

namespace {

constexpr char kName[] = "record";

// How long a storage failure, or a camera that is missing or was lost, may hold recording up
// before the command gives up (a service manager then starts it again).
constexpr std::chrono::seconds kResumeLimit{60};
// How often a missing camera is looked for.
constexpr std::chrono::seconds kCameraRetry{3};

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
    // The GPS and the accelerometer outlive the graph too: the last file's track is closed with it.
    DriveSensors drive(DriveSensors::ReadSettings());
    web::Server webPage(services.ProgramFolder(), pattern); // off unless config.xml turns it on

    const bool camera = source == "CAM";
    std::optional<RecordingGraph> graph; // none while the camera is missing
    // Settings that could not be used, each with what is used instead, once; some are read only
    // when the first pictures come.
    const auto sayProblems = [] {
        for (const std::string& problem : Config::TakeProblems()) {
            std::fprintf(stderr, "tavrel %s: %s\n", kName, problem.c_str());
        }
    };
    const auto startGraph = [&] {
        graph.emplace();
        const bool running = SUCCEEDED(graph->Build(source, pattern)) && SUCCEEDED(graph->Run());
        sayProblems();
        if (!running) {
            graph.reset();
        }
        return running;
    };
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> cameraMissingSince; // the camera is waited for
    Clock::time_point lastCameraTry = Clock::now();
    if (!startGraph()) {
        if (!camera) {
            return Fail(kName, kExitFailed, "the recording graph could not be built (see log.txt)");
        }
        // A camera still being plugged in, or not yet found after a restart: waited for, never
        // replaced by the test pattern.
        std::fprintf(stderr, "tavrel %s: no camera can be used now; trying again every %lld s for a minute\n", kName,
                     static_cast<long long>(kCameraRetry.count()));
        cameraMissingSince = lastCameraTry = Clock::now();
    } else {
        std::printf("Recording %s into %s (Ctrl+C stops); %s\n", camera ? "the camera" : source.c_str(),
                    services.VideoFolder().c_str(), StorageLimits::FreeSpaceText(services.VideoFolder()).c_str());
    }
    std::fflush(stdout);

    const auto start = Clock::now();
    std::optional<Clock::time_point> heldUpSince; // capture files cannot be written
    int exitCode = kExitOk;
    while (!stopRequested.load()) {
        sayProblems();
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        if (seconds > 0 && elapsed.count() >= seconds) {
            if (!graph) {
                exitCode = Fail(kName, kExitFailed, "no camera could be recorded (see log.txt)");
            }
            break;
        }
        if (!graph) {
            if (Clock::now() - *cameraMissingSince >= kResumeLimit) {
                exitCode = Fail(kName, kExitFailed, "no camera came back within a minute (see log.txt)");
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (Clock::now() - lastCameraTry >= kCameraRetry) {
                lastCameraTry = Clock::now();
                if (startGraph()) {
                    cameraMissingSince.reset();
                    Log::Write(Log::Info, "Camera found again, recording goes on in a new file");
                    std::fprintf(stderr, "tavrel %s: recording the camera again\n", kName);
                }
            }
            continue;
        }
        long code = 0;
        HRESULT result = S_OK;
        if (graph->WaitForEvent(200, code, result)) {
            if (code == EC_ERRORABORT && camera) {
                // Unplugged, or a USB hiccup: the last file is closed and named, and the camera
                // is looked for again every few seconds, as a failed card is.
                Log::Writef(Log::Warning, "Camera lost while recording (0x%08X); looking for it every %lld s",
                            static_cast<uint32_t>(result), static_cast<long long>(kCameraRetry.count()));
                std::fprintf(stderr, "tavrel %s: the camera was lost; waiting for it to come back\n", kName);
                graph->Stop();
                graph.reset();
                cameraMissingSince = lastCameraTry = Clock::now();
                heldUpSince.reset();
                continue;
            }
            if (code == EC_ERRORABORT) {
                Log::Writef(Log::Warning, "Recording ended by the source: 0x%08X", static_cast<uint32_t>(result));
                exitCode = Fail(kName, kExitFailed, "the video file stopped delivering pictures (see log.txt)");
                break;
            }
            if (code == EC_COMPLETE) {
                break; // the video file ended
            }
            if (code == EC_CAPTURE_STORAGE_FAILED && !heldUpSince) {
                heldUpSince = Clock::now();
                std::fprintf(stderr, "tavrel %s: capture files cannot be written (0x%08X, disk full or card removed); "
                                     "trying again every few seconds\n",
                             kName, static_cast<uint32_t>(result));
            }
            if (code == EC_CAPTURE_STORAGE_RESUMED && heldUpSince) {
                heldUpSince.reset();
                std::fprintf(stderr, "tavrel %s: recording resumed\n", kName);
            }
        }
        if (heldUpSince && Clock::now() - *heldUpSince >= kResumeLimit) {
            // A service manager restarts the recorder, which may find the card again.
            exitCode = Fail(kName, kExitFailed, "recording could not resume within a minute (see log.txt)");
            break;
        }
    }
    if (graph) {
        graph->Stop(); // the capturer closes and names its last file
    }
    sayProblems();
    std::printf("Stopped; recordings are in %s\n", services.VideoFolder().c_str());
    return exitCode;
}

const CommandRegistration registration{{kName, "record [--seconds N] [--source FILE.avi]",
                                        "record the camera (or a video file) into capture files", &Record}};

} // namespace
