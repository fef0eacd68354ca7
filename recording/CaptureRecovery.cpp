// Measuring and repairing capture files left open.
#include "recording/CaptureRecovery.h"

#include "foundation/Log.h"
#include "foundation/Util.h"
#include "platform/Clock.h"
#include "platform/FileCopy.h"
#include "platform/LastError.h"
#include "recording/CaptureCompanions.h"
#include "recording/TimeSpanName.h"

#include <algorithm>
#include <vector>

namespace CaptureRecovery {

namespace {

// Used when neither the disk nor the header gives a frame time: the recorder's default pace.
constexpr int32_t kFallbackFrameTime = 100000; // us
// A failed rename to a name that exists already moves the end in the name on by up to this many seconds.
constexpr int kExtraNameSeconds = 5;

// True when every byte from offset to the end of the file is zero: blocks the file system had
// given the file but the data never reached (a power cut), not damage inside the recording.
bool ZeroFrom(platform::File& file, uint64_t offset, uint64_t size)
{
    std::vector<uint8_t> chunk(64 * 1024);
    while (offset < size) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size - offset));
        const int64_t got = file.ReadAt(chunk.data(), want, offset);
        if (got <= 0) {
            return false;
        }
        if (std::any_of(chunk.begin(), chunk.begin() + got, [](uint8_t b) { return b != 0; })) {
            return false;
        }
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

const char* StopText(CaptureFormat::RecordStatus status)
{
    switch (status) {
    case CaptureFormat::RecordStatus::Truncated: return "a record cut short";
    case CaptureFormat::RecordStatus::Empty: return "an empty record";
    case CaptureFormat::RecordStatus::TooLarge: return "a record too large";
    case CaptureFormat::RecordStatus::ReadError: return "a read error";
    default: return "a damaged record";
    }
}

// Renames without replacing anything: a name taken already (a clock that repeated) moves the end
// in the name on a second at a time, as the capturer does at its close.
bool RenameToEnd(const std::string& path, const std::string& pattern, uint64_t start, uint64_t end,
                 std::string& newName)
{
    for (int extra = 0; extra <= kExtraNameSeconds; ++extra) {
        if (!TimeSpanName::FormatUtc(pattern, start, end + extra * platform::kFileTimeUnitsPerSecond, newName)) {
            return false;
        }
        if (platform::NativePath(newName) == platform::NativePath(path)) {
            return true;
        }
        if (platform::MoveFile(path, newName)) {
            CaptureCompanions::Move(path, newName);
            return true;
        }
        if (platform::GetLastError() != platform::ERROR_ALREADY_EXISTS_CODE) {
            return false;
        }
    }
    return false;
}

} // namespace

bool HoldAsLive(platform::File& file) { return file.TryLock(platform::File::Lock::Exclusive); }

bool IsLive(const std::string& path)
{
    platform::File probe(path, platform::File::Mode::Read);
    // A shared lock is refused only while the recorder holds its exclusive one; the probe's own
    // lock ends with the probe.
    return probe.IsOpen() && !probe.TryLock(platform::File::Lock::Shared) &&
           platform::GetLastError() == platform::ERROR_SHARING_VIOLATION_CODE;
}

OpenFileSpan MeasureOpenFile(platform::File& file, const CaptureFormat::Header& header)
{
    OpenFileSpan span;
    CaptureFormat::RecordWalker walker(file, CaptureFormat::MaxPayload(header));
    span.fileSize = walker.FileSize();
    CaptureFormat::Record record;
    uint64_t offset = CaptureFormat::kFirstRecordOffset;
    while ((span.stop = walker.Next(offset, record)) == CaptureFormat::RecordStatus::Ok) {
        offset = record.next();
        ++span.records;
    }
    span.wholeEnd = std::min(offset, std::max<uint64_t>(span.fileSize, CaptureFormat::kHeaderSize));
    span.endTime = header.startTime;
    if (span.records == 0) {
        return span;
    }
    const uint64_t written = file.WriteTime();
    const uint64_t records = span.records;
    int32_t frameTime = header.frameTime > 0 ? header.frameTime : kFallbackFrameTime;
    if (written > header.startTime && written - header.startTime >= records * kMinRecordSpan &&
        written - header.startTime <= records * kMaxRecordSpan) {
        frameTime = CaptureFormat::MeasuredFrameTime(header.startTime, written, span.records);
        span.measured = true;
    }
    span.frameTime = frameTime;
    span.endTime = header.startTime + records * static_cast<uint64_t>(frameTime) * 10;
    return span;
}

