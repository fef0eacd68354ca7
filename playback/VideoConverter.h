// AVI export: copies the compressed frames of a recording's capture files, unchanged, into one
// AVI file that declares them as MJPEG or H.263 video, optionally only those inside a time span.
//
// Threads: ConvertVideos runs to completion on the calling thread (the dialog's export worker,
// the main thread in the export command) and calls the progress callback on that thread. The
// output's buffered writer runs without its flush thread, so every disk write happens there too.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class BufferedFile;

// Progress report: fraction done from 0 to 1; context is handed back unchanged.
using ConvertProgress = void (*)(void* context, float fraction);

// What a run produced, for callers that show it (the export command); the dialog ignores it.
struct ConvertOutcome {
    std::string outputPath; // the AVI file, empty when none was created
    bool complete = false;  // every counted frame was written and the file closed cleanly
    uint32_t frames = 0;    // frames written
    double seconds = 0;     // the playing time of the frames written
    std::string error;      // short reason when not complete (the log has the details)
};

// source: capture file paths separated by tabs, in playback order. start and end: seconds from
// the first file's start; start not below end exports the whole recording.
// cancel, when given, is looked at with each progress report: once true the export ends,
// incomplete ("cancelled").
ConvertOutcome ConvertVideos(const std::string& source, const std::string& outputFolder, ConvertProgress callback,
                             void* context, double start, double end, const std::atomic<bool>* cancel = nullptr);

// Writes value as 4 bytes, least significant first.
void WriteQuartet(BufferedFile& file, uint32_t value);

namespace VideoConverter {

// The AVI header up to and including the "movi" tag: the frame chunks start here.
constexpr uint32_t kAviHeaderSize = 240;

} // namespace VideoConverter
