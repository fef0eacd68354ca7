// tavrel status [--json]: whether a recorder runs and records, what it writes, the storage against
// the budget, the protected recordings and the last error in the log. Exit code 0 while a capture
// file is being recorded, 3 otherwise, so scripts can test it.
#include "foundation/Util.h"
#include "platform/Files.h"
#include "recording/CaptureCompanions.h"
#include "recording/ClipProtection.h"
#include "recording/StorageLimits.h"
#include "sensors/Nmea.h"
#include "tavrel/commands/Commands.h"
#include "tavrel/commands/RecordingCommands.h"
#include "tavrel/RecorderHeartbeat.h"
#include "tavrel/RecorderLock.h"
#include "tavrel/Tavrel.h"
#include "web/WebSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>

namespace {

using namespace RecordingCommands;

constexpr char kName[] = "status";
// Also returned when a recorder runs but its status is stale or it has no file open.
constexpr int kExitNotRecording = 3;

// One capture file with its companion files, in bytes.
struct FileSize {
    std::string path;
    uint64_t bytes = 0;
};

struct Status {
    bool running = false;
    bool recording = false;
    long pid = 0;
    std::string holder;
    int64_t since = 0; // seconds since 1970; 0 when unknown
    std::string file;
    uint64_t fileBytes = 0;
    uint64_t framesLastMinute = 0;
    int64_t statusAge = -1; // seconds since the recorder last wrote its status; -1 when there is none
    uint64_t usedBytes = 0;
    // Filled from the settings in RunStatus; a maxTotalSize of 0 is shown as an unlimited budget.
    StorageLimits::Limits limits;
    // False when the free space of the Video folder's volume could not be read; the free and total
    // byte counts are meaningful only when this is true.
    bool volumeKnown = false;
    uint64_t freeBytes = 0, totalBytes = 0;
    std::vector<FileSize> protectedFiles; // oldest first
    uint64_t protectedBytes = 0;
    uint64_t protectedCap = 0; // 0: none
    std::string lastError;
    int64_t impactTime = 0; // seconds since 1970 of the recorder's last impact; 0: none
    double impactG = 0;
    std::string impactSource;
    std::string webAddress;  // what to type on the phone; empty while the web page is off
    std::string webPassword; // the password the recorder made, empty when config.xml sets one
    bool webPasswordUnread = false; // one was made, but this user may not read it
};

std::vector<FileSize> CaptureFiles(const std::string& folder)
{
    std::vector<FileSize> files;
    std::vector<std::string> names;
    // A missing folder, or a failed search, gives an empty list, so its usage counts as 0 bytes.
    if (!platform::DirectoryExists(folder) || !platform::FindFiles(folder + "*.cpt", names)) {
        return files;
    }
    for (const std::string& name : names) {
        platform::File file(folder + name, platform::File::Mode::Read);
        // A file that cannot be opened counts as 0 bytes, but its companions are still added.
        const int64_t size = file.IsOpen() ? file.Size() : 0;
        files.push_back({platform::NativePath(folder + name),
                         (size > 0 ? static_cast<uint64_t>(size) : 0) + CaptureCompanions::Bytes(folder + name)});
    }
    return files;
}

// The last error or failed check in the log, as it stands there. Without a config.xml every
// command runs on the built-in settings and its start leaves a failed check for the missing file:
// that is how the recorder comes out of the box, not an error to show.
std::string LastError(const std::string& programFolder)
{
    const std::string settings = programFolder + "config.xml";
    const bool noSettings = !platform::FileExists(settings);
    const std::string missingSettings = "Opening file failed '" + settings + "'";
    std::ifstream log(platform::NativePath(programFolder + "log.txt"));
    std::string line, last;
    // Every matching line replaces the one before, so the last error in the file wins; a missing
    // log gives an empty string.
    while (std::getline(log, line)) {
        // "hh:mm:ss ERROR ..." and "hh:mm:ss ASSERT ..."
        if (line.size() > 9 && (line.compare(9, 6, "ERROR ") == 0 || line.compare(9, 7, "ASSERT ") == 0) &&
            !(noSettings && line.find(missingSettings) != std::string::npos)) {
            last = line;
        }
    }
    return last;
}

int64_t ToInt(const std::map<std::string, std::string>& values, const char* key)
{
    const auto it = values.find(key);
    // A missing key, or text that is not a number, gives 0, which the Status fields treat as
    // unknown.
    return it == values.end() ? 0 : std::strtoll(it->second.c_str(), nullptr, 10);
}

void ReadRecorder(const std::string& programFolder, Status& status)
{
    status.running = RecorderLock::FindHolder(programFolder, status.pid, status.holder);
    std::map<std::string, std::string> values;
    // The status is taken only when its pid matches the lock holder, so a status left by an
    // earlier recorder process is ignored.
    if (!status.running || !RecorderHeartbeat::ReadStatus(programFolder, values) || ToInt(values, "pid") != status.pid) {
        return; // no recorder, or one that has not written its status yet
    }
    status.since = ToInt(values, "since");
    // Clamped at 0, so an "updated" time later than the clock never gives a negative age.
    status.statusAge = std::max<int64_t>(0, static_cast<int64_t>(std::time(nullptr)) - ToInt(values, "updated"));
    status.file = values["file"];
    status.fileBytes = static_cast<uint64_t>(std::max<int64_t>(0, ToInt(values, "fileBytes")));
    status.framesLastMinute = static_cast<uint64_t>(std::max<int64_t>(0, ToInt(values, "framesLastMinute")));
    // Recording needs both an open file and a status no older than kStaleSeconds; a recorder that
    // has stopped writing its status therefore counts as not recording.
    status.recording = !status.file.empty() && status.statusAge <= RecorderHeartbeat::kStaleSeconds;
    status.impactTime = ToInt(values, "impactTime");
    status.impactG = std::strtod(values["impactG"].c_str(), nullptr);
    status.impactSource = values["impactSource"];
}

std::string LocalTime(int64_t seconds)
{
    const time_t t = static_cast<time_t>(seconds);
    tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string Json(const std::string& text) { return Util::JsonString(text); }

void PrintText(const Status& s)
{
    if (!s.running) {
        std::printf("Recorder: not running\n");
    } else {
        std::printf("Recorder: running (process %ld, tavrel %s%s)\n", s.pid, s.holder.c_str(),
                    s.since ? (", since " + LocalTime(s.since)).c_str() : "");
        if (s.recording) {
            std::printf("Recording: %s (%s)\n", s.file.c_str(), StorageLimits::SizeText(s.fileBytes).c_str());
            std::printf("Frames in the last minute: %llu\n", static_cast<unsigned long long>(s.framesLastMinute));
        } else if (s.statusAge > RecorderHeartbeat::kStaleSeconds) {
            std::printf("Recording: no news from the recorder for %lld s\n", static_cast<long long>(s.statusAge));
        } else {
            std::printf("Recording: no capture file is open\n");
        }
    }
    std::printf("Storage: %s used of %s", StorageLimits::SizeText(s.usedBytes).c_str(),
                s.limits.maxTotalSize ? StorageLimits::SizeText(s.limits.maxTotalSize).c_str() : "an unlimited budget");
    if (s.volumeKnown) {
        std::printf("; %s free of %s, reserve %s\n", StorageLimits::SizeText(s.freeBytes).c_str(),
                    StorageLimits::SizeText(s.totalBytes).c_str(), StorageLimits::SizeText(s.limits.reserve).c_str());
    } else {
        std::printf("; free space unknown\n");
    }
    std::printf("Protected: %zu file%s, %s of %s\n", s.protectedFiles.size(), s.protectedFiles.size() == 1 ? "" : "s",
                StorageLimits::SizeText(s.protectedBytes).c_str(),
                s.protectedCap ? StorageLimits::SizeText(s.protectedCap).c_str() : "no cap");
    for (const FileSize& file : s.protectedFiles) {
        std::printf("  %s  %s\n", file.path.c_str(), StorageLimits::SizeText(file.bytes).c_str());
    }
    std::printf("Last error: %s\n", s.lastError.empty() ? "none" : s.lastError.c_str());
    if (s.impactTime) {
        std::printf("Last impact: %s, %.1f g (%s)\n", LocalTime(s.impactTime).c_str(), s.impactG,
                    Nmea::SourceText(Nmea::SourceFromCode(s.impactSource)));
    } else if (s.running) {
        std::printf("Last impact: none\n");
    }
    if (s.webAddress.empty()) {
        std::printf("Web page: off\n");
    } else {
        // There are three cases: a password the recorder made is shown; one it made but this user
        // cannot read gets a hint; otherwise config.xml sets it.
        std::printf("Web page: %s (password: %s)\n", s.webAddress.c_str(),
                    !s.webPassword.empty()    ? s.webPassword.c_str()
                    : s.webPasswordUnread     ? "made by the recorder; ask as its user or root"
                                              : "as set in config.xml");
    }
}

void PrintJson(const Status& s)
{
    std::printf("{\"running\": %s, \"recording\": %s, \"pid\": %ld, \"holder\": %s, \"since\": %lld, \"file\": %s, "
                "\"fileBytes\": %llu, \"framesLastMinute\": %llu, \"statusAge\": %lld,\n",
                s.running ? "true" : "false", s.recording ? "true" : "false", s.pid, Json(s.holder).c_str(),
                static_cast<long long>(s.since), Json(s.file).c_str(), static_cast<unsigned long long>(s.fileBytes),
                static_cast<unsigned long long>(s.framesLastMinute), static_cast<long long>(s.statusAge));
    std::printf(" \"storage\": {\"usedBytes\": %llu, \"budgetBytes\": %llu, \"freeBytes\": %s, \"totalBytes\": %s, "
                "\"reserveBytes\": %llu},\n",
                static_cast<unsigned long long>(s.usedBytes), static_cast<unsigned long long>(s.limits.maxTotalSize),
                s.volumeKnown ? std::to_string(s.freeBytes).c_str() : "null",
                s.volumeKnown ? std::to_string(s.totalBytes).c_str() : "null",
                static_cast<unsigned long long>(s.limits.reserve));
    std::printf(" \"protected\": {\"bytes\": %llu, \"capBytes\": %llu, \"files\": [",
                static_cast<unsigned long long>(s.protectedBytes), static_cast<unsigned long long>(s.protectedCap));
    for (size_t i = 0; i < s.protectedFiles.size(); ++i) {
        std::printf("%s{\"path\": %s, \"bytes\": %llu}", i ? ", " : "", Json(s.protectedFiles[i].path).c_str(),
                    static_cast<unsigned long long>(s.protectedFiles[i].bytes));
    }
    std::printf("]},\n \"lastError\": %s,\n", s.lastError.empty() ? "null" : Json(s.lastError).c_str());
    if (s.impactTime) {
        std::printf(" \"lastImpact\": {\"time\": %lld, \"g\": %.2f, \"source\": %s},\n", static_cast<long long>(s.impactTime),
                    std::isfinite(s.impactG) ? s.impactG : 0.0, Json(s.impactSource).c_str());
    } else {
        std::printf(" \"lastImpact\": null,\n");
    }
    std::printf(" \"web\": {\"address\": %s, \"password\": %s}}\n", s.webAddress.empty() ? "null" : Json(s.webAddress).c_str(),
                s.webPassword.empty() ? "null" : Json(s.webPassword).c_str());
}

int RunStatus(const std::vector<std::string>& args)
{
    bool json = false;
    for (const std::string& arg : args) {
        if (arg == "--json") {
            json = true;
        } else {
            return Fail(kName, kExitUsage, "unknown argument '" + arg + "' (tavrel --help)");
        }
    }
    const std::string folder = platform::ProgramFolder();
    Status status;
    // Before the settings are opened, which adds lines of its own to the log.
    status.lastError = LastError(folder);
    // Read before the settings are opened; running, pid and the recording fields come only from
    // the lock and the status the recorder wrote.
    ReadRecorder(folder, status);

    // The settings are opened in the command role; the storage limits, capture pattern and web
    // settings below are read through it, so they must come after this line.
    StartupScope services(folder, StartupScope::Role::Command);
    status.limits = StorageLimits::Read();
    const std::string pattern = services.CapturePattern();
    const std::string videoFolder = Util::GetFolder(pattern);
    // Usage is the sum of the capture files and their companions in the Video folder; protected
    // files are counted separately below.
    for (const FileSize& file : CaptureFiles(videoFolder)) {
        status.usedBytes += file.bytes;
    }
    status.volumeKnown = platform::GetDiskFreeSpace(videoFolder, status.freeBytes, status.totalBytes);
    status.protectedFiles = CaptureFiles(ClipProtection::FolderOf(pattern));
    for (const FileSize& file : status.protectedFiles) {
        status.protectedBytes += file.bytes;
    }
    status.protectedCap = ClipProtection::Cap(status.limits, videoFolder);
    const web::Settings webSettings = web::ReadSettings(folder, false);
    status.webAddress = web::AddressText(webSettings);
    if (webSettings.generatedPassword) {
        status.webPassword = webSettings.password;
        // A generated password that comes back empty is taken to mean this user may not read it,
        // which PrintText reports as such.
        status.webPasswordUnread = webSettings.password.empty();
    }

    if (json) {
        PrintJson(status);
    } else {
        PrintText(status);
    }
    // The exit code depends only on recording, not on running, so scripts can test for an active
    // capture.
    return status.recording ? kExitOk : kExitNotRecording;
}

const CommandRegistration registration{
    {kName, "status [--json]", "whether a recorder runs, what it records, storage, protected clips, last error (exit 3: not recording)",
     &RunStatus}};

} // namespace
