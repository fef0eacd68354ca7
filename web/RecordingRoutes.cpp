// The web page's answers about recordings: status, the catalogue, live and recorded pictures,
// keeping, exporting, downloading and deleting. Recordings are named by "<number>-<start time>"
// (the number as `tavrel list` shows it, the start time in 100-ns file time), never by a path.
#include "web/Server.h"

#include "foundation/Util.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "playback/DriveTrack.h"
#include "playback/FileInfo.h"
#include "playback/VideoConverter.h"
#include "recording/CaptureFileWriter.h"
#include "recording/ClipProtection.h"
#include "recording/DriveSensors.h"
#include "recording/Watermark.h"
#include "sensors/Nmea.h"
#include "web/PictureSources.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace web {

namespace {

// File time counts in 100-ns units, so 1e7 units make one second.
constexpr double kUnitsPerSecond = 1e7;

// Returns the text after the last '/' or '\\', or the whole path when it has neither.
std::string NameOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

double Seconds(const FileInfo& entry)
{
    // A recording whose end is not after its start counts as 0 seconds long.
    return entry.endTime > entry.startTime ? static_cast<double>(entry.endTime - entry.startTime) / kUnitsPerSecond : 0;
}

// A number of seconds from a query argument; false when it is there but not a number >= 0.
bool ArgSeconds(const Request& request, const char* name, double& seconds, bool& present)
{
    // A missing argument and an empty one are alike: both leave `seconds` as it was and return
    // true.
    const std::string text = request.Arg(name);
    present = !text.empty();
    if (!present) {
        return true;
    }
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // `end` must reach the end of the text, so "12abc" or "abc" is refused. Values above 1e7
    // seconds are refused as well.
    if (*end != '\0' || errno != 0 || !std::isfinite(value) || value < 0 || value > 1e7) {
        return false;
    }
    seconds = value;
    return true;
}

// A progress callback that does nothing, for exports that run with no progress display.
void NoProgress(void*, float) {}

} // namespace

// Fills entry and its 1-based number from the "r" argument. On a refusal it stores the
// already-queued error reply in `answer`, and the caller returns that.
bool Server::FindRecording(const Request& request, FileInfo& entry, size_t& number, MHD_Result& answer)
{
    // "<number>-<start time>", digits only.
    const std::string id = request.Arg("r");
    const size_t dash = id.find('-');
    const auto digits = [](const std::string& text) {
        // A digit string of at most 20 characters, enough for any 64-bit value.
        return !text.empty() && text.size() <= 20 && text.find_first_not_of("0123456789") == std::string::npos;
    };
    if (dash == std::string::npos || !digits(id.substr(0, dash)) || !digits(id.substr(dash + 1))) {
        answer = SendError(request, MHD_HTTP_BAD_REQUEST, "No such recording");
        return false;
    }
    const unsigned long long wantedNumber = std::strtoull(id.substr(0, dash).c_str(), nullptr, 10);
    const unsigned long long wantedStart = std::strtoull(id.substr(dash + 1).c_str(), nullptr, 10);
    std::vector<FileInfo> entries;
    Recordings::Fill(videoFolder, entries);
    // The number moves when cleaning deletes older recordings; the start time does not.
    size_t found = entries.size();
    // The number is tried first, and the start time must match there. For example, "3-<t>" takes
    // entries[2] when its startTime is t; otherwise the whole list is searched for t.
    if (wantedNumber >= 1 && wantedNumber <= entries.size() && entries[wantedNumber - 1].startTime == wantedStart) {
        found = wantedNumber - 1;
    } else {
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].startTime == wantedStart) {
                found = i;
                break;
            }
        }
    }
    if (found == entries.size()) {
        answer = SendError(request, MHD_HTTP_NOT_FOUND, "This recording is no longer there");
        return false;
    }
    entry = entries[found];
    number = found + 1;
    return true;
}

