// The recorder's status file and service-manager notifications (see the header).
#include "tavrel/RecorderHeartbeat.h"

#include "foundation/Log.h"
#include "platform/Files.h"
#include "foundation/Util.h"
#include "platform/Clock.h"
#include "recording/CaptureFileWriter.h"
#include "recording/DriveSensors.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ctime>
#include <fcntl.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

namespace {

// One beat a second; keeping 61 samples lets front and back span a full minute.
constexpr size_t kMinuteOfBeats = 60;

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

std::string StatusPath(const std::string& folder) { return platform::NativePath(folder + RecorderHeartbeat::kFileName); }

// The capture file written now: the newest open one (names begin with their start time).
std::string CurrentFile()
{
    const std::vector<std::string> open = CaptureFileWriter::OpenNames();
    // Names begin with their start time, so the greatest name is the newest file; with none open
    // the result is empty.
    return open.empty() ? std::string() : platform::NativePath(*std::max_element(open.begin(), open.end()));
}

int64_t SizeOnDisk(const std::string& path)
{
    platform::File file(path, platform::File::Mode::Read);
    // A file that cannot be opened, or a negative size, counts as zero bytes.
    return file.IsOpen() ? std::max<int64_t>(file.Size(), 0) : 0;
}

} // namespace

RecorderHeartbeat::RecorderHeartbeat(const std::string& programFolder, const std::string& holder)
    : folder(programFolder), holder(holder), since(Now())
{
    const char* socket = std::getenv("NOTIFY_SOCKET");
    // Notifications are sent only when the service manager set a non-empty NOTIFY_SOCKET.
    notifying = socket && *socket;
    // The first beat runs here before the thread exists, and later only on the thread, so the beat
    // counters are only used by one thread at a time.
    Beat();
    thread = std::thread([this] { Routine(); });
}

RecorderHeartbeat::~RecorderHeartbeat()
{
    {
        std::lock_guard guard(mutex);
        quit = true;
    }
    wake.notify_all();
    thread.join();
    // STOPPING is sent only after the join, so no WATCHDOG can follow it; the status file goes
    // last.
    Notify("STOPPING=1");
    ::unlink(StatusPath(folder).c_str());
}

void RecorderHeartbeat::Routine()
{
    std::unique_lock lock(mutex);
    // The mutex is released during Beat, so the destructor can set quit without waiting for a
    // whole beat.
    while (!wake.wait_for(lock, std::chrono::seconds(1), [this] { return quit; })) {
        lock.unlock();
        Beat();
        lock.lock();
    }
}

void RecorderHeartbeat::Beat()
{
    const uint64_t frames = CaptureFileWriter::RecordsWritten();
    // Consecutive beats with an unchanged frame count: counts 100, 100, 100 give 0, 1, 2.
    stalledBeats = !frameSamples.empty() && frameSamples.back() == frames ? stalledBeats + 1 : 0;
    frameSamples.push_back(frames);
    if (frameSamples.size() > kMinuteOfBeats + 1) {
        frameSamples.pop_front();
    }
    const std::string file = CurrentFile();
    // The counter advances only while the file is unchanged; until a minute has passed, the frame
    // figure covers the time since the start.
    if (file != writtenFile || ++unwrittenBeats >= kStatusSeconds) {
        WriteStatus(file, frames - frameSamples.front());
    }

    // READY is sent once, at the first beat that finds an open capture file.
    if (!ready && !file.empty()) {
        ready = true;
        Notify("READY=1\nSTATUS=Recording");
    }
    // Frames that moved within the stall time keep the watchdog fed; a camera that stopped
    // delivering or a storage that stopped taking data lets it run out.
    if (ready && stalledBeats < kStallSeconds) {
        Notify("WATCHDOG=1");
    }
}

void RecorderHeartbeat::WriteStatus(const std::string& file, uint64_t framesLastMinute)
{
    writtenFile = file;
    unwrittenBeats = 0;
    std::string text = "pid=" + std::to_string(::getpid()) + "\nholder=" + holder + "\nsince=" +
                             std::to_string(since) + "\nupdated=" + std::to_string(Now()) + "\nfile=" + file +
                             "\nfileBytes=" + std::to_string(file.empty() ? 0 : SizeOnDisk(file)) +
                             "\nframesLastMinute=" + std::to_string(framesLastMinute) + "\n";
    if (const std::optional<DriveSensors::Impact> impact = DriveSensors::LastImpact()) {
        // File time is turned into Unix seconds for the status file.
        text += "impactTime=" + std::to_string(impact->time / platform::kFileTimeUnitsPerSecond - platform::kFileTimeUnixEpochSeconds) +
                "\nimpactG=" + Util::Format("%.2f", impact->g) + "\nimpactSource=" + Nmea::SourceCode(impact->source) + "\n";
    }
    const std::string path = StatusPath(folder);
    const std::string fresh = path + ".new";
    // The text goes to a ".new" file that is then renamed over the old one, so a reader never sees
    // a half-written status.
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) {
        ::close(fd);
    }
    if (!written || ::rename(fresh.c_str(), path.c_str()) != 0) {
        ::unlink(fresh.c_str()); // a full disk: the status waits for room, recording matters more
    }
}

void RecorderHeartbeat::Notify(const char* state)
{
    if (notifying) {
        sd_notify(0, state);
    }
}

bool RecorderHeartbeat::ReadStatus(const std::string& programFolder, std::map<std::string, std::string>& values)
{
    values.clear();
    FILE* file = std::fopen(StatusPath(programFolder).c_str(), "re");
    if (!file) {
        return false;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, file)) {
        std::string text = line;
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        // The first '=' splits a line; any later '=' stays in the value, lines without one are
        // skipped, and a repeated key keeps its last value.
        const size_t equals = text.find('=');
        if (equals != std::string::npos) {
            values[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    std::fclose(file);
    // An empty but readable file still answers true, with no values.
    return true;
}
