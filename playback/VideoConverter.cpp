// The export's two passes over the capture files (count the selected frames, then copy them
// behind a header that already knows the totals) and the AVI header itself. Frame bytes go from
// the capture file to the AVI file inside the kernel; they never pass through our memory.
#include "playback/VideoConverter.h"

#include "playback/DriveTrack.h"
#include "platform/FileCopy.h"
#include "platform/Files.h"
#include "platform/LastError.h"
#include "recording/BufferedFile.h"
#include "recording/CaptureFormat.h"
#include "recording/CaptureRecovery.h"
#include "foundation/Config.h"
#include "foundation/Log.h"
#include "foundation/Report.h"
#include "foundation/SuspendKiller.h"
#include "recording/TimeSpanName.h"
#include "foundation/Util.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr const char* kDefaultOutputPattern = "capture %04d.%02d.%02d %02d-%02d-%02d - %04d.%02d.%02d %02d-%02d-%02d.avi";
constexpr uint32_t kAvifWasCaptureFile = 0x00010000;
constexpr uint32_t kChunkOverhead = 8; // "00db" and the size
// The RIFF size (file length - 8 = 232 + the chunks) is 32-bit: the selection stops before the
// file would outgrow it.
constexpr uint64_t kRiffFixedPart = 232;
constexpr uint64_t kMaxRiffSize = std::numeric_limits<uint32_t>::max();
constexpr uint32_t kDefaultFrameTime = 40000; // us, when neither the span nor the headers give one
// Capture files kept open from the counting pass to the writing pass, so that a file renamed or
// deleted meanwhile (the recorder closing its live file, cleaning) is still read as counted. A
// file left open always stays open; beyond this many others are opened again by name.
constexpr size_t kMaxHeldFiles = 256;

const char* const kReadFrameCondition =
    "fread(&frameData[0], frameSize, 1, infile) == 1 && fseek(infile, sizeof size_t, SEEK_CUR) == 0";
const char* const kSkipFrameCondition =
    "fseek(infile, frameSize, SEEK_CUR) == 0 && fseek( infile, sizeof size_t, SEEK_CUR) == 0";