MHD_Result Server::Status(const Request& request)
{
    // Each writer's open file name starts with its start time, so the greatest name is the newest
    // open file. No open files means not recording.
    const std::vector<std::string> open = CaptureFileWriter::OpenNames();
    std::string current;
    for (const std::string& name : open) {
        current = std::max(current, name); // names begin with their start time
    }
    uint64_t freeBytes = 0, totalBytes = 0;
    const bool volumeKnown = platform::GetDiskFreeSpace(videoFolder, freeBytes, totalBytes);
    std::string json = "{\"recording\": " + std::string(current.empty() ? "false" : "true") +
                       ", \"framesWritten\": " + std::to_string(CaptureFileWriter::RecordsWritten());
    if (!current.empty()) {
        // "fileStarted" is the part of the entry text before " - ", or the whole text when it has
        // no " - ".
        const FileInfo file(current);
        json += ", \"file\": " + Util::JsonString(NameOf(current)) +
                ", \"fileStarted\": " + Util::JsonString(file.IsValid() ? file.Text().substr(0, file.Text().find(" - ")) : "") +
                ", \"fileBytes\": " + std::to_string(file.IsValid() ? Recordings::Bytes(file) : 0);
    }
    if (volumeKnown) {
        json += ", \"freeBytes\": " + std::to_string(freeBytes) + ", \"totalBytes\": " + std::to_string(totalBytes);
    }
    // The recorder this server runs in keeps its last impact.
    const std::optional<DriveSensors::Impact> impact = DriveSensors::LastImpact();
    platform::SystemTime local;
    // The impact is reported only when its time converts to local time; a non-finite g value is
    // shown as 0.0.
    if (impact && platform::FileTimeToLocalSystemTime(impact->time, local)) {
        json += ", \"lastImpact\": " +
                Util::JsonString(Watermark::DateTimeText(local) +
                                 Util::Format(", %.1f g (%s)", std::isfinite(impact->g) ? impact->g : 0.0,
                                              Nmea::SourceText(impact->source)));
    }
    return SendJson(request, MHD_HTTP_OK, json + "}");
}

MHD_Result Server::List(const Request& request)
{
    // Recordings::Fill gives the order in which number i + 1 means entries[i], the numbering that
    // FindRecording also relies on.
    std::vector<FileInfo> entries;
    Recordings::Fill(videoFolder, entries);
    std::string json = "{\"recordings\": [";
    // Newest first, numbered as `tavrel list` numbers them; with the drive where a track exists.
    for (size_t i = entries.size(); i-- > 0;) {
        const FileInfo& entry = entries[i];
        const DriveTrack track = DriveTrack::ForFiles(entry.Files());
        const std::string drive =
            track.Empty() ? std::string()
                          : Util::Format(", \"drive\": %s, \"distanceMetres\": %.0f, \"topSpeedMs\": %.2f",
                                         Util::JsonString(track.Summary(metric)).c_str(), track.Distance(), track.TopSpeed());
        json += Util::Format("%s{\"id\": \"%zu-%llu\", \"number\": %zu, \"text\": %s, \"start\": %lld, \"seconds\": %.1f, "
                             "\"bytes\": %llu, \"protected\": %s, \"live\": %s%s}",
                             i + 1 == entries.size() ? "" : ", ", i + 1,
                             static_cast<unsigned long long>(entry.startTime), i + 1, Util::JsonString(entry.Text()).c_str(),
                             // Seconds since 1970, for the page's own clock.
                             static_cast<long long>(entry.startTime / 10000000ULL) - 11644473600LL, Seconds(entry),
                             static_cast<unsigned long long>(Recordings::Bytes(entry)), entry.isProtected ? "true" : "false",
                             entry.live ? "true" : "false", drive.c_str());
    }
    return SendJson(request, MHD_HTTP_OK, json + "]}");
}

MHD_Result Server::Live(const Request& request)
{
    // The live stream needs no recording id; it ends on silence or when the server stops.
    return SendPictures(request, MakeLivePictures(stopping));
}

MHD_Result Server::Watch(const Request& request)
{
    FileInfo entry;
    size_t number = 0;
    MHD_Result answer = MHD_NO;
    double from = 0;
    bool present = false;
    // 'from' is checked before the recording is looked up, so a bad number gets 400 even for an
    // unknown recording.
    if (!ArgSeconds(request, "from", from, present)) {
        return SendError(request, MHD_HTTP_BAD_REQUEST, "'from' takes seconds");
    }
    if (!FindRecording(request, entry, number, answer)) {
        return answer;
    }
    // The stream is paced: frames go out at their recorded rate, starting at `from`.
    return SendPictures(request, MakeRecordingPictures(entry.Files(), entry.startTime, from, true, stopping));
}

