// Protected clips: the spans, the moves into "Protected/" and the cap (see the header).
#include "recording/ClipProtection.h"

#include "foundation/Config.h"
#include "foundation/Log.h"
#include "foundation/Util.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/LastError.h"
#include "recording/CaptureCompanions.h"
#include "recording/CaptureFileWriter.h"
#include "recording/CaptureFormat.h"
#include "recording/RecordingOrder.h"
#include "recording/TimeSpanName.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace ClipProtection {

namespace {

struct Span {
    uint64_t from = 0, to = 0; // file times, UTC
    uint64_t bytes = 0;        // of the files this span moved so far (this run)
};

std::mutex lock;
std::vector<Span> spans;      // lock
std::string recordingPattern; // lock

constexpr uint64_t kKilobyte = 1024;

std::string Extension(const std::string& pattern)
{
    const size_t dot = pattern.rfind('.');
    return dot == std::string::npos ? std::string() : pattern.substr(dot);
}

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

// A capture file with its companions, bytes.
uint64_t SizeOf(const std::string& path)
{
    platform::File file(path, platform::File::Mode::Read);
    const int64_t size = file.IsOpen() ? file.Size() : -1;
    return (size > 0 ? static_cast<uint64_t>(size) : 0) + CaptureCompanions::Bytes(path);
}

std::string LocalText(uint64_t fileTime)
{
    platform::SystemTime t;
    platform::FileTimeToLocalSystemTime(fileTime, t);
    return Util::Format("%04d.%02d.%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// Bytes of the protected files now; lock held.
uint64_t ProtectedBytesLocked(const std::string& pattern)
{
    const std::string folder = FolderOf(pattern);
    std::vector<std::string> names;
    platform::FindFiles(folder + "*" + Extension(pattern), names);
    uint64_t total = 0;
    for (const std::string& name : names) {
        total += SizeOf(folder + name);
    }
    return total;
}

// Room left under the cap for more protected files (UINT64_MAX without a cap); lock held.
uint64_t RoomLocked(const std::string& pattern)
{
    const uint64_t cap = Cap(StorageLimits::Read(), Util::GetFolder(pattern));
    if (!cap) {
        return UINT64_MAX;
    }
    const uint64_t used = ProtectedBytesLocked(pattern);
    return cap > used ? cap - used : 0;
}

// Beyond the cap the oldest protected files go; the newest stays whatever its size, so a clip
// just protected is never the one lost. lock held.
void EnforceCapLocked(const std::string& pattern)
{
    const std::string folder = FolderOf(pattern);
    const uint64_t cap = Cap(StorageLimits::Read(), Util::GetFolder(pattern));
    std::vector<std::string> names;
    if (!cap || !platform::FindFiles(folder + "*" + Extension(pattern), names)) {
        return;
    }
    for (std::string& name : names) {
        name = folder + name;
    }
    const std::vector<std::string> newestFirst = RecordingOrder::NewestFirst(names, Util::GetFolder(pattern));
    uint64_t total = 0;
    for (size_t i = 0; i < newestFirst.size(); ++i) {
        const std::string& path = newestFirst[i];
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
        } else {
            CaptureCompanions::Delete(path);
        }
        total -= size;
    }
}

// Writes the spans to the pending file (or removes it when there are none), synced, so a power
// cut cannot take them: the new list is written and synced beside it, renamed over it in one
// step and the folder synced, so at every moment "pending" holds the old list or the new one.
// lock held.
void SavePendingLocked(const std::string& pattern)
{
    const std::string folder = FolderOf(pattern);
    const std::string path = folder + kPendingName;
    if (spans.empty()) {
        if (platform::FileExists(path) && platform::DeleteFile(path)) {
            platform::SyncFolder(folder);
        }
        return;
    }
    std::string text;
    for (const Span& span : spans) {
        text += std::to_string(span.from) + " " + std::to_string(span.to) + "\n";
    }
    const std::string fresh = path + ".new";
    bool saved = false;
    {
        platform::File file(fresh, platform::File::Mode::CreateAlways);
        saved = file.IsOpen() && file.WriteAt(text.data(), text.size(), 0) && file.Sync();
    }
    saved = saved && platform::ReplaceFile(fresh, path) && platform::SyncFolder(folder);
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
    CaptureCompanions::Move(path, target);
    // Both folders reach the storage before the caller drops a span: a power cut must not keep
    // a shorter pending list while losing the move (on FAT the file would be back in the ring).
    if (!platform::SyncFolder(folder) || !platform::SyncFolder(Util::GetFolder(path))) {
        Log::Writef(Log::Warning, "Protected capture file's folder cannot be synced: '%s' (%s)", target.c_str(),
                    platform::LastErrorText(platform::GetLastError()).c_str());
    }
    Log::Writef(Log::Info, "Protected capture file: '%s'", target.c_str());
    return true;
}

} // namespace

std::string FolderOf(const std::string& pattern) { return Util::GetFolder(pattern) + kFolderName + "/"; }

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
        if (TimeSpanName::IsOpenName(pattern, path) || std::find(open.begin(), open.end(), path) != open.end()) {
            continue; // moved when it is closed
        }
        uint64_t start = 0, end = 0;
        if (ClosedSpan(path, start, end) && start <= to && end >= from && MoveLocked(pattern, path)) {
            ++moved;
        }
    }
    if (moved) {
        EnforceCapLocked(pattern);
    }
    return moved;
}

} // namespace