bool RecoverFile(const std::string& path, const std::string& pattern)
{
    platform::File file(path, platform::File::Mode::ReadWrite);
    if (!file.IsOpen()) {
        Log::Writef(Log::Warning, "Capture file cannot be opened for recovery: '%s' (%s)", path.c_str(),
                    platform::LastErrorText(platform::GetLastError()).c_str());
        return false;
    }
    if (!file.TryLock(platform::File::Lock::Exclusive)) {
        return false; // a recorder is writing it, or another start-up is repairing it
    }
    const int64_t size = file.Size();
    if (size >= 0 && static_cast<uint64_t>(size) < CaptureFormat::kHeaderSize) {
        if (!TimeSpanName::IsOpenName(pattern, path)) {
            return false; // not a capture file the recorder began
        }
        // Not even a header reached the disk: no picture and no time to keep.
        Log::Writef(Log::Info, "Deleting empty file: '%s'", path.c_str());
        CaptureCompanions::Delete(path);
        return platform::DeleteFile(path);
    }
    CaptureFormat::Header header;
    if (CaptureFormat::ReadHeader(file, header) != CaptureFormat::HeaderStatus::Ok) {
        return false;
    }
    if (!CaptureFormat::IsOpenHeader(header)) {
        if (!TimeSpanName::IsOpenName(pattern, path)) {
            return false; // closed and named: nothing to do
        }
        // Closed, but the recorder ended before the rename (or the rename failed): the header
        // knows the end the name should show.
        std::string newName;
        if (!RenameToEnd(path, pattern, header.startTime, header.endTime, newName)) {
            Log::Writef(Log::Warning, "Renaming file failed, it keeps its name: '%s' (%s)", path.c_str(),
                        platform::LastErrorText(platform::GetLastError()).c_str());
            return false;
        }
        Log::Writef(Log::Info, "Recovered capture file: '%s' > '%s' (closed, renamed)", path.c_str(), newName.c_str());
        return true;
    }
    const OpenFileSpan span = MeasureOpenFile(file, header);
    // Behind the whole records: nothing, a record cut short, or zeros the disk never received
    // can go; anything else is damage whose bytes are kept.
    const bool unwrittenTail = span.wholeEnd >= span.fileSize || span.stop == CaptureFormat::RecordStatus::Truncated ||
                               ZeroFrom(file, span.wholeEnd, span.fileSize);
    if (span.records == 0) {
        if (!unwrittenTail) {
            Log::Writef(Log::Warning, "Capture file left open begins with %s, left as it is: '%s'", StopText(span.stop),
                        path.c_str());
            return false;
        }
        Log::Writef(Log::Info, "Deleting empty file: '%s'", path.c_str());
        CaptureCompanions::Delete(path);
        return platform::DeleteFile(path);
    }
    uint64_t cut = 0; // bytes cut off behind the last whole record
    if (span.wholeEnd < span.fileSize) {
        if (unwrittenTail) {
            if (!platform::TruncateFile(file, span.wholeEnd)) {
                Log::Writef(Log::Error, "Capture file cannot be cut to its whole records: '%s' (%s)", path.c_str(),
                            platform::LastErrorText(platform::GetLastError()).c_str());
                return false;
            }
            cut = span.fileSize - span.wholeEnd;
        } else {
            // Bytes that are neither a record nor an unwritten tail stay: readers stop there and say so.
            Log::Writef(Log::Warning, "Capture file has %s at 0x%08llX; its %u records before it are kept: '%s'",
                        StopText(span.stop), static_cast<unsigned long long>(span.wholeEnd), span.records,
                        path.c_str());
        }
    }
    if (!CaptureFormat::PatchHeader(file, span.frameTime, span.endTime) || !file.Sync()) {
        Log::Writef(Log::Error, "Capture file header cannot be repaired: '%s' (%s)", path.c_str(),
                    platform::LastErrorText(platform::GetLastError()).c_str());
        return false;
    }
    std::string newName = path;
    if (!RenameToEnd(path, pattern, header.startTime, span.endTime, newName)) {
        Log::Writef(Log::Warning, "Renaming file failed, it keeps its name: '%s' (%s)", path.c_str(),
                    platform::LastErrorText(platform::GetLastError()).c_str());
        newName = path;
    }
    Log::Writef(Log::Info, "Recovered capture file: '%s' > '%s' (%u frames, %.1f fps, %llu bytes cut)", path.c_str(),
                newName.c_str(), span.records, 1000000.0 / span.frameTime, static_cast<unsigned long long>(cut));
    return true;
}

int RecoverCaptureFiles(const std::string& pattern)
{
    const size_t dot = pattern.rfind('.');
    if (dot == std::string::npos) {
        return 0;
    }
    int recovered = 0;
    const Util::StringList files = Util::FindFiles(Util::GetFolder(pattern) + "*" + pattern.substr(dot), "");
    for (const std::string& path : files) {
        if (RecoverFile(path, pattern)) {
            ++recovered;
        }
    }
    return recovered;
}

} // namespace CaptureRecovery
