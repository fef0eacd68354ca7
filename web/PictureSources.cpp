// Live and recorded picture streams for the web page.
#include "web/PictureSources.h"

#include "platform/Files.h"
#include "recording/CaptureFormat.h"
#include "recording/LiveFrames.h"

#include <chrono>
#include <thread>

namespace web {

namespace {

using namespace std::chrono_literals;

// Streams the recorder's live frames: each call waits for a frame newer than the last one sent,
// and `sequence` carries that frame's number from one call to the next.
class LivePictures : public PictureSource {
public:
    explicit LivePictures(const std::atomic<bool>& stopping) : stopping(stopping) {}

    bool Next(std::string& jpeg) override
    {
        // The deadline is set once per call, so every picture restarts the silence window. At 30
        // frames a second it is never reached; after kLiveSilenceSeconds with no frame, Next
        // returns false and the stream ends.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(kLiveSilenceSeconds);
        LiveFrames::Frame frame;
        while (!stopping.load()) {
            // The 500 ms slices let a raised `stopping` flag end the wait within half a second.
            if (LiveFrames::WaitNext(sequence, 500ms, frame)) {
                sequence = frame.sequence;
                // Copies the shared frame's bytes into the caller's string.
                jpeg.assign(frame.jpeg->begin(), frame.jpeg->end());
                return true;
            }
            if (std::chrono::steady_clock::now() > giveUp) {
                break;
            }
        }
        return false;
    }

private:
    const std::atomic<bool>& stopping;
    uint64_t sequence = 0; // the last frame sent
};

// Walks the recording's files in order and returns one MJPEG payload per call. The open file, its
// record walker and the read offset persist between calls, so each call resumes where the last one
// stopped.
class RecordingPictures : public PictureSource {
public:
    RecordingPictures(const Util::StringList& files, uint64_t entryStart, double from, bool paced,
                      const std::atomic<bool>& stopping)
        : files(files), entryStart(entryStart), from(from), paced(paced), stopping(stopping)
    {
    }

    bool Next(std::string& jpeg) override
    {
        while (!stopping.load()) {
            // `walker` is null at the start and after each file's end, so the next usable file is
            // opened here; once every file has been tried, the stream ends.
            if (!walker && !OpenNext()) {
                return false;
            }
            CaptureFormat::Record record;
            if (walker->Next(offset, record) != CaptureFormat::RecordStatus::Ok) {
                walker.reset(); // the file's end (or its last whole record): on to the next file
                continue;
            }
            // Moves the offset past this record before any skip below, so a skipped frame is never
            // read again.
            offset = record.next();
            // A frame's time is found from its index: frameTime microseconds × 10 gives 100-ns
            // file-time units. For example, with frameTime 33333 the frame at index 30 starts 30 ×
            // 333330 = 9,999,900 units, about 1.0 s, after header.startTime.
            const uint64_t frameStart = header.startTime + frameIndex++ * static_cast<uint64_t>(frameTime) * 10;
            // A frame stamped before entryStart counts as second 0 rather than wrapping the
            // unsigned subtraction.
            const double at = frameStart > entryStart ? static_cast<double>(frameStart - entryStart) / 1e7 : 0;
            // Frames before `from` are skipped without reading their payloads.
            if (at < from) {
                continue;
            }
            std::vector<uint8_t> payload;
            // A payload that cannot be read ends this file; the loop then moves on to the next
            // one.
            if (!walker->ReadPayload(record, payload)) {
                walker.reset();
                continue;
            }
            if (paced && !WaitUntil(at)) {
                return false;
            }
            jpeg.assign(payload.begin(), payload.end());
            return true;
        }
        return false;
    }

private:
    // Opens files until one has a readable header and the MJPEG codec, then resets the per-file
    // offset, frame index and frame time. fileIndex is advanced before the checks, so each file is
    // tried only once.
    bool OpenNext()
    {
        while (fileIndex < files.size()) {
            file = std::make_unique<platform::File>(files[fileIndex++], platform::File::Mode::Read);
            if (!file->IsOpen() || CaptureFormat::ReadHeader(*file, header) != CaptureFormat::HeaderStatus::Ok ||
                CaptureFormat::CodecOf(header) != CaptureFormat::Codec::MJpeg) {
                continue; // gone meanwhile, unreadable, or H.263 (no JPEG to send)
            }
            walker = std::make_unique<CaptureFormat::RecordWalker>(*file, CaptureFormat::MaxPayload(header));
            offset = CaptureFormat::kFirstRecordOffset;
            frameIndex = 0;
            // A zero or negative frame time in the header falls back to 33333 µs, about 30 frames
            // a second.
            frameTime = header.frameTime > 0 ? header.frameTime : 33333;
            return true;
        }
        return false;
    }

    // Waits until the frame at `at` seconds is due; false when stopping.
    bool WaitUntil(double at)
    {
        // The first frame sent sets the clock, and each later frame is due at startedAt + (at −
        // firstAt). For example, if the first frame is at 12.0 s, the frame at 12.5 s is sent 0.5
        // s after it.
        const auto now = std::chrono::steady_clock::now();
        if (!started) {
            started = true;
            firstAt = at;
            startedAt = now;
            return true;
        }
        const auto due = startedAt + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                         std::chrono::duration<double>(at - firstAt));
        while (std::chrono::steady_clock::now() < due) {
            if (stopping.load()) {
                return false;
            }
            // Sleeps in steps of at most 200 ms, so a stop is noticed during a long gap between
            // frames.
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(due - std::chrono::steady_clock::now(), 200ms));
        }
        return true;
    }

    Util::StringList files;
    uint64_t entryStart; // file time
    double from;         // seconds after entryStart
    bool paced;
    const std::atomic<bool>& stopping;

    size_t fileIndex = 0;
    std::unique_ptr<platform::File> file;
    CaptureFormat::Header header;
    std::unique_ptr<CaptureFormat::RecordWalker> walker; // null between files
    uint64_t offset = 0;
    uint64_t frameIndex = 0;
    int32_t frameTime = 33333; // microseconds

    // The pacing anchor: it is set by the first WaitUntil call and used by every later one.
    bool started = false;
    double firstAt = 0;
    std::chrono::steady_clock::time_point startedAt;
};

} // namespace

std::unique_ptr<PictureSource> MakeLivePictures(const std::atomic<bool>& stopping)
{
    return std::make_unique<LivePictures>(stopping);
}

std::unique_ptr<PictureSource> MakeRecordingPictures(const Util::StringList& files, uint64_t entryStart, double from,
                                                     bool paced, const std::atomic<bool>& stopping)
{
    return std::make_unique<RecordingPictures>(files, entryStart, from, paced, stopping);
}

} // namespace web
