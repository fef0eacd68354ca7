// Counts and times the main steps of a movie in 21 fixed sections, writes the table to the log,
// and provides the program's millisecond clock.
//
// Threads: sections are entered from the UI, streaming and writer threads at once; counts and
// totals are atomics, so no lock is taken. DumpStats and Reset run on the UI thread between movies.
#pragma once

#include <cstdint>

namespace Profiler {

enum Section {
    Common = 0,
    MsgLoop,
    Paint,
    Preview,
    SampleGrabber,
    Transform,
    Convert,
    Capturer,
    OpenFile,
    CleanStorage,
    HeaderInit,
    CloseFile,
    Header,
    RenameFile,
    WriteFile,
    WaitForSync,
    Encode,
    WatermarkGen,
    WatermarkSet,
    HddSync,
    HddAsync,
    SectionCount
};

// Milliseconds since the program loaded.
int64_t GetTickMs();

void DumpStats();
void Reset();

// Adds to a section directly (tests and tools that measure elsewhere).
void Add(int section, int32_t calls, int64_t microseconds);
int32_t Count(int section);
int64_t TotalMicroseconds(int section);

} // namespace Profiler

// Times one pass through a section: counts at construction, adds the elapsed time at Stop or
// destruction, once.
class ProfileScope {
public:
    explicit ProfileScope(int section, bool measure = true);
    ~ProfileScope() { Stop(); }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;
    void Stop();

private:
    int section;
    bool running = false;
    int64_t start = 0; // counter ticks
};
