// Reading, ordering, joining and deleting recording entries.
#include "playback/FileInfo.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/LastError.h"
#include "recording/CaptureFormat.h"
#include "recording/CaptureRecovery.h"
#include "recording/ClipProtection.h"
#include "foundation/Log.h"
#include "foundation/Report.h"

#include <algorithm>

// Every early return leaves names empty, so IsValid reports the entry invalid. An unreadable
// header is split into two cases: a file a recorder is still creating is skipped quietly, and a
// short or damaged file is reported. A header still marked open gets its end time measured from
// its whole records instead of the one stored.
FileInfo::FileInfo(const std::string& path)
{
    platform::File videoFile(path, platform::File::Mode::Read);
    if (!REPORT_API_TEXT(videoFile.IsOpen(), "videoFile", "videoFile")) {
        return;
    }
    CaptureFormat::Header header;
    // A foreign magic is no reason to hide a file here: the times are what the list needs, and
    // playing or exporting it reports the header.
    const CaptureFormat::HeaderStatus status = CaptureFormat::ReadHeader(videoFile, header);
    if (status == CaptureFormat::HeaderStatus::Unreadable) {
        if (CaptureRecovery::IsLive(path)) {
            // The recorder has not handed its first bytes to the disk yet.
            Log::Writef(Log::Detail, "Capture file is being recorded, nothing on disk yet: '%s'", path.c_str());
            return;
        }
        const int64_t size = videoFile.Size();
        // A size of -1 means the file could not be measured, and the last error then stays as Size
        // left it. A measured size sets the end-of-file code, so the report names a short file.
        if (size >= 0) {
            platform::SetLastError(platform::ERROR_HANDLE_EOF_CODE); // short, not unreadable
        }
        // A file that reaches kEndTimeOffset is reported as failing on the end time, and a shorter
        // one on the start time.
        if (size >= 0 && static_cast<uint64_t>(size) >= CaptureFormat::kEndTimeOffset) {
            Report::ApiFailed("fread( &endTime, sizeof endTime, 1, videoFile ) == 1",
                              "fread( &endTime, sizeof endTime, 1, videoFile ) == 1");
        } else {
            Report::ApiFailed("fread( &startTime, sizeof startTime, 1, videoFile ) == 1",
                              "fread( &startTime, sizeof startTime, 1, videoFile ) == 1");
        }
        return;
    }
    startTime = header.startTime;
    endTime = header.endTime;
    // Only an Ok open header is measured and checked for a live recorder, so a closed file is
    // never marked live. Other statuses that get this far keep the header's own end time.
    if (status == CaptureFormat::HeaderStatus::Ok && CaptureFormat::IsOpenHeader(header)) {
        live = CaptureRecovery::IsLive(path);
        endTime = CaptureRecovery::MeasureOpenFile(videoFile, header).endTime;
    }
    // Set last because IsValid tests it: only a file that came through every check yields an
    // entry.
    names = path;
}

Util::StringList FileInfo::Files() const { return Util::SplitString(names, "\t", Util::kSkipEmpty); }

std::string FileInfo::Text() const
{
    platform::SystemTime start, end;
    platform::FileTimeToLocalSystemTime(startTime, start);
    platform::FileTimeToLocalSystemTime(endTime, end);
    // year % 100 gives the two-digit year the list shows.
    return Util::Format("%02d.%02d.%02d %02d:%02d:%02d - ", start.day, start.month, start.year % 100, start.hour,
                        start.minute, start.second) +
           Util::Format("%02d.%02d.%02d %02d:%02d:%02d", end.day, end.month, end.year % 100, end.hour, end.minute,
                        end.second);
}

namespace Recordings {

bool Fill(const std::string& videoFolder, std::vector<FileInfo>& entries)
{
    entries.clear();
    std::string folder = videoFolder;
    // "Video" and "Video/" give the same search paths, and an empty folder name stays empty.
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') {
        folder += '/';
    }
    const Util::StringList files = Util::FindFiles("*.cpt", folder);
    // Protected recordings sit in a folder of their own below it.
    const std::string protectedFolder = folder + ClipProtection::kFolderName + "/";
    const Util::StringList protectedFiles = platform::DirectoryExists(protectedFolder)
                                                ? Util::FindFiles("*.cpt", protectedFolder)
                                                : Util::StringList();
    // True even when every file found turns out invalid; entries is then empty, but the result is
    // true.
    if (files.empty() && protectedFiles.empty()) {
        return false;
    }
    // Unprotected paths go first. The stable sort keeps that order for equal start times, so an
    // unprotected file comes before a protected one that starts at the same moment.
    for (const Util::StringList* list : {&files, &protectedFiles}) {
        for (const std::string& path : *list) {
            FileInfo entry(path);
            if (entry.IsValid()) {
                // The list is told apart by its address, not by its contents.
                entry.isProtected = list == &protectedFiles;
                entries.push_back(std::move(entry));
            }
        }
    }
    SortAndJoin(entries);
    return true;
}

void SortAndJoin(std::vector<FileInfo>& entries)
{
    // Example of a join: the previous entry ends at 100000000 and the next starts at 115000000.
    // The gap of 15000000 is within kJoinGap, so they join. A start at 125000000 leaves a gap of
    // 25000000 and begins a new entry.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const FileInfo& a, const FileInfo& b) { return a.startTime < b.startTime; });
    std::vector<FileInfo> joined;
    joined.reserve(entries.size());
    for (FileInfo& entry : entries) {
        // An overlap (next start before this end) does not join: the unsigned difference is huge.
        if (!joined.empty() && entry.isProtected == joined.back().isProtected && entry.startTime >= joined.back().endTime &&
            entry.startTime - joined.back().endTime <= kJoinGap) {
            joined.back().names += '\t';
            joined.back().names += entry.names;
            // The joined entry takes the later file's end, and it is live if any of its files is.
            joined.back().endTime = entry.endTime;
            joined.back().live = joined.back().live || entry.live;
        } else {
            joined.push_back(std::move(entry));
        }
    }
    // The moved-from originals are discarded, and entries now holds one element per recording.
    entries = std::move(joined);
}

uint64_t Bytes(const FileInfo& entry)
{
    uint64_t total = 0;
    for (const std::string& path : entry.Files()) {
        platform::File file(path, platform::File::Mode::Read);
        const int64_t size = file.IsOpen() ? file.Size() : -1;
        // A file that cannot be opened, or reports size 0 or below, adds nothing.
        total += size > 0 ? static_cast<uint64_t>(size) : 0;
    }
    return total;
}

bool Delete(const FileInfo& entry)
{
    bool all = true;
    const Util::StringList filesNames = entry.Files();
    // Every file is checked before any is deleted, so a refused entry keeps all its files.
    for (const std::string& path : filesNames) {
        if (CaptureRecovery::IsLive(path)) {
            Log::Writef(Log::Warning, "Recording not deleted, its file is being recorded: '%s'", path.c_str());
            return false;
        }
    }
    for (size_t fileIdx = 0; fileIdx < filesNames.size(); ++fileIdx) {
        Log::Writef(Log::Detail, "Deleting file: '%s'", filesNames[fileIdx].c_str());
        // A failed deletion clears the result, but the loop goes on with the remaining files.
        all &= REPORT_API_TEXT(platform::DeleteFile(filesNames[fileIdx]),
                               "DeleteFile( Util::AnsiToUnicode( filesNames[fileIdx] ).c_str() )",
                               "DeleteFileW( Util::AnsiToUnicode( filesNames[fileIdx] ).c_str() )");
    }
    return all;
}

} // namespace Recordings