void PutQuartet(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

// What the header needs to know about the frames.
struct AviTotals {
    uint32_t microSecPerFrame = 0;
    uint32_t frameCount = 0;
    uint32_t frameBytes = 0; // payload bytes of all frames
    int32_t width = 0;
    int32_t height = 0;
    bool h263 = false;
};

// Appends little-endian fields to the header image, so every field is named where it is written.
class HeaderImage {
public:
    void Tag(const char* fourCC) { Put(reinterpret_cast<const uint8_t*>(fourCC), 4); }
    void U32(uint32_t value)
    {
        uint8_t bytes[4];
        PutQuartet(bytes, value);
        Put(bytes, 4);
    }
    void U16(uint16_t value)
    {
        const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        Put(bytes, 2);
    }
    const std::array<uint8_t, VideoConverter::kAviHeaderSize>& Bytes() const { return bytes; }
    size_t Size() const { return used; }

private:
    void Put(const uint8_t* data, size_t size)
    {
        std::memcpy(bytes.data() + used, data, size);
        used += size;
    }
    std::array<uint8_t, VideoConverter::kAviHeaderSize> bytes{};
    size_t used = 0;
};

HeaderImage BuildAviHeader(const AviTotals& totals)
{
    const uint32_t moviSize = 4 + totals.frameCount * kChunkOverhead + totals.frameBytes;
    const char* codec = totals.h263 ? "H263" : "MJPG";
    const uint32_t width = static_cast<uint32_t>(totals.width);
    const uint32_t height = static_cast<uint32_t>(totals.height);
    HeaderImage h;
    h.Tag("RIFF");
    h.U32(moviSize + 228); // RIFF size: file length - 8
    h.Tag("AVI ");
    h.Tag("LIST");
    h.U32(208); // hdrl list size
    h.Tag("hdrl");
    h.Tag("avih");
    h.U32(56);
    h.U32(totals.microSecPerFrame);
    h.U32(totals.frameCount ? totals.frameBytes / totals.frameCount : 0); // average frame size, bytes
    h.U32(0);                   // padding granularity
    h.U32(kAvifWasCaptureFile); // flags: no index follows
    h.U32(totals.frameCount);   // total frames
    h.U32(0);                   // initial frames
    h.U32(1);                   // streams
    h.U32(0);                   // suggested buffer size
    h.U32(width);
    h.U32(height);
    for (int i = 0; i < 4; ++i) {
        h.U32(0); // reserved
    }
    h.Tag("LIST");
    h.U32(132); // strl list size, the odml list included
    h.Tag("strl");
    h.Tag("strh");
    h.U32(48); // stream header without its frame rectangle
    h.Tag("vids");
    h.Tag(codec); // handler
    h.U32(0);     // flags
    h.U16(0);     // priority
    h.U16(0);     // language
    h.U32(0);     // initial frames
    h.U32(totals.microSecPerFrame); // scale
    h.U32(1000000);                 // rate: scale / rate = seconds per frame
    h.U32(0);                       // start
    h.U32(totals.frameCount);       // length
    h.U32(0);                       // suggested buffer size
    h.U32(0);                       // quality
    h.U32(0);                       // sample size
    h.Tag("strf");
    h.U32(40);
    h.U32(40); // bitmap header size
    h.U32(width);
    h.U32(height); // positive: top-down does not apply to compressed frames
    h.U16(1);      // planes
    h.U16(24);     // bits per pixel
    h.Tag(codec);  // compression
    h.U32(width * height * 3); // image size, bytes
    h.U32(0);                  // horizontal resolution
    h.U32(0);                  // vertical resolution
    h.U32(0);                  // colours used
    h.U32(0);                  // colours important
    h.Tag("LIST");
    h.U32(16);
    h.Tag("odml");
    h.Tag("dmlh");
    h.U32(4);
    h.U32(totals.frameCount); // total frames
    h.Tag("LIST");
    h.U32(moviSize);
    h.Tag("movi");
    return h;
}

// A frame's end time, microseconds from the first file's start (negative for a file that
// starts before the first one).
int64_t FrameTime(int64_t fileOffsetUs, uint32_t index, int32_t frameTime)
{
    return fileOffsetUs + static_cast<int64_t>(index + 1) * std::max<int32_t>(frameTime, 0);
}

// Per-file facts both passes share.
struct FileSpan {
    int64_t offsetUs = 0; // file start - first file's start, microseconds
    bool endsBeforeSpan = false;
};

FileSpan SpanOf(const CaptureFormat::Header& header, uint64_t firstStart, bool useSpan, double start)
{
    FileSpan span;
    span.offsetUs = static_cast<int64_t>(header.startTime - firstStart) / 10;
    if (useSpan && header.endTime > header.startTime) {
        // A file left open carries its start as its end: its real end is unknown, so it is walked.
        const uint64_t endUs = (header.endTime - firstStart) / 10;
        span.endsBeforeSpan = endUs < static_cast<uint64_t>(std::max(start, 0.0) * 1000000);
    }
    return span;
}

// What the preprocessing walk found in one capture file, so the writing pass need not walk it
// again: the selected records, and the record that ended the walk when it was not the file's end
// or the span's.
struct FileWalk {
    std::vector<CaptureFormat::Record> selected;
    CaptureFormat::RecordStatus stop = CaptureFormat::RecordStatus::End;
    CaptureFormat::Record stopRecord; // where the walk stopped (Empty, TooLarge, Damaged, Truncated, ReadError)
    uint32_t stopIndex = 0;           // that record's number in the file, from 0
};

// The keep-awake state and the progress reports of one run.
class Run {
public:
    Run(ConvertProgress callback_, void* context_, const std::atomic<bool>* cancel_)
        : callback(callback_), context(context_), cancel(cancel_)
    {
        keepAwake.Begin();
    }

    void Progress(float fraction)
    {
        callback(context, fraction);
        keepAwake.KeepAwake();
    }
    void Done() { callback(context, 1.0f); }
    bool Cancelled() const { return cancel && cancel->load(); }

private:
    ConvertProgress callback;
    void* context;
    const std::atomic<bool>* cancel;
    PowerLock keepAwake; // released by the destructor on every exit
};

// Frames whose payloads follow one another in a capture file, one record overhead apart (the
// same 8 bytes an AVI chunk header takes), are copied with one call; their chunk headers are
// then written over the bytes that lay between the payloads.
class ChunkBatch {
public:
    enum class Result { Ok, ReadShort, WriteFailed };

    ChunkBatch(platform::File& output_, uint64_t outputEnd_) : output(output_), outputEnd(outputEnd_) {}

    bool Fits(const CaptureFormat::Record& record) const
    {
        return sizes.empty() || (record.payloadOffset() == inStart + length + kChunkOverhead && length < kMaxBatchBytes);
    }
    void Add(const CaptureFormat::Record& record)
    {
        if (sizes.empty()) {
            inStart = record.payloadOffset();
            length = record.size;
        } else {
            length += kChunkOverhead + record.size;
        }
        sizes.push_back(record.size);
    }
    // Copies the pending frames; frames and bytes count those that arrived whole.
    Result Flush(platform::File& infile, uint32_t& frames, uint32_t& bytes)
    {
        if (sizes.empty()) {
            return Result::Ok;
        }
        const uint64_t copied = copier.Copy(infile, inStart, output, outputEnd + kChunkOverhead, length);
        Result result = Result::Ok;
        uint64_t copiedEnd = 0; // bytes of the batch's source range behind the frames done so far
        for (const uint32_t size : sizes) {
            if (copiedEnd + size > copied) {
                result = copier.WriteFailed() ? Result::WriteFailed : Result::ReadShort;
                break;
            }
            uint8_t chunkHeader[kChunkOverhead] = {'0', '0', 'd', 'b'};
            PutQuartet(chunkHeader + 4, size);
            if (!output.WriteAt(chunkHeader, sizeof chunkHeader, outputEnd)) {
                result = Result::WriteFailed;
                break;
            }
            outputEnd += kChunkOverhead + size;
            copiedEnd += kChunkOverhead + size;
            ++frames;
            bytes += size;
        }
        sizes.clear();
        length = 0;
        return result;
    }
    // End of the last whole chunk in the output.
    uint64_t OutputEnd() const { return outputEnd; }

private:
    static constexpr uint64_t kMaxBatchBytes = 4 << 20; // keeps the progress reports close to the copying

    platform::File& output;
    platform::FileRangeCopier copier;
    uint64_t outputEnd;          // bytes
    uint64_t inStart = 0;        // source offset of the first pending payload
    uint64_t length = 0;         // source bytes from there to the end of the last pending payload
    std::vector<uint32_t> sizes; // pending payload sizes, bytes
};

} // namespace

