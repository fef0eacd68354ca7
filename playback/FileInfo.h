// The recordings catalogue: one entry per recording (a capture file, or consecutive files that
// follow each other with at most two seconds between them), read from the capture file headers
// in the Video folder. The recordings list of the dialog and the list, export and delete
// commands share it, so both show the same entries in the same order.
//
// A file still being written, or left open by a crash, ends where its last whole record ends.
// An entry holding the file a running recorder writes is marked live and is not deleted.
//
// Threads: UI thread only (filling, deleting); no state outside the entries.
#pragma once

#include "foundation/Util.h"

#include <cstdint>
#include <string>
#include <vector>

class FileInfo {
public:
    FileInfo() = default;
    // Reads one capture file's times; on failure the entry stays invalid (a level-4 line says why).
    // A file whose header is still open is measured from its whole records; a file being
    // recorded that has no header on disk yet gives an invalid entry without a report.
    explicit FileInfo(const std::string& path);

    bool IsValid() const { return !names.empty(); }
    // The paths of the entry's files, in order.
    Util::StringList Files() const;
    // "dd.mm.yy hh:mm:ss - dd.mm.yy hh:mm:ss" in local time, as the list shows it.
    std::string Text() const;

    std::string names;      // one path, or several joined with tabs
    uint64_t startTime = 0; // file time, UTC, 100-ns units
    uint64_t endTime = 0;   // file time, UTC, 100-ns units
    bool live = false;      // one of the files is the one a running recorder writes
    bool isProtected = false; // the files lie in "Protected/", out of reach of storage cleaning
};

namespace Recordings {

// Largest gap between two files that still makes them one recording: two seconds, 100-ns units.
constexpr uint64_t kJoinGap = 20000000;

// Reads every "*.cpt" of the folder (a trailing separator is optional) and of its "Protected/"
// folder into entries, sorted and joined (a protected file joins only protected neighbours). False when the folder holds no capture file at all (entries is then empty too).
bool Fill(const std::string& videoFolder, std::vector<FileInfo>& entries);

// Stable sort by start time, then joins neighbours whose gap lies within 0..kJoinGap and that are
// both protected or both not.
void SortAndJoin(std::vector<FileInfo>& entries);

// Deletes every file of the entry, one "Deleting file" line each; a failed deletion is reported
// and the others go on. True when all were deleted. An entry holding a file a recorder is writing
// (checked again here) is refused whole, with a log line: nothing is deleted.
bool Delete(const FileInfo& entry);

// Bytes of all files of an entry (files that cannot be measured count 0).
uint64_t Bytes(const FileInfo& entry);

} // namespace Recordings
