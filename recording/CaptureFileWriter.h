// One capture file while it is written, from its creation under the placeholder name to its close
// under its real name. The capturer makes one per file and hands it to its storage worker to be
// closed, so a slow close never holds up the next file.
//
// Creation is exclusive: an existing file is never truncated. When the placeholder name is taken
// (a file that kept its placeholder name, a clock that went back after a power cut) the next free
// name is used, its start one second later per try; the header keeps the real start time.
//
// The close decides by the bytes on the storage, not by what was appended: everything is flushed
// and synced (fdatasync) before the file is renamed. When a write failed (full disk, card
// removed), the records are walked on disk, a cut last record is cut off, the header gets the
// frame time measured up to the failure and the end time of the whole records, and a file without
// a whole record is deleted: no file without frames ever carries a real name.
//
// A capture file made while a drive runs (DriveSensors) has a track beside it: created with it,
// closed before the rename, and named, moved and deleted with it (CaptureCompanions).
//
// Threads: one thread at a time uses an object (the capturer's writing side while it is open, then
// the storage worker or the closing thread); it takes no lock of its own beyond the BufferedFile's.
#pragma once

#include "recording/CaptureFormat.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BufferedFile;
class TrackFile;

class CaptureFileWriter {
public:
    struct Options {
        uint32_t bufferKb = 512;   // the BufferedFile's two contexts together
        uint32_t syncSeconds = 0;  // appended bytes reach the storage at least this often; 0 = off
    };

    // Null when the file cannot be created (reported); nothing is left on disk then.
    static std::unique_ptr<CaptureFileWriter> Create(const std::string& pattern, uint64_t startTime,
                                                     const Options& options);
    ~CaptureFileWriter();
    CaptureFileWriter(const CaptureFileWriter&) = delete;
    CaptureFileWriter& operator=(const CaptureFileWriter&) = delete;

    // Names of the capture files of this process that are open now (created, not yet closed):
    // cleaning must not take a file whose bytes are still in its buffer for an empty one.
    static std::vector<std::string> OpenNames();
    // Records appended by the healthy writers of this process since it started (any thread).
    static uint64_t RecordsWritten();

    const std::string& Name() const { return name; }
    uint64_t StartTime() const { return startTime; }
    bool HeaderWritten() const { return headerWritten; }
    uint32_t FrameCount() const { return frameCount; }
    // Bytes appended so far: header and records.
    uint64_t Size();
    // Bytes the file holds on the storage now.
    uint64_t DiskSize();
    // No write has failed so far.
    bool Healthy() const;
    // The last error of the first failed write (disk full, file too large), 0 while healthy.
    uint32_t FailureError() const;

    // Hands every appended byte to the file (not synced): a failed write shows in Healthy after it.
    void Flush();
    void WriteHeader(const CaptureFormat::Header& header);
    // One record of an encoded frame of n bytes; now: the time it was appended (file time).
    void WriteRecord(const void* data, uint32_t n, uint64_t now);

    // Closes the file as of endTime (file time, UTC) and renames or deletes it. Answers true when
    // a file with frames was kept; closedEnd is the end time written into its header. endTickMs:
    // Profiler::GetTickMs() when the close was decided (-1: now); when endTime disagrees with
    // the time the file ran by more than a few seconds (the clock was set meanwhile), the end is
    // its start plus that running time.
    bool Finish(uint64_t endTime, uint64_t& closedEnd, int64_t endTickMs = -1);

private:
    CaptureFileWriter(std::string pattern, std::string name, uint64_t startTime, uint64_t nameStart,
                      std::unique_ptr<BufferedFile> file);
    // Whole records on disk after a failed write; cuts a partial last one off. 0 when the header
    // is not whole either.
    uint32_t KeepWholeRecords();
    // Answers the name the file has now.
    std::string Rename(uint64_t nameEnd);
    void Delete();

    std::string pattern;
    std::string name;            // the placeholder name it was created under
    uint64_t startTime;          // file time, UTC: the header's start
    uint64_t nameStart;          // file time the name's start fields show (startTime + whole seconds)
    std::unique_ptr<BufferedFile> file;
    std::shared_ptr<TrackFile> track; // null without a drive
    bool headerWritten = false;
    uint32_t dataBytes = 0;      // payload bytes appended
    uint32_t frameCount = 0;     // records appended
    uint32_t framesAtFailure = 0; // records appended when a failed write was first noticed
    uint64_t failureTime = 0;    // file time then
    int64_t startTickMs = 0;     // monotonic milliseconds (Profiler::GetTickMs) at the start time
};
