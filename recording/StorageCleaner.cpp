#include "recording/StorageCleaner.h"

#include "recording/CaptureCompanions.h"
#include "recording/CaptureFileWriter.h"
#include "recording/CaptureFormat.h"
#include "recording/ClipProtection.h"
#include "recording/RecordingOrder.h"

#include "platform/Files.h"
#include "foundation/Log.h"
#include "foundation/Profiler.h"
#include "foundation/Report.h"
#include "foundation/Util.h"
#include "platform/Clock.h"
#include "platform/LastError.h"

#include <algorithm>
#include <functional>
#include <set>

namespace StorageCleaner {

namespace {

constexpr uint64_t kUnknownSize = UINT64_MAX;

// Byte size of a capture file with its companions, 64 bits wide; kUnknownSize (reported) when
// it cannot be read.
uint64_t FileSize(const std::string& path)
{
    platform::File file;
    int64_t size = -1;
    if (file.Open(path, platform::File::Mode::Read)) {
        size = file.Size();
    }
    if (size < 0 && !platform::FileExists(path)) {
        return kUnknownSize; // closed and renamed, or deleted, since the folder was listed
    }
    if (size < 0) {
        Report::Failure("file failed: " + platform::LastErrorText(platform::GetLastError()), "file");
        return kUnknownSize;
    }
    return static_cast<uint64_t>(size) + CaptureCompanions::Bytes(path);
}

void Remove(const std::string& path, uint64_t size)
{
    Log::Writef(Log::Detail, "   Removing file: '%s' (%llu bytes long)", path.c_str(), static_cast<unsigned long long>(size));
    REPORT_API_TEXT(platform::DeleteFile(path), "DeleteFile( Util::AnsiToUnicode( files[fileIdx] ).c_str() )",
                    "DeleteFileW( Util::AnsiToUnicode( files[fileIdx] ).c_str() )");
    CaptureCompanions::Delete(path);
}

// The file's header shows less than a second of footage (a file that failed right after it
// began); one left open, or unreadable, is not known to be that short.
bool ShorterThanASecond(const std::string& path)
{
    platform::File file(path, platform::File::Mode::Read);
    CaptureFormat::Header header;
    if (!file.IsOpen() || CaptureFormat::ReadHeader(file, header) != CaptureFormat::HeaderStatus::Ok ||
        CaptureFormat::IsOpenHeader(header)) {
        return false;
    }
    return header.endTime < header.startTime + platform::kFileTimeUnitsPerSecond;
}

bool Kept(const std::string& path, const std::vector<std::string>& keep)
{
    const std::string native = platform::NativePath(path);
    for (const std::string& kept : keep) {
        if (platform::NativePath(kept) == native) {
            return true;
        }
    }
    return false;
}

// Step 1: newest first, the running total against the budget.
void CleanToBudget(const Util::StringList& newestFirst, const StorageLimits::Limits& limits, const std::vector<std::string>& keep,
                   std::set<std::string>& removed)
{
    Log::Write(Log::Detail, "Cleaning file storage");
    uint64_t total = limits.maxFileSize; // room for the file being written
    for (const std::string& file : newestFirst) {
        if (Kept(file, keep)) {
            continue; // counted above as a whole per-file limit
        }
        const uint64_t size = FileSize(file);
        if (size == kUnknownSize) {
            continue;
        }
        total += size;
        if (total > limits.maxTotalSize || size == 0) {
            Remove(file, size);
            removed.insert(file);
        }
    }
    Log::Write(Log::Detail, "File storage cleaned");
}

// Step 2: oldest first, until the volume has the reserve free again.
void KeepReserveFree(const std::string& folder, const Util::StringList& newestFirst,
                     const StorageLimits::Limits& limits, const std::vector<std::string>& keep,
                     std::set<std::string>& removed)
{
    const std::string volumePath = folder.empty() ? "." : folder;
    uint64_t freeBytes = 0, totalBytes = 0;
    if (!platform::GetDiskFreeSpace(volumePath, freeBytes, totalBytes)) {
        Log::Writef(Log::Warning, "Free space of '%s' cannot be read (%s)", volumePath.c_str(),
                    platform::LastErrorText(platform::GetLastError()).c_str());
        return;
    }
    if (totalBytes == 0) {
        // A file system that reports no size at all (fusefat): its free space is unknown, not nil.
        Log::Writef(Log::Warning, "Free space of '%s' is not reported by its file system; no reserve is kept there",
                    volumePath.c_str());
        return;
    }
    const uint64_t reserve = StorageLimits::ReserveOnVolume(limits.reserve, totalBytes);
    if (freeBytes >= reserve) {
        return;
    }
    Log::Writef(Log::Warning, "Free space below the reserve: %s free of %s, reserve %s; deleting the oldest recordings",
                StorageLimits::SizeText(freeBytes).c_str(), StorageLimits::SizeText(totalBytes).c_str(),
                StorageLimits::SizeText(reserve).c_str());
    // The newest recording stays whatever the space: with an unlimited per-file limit it is the
    // whole of the last run, and deleting it to make room would lose it all at once. A file of
    // less than a second (one that failed right after it began) is not that recording.
    std::string newest;
    for (const std::string& file : newestFirst) {
        if (!Kept(file, keep) && !removed.count(file) && !ShorterThanASecond(file)) {
            newest = file;
            break;
        }
    }
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend() && freeBytes < reserve; ++it) {
        if (Kept(*it, keep) || removed.count(*it) || *it == newest) {
            continue;
        }
        const uint64_t size = FileSize(*it);
        if (size == kUnknownSize) {
            continue;
        }
        Remove(*it, size);
        removed.insert(*it);
        if (!platform::GetDiskFreeSpace(volumePath, freeBytes, totalBytes)) {
            return;
        }
    }
    if (freeBytes < reserve) {
        Log::Writef(Log::Warning, "No recording left to delete: %s free, below the reserve of %s",
                    StorageLimits::SizeText(freeBytes).c_str(), StorageLimits::SizeText(reserve).c_str());
    }
}

} // namespace