bool Protect(uint64_t from, uint64_t to, Outcome& outcome)
{
    outcome = {};
    std::lock_guard guard(lock);
    if (recordingPattern.empty()) {
        return false;
    }
    Log::Writef(Log::Info, "Protecting the recording from %s to %s", LocalText(from).c_str(), LocalText(to).c_str());
    if (!platform::DirectoryExists(FolderOf(recordingPattern))) {
        platform::CreateDirectory(FolderOf(recordingPattern)); // the pending spans go there first
    }
    const std::string folder = Util::GetFolder(recordingPattern);
    std::vector<std::string> names;
    platform::FindFiles(folder + "*" + Extension(recordingPattern), names);
    const std::vector<std::string> open = CaptureFileWriter::OpenNames();
    struct Covered {
        std::string path;
        uint64_t start, end, size;
    };
    std::vector<Covered> covered;
    for (const std::string& name : names) {
        const std::string path = folder + name;
        if (TimeSpanName::IsOpenName(recordingPattern, path) ||
            std::find(open.begin(), open.end(), path) != open.end()) {
            continue; // moved when it is closed
        }
        uint64_t start = 0, end = 0;
        if (ClosedSpan(path, start, end) && start <= to && end >= from) {
            covered.push_back({path, start, end, SizeOf(path)});
        }
    }
    // The newest files first: they hold the moment asked about. A span larger than the room
    // left under the cap is cut to the files that fit (its newest file is always taken), rather
    // than have the cap evict earlier protected clips for it.
    std::sort(covered.begin(), covered.end(), [](const Covered& a, const Covered& b) { return a.start > b.start; });
    const uint64_t room = RoomLocked(recordingPattern);
    Span span{from, to, 0};
    for (const Covered& file : covered) {
        if (span.bytes && span.bytes + file.size > room) {
            span.from = file.end + 1;
            outcome.cut = true;
            Log::Writef(Log::Warning, "Protection cut to %s - %s: the protected recordings' cap holds no more of it",
                        LocalText(span.from).c_str(), LocalText(to).c_str());
            break;
        }
        span.bytes += file.size;
    }
    outcome.from = span.from;
    // The span is on the storage before the first file moves: a power cut in between leaves a
    // span that the next start completes.
    spans.push_back(span);
    SavePendingLocked(recordingPattern);
    for (const Covered& file : covered) {
        if (file.end >= span.from && MoveLocked(recordingPattern, file.path)) {
            ++outcome.moved;
        }
    }
    if (outcome.moved) {
        EnforceCapLocked(recordingPattern);
    }
    return true;
}