void WriteQuartet(BufferedFile& file, uint32_t value)
{
    if (!REPORT_ASSERT_TEXT(file.isOpened(), "file.isOpened()")) {
        return;
    }
    uint8_t bytes[4];
    PutQuartet(bytes, value);
    file.write(bytes, 1, sizeof bytes);
}

ConvertOutcome ConvertVideos(const std::string& source, const std::string& outputFolder, ConvertProgress callback,
                             void* context, double start, double end, const std::atomic<bool>* cancel)
{
    ConvertOutcome outcome;
    if (!REPORT_ASSERT_TEXT(!source.empty() && !outputFolder.empty() && callback,
                            "!source.empty() && !outputFolder.empty() && callback")) {
        outcome.error = "nothing to export";
        return outcome;
    }
    // Seconds that are no time in a recording would reach the file name and the frame rate.
    if (!REPORT_ASSERT_TEXT(std::isfinite(start) && std::isfinite(end) && (start >= end || start >= 0),
                            "isfinite( start ) && isfinite( end ) && ( start >= end || start >= 0 )")) {
        outcome.error = "the span is not a time in the recording";
        return outcome;
    }
    Run run(callback, context, cancel);

    const Util::StringList filesList = Util::SplitString(source, "\t", Util::kSkipEmpty);
    Log::Writef(Log::Info, "Converting %d files...", static_cast<int>(filesList.size()));
    const bool useSpan = start < end;

    // Preprocessing: the first file's picture and codec, the time range, and the totals of
    // exactly the records the writing pass will copy (whole records up to the first damage).
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    bool useH263 = false;
    uint64_t firstStart = 0;
    uint64_t lastEnd = 0;
    uint64_t latestEnd = 0; // the latest end of any file
    int32_t firstFrameTime = 0;
    uint32_t totalFramesCount = 0;
    uint32_t totalFramesSize = 0;
    bool capped = false; // the RIFF size limit ended the selection
    std::vector<FileWalk> walks(filesList.size());
    std::vector<platform::File> held(filesList.size());
    std::vector<CaptureFormat::Header> headers(filesList.size());
    size_t heldCount = 0;
    for (size_t fileIdx = 0; fileIdx < filesList.size() && !capped; ++fileIdx) {
        const std::string& path = filesList[fileIdx];
        Log::Writef(Log::Detail, "Preprocessing file: '%s'", path.c_str());
        platform::File infile(path, platform::File::Mode::Read);
        if (!REPORT_CHECK_TEXT(infile.IsOpen(), "infile", "Error opening file for reading: '%s'", path.c_str())) {
            outcome.error = "cannot read '" + path + "'";
            return outcome;
        }
        CaptureFormat::Header cptHeader;
        const CaptureFormat::HeaderStatus status = CaptureFormat::ReadHeader(infile, cptHeader);
        if (!REPORT_CHECK_TEXT(status != CaptureFormat::HeaderStatus::Unreadable,
                               "fread( &cptHeader, sizeof cptHeader, 1, infile ) == 1", "Error reading file '%s' header",
                               path.c_str())) {
            outcome.error = "cannot read the header of '" + path + "'";
            return outcome;
        }
        const bool _useH263 = CaptureFormat::CodecOf(cptHeader) == CaptureFormat::Codec::H263;
        if (!REPORT_CHECK_TEXT(status == CaptureFormat::HeaderStatus::Ok,
                               "_useH263 || memcmp( cptHeader.header, \"VEMJ\", 4 ) == 0", "Incorrect file header: '%s'",
                               path.c_str())) {
            outcome.error = "'" + path + "' is not a capture file";
            return outcome;
        }
        // A file being recorded, or left open by a crash, ends with its last whole record then;
        // records the recorder adds later are not part of this export.
        uint32_t recordLimit = std::numeric_limits<uint32_t>::max();
        const bool openHeader = CaptureFormat::IsOpenHeader(cptHeader);
        if (openHeader) {
            const CaptureRecovery::OpenFileSpan open = CaptureRecovery::MeasureOpenFile(infile, cptHeader);
            recordLimit = open.records;
            if (open.records) {
                cptHeader.endTime = open.endTime;
                cptHeader.frameTime = open.frameTime;
            }
        }
        headers[fileIdx] = cptHeader;
        Log::Writef(Log::Detail, "Video info: %dx%d, %.1ffps", cptHeader.imageWidth, cptHeader.imageHeight,
                    static_cast<double>(1000000.0f / static_cast<float>(cptHeader.frameTime)));
        if (fileIdx == 0) {
            imageWidth = cptHeader.imageWidth;
            imageHeight = cptHeader.imageHeight;
            useH263 = _useH263;
            firstStart = cptHeader.startTime;
            firstFrameTime = cptHeader.frameTime;
        }
        if (fileIdx + 1 == filesList.size()) {
            lastEnd = cptHeader.endTime;
        }
        latestEnd = std::max(latestEnd, cptHeader.endTime);
        if (!REPORT_CHECK_TEXT(fileIdx == 0 || (cptHeader.imageWidth == imageWidth &&
                                                cptHeader.imageHeight == imageHeight && useH263 == _useH263),
                               "fileIdx == 0 || ( cptHeader.imageWidth == imageWidth && cptHeader.imageHeight == "
                               "imageHeight && useH263 == _useH263 )",
                               "Video files images sizes dosn't match: '%s' vs '%s'", filesList[0].c_str(),
                               path.c_str())) {
            outcome.error = "'" + path + "' differs from the first file in picture size or codec";
            return outcome;
        }
        const FileSpan span = SpanOf(cptHeader, firstStart, useSpan, start);
        if (span.endsBeforeSpan) {
            continue;
        }
        CaptureFormat::RecordWalker walker(infile, CaptureFormat::MaxPayload(cptHeader));
        CaptureFormat::Record record;
        FileWalk& walk = walks[fileIdx];
        uint64_t offset = CaptureFormat::kFirstRecordOffset;
        for (uint32_t k = 0;; ++k) {
            if (k == recordLimit) {
                break; // the end the measure found; End stays the reason
            }
            const CaptureFormat::RecordStatus status = walker.Next(offset, record);
            if (status != CaptureFormat::RecordStatus::Ok) {
                walk.stop = status;
                walk.stopRecord = record;
                walk.stopIndex = k;
                break;
            }
            offset = record.next();
            const double time = FrameTime(span.offsetUs, k, cptHeader.frameTime) * 0.000001;
            if (useSpan && time > end) {
                break;
            }
            if (useSpan && time < start) {
                continue;
            }
            const uint64_t riffSize = kRiffFixedPart + (static_cast<uint64_t>(totalFramesCount) + 1) * kChunkOverhead +
                                      totalFramesSize + record.size;
            if (riffSize > kMaxRiffSize) {
                Log::Writef(Log::Warning, "Export stops at frame %u: the AVI file would exceed 4 GB",
                            totalFramesCount);
                capped = true;
                break;
            }
            ++totalFramesCount;
            totalFramesSize += record.size;
            walk.selected.push_back(record);
        }
        if (!walk.selected.empty() && (openHeader || heldCount < kMaxHeldFiles)) {
            held[fileIdx] = std::move(infile);
            ++heldCount;
        }
    }
    if (!REPORT_ASSERT_TEXT(!filesList.empty() && totalFramesSize && totalFramesCount,
                            "!filesList.empty() && totalFramesSize && totalFramesCount")) {
        outcome.error = useSpan ? "no frame lies in the span" : "the recording holds no frame";
        return outcome;
    }

    // A span reaching past the recording covers the recording only: the frames are the same,
    // and the rate and the name stay those of the recording.
    if (useSpan) {
        const double length = latestEnd > firstStart ? static_cast<double>(latestEnd - firstStart) / 1e7 : 0;
        start = std::min(start, length);
        end = std::min(end, length);
    }
    // The name covers the span, or the whole recording.
    uint64_t nameStart = firstStart;
    uint64_t nameEnd = lastEnd;
    if (useSpan) {
        nameStart = firstStart + static_cast<int64_t>(start * 10000000);
        nameEnd = nameStart + static_cast<int64_t>((end - start) * 10000000);
    }
    std::string pattern = Config::Value("SYS/Application/OutputAVI", kDefaultOutputPattern);
    std::string fileName;
    if (!REPORT_CHECK_TEXT(TimeSpanName::FormatUtc(pattern, nameStart, nameEnd, fileName),
                           "TimeSpanName::FormatUtc( pattern, start, end, fileName )",
                           "Output file name pattern not usable: '%s'", pattern.c_str())) {
        TimeSpanName::FormatUtc(kDefaultOutputPattern, nameStart, nameEnd, fileName);
    }
    std::string outputPath = outputFolder;
    if (outputPath.back() != '\\' && outputPath.back() != '/') {
        outputPath += '/';
    }
    outputPath += fileName;

    Log::Writef(Log::Info, "Opening output file: '%s'", outputPath.c_str());
    const int bufferSize = Config::Value<int>("USR/Application/Output.bufferSize", 512);
    BufferedFile outfile(Util::AnsiToUnicode(outputPath), static_cast<uint32_t>(std::max(bufferSize, 4)), false);
    if (!REPORT_CHECK_TEXT(outfile.isOpened(), "outfile.isOpened()", "Error opening file for writing: '%s'",
                           outputPath.c_str())) {
        outcome.error = "cannot create '" + outputPath + "'";
        return outcome;
    }
    outcome.outputPath = outputPath;

    // The AVI plays the selected frames in the wall-clock time they cover, gaps included.
    AviTotals totals;
    totals.frameCount = totalFramesCount;
    totals.frameBytes = totalFramesSize;
    totals.width = imageWidth;
    totals.height = imageHeight;
    totals.h263 = useH263;
    auto timing = [&](uint32_t frames) -> uint32_t {
        uint64_t us = 0;
        if (useSpan) {
            us = static_cast<uint64_t>((end - start) / frames * 1000000);
        } else if (lastEnd > firstStart) {
            us = ((lastEnd - firstStart) / 10) / frames;
        }
        // No usable duration (a single file left open): its nominal frame time.
        if (us == 0 || us > std::numeric_limits<uint32_t>::max()) {
            us = firstFrameTime > 0 ? static_cast<uint64_t>(firstFrameTime) : kDefaultFrameTime;
        }
        return static_cast<uint32_t>(us);
    };
    totals.microSecPerFrame = timing(totalFramesCount);
    Log::Writef(Log::Detail, "Video has %d bytes in %d frames, %.1ffps", static_cast<int>(totalFramesSize),
                static_cast<int>(totalFramesCount),
                static_cast<double>(1000000.0f / static_cast<float>(totals.microSecPerFrame)));

    Log::Write(Log::Detail, "Writing avi headers");
    const HeaderImage header = BuildAviHeader(totals);
    outfile.write(header.Bytes().data(), 1, header.Size());

    // Writing pass.
    const uint32_t progressInterval =
        static_cast<uint32_t>(std::clamp(Config::Value<int>("USR/Application/Preview.period", 20), 1, 20));
    uint32_t framesWritten = 0;
    uint32_t bytesWritten = 0;
    // The frames go from file to file inside the kernel where it can (no copy through our
    // memory), so the buffered writer carries the header only; it is flushed here and its file
    // is written at known offsets from now on.
    outfile.flush();
    platform::File& output = outfile.file();
    ChunkBatch batch(output, VideoConverter::kAviHeaderSize);
    uint32_t framesQueued = 0; // frames handed to the batch, written or pending
    bool aborted = false;      // a capture file vanished, or the output could not be written
    auto writeFailed = [&]() {
        Report::Failure(Util::Format("Failed to write file: '%s' (%s)", outputPath.c_str(),
                                     platform::LastErrorText(platform::GetLastError()).c_str()),
                        "output.WriteAt( chunk, size, offset )");
        outcome.error = "writing '" + outputPath + "' failed";
        aborted = true;
    };
    // False when the rest of the capture file is to be skipped or the export ends.
    auto flushBatch = [&](platform::File& infile) {
        switch (batch.Flush(infile, framesWritten, bytesWritten)) {
        case ChunkBatch::Result::Ok:
            return true;
        case ChunkBatch::Result::ReadShort:
            REPORT_ASSERT_TEXT(false, kReadFrameCondition);
            return false;
        case ChunkBatch::Result::WriteFailed:
            writeFailed();
            return false;
        }
        return false;
    };
    for (size_t fileIdx = 0; fileIdx < filesList.size() && framesQueued < totalFramesCount; ++fileIdx) {
        const std::string& path = filesList[fileIdx];
        Log::Writef(Log::Info, "Writing file '%s' frames...", path.c_str());
        platform::File reopened;
        if (!held[fileIdx].IsOpen()) {
            reopened.Open(path, platform::File::Mode::Read);
        }
        platform::File& infile = held[fileIdx].IsOpen() ? held[fileIdx] : reopened;
        if (!REPORT_CHECK_TEXT(infile.IsOpen(), "infile", "Error opening file for reading: '%s'", path.c_str())) {
            continue;
        }
        CaptureFormat::Header cptHeader;
        if (!REPORT_ASSERT_TEXT(CaptureFormat::ReadHeader(infile, cptHeader) != CaptureFormat::HeaderStatus::Unreadable,
                                "fread( &cptHeader, sizeof cptHeader, 1, infile ) == 1")) {
            outcome.error = "'" + path + "' could no longer be read";
            aborted = true; // the output keeps what it has, without a completion report
            break;
        }
        cptHeader = headers[fileIdx]; // the times the frames were counted with
        const FileSpan span = SpanOf(cptHeader, firstStart, useSpan, start);
        if (span.endsBeforeSpan) {
            continue;
        }
        const FileWalk& walk = walks[fileIdx];
        bool skipRest = false;
        for (const CaptureFormat::Record& record : walk.selected) {
            if (framesQueued == totalFramesCount) {
                skipRest = true; // the file grew since it was counted
                break;
            }
            if (framesQueued % progressInterval == 0) {
                run.Progress(static_cast<float>(framesQueued + 1) / static_cast<float>(totalFramesCount));
                if (run.Cancelled()) {
                    Log::Write(Log::Info, "Conversion cancelled");
                    outcome.error = "cancelled";
                    aborted = true;
                    skipRest = true;
                    break;
                }
            }
            if (!batch.Fits(record) && !flushBatch(infile)) {
                skipRest = true;
                break;
            }
            batch.Add(record);
            ++framesQueued;
        }
        // The record that ended the walk gets the report the copying would give it.
        if (!skipRest && !aborted) {
            const CaptureFormat::Record& record = walk.stopRecord;
            const double time = FrameTime(span.offsetUs, walk.stopIndex, cptHeader.frameTime) * 0.000001;
            switch (walk.stop) {
            case CaptureFormat::RecordStatus::Ok:
            case CaptureFormat::RecordStatus::End:
                break;
            case CaptureFormat::RecordStatus::Empty:
                Report::Failure(Util::Format("Empty frame at 0x%08X", static_cast<uint32_t>(record.offset)),
                                "frameSize");
                break;
            case CaptureFormat::RecordStatus::TooLarge:
            case CaptureFormat::RecordStatus::Damaged:
                Report::Failure(Util::Format("Wrong frame size: %d bytes at 0x%08X", static_cast<int>(record.size),
                                             static_cast<uint32_t>(record.offset)),
                                walk.stop == CaptureFormat::RecordStatus::TooLarge
                                    ? "frameSize <= imageWidth * imageHeight * 4"
                                    : "frameSize % 4 == 0");
                break;
            case CaptureFormat::RecordStatus::Truncated:
            case CaptureFormat::RecordStatus::ReadError:
                if (useSpan && time > end) {
                    break;
                }
                if (useSpan && time < start) {
                    REPORT_ASSERT_TEXT(false, kSkipFrameCondition);
                    break;
                }
                if (framesQueued < totalFramesCount && framesQueued % progressInterval == 0) {
                    run.Progress(static_cast<float>(framesQueued + 1) / static_cast<float>(totalFramesCount));
                }
                REPORT_ASSERT_TEXT(false, kReadFrameCondition); // cut short or unreadable
                break;
            }
        }
        if (!aborted) {
            flushBatch(infile);
        }
        if (aborted) {
            break;
        }
    }
    outfile.flush();
    // A frame that failed half-way may have left bytes behind the last whole chunk.
    if (output.Size() > static_cast<int64_t>(batch.OutputEnd()) && !platform::TruncateFile(output, batch.OutputEnd())) {
        writeFailed();
    }
    // A file that changed between the passes: the header describes what was really written.
    if (framesWritten != totalFramesCount || bytesWritten != totalFramesSize) {
        Log::Writef(Log::Warning, "Wrote %u of %u frames, header corrected", framesWritten, totalFramesCount);
        totals.frameCount = framesWritten;
        totals.frameBytes = bytesWritten;
        totals.microSecPerFrame = framesWritten ? timing(framesWritten) : totals.microSecPerFrame;
        const HeaderImage corrected = BuildAviHeader(totals);
        outfile.writeAt(0, corrected.Bytes().data(), corrected.Size());
    }
    outcome.frames = framesWritten;
    outcome.seconds = framesWritten * static_cast<double>(totals.microSecPerFrame) / 1e6;
    if (aborted) {
        return outcome;
    }
    Log::Write(Log::Detail, "Conversion complete");
    run.Done();
    outcome.complete = outfile.isHealthy() && framesWritten == totalFramesCount;
    if (!outfile.isHealthy()) {
        outcome.error = "writing '" + outputPath + "' failed";
    } else if (!outcome.complete) {
        outcome.error = "some frames could not be read";
    }
    if (outcome.complete) {
        DriveExport::WriteBeside(outcome.outputPath, source, start, end); // the track as .gpx and .srt
    }
    return outcome;
}
