// Capture files left open. A capture file keeps its start time as its end time until it is
// closed (CaptureFormat::IsOpenHeader): while a recorder writes it, and for good when a crash or
// a power cut ends the recorder first. The recorder holds an exclusive lock on the file it writes
// (HoldAsLive), so the live file can be told from one that was left behind.
//
// Readers (the recordings list, the export) measure an open file from its whole records
// (MeasureOpenFile). Start-up repairs every open file nobody holds (RecoverCaptureFiles): a
// record cut short is cut off, the end time and frame time are patched in from the whole records,
// and the file is renamed from its placeholder name to its real end. The start time is never
// touched, so the file before it in the same recording still leads into it.
//
// Threads: no state; any thread. Start-up runs the recovery on the main thread before recording.
#pragma once

#include "platform/Files.h"
#include "recording/CaptureFormat.h"

#include <cstdint>
#include <string>

namespace CaptureRecovery {

// The longest time one record of a capture file can stand for when its span is measured from
// the time its last bytes reached the disk (the slowest recorded rate is 1 frame per second).
constexpr uint64_t kMaxRecordSpan = 10000000; // 100-ns units
// The shortest (the fastest recorded rate is 1000 frames per second).
constexpr uint64_t kMinRecordSpan = 10000; // 100-ns units

// Marks a capture file the recorder has just created as the one being written. False when
// another holder has it already.
bool HoldAsLive(platform::File& file);
// True while a recorder holds the file at path (false when it cannot be opened).
bool IsLive(const std::string& path);

// What the whole records of an open file give.
struct OpenFileSpan {
    uint32_t records = 0;  // whole records from the first one on
    uint64_t wholeEnd = 0; // bytes: the end of the last whole record (the header's end without one)
    uint64_t fileSize = 0; // bytes
    // What ended the walk: End (every byte belongs to a whole record), Truncated (a record cut
    // short), or the damage found.
    CaptureFormat::RecordStatus stop = CaptureFormat::RecordStatus::End;
    uint64_t endTime = 0;  // file time at which the last whole record ends; the start without records
    int32_t frameTime = 0; // microseconds per record from the start to endTime
    bool measured = false; // the span comes from the disk's write time rather than the nominal frame time
};

// Walks the records of an open capture file. Its span is the time its last bytes reached the
// disk when that is plausible (between kMinRecordSpan and kMaxRecordSpan per record after the
// start): the recorder paces frames below the camera's rate, so the nominal frame time of the
// header is only the fallback. endTime = start + records x frameTime x 10.
OpenFileSpan MeasureOpenFile(platform::File& file, const CaptureFormat::Header& header);

// Repairs one capture file left open: nothing happens (false) when it is closed and named, not a
// capture file, or held by a recorder. A file without a whole record holds no picture and is
// deleted, as is a file under a placeholder name too short for a header. A closed file under a
// placeholder name (the recorder ended between the close and the rename) is renamed.
// pattern: the capturer's name pattern, which gives the repaired file its name.
bool RecoverFile(const std::string& path, const std::string& pattern);

// Repairs every capture file left open in the folder of pattern; answers how many were repaired
// or deleted.
int RecoverCaptureFiles(const std::string& pattern);

} // namespace CaptureRecovery