size_t ProtectStored(const std::string& pattern, uint64_t from, uint64_t to)
{
    Outcome outcome;
    if (Protect(from, to, outcome)) {
        return outcome.moved;
    }
    std::lock_guard guard(lock);
    Log::Writef(Log::Info, "Protecting the recording from %s to %s", LocalText(from).c_str(), LocalText(to).c_str());
    return MoveClosedLocked(pattern, from, to);
}

bool ProtectAroundNow(double before, double after, Outcome& outcome)
{
    const auto units = [](double seconds) {
        return static_cast<uint64_t>(std::clamp(seconds, 0.0, kMaxSeconds) * platform::kFileTimeUnitsPerSecond);
    };
    const uint64_t now = platform::GetSystemTimeAsFileTime();
    const uint64_t from = now > units(before) ? now - units(before) : 0;
    return Protect(from, now + units(after), outcome);
}

void FileClosed(const std::string& pattern, const std::string& path, uint64_t start, uint64_t end)
{
    std::lock_guard guard(lock);
    if (spans.empty()) {
        return;
    }
    bool moved = false;
    if (Overlaps(start, end) && platform::FileExists(path)) {
        // A span whose files would no longer fit under the cap with this one ends before it.
        const uint64_t room = RoomLocked(pattern);
        const uint64_t size = SizeOf(path);
        bool fits = true;
        for (Span& span : spans) {
            if (start <= span.to && end >= span.from && span.bytes && size > room) {
                Log::Writef(Log::Warning, "Protection cut to %s - %s: the protected recordings' cap holds no more of it",
                            LocalText(span.from).c_str(), LocalText(start).c_str());
                span.to = 0; // complete
                fits = false;
            }
        }
        if (fits && MoveLocked(pattern, path)) {
            moved = true;
            for (Span& span : spans) {
                if (start <= span.to && end >= span.from) {
                    span.bytes += size;
                }
            }
        }
    }
    // A span ending inside this file is complete: no later file can overlap it.
    if (std::erase_if(spans, [end](const Span& span) { return span.to <= end; })) {
        SavePendingLocked(pattern);
    }
    if (moved) {
        EnforceCapLocked(pattern);
    }
}

void ResumePending(const std::string& pattern)
{
    std::lock_guard guard(lock);
    std::string path = FolderOf(pattern) + kPendingName;
    if (!platform::FileExists(path) && platform::FileExists(path + ".new")) {
        // Left by a cut between the delete and the rename of an earlier version's save: the new
        // list is whole (it was synced before the old one went).
        path += ".new";
    }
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
        if (ClosedSpan(folder + name, start, end) && Overlaps(start, end) && MoveLocked(pattern, folder + name)) {
            ++moved;
        }
    }
    Log::Writef(Log::Info, "Protection left unfinished by the last run: %zu span(s), %zu file(s) moved now", spans.size(),
                moved);
    // Every file of the last run is closed by now: a span that has ended is complete.
    const uint64_t now = platform::GetSystemTimeAsFileTime();
    std::erase_if(spans, [now](const Span& span) { return span.to < now; });
    SavePendingLocked(pattern);
    if (moved) {
        EnforceCapLocked(pattern);
    }
}

std::unique_lock<std::mutex> CleaningLock() { return std::unique_lock<std::mutex>(lock); }

bool IsCoveredLocked(const std::string& path)
{
    uint64_t start = 0, end = 0;
    return !spans.empty() && ClosedSpan(path, start, end) && Overlaps(start, end);
}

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

void Forget()
{
    std::lock_guard guard(lock);
    spans.clear();
}

} // namespace ClipProtection