MHD_Result Server::Picture(const Request& request)
{
    FileInfo entry;
    size_t number = 0;
    MHD_Result answer = MHD_NO;
    double at = 0;
    bool present = false;
    if (!ArgSeconds(request, "at", at, present)) {
        return SendError(request, MHD_HTTP_BAD_REQUEST, "'at' takes seconds");
    }
    if (!FindRecording(request, entry, number, answer)) {
        return answer;
    }
    std::string jpeg;
    // An unpaced source read once gives the first frame at or after `at`. `at` is capped at the
    // recording's length, so a time past the end asks for the last second.
    if (!MakeRecordingPictures(entry.Files(), entry.startTime, std::min(at, Seconds(entry)), false, stopping)->Next(jpeg)) {
        return SendError(request, MHD_HTTP_NOT_FOUND, "No picture there");
    }
    return Send(request, MHD_HTTP_OK, "image/jpeg", jpeg);
}

// Checks the optional from/to arguments and the recording, then resolves the span in seconds. For
// example, a 60 s recording with from=70 and no 'to' gets to=60; from >= to then gives 400.
bool Server::FindSpan(const Request& request, FileInfo& entry, double& from, double& to, MHD_Result& answer)
{
    size_t number = 0;
    bool hasFrom = false, hasTo = false;
    from = to = 0;
    if (!ArgSeconds(request, "from", from, hasFrom) || !ArgSeconds(request, "to", to, hasTo)) {
        answer = SendError(request, MHD_HTTP_BAD_REQUEST, "'from' and 'to' take seconds");
        return false;
    }
    if (!FindRecording(request, entry, number, answer)) {
        return false;
    }
    // An open end, or one past the recording, is the end of the recording.
    to = hasTo ? std::min(to, Seconds(entry)) : Seconds(entry);
    if (from >= to) {
        answer = SendError(request, MHD_HTTP_BAD_REQUEST, "The span ends before it starts");
        return false;
    }
    return true;
}

MHD_Result Server::Protect(const Request& request)
{
    FileInfo entry;
    double from = 0, to = 0;
    MHD_Result answer = MHD_NO;
    if (!FindSpan(request, entry, from, to, answer)) {
        return answer;
    }
    // Seconds are turned back into file time by adding from × 1e7 and to × 1e7 units to the
    // recording's start.
    const size_t moved = ClipProtection::ProtectStored(capturePattern,
                                                       entry.startTime + static_cast<uint64_t>(from * kUnitsPerSecond),
                                                       entry.startTime + static_cast<uint64_t>(to * kUnitsPerSecond));
    return SendJson(request, MHD_HTTP_OK, "{\"protectedFiles\": " + std::to_string(moved) + "}");
}

MHD_Result Server::KeepNow(const Request& request)
{
    ClipProtection::Outcome outcome;
    // A false return is answered as 409, and the body reports that nothing is recording.
    if (!ClipProtection::ProtectAroundNow(ClipProtection::kDefaultBefore, ClipProtection::kDefaultAfter, outcome)) {
        return SendError(request, MHD_HTTP_CONFLICT, "Not recording");
    }
    return SendJson(request, MHD_HTTP_OK, "{\"protectedFiles\": " + std::to_string(outcome.moved) + "}");
}

MHD_Result Server::ExportSpan(const Request& request)
{
    FileInfo entry;
    double from = 0, to = 0;
    MHD_Result answer = MHD_NO;
    if (!FindSpan(request, entry, from, to, answer)) {
        return answer;
    }
    // try_to_lock makes a second export get 409 at once instead of waiting. The lock is held
    // through the conversion and the update of `exports`, which Download also locks.
    std::unique_lock guard(exportMutex, std::try_to_lock);
    if (!guard.owns_lock()) {
        return SendError(request, MHD_HTTP_CONFLICT, "Another export is running; try again when it is done");
    }
    const ConvertOutcome outcome = ConvertVideos(entry.names, exportFolder, &NoProgress, nullptr, from, to);
    if (!outcome.complete) {
        // A partial output file is deleted, so a failed export leaves no AVI behind.
        if (!outcome.outputPath.empty()) {
            platform::DeleteFile(outcome.outputPath);
        }
        return SendError(request, MHD_HTTP_INTERNAL_SERVER_ERROR,
                         "Export failed" + (outcome.error.empty() ? std::string() : ": " + outcome.error));
    }
    Export made;
    made.avi = outcome.outputPath;
    // Drops the four-character extension ("x.avi" gives "x") so that the GPS track and subtitles
    // written next to the video can be found.
    const std::string stem = made.avi.substr(0, made.avi.size() - 4);
    made.gpx = platform::FileExists(stem + ".gpx") ? stem + ".gpx" : "";
    made.srt = platform::FileExists(stem + ".srt") ? stem + ".srt" : "";
    // A second export of the same span writes the same files: the older entry gives them up.
    std::erase_if(exports, [&made](const auto& kept) { return kept.second.avi == made.avi; });
    // `exports` is keyed by increasing id, so begin() is the oldest export. Its files are deleted
    // until there is room for the new one, which keeps at most kKeptExports.
    while (exports.size() >= kKeptExports) {
        for (const std::string* path : {&exports.begin()->second.avi, &exports.begin()->second.gpx,
                                        &exports.begin()->second.srt}) {
            if (!path->empty()) {
                platform::DeleteFile(*path);
            }
        }
        exports.erase(exports.begin());
    }
    // Ids only grow, so a download link from an evicted export finds nothing instead of reaching a
    // newer export.
    const unsigned id = nextExport++;
    exports[id] = made;
    std::string json = "{\"export\": " + std::to_string(id) + ", \"frames\": " + std::to_string(outcome.frames) +
                       ", \"files\": [";
    bool first = true;
    // Lists only the files that exist; the AVI is always there after a complete export.
    for (const auto& [kind, path] : {std::pair{"avi", made.avi}, std::pair{"gpx", made.gpx}, std::pair{"srt", made.srt}}) {
        if (path.empty()) {
            continue;
        }
        json += std::string(first ? "" : ", ") + "{\"kind\": \"" + kind + "\", \"name\": " + Util::JsonString(NameOf(path)) + "}";
        first = false;
    }
    return SendJson(request, MHD_HTTP_OK, json + "]}");
}