void CleanFileStorage(const std::string& pattern, const StorageLimits::Limits& limits,
                      const std::vector<std::string>& keep)
{
    ProfileScope scope(Profiler::CleanStorage);
    const bool budget = limits.maxFileSize && limits.maxTotalSize;
    const size_t dot = pattern.rfind('.');
    if (dot == std::string::npos) {
        if (budget) {
            Log::Write(Log::Detail, "Cleaning file storage");
            Log::Write(Log::Detail, "File storage cleaned");
        }
        return;
    }
    const std::string folder = Util::GetFolder(pattern);
    // A file being protected is about to leave the folder: it is neither counted nor deleted.
    const auto protection = ClipProtection::CleaningLock();
    Util::StringList files = Util::FindFiles(folder + "*" + pattern.substr(dot), "");
    std::erase_if(files, [](const std::string& file) { return ClipProtection::IsCoveredLocked(file); });
    // The files being written are asked for after the listing: a file begun after the list was
    // taken is not in it, and one begun before is named by then (a writer is named before its
    // file exists). Asked before the listing, a file begun in between would count as an empty
    // leftover and be deleted while it records.
    std::vector<std::string> live = CaptureFileWriter::OpenNames();
    live.insert(live.end(), keep.begin(), keep.end());
    files = RecordingOrder::NewestFirst(files, folder);
    std::set<std::string> removed;
    if (budget) {
        CleanToBudget(files, limits, live, removed);
    }
    if (limits.reserve) {
        KeepReserveFree(folder, files, limits, live, removed);
    }
    // The deletes reach the storage with the folder, once a cleaning: a power cut must not
    // bring back files the budget let go.
    if (!removed.empty() && !platform::SyncFolder(folder)) {
        Log::Writef(Log::Warning, "Capture folder cannot be synced after cleaning (%s)",
                    platform::LastErrorText(platform::GetLastError()).c_str());
    }
    RecordingOrder::Compact(folder, pattern.substr(dot));
}

} // namespace StorageCleaner
