// Protected clips: the spans, the moves into "Protected/" and the cap (see the header).
#include "recording/ClipProtection.h"

#include "foundation/Config.h"
#include "foundation/Log.h"
#include "foundation/Util.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/LastError.h"
#include "recording/CaptureFileWriter.h"
#include "recording/CaptureFormat.h"
#include "recording/TimeSpanName.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace ClipProtection {

namespace {

// One protected interval, inclusive at both ends; the bounds come straight from the caller, and
// only ResumePending checks that from is not after to.
struct Span {
    uint64_t from = 0, to = 0; // file times, UTC
};

// Guards spans and recordingPattern; CleaningLock hands the same mutex to callers outside this
// file.
std::mutex lock;
std::vector<Span> spans;      // lock
std::string recordingPattern; // lock

// The unit a bare number in the cap setting is multiplied by, so "500" means 500 x 1024 bytes.
constexpr uint64_t kKilobyte = 1024;

// The extension with its dot (".ext" for "dir/name.ext"), or an empty string when the pattern has
// no dot, so the searches then match every file in the folder.
std::string Extension(const std::string& pattern)
{
    const size_t dot = pattern.rfind('.');
    return dot == std::string::npos ? std::string() : pattern.substr(dot);
}

// Inclusive test against every span; callers hold lock. Example: a file from 100 to 200 and a span
// from 200 to 300 overlap, since 100 <= 300 and 200 >= 200.
bool Overlaps(uint64_t start, uint64_t end)
{
    for (const Span& span : spans) {
        // A file touching a span's edge covers its first or last instant too.
        if (start <= span.to && end >= span.from) {
            return true;
        }
    }
    return false;
}

// The times in a closed capture file's header; false for an open, damaged or missing one.
bool ClosedSpan(const std::string& path, uint64_t& start, uint64_t& end)
{
    platform::File file(path, platform::File::Mode::Read);
    CaptureFormat::Header header;
    if (!file.IsOpen() || CaptureFormat::ReadHeader(file, header) != CaptureFormat::HeaderStatus::Ok ||
        CaptureFormat::IsOpenHeader(header)) {
        return false;
    }
    start = header.startTime;
    end = header.endTime;
    return true;
}

// Zero for a file that is missing, cannot be opened or reports a negative size, so such a file
// adds nothing to the cap total.
uint64_t SizeOf(const std::string& path)
{
    platform::File file(path, platform::File::Mode::Read);
    const int64_t size = file.IsOpen() ? file.Size() : -1;
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

// Used only for the log lines, so the spans read in local time even though they are kept in UTC.
std::string LocalText(uint64_t fileTime)
{
    platform::SystemTime t;
    platform::FileTimeToLocalSystemTime(fileTime, t);
    return Util::Format("%04d.%02d.%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// Beyond the cap the oldest protected files go; the newest stays whatever its size, so a clip
// just protected is never the one lost. lock held.
void EnforceCapLocked(const std::string& pattern)
{
    const std::string folder = FolderOf(pattern);
    const uint64_t cap = Cap(StorageLimits::Read(), Util::GetFolder(pattern));
    std::vector<std::string> names;
    // A cap of zero (the disk size could not be read) or a failed search leaves every protected
    // file in place.
    if (!cap || !platform::FindFiles(folder + "*" + Extension(pattern), names)) {
        return;
    }
    // Names begin with the start time, year first: descending order is newest first.
    std::sort(names.begin(), names.end(), std::greater<>());
    // A running total from newest to oldest: once it passes the cap, each older file is deleted
    // and its size taken off again. Example with a cap of 10 and sizes 6, 3, 4, 2: 6 and 9 stay,
    // 13 deletes the third (back to 9), then 11 deletes the fourth.
    uint64_t total = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string path = folder + names[i];
        const uint64_t size = SizeOf(path);
        total += size;
        if (i == 0 || total <= cap) {
            continue;
        }
        Log::Writef(Log::Warning, "Protected recordings are above their cap of %s: deleting the oldest, '%s' (%s)",
                    StorageLimits::SizeText(cap).c_str(), path.c_str(), StorageLimits::SizeText(size).c_str());
        if (!platform::DeleteFile(path)) {
            Log::Writef(Log::Error, "Protected capture file cannot be deleted: '%s' (%s)", path.c_str(),
                        platform::LastErrorText(platform::GetLastError()).c_str());
        }
        total -= size;
    }
}

// Writes the spans to the pending file (or removes it when there are none), synced, so a power
// cut cannot take them. lock held.
void SavePendingLocked(const std::string& pattern)
{
    const std::string path = FolderOf(pattern) + kPendingName;
    if (spans.empty()) {
        if (platform::FileExists(path)) {
            platform::DeleteFile(path);
        }
        return;
    }
    // One "from to" pair of decimal file times per line, the form ResumePending parses back.
    std::string text;
    for (const Span& span : spans) {
        text += std::to_string(span.from) + " " + std::to_string(span.to) + "\n";
    }
    // Written and synced under a second name first, so a power cut mid-write leaves the previous
    // list whole rather than a half-written one.
    const std::string fresh = path + ".new";
    bool saved = false;
    {
        platform::File file(fresh, platform::File::Mode::CreateAlways);
        saved = file.IsOpen() && file.WriteAt(text.data(), text.size(), 0) && file.Sync();
    }
    if (saved) {
        // The old list is deleted before the move because MoveFile here is expected to fail on an
        // existing target, as RenameToEnd relies on.
        platform::DeleteFile(path);
        saved = platform::MoveFile(fresh, path);
    }
    if (!saved) {
        Log::Writef(Log::Warning, "Protected spans cannot be kept on the storage: '%s' (%s); a power cut before "
                    "their files close would leave those files unprotected", path.c_str(),
                    platform::LastErrorText(platform::GetLastError()).c_str());
    }
}

// lock held.
bool MoveLocked(const std::string& pattern, const std::string& path)
{
    const std::string folder = FolderOf(pattern);
    if (!platform::DirectoryExists(folder) && !platform::CreateDirectory(folder)) {
        Log::Writef(Log::Error, "Folder for protected recordings cannot be made: '%s' (%s)", folder.c_str(),
                    platform::LastErrorText(platform::GetLastError()).c_str());
        return false;
    }
    const std::string target = folder + path.substr(Util::GetFolder(path).size());
    if (!platform::MoveFile(path, target)) {
        Log::Writef(Log::Error, "Capture file cannot be protected: '%s' > '%s' (%s)", path.c_str(), target.c_str(),
                    platform::LastErrorText(platform::GetLastError()).c_str());
        return false;
    }
    Log::Writef(Log::Info, "Protected capture file: '%s'", target.c_str());
    return true;
}

} // namespace

// The protected folder sits beside the recordings, e.g. "rec/" + kFolderName + "/" for a pattern
// in "rec/".
std::string FolderOf(const std::string& pattern) { return Util::GetFolder(pattern) + kFolderName + "/"; }

// An empty pattern makes Protect refuse and ProtectStored fall back to its own pattern.
void SetRecordingPattern(const std::string& pattern)
{
    std::lock_guard guard(lock);
    recordingPattern = pattern;
}

namespace {

// Moves the closed capture files of pattern that overlap from..to; lock held. Answers how many.
size_t MoveClosedLocked(const std::string& pattern, uint64_t from, uint64_t to)
{
    const std::string protectedFolder = FolderOf(pattern);
    if (!platform::DirectoryExists(protectedFolder)) {
        platform::CreateDirectory(protectedFolder);
    }
    const std::string folder = Util::GetFolder(pattern);
    std::vector<std::string> names;
    platform::FindFiles(folder + "*" + Extension(pattern), names);
    const std::vector<std::string> open = CaptureFileWriter::OpenNames();
    size_t moved = 0;
    for (const std::string& name : names) {
        const std::string path = folder + name;
        // Open files skipped here are moved later by FileClosed, which checks the spans when they
        // close.
        if (TimeSpanName::IsOpenName(pattern, path) || std::find(open.begin(), open.end(), path) != open.end()) {
            continue; // moved when it is closed
        }
        uint64_t start = 0, end = 0;
        if (ClosedSpan(path, start, end) && start <= to && end >= from && MoveLocked(pattern, path)) {
            ++moved;
        }
    }
    // The cap is checked only when a file actually came in, so a request that moves nothing
    // deletes nothing.
    if (moved) {
        EnforceCapLocked(pattern);
    }
    return moved;
}

} // namespace

// False, with nothing recorded, when no recording pattern is set. Otherwise the span is kept for
// files still to close, and moved counts the closed files taken now.
bool Protect(uint64_t from, uint64_t to, size_t& moved)
{
    moved = 0;
    std::lock_guard guard(lock);
    if (recordingPattern.empty()) {
        return false;
    }
    spans.push_back({from, to});
    Log::Writef(Log::Info, "Protecting the recording from %s to %s", LocalText(from).c_str(), LocalText(to).c_str());
    if (!platform::DirectoryExists(FolderOf(recordingPattern))) {
        platform::CreateDirectory(FolderOf(recordingPattern)); // the pending spans go there first
    }
    // The span is saved before any file moves, so a power cut after this line still lets
    // ResumePending finish the job.
    SavePendingLocked(recordingPattern);
    moved = MoveClosedLocked(recordingPattern, from, to);
    return true;
}

// Without an active recorder, the closed files of pattern are moved, but no span is kept because
// no later file will close under it.
size_t ProtectStored(const std::string& pattern, uint64_t from, uint64_t to)
{
    size_t moved = 0;
    if (Protect(from, to, moved)) {
        return moved;
    }
    std::lock_guard guard(lock);
    Log::Writef(Log::Info, "Protecting the recording from %s to %s", LocalText(from).c_str(), LocalText(to).c_str());
    return MoveClosedLocked(pattern, from, to);
}

bool ProtectAroundNow(double before, double after, size_t& moved)
{
    const auto units = [](double seconds) {
        // Negative seconds count as zero and large ones stop at kMaxSeconds, so the multiplication
        // cannot overflow.
        return static_cast<uint64_t>(std::clamp(seconds, 0.0, kMaxSeconds) * platform::kFileTimeUnitsPerSecond);
    };
    const uint64_t now = platform::GetSystemTimeAsFileTime();
    // A before-window longer than the time since the clock's epoch starts the span at zero instead
    // of wrapping.
    const uint64_t from = now > units(before) ? now - units(before) : 0;
    return Protect(from, now + units(after), moved);
}

// Called as each capture file closes, with its header times. It moves the file when a span covers
// it and retires the spans that cannot reach a later file.
void FileClosed(const std::string& pattern, const std::string& path, uint64_t start, uint64_t end)
{
    std::lock_guard guard(lock);
    if (spans.empty()) {
        return;
    }
    // Example: for a span from 100 to 250 and a file from 200 to 300, the file moves and the span
    // is erased (250 <= 300). A span from 100 to 400 stays for the next file.
    const bool moved = Overlaps(start, end) && platform::FileExists(path) && MoveLocked(pattern, path);
    // A span ending inside this file is complete: no later file can overlap it.
    if (std::erase_if(spans, [end](const Span& span) { return span.to <= end; })) {
        SavePendingLocked(pattern);
    }
    if (moved) {
        EnforceCapLocked(pattern);
    }
}

// Start-up counterpart of the pending file: it reloads the spans a crash left behind, moves the
// closed files they cover and keeps only the spans still running.
void ResumePending(const std::string& pattern)
{
    std::lock_guard guard(lock);
    const std::string path = FolderOf(pattern) + kPendingName;
    platform::File file(path, platform::File::Mode::Read);
    const int64_t size = file.IsOpen() ? file.Size() : -1;
    if (size <= 0 || size > 64 * 1024) {
        return; // nothing pending (a file larger than any list of spans is not ours)
    }
    std::string text(static_cast<size_t>(size), '\0');
    if (file.ReadAt(text.data(), text.size(), 0) != size) {
        return;
    }
    file.Close();
    // Splits the text into lines; a last line without a newline ends at the text's end. Malformed
    // lines and reversed pairs are skipped.
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        unsigned long long from = 0, to = 0;
        if (std::sscanf(text.substr(at, end - at).c_str(), "%llu %llu", &from, &to) == 2 && from <= to) {
            spans.push_back({from, to});
        }
        at = end + 1;
    }
    const std::string folder = Util::GetFolder(pattern);
    std::vector<std::string> names;
    platform::FindFiles(folder + "*" + Extension(pattern), names);
    size_t moved = 0;
    for (const std::string& name : names) {
        uint64_t start = 0, end = 0;
        // ClosedSpan rejects files whose headers are still open, so files not yet repaired stay
        // until FileClosed or a later pass.
        if (ClosedSpan(folder + name, start, end) && Overlaps(start, end) && MoveLocked(pattern, folder + name)) {
            ++moved;
        }
    }
    Log::Writef(Log::Info, "Protection left unfinished by the last run: %zu span(s), %zu file(s) moved now", spans.size(),
                moved);
    // Every file of the last run is closed by now: a span that has ended is complete.
    const uint64_t now = platform::GetSystemTimeAsFileTime();
    std::erase_if(spans, [now](const Span& span) { return span.to < now; });
    // Rewrites the list with the surviving spans, or deletes it when none are left.
    SavePendingLocked(pattern);
    if (moved) {
        EnforceCapLocked(pattern);
    }
}

// Holding this lock makes every function here wait, so a caller can test a file with
// IsCoveredLocked and delete it without a protection moving it in between.
std::unique_lock<std::mutex> CleaningLock() { return std::unique_lock<std::mutex>(lock); }

// Only valid while CleaningLock is held. With no spans it answers false without opening the file.
bool IsCoveredLocked(const std::string& path)
{
    uint64_t start = 0, end = 0;
    return !spans.empty() && ClosedSpan(path, start, end) && Overlaps(start, end);
}

// A valid setting wins. Without one, the cap is a quarter of the storage limit's total (400 GB
// gives 100 GB), else a quarter of the disk, else zero when the disk cannot be read.
uint64_t Cap(const StorageLimits::Limits& limits, const std::string& folder)
{
    const std::string text = Config::Value<std::string>("USR/Application/Output.maxProtectedSize", "");
    uint64_t bytes = 0;
    if (!text.empty()) {
        if (StorageLimits::ParseSize(text, kKilobyte, bytes)) {
            return bytes;
        }
        Log::Writef(Log::Error,
                    "Storage setting USR/Application/Output.maxProtectedSize=\"%s\" is not a size in kb that can "
                    "be used; using the default instead",
                    text.c_str());
    }
    if (limits.maxTotalSize) {
        return limits.maxTotalSize / 4;
    }
    uint64_t freeBytes = 0, totalBytes = 0;
    return platform::GetDiskFreeSpace(folder.empty() ? "." : folder, freeBytes, totalBytes) ? totalBytes / 4 : 0;
}

// Clears the spans in memory only; a pending file already saved is not touched.
void Forget()
{
    std::lock_guard guard(lock);
    spans.clear();
}

} // namespace ClipProtection