MHD_Result Server::Download(const Request& request)
{
    const std::string idText = request.Arg("e");
    const std::string kind = request.Arg("kind").empty() ? "avi" : request.Arg("kind");
    // Up to 9 digits, so the value fits in unsigned. Any other text gives id 0.
    const unsigned long id = idText.size() <= 9 && !idText.empty() && idText.find_first_not_of("0123456789") == std::string::npos
                                 ? std::strtoul(idText.c_str(), nullptr, 10)
                                 : 0;
    std::string path;
    {
        // Only the path is read under the lock; the file is opened and sent after the lock is
        // released.
        std::lock_guard guard(exportMutex);
        const auto it = exports.find(static_cast<unsigned>(id));
        if (it != exports.end()) {
            // An unknown kind leaves the path empty, so it gets 404 like an unknown id.
            path = kind == "avi" ? it->second.avi : kind == "gpx" ? it->second.gpx : kind == "srt" ? it->second.srt : "";
        }
    }
    if (path.empty()) {
        return SendError(request, MHD_HTTP_NOT_FOUND, "No such export");
    }
    // O_NOFOLLOW refuses a symbolic link as the final path component, and the fstat check accepts
    // only a regular file. A file deleted since the export gets 410.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) {
            ::close(fd);
        }
        return SendError(request, MHD_HTTP_GONE, "This export is no longer there; export it again");
    }
    // Any kind that reaches this point other than avi or gpx is srt, served as plain text.
    const char* type = kind == "avi" ? "video/x-msvideo" : kind == "gpx" ? "application/gpx+xml" : "text/plain";
    // SendFile takes ownership of fd from here on.
    return SendFile(request, fd, static_cast<uint64_t>(info.st_size), type, NameOf(path));
}

MHD_Result Server::Delete(const Request& request)
{
    FileInfo entry;
    size_t number = 0;
    MHD_Result answer = MHD_NO;
    if (!FindRecording(request, entry, number, answer)) {
        return answer;
    }
    // A recording still being written cannot be deleted; it gets 409.
    if (entry.live) {
        return SendError(request, MHD_HTTP_CONFLICT, "This recording is still being recorded");
    }
    if (!Recordings::Delete(entry)) {
        return SendError(request, MHD_HTTP_INTERNAL_SERVER_ERROR, "Some files could not be deleted (see log.txt)");
    }
    // The count is of the entry's files as they were found before deletion.
    return SendJson(request, MHD_HTTP_OK, "{\"deletedFiles\": " + std::to_string(entry.Files().size()) + "}");
}

void Server::ClearExports()
{
    // Holding exportMutex keeps this from overlapping a running export or a download lookup. Every
    // AVI, GPX and SRT file in the folder is removed, including files left from an earlier run.
    std::lock_guard guard(exportMutex);
    exports.clear();
    for (const char* mask : {"*.avi", "*.gpx", "*.srt"}) {
        std::vector<std::string> names;
        if (platform::FindFiles(exportFolder + mask, names)) {
            for (const std::string& name : names) {
                platform::DeleteFile(exportFolder + name);
            }
        }
    }
}

} // namespace web
