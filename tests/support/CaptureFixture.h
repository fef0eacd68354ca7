// Capture files for tests, written through the capture format module: a header and frame
// records, with times the test chooses; and small real JPEG pictures for frames that players
// must decode. Header-only, for test programs that link the core library and libjpeg.
#pragma once

#include "recording/BufferedFile.h"
#include "recording/CaptureFormat.h"
#include "foundation/Util.h"
#include "support/JpegEncode.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace testing_support {

// One frame of the given payload size, filled with a byte pattern of its index.
inline std::vector<uint8_t> PatternFrame(uint32_t size, uint32_t index)
{
    std::vector<uint8_t> frame(size);
    for (uint32_t i = 0; i < size; ++i) {
        frame[i] = static_cast<uint8_t>(index * 31 + i);
    }
    return frame;
}

// A baseline JPEG image of width x height, a grey level that follows shade.
inline std::vector<uint8_t> JpegFrame(int width, int height, int shade)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            pixel[0] = static_cast<uint8_t>(shade + x);
            pixel[1] = static_cast<uint8_t>(shade + y);
            pixel[2] = static_cast<uint8_t>(shade * 3);
        }
    }
    JpegOptions options;
    options.quality = 80;
    return EncodeRgbJpeg(rgb, width, height, options);
}

struct CaptureSpec {
    CaptureFormat::Codec codec = CaptureFormat::Codec::MJpeg;
    int32_t width = 64;
    int32_t height = 48;
    int32_t frameTime = 40000; // us
    uint64_t startTime = 0;    // file time
    uint64_t endTime = 0;      // file time
};

// The header and the records of frames, as the capturer writes them while a file is open.
inline void WriteOpenPart(BufferedFile& file, const CaptureSpec& spec, const std::vector<std::vector<uint8_t>>& frames)
{
    CaptureFormat::WriteHeader(file, CaptureFormat::MakeHeader(spec.codec, spec.width, spec.height, spec.frameTime,
                                                               spec.startTime));
    for (const auto& frame : frames) {
        CaptureFormat::WriteFrameRecord(file, frame.data(), static_cast<uint32_t>(frame.size()));
    }
}

// Writes a closed capture file with the given frames (each stored padded to a multiple of 4).
inline bool WriteCaptureFile(const std::string& path, const CaptureSpec& spec,
                             const std::vector<std::vector<uint8_t>>& frames)
{
    BufferedFile file(Util::AnsiToUnicode(path), 64, false);
    if (!file.isOpened()) {
        return false;
    }
    WriteOpenPart(file, spec, frames);
    return CaptureFormat::PatchHeader(file, spec.frameTime, spec.endTime);
}

// A closed capture file from start to end (file times) of `frames` small JPEG frames, frame i of
// shade i, so that the frames differ.
inline bool WriteJpegCaptureFile(const std::string& path, uint64_t start, uint64_t end, int frames, int width = 32,
                                 int height = 24)
{
    std::vector<std::vector<uint8_t>> jpegs;
    for (int i = 0; i < frames; ++i) {
        jpegs.push_back(JpegFrame(width, height, i));
    }
    CaptureSpec spec;
    spec.width = width;
    spec.height = height;
    spec.startTime = start;
    spec.endTime = end;
    return WriteCaptureFile(path, spec, jpegs);
}

// A closed one-second recording of ten 64 x 48 JPEG frames from 2022.02.13 10:00:00, as the
// capture file "capture 2022.02.13 10-00-00 - 2022.02.13 10-00-01.cpt" in videoFolder.
inline bool WriteOneSecondRecording(const std::string& videoFolder)
{
    CaptureSpec spec;
    spec.frameTime = 100000;
    spec.startTime = 133000000000000000ull;
    spec.endTime = spec.startTime + 10 * 1000000ull; // 1 s
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 10; ++i) {
        frames.push_back(JpegFrame(64, 48, 20 * i));
    }
    return WriteCaptureFile(videoFolder + "/capture 2022.02.13 10-00-00 - 2022.02.13 10-00-01.cpt", spec, frames);
}

// Writes a capture file as a crash or a power cut leaves it: the header as opened (end time =
// start time, the nominal frame time), the frames, then tail bytes (a record cut short, or
// zeros the disk never received).
inline bool WriteOpenCaptureFile(const std::string& path, const CaptureSpec& spec,
                                 const std::vector<std::vector<uint8_t>>& frames,
                                 const std::vector<uint8_t>& tail = {})
{
    BufferedFile file(Util::AnsiToUnicode(path), 64, false);
    if (!file.isOpened()) {
        return false;
    }
    WriteOpenPart(file, spec, frames);
    file.write(tail.data(), 1, tail.size());
    file.flush();
    return file.isHealthy();
}

// A capture file as a reader finds it: its header and the whole records behind it.
struct CaptureFileState {
    bool exists = false;
    uint64_t size = 0; // bytes
    CaptureFormat::Header header;
    bool headerOk = false;
    uint32_t wholeRecords = 0;
    bool allWhole = false; // the records end exactly at the end of the file
};

inline CaptureFileState InspectCaptureFile(const std::string& path)
{
    CaptureFileState state;
    platform::File file(path, platform::File::Mode::Read);
    if (!file.IsOpen()) {
        return state;
    }
    state.exists = true;
    state.size = static_cast<uint64_t>(file.Size());
    state.headerOk = CaptureFormat::ReadHeader(file, state.header) == CaptureFormat::HeaderStatus::Ok;
    if (!state.headerOk) {
        return state;
    }
    CaptureFormat::RecordWalker walker(file, CaptureFormat::MaxPayload(state.header));
    CaptureFormat::Record record;
    uint64_t offset = CaptureFormat::kFirstRecordOffset;
    CaptureFormat::RecordStatus status;
    while ((status = walker.Next(offset, record)) == CaptureFormat::RecordStatus::Ok) {
        offset = record.next();
        ++state.wholeRecords;
    }
    state.allWhole = status == CaptureFormat::RecordStatus::End && offset == state.size;
    return state;
}

// Sets the time of the file's last write (file time, UTC), as the disk would have kept it.
inline bool SetWriteTime(const std::string& path, uint64_t fileTime)
{
    const uint64_t unixUnits = fileTime - 11644473600ull * 10000000ull;
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(unixUnits / 10000000);
    times[0].tv_nsec = static_cast<long>(unixUnits % 10000000) * 100;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// count frames of size bytes each.
inline std::vector<std::vector<uint8_t>> PatternFrames(uint32_t count, uint32_t size)
{
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t i = 0; i < count; ++i) {
        frames.push_back(PatternFrame(size, i));
    }
    return frames;
}

} // namespace testing_support
