// What a running recorder tells others about itself, once a second:
//   - the status file "recorder.status" in the program folder, rewritten whole (a new file renamed
//     over the old one, so a reader never sees half of it) every few seconds and whenever the
//     current file changes, read by `tavrel status`. Not every second: the folder is often on
//     the same flash card as the recordings;
//   - under a service manager (NOTIFY_SOCKET set), READY=1 once the first capture file is open and
//     WATCHDOG=1 while frames reach the capture files, so a stalled camera or a disk that stopped
//     taking data gets the recorder restarted. Run by hand, nothing is sent.
//
// Threads: the owner's thread constructs and destroys; the heartbeat's own thread does the rest.
// `mutex` guards `quit` for the wait between two beats; the other fields belong to that thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class RecorderHeartbeat {
public:
    static constexpr const char* kFileName = "recorder.status";
    // Frames must have reached a capture file within this many seconds for the watchdog to be fed.
    static constexpr int kStallSeconds = 4;
    // Seconds between two rewrites of the status file while the current file stays the same.
    static constexpr int kStatusSeconds = 5;
    // A status file not rewritten for this long belongs to a recorder that stopped beating.
    static constexpr int kStaleSeconds = 3 * kStatusSeconds;

    // holder: what this process is ("record", "application").
    RecorderHeartbeat(const std::string& programFolder, const std::string& holder);
    ~RecorderHeartbeat(); // the status file is removed
    RecorderHeartbeat(const RecorderHeartbeat&) = delete;
    RecorderHeartbeat& operator=(const RecorderHeartbeat&) = delete;

    // The status file as "key=value" lines; false when there is none.
    static bool ReadStatus(const std::string& programFolder, std::map<std::string, std::string>& values);

private:
    void Routine();
    void Beat();
    void WriteStatus(const std::string& file, uint64_t framesLastMinute);
    void Notify(const char* state);

    std::string folder;
    std::string holder;
    int64_t since = 0; // seconds since 1970 when the recorder started
    bool notifying = false; // NOTIFY_SOCKET was set
    bool ready = false;     // READY=1 sent
    // Frames written at each of the last beats, newest last (one a second).
    std::deque<uint64_t> frameSamples;
    int stalledBeats = 0; // beats since the frame count last moved
    int unwrittenBeats = kStatusSeconds; // beats since the status file was last rewritten (the first beat writes)
    std::string writtenFile; // the current file as the status file names it

    std::mutex mutex;
    std::condition_variable wake;
    bool quit = false;
    std::thread thread;
};
