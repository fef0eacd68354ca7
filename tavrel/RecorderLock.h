// Only one recorder per program folder: the application and `tavrel record` hold an exclusive
// lock on "recorder.lock" in the program folder from start-up until they end, so two of them
// never write the same Video folder, clean each other's files or replace each other's log. The
// lock file names its holder (process id and what it is) for the commands that report on it.
// The file stays when the holder ends; the lock itself ends with the process, however it ends.
//
// Threads: main thread only.
#pragma once

#include "platform/Files.h"

#include <string>

class RecorderLock {
public:
    static constexpr const char* kFileName = "recorder.lock";

    // Takes the lock without waiting. holder: what this process is ("record", "application").
    RecorderLock(const std::string& programFolder, const std::string& holder);

    // Another recorder holds the program folder: this one must not start.
    bool Refused() const { return refused; }
    // Why, one sentence for the user.
    const std::string& Refusal() const { return refusal; }
    // This process holds the folder. Neither held nor refused: the lock file cannot be made (a
    // missing or read-only program folder, where nothing can be recorded either).
    bool IsHeld() const { return file.IsOpen(); }

    // Who holds the lock of a program folder: false when nobody does. pid 0 and an empty
    // holder when the holder has not written its name yet.
    static bool FindHolder(const std::string& programFolder, long& pid, std::string& holder);

private:
    platform::File file; // open and locked while held
    bool refused = false;
    std::string refusal;
};
