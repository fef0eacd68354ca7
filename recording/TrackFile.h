// The track beside a capture file: the NMEA sentences of each fix (and of each impact) while the
// capture file is written, in a file of the same name with ".nmea" (CaptureCompanions). It is
// written like the capture file: appended as the fixes come, synced to the storage every few
// seconds and at the close, before the capture file is renamed, so a power cut leaves whole
// sentences up to the last few seconds (a torn last line fails its checksum and is skipped). A
// track that got no sentence is deleted at the close. A failed write is logged once and ends the
// track; the recording goes on.
//
// Threads: the GPS reader's and the accelerometer's threads append; the capture file's writer
// finishes. `lock` guards everything.
#pragma once

#include "platform/Files.h"

#include <cstdint>
#include <mutex>
#include <string>

class TrackFile {
public:
    // capturePath: the capture file's name as it is created; syncSeconds: 0 syncs only at the close.
    TrackFile(const std::string& capturePath, uint32_t syncSeconds);

    const std::string& Path() const { return path; }

    // Appends whole sentences (with their line ends).
    void Append(const std::string& sentences);

    // Syncs and closes; deletes the file when nothing was appended. True when a track is kept.
    bool Finish();

private:
    std::mutex lock;
    std::string path;
    uint32_t syncSeconds;
    platform::File file;   // created on the first append
    bool failed = false;   // a write failed: nothing more is written
    bool finished = false;
    uint64_t bytes = 0;
    int64_t lastSyncCounter = 0; // the high-resolution counter at the last sync
};
