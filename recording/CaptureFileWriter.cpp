// One capture file from creation to close (see the header).
#include "recording/CaptureFileWriter.h"

#include "foundation/Log.h"
#include "foundation/Profiler.h"
#include "foundation/Report.h"
#include "foundation/Util.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/LastError.h"
#include "recording/BufferedFile.h"
#include "recording/CaptureCompanions.h"
#include "recording/CaptureRecovery.h"
#include "recording/ClipProtection.h"
#include "recording/DriveSensors.h"
#include "recording/TrackFile.h"
#include "recording/RecordingOrder.h"
#include "recording/TimeSpanName.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>

namespace {
// The open capture files of the process; any thread.
std::mutex openNamesLock;
std::multiset<std::string> openNames;
// Records appended by every writer of the process, for the recorder's status and watchdog.
std::atomic<uint64_t> recordsWritten{0};

// Named before the file exists, so that a cleaning running meanwhile never finds it unnamed.
void NoteOpenName(const std::string& name)
{
    std::lock_guard guard(openNamesLock);
    openNames.insert(name);
}

void ForgetOpenName(const std::string& name)
{
    std::lock_guard guard(openNamesLock);
    const auto it = openNames.find(name);
    if (it != openNames.end()) {
        openNames.erase(it);
    }
}

// Names tried one second apart before giving up.
constexpr int kNameTries = 60;
// Renames tried one second apart in the end of the name when the name is taken.
constexpr int kRenameTries = 5;
// A file whose clock time disagrees with its running time by more than this had the clock set
// while it recorded.
constexpr uint64_t kClockJumpTolerance = 5 * platform::kFileTimeUnitsPerSecond;
} // namespace

std::unique_ptr<CaptureFileWriter> CaptureFileWriter::Create(const std::string& pattern, uint64_t startTime,
                                                             const Options& options)
{
    for (int extra = 0; extra < kNameTries; ++extra) {
        const uint64_t nameStart = startTime + static_cast<uint64_t>(extra) * platform::kFileTimeUnitsPerSecond;
        std::string name;
        if (!TimeSpanName::FormatOpen(pattern, nameStart, name)) {
            Log::Writef(Log::Error, "Invalid capture file name pattern: '%s'", pattern.c_str());
            return nullptr;
        }
        if (platform::FileExists(name)) {
            Log::Writef(Log::Warning, "Capture file name is taken, trying the next second: '%s'", name.c_str());
            continue;
        }
        Log::Writef(Log::Detail, "Opening capture file: '%s'", name.c_str());
        // Its place in the recording order goes to the storage before the file exists.
        RecordingOrder::Note(Util::GetFolder(name), startTime);
        NoteOpenName(name);
        auto file = std::make_unique<BufferedFile>(Util::AnsiToUnicode(name), options.bufferKb, true, true);
        if (!file->isOpened()) {
            REPORT_API_TEXT(false, "m_file->isOpened()", "m_file->isOpened()");
            ForgetOpenName(name);
            return nullptr;
        }
        // The lock tells readers and start-up repair the file being written from one left open.
        CaptureRecovery::HoldAsLive(file->file());
        if (options.syncSeconds) {
            file->syncEvery(std::chrono::seconds(options.syncSeconds));
        }
        auto writer = std::unique_ptr<CaptureFileWriter>(
            new CaptureFileWriter(pattern, std::move(name), startTime, nameStart, std::move(file)));
        writer->track = DriveSensors::OpenTrack(writer->name, options.syncSeconds);
        return writer;
    }
    Log::Write(Log::Error, "No free capture file name within a minute of the start time");
    return nullptr;
}

CaptureFileWriter::CaptureFileWriter(std::string pattern, std::string name, uint64_t startTime, uint64_t nameStart,
                                     std::unique_ptr<BufferedFile> file)
    : pattern(std::move(pattern)), name(std::move(name)), startTime(startTime), nameStart(nameStart),
      file(std::move(file))
{
    // A file may begin where the one before it ended, before it was made (a run after a pause):
    // its running time counts from that start.
    const uint64_t now = platform::GetSystemTimeAsFileTime();
    const int64_t beforeMs = now > startTime ? static_cast<int64_t>((now - startTime) / 10000) : 0;
    startTickMs = Profiler::GetTickMs() - beforeMs;
}

CaptureFileWriter::~CaptureFileWriter()
{
    DriveSensors::CloseTrack(track);
    ForgetOpenName(name);
}

std::vector<std::string> CaptureFileWriter::OpenNames()
{
    std::lock_guard guard(openNamesLock);
    return std::vector<std::string>(openNames.begin(), openNames.end());
}

uint64_t CaptureFileWriter::RecordsWritten() { return recordsWritten.load(std::memory_order_relaxed); }

uint64_t CaptureFileWriter::Size() { return file ? file->size() : 0; }

uint64_t CaptureFileWriter::DiskSize()
{
    const int64_t size = file ? file->file().Size() : -1;
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

bool CaptureFileWriter::Healthy() const { return file && file->isHealthy(); }

uint32_t CaptureFileWriter::FailureError() const { return file ? file->failureError() : 0; }

void CaptureFileWriter::Flush() { file->flush(); }

void CaptureFileWriter::WriteHeader(const CaptureFormat::Header& header)
{
    CaptureFormat::WriteHeader(*file, header);
    headerWritten = true;
}

void CaptureFileWriter::WriteRecord(const void* data, uint32_t n, uint64_t now)
{
    dataBytes += CaptureFormat::WriteFrameRecord(*file, data, n);
    frameCount += 1;
    if (!framesAtFailure && !file->isHealthy()) {
        framesAtFailure = frameCount;
        failureTime = now;
    }
    if (!framesAtFailure) {
        recordsWritten.fetch_add(1, std::memory_order_relaxed);
    }
}

bool CaptureFileWriter::Finish(uint64_t endTime, uint64_t& closedEnd, int64_t endTickMs)
{
    Log::Write(Log::Detail, "  - closing file...");
    ProfileScope scope(Profiler::CloseFile);
    if (frameCount) {
        // The running time, on the monotonic counter, up to the moment the close was asked for.
        const int64_t ranMs = (endTickMs >= 0 ? endTickMs : Profiler::GetTickMs()) - startTickMs;
        const uint64_t ran = static_cast<uint64_t>(std::max<int64_t>(ranMs, 1)) * (platform::kFileTimeUnitsPerSecond / 1000);
        if (endTime < startTime || endTime - startTime > ran + kClockJumpTolerance) {
            // The clock was set while this file recorded: its header keeps the clock of its start
            // and the time it really ran, not a negative or inflated span.
            Log::Writef(Log::Warning, "The clock was set while '%s' was recorded; its end is taken from its running time",
                        name.c_str());
            endTime = startTime + ran;
        }
    }
    closedEnd = endTime;
    bool kept = false;
    if (dataBytes && frameCount) {
        ProfileScope headerScope(Profiler::Header);
        // Everything appended goes to the storage first: only what is there counts.
        const bool synced = file->sync();
        int32_t frameTime = 0;
        uint32_t frames = frameCount;
        if (synced) {
            frameTime = CaptureFormat::MeasuredFrameTime(startTime, endTime, frameCount);
        } else {
            if (!framesAtFailure) {
                framesAtFailure = frameCount;
                failureTime = endTime;
            }
            // The rate measured up to the failure, over the records that are whole on disk.
            frameTime = CaptureFormat::MeasuredFrameTime(startTime, failureTime, framesAtFailure);
            frames = KeepWholeRecords();
            closedEnd = startTime + static_cast<uint64_t>(frames) * static_cast<uint64_t>(frameTime) * 10;
            Log::Writef(Log::Warning, "Capture file was cut short by a failed write: %u of %u frames are on disk: '%s'",
                        frames, frameCount, name.c_str());
        }
        if (frames) {
            const double fps = frameTime > 0 ? 1000000.0 / frameTime : 0.0;
            Log::Writef(Log::Detail, "  - file info: %u data bytes in %u frames (%.1f fps), %llu total bytes",
                        dataBytes, frames, fps, static_cast<unsigned long long>(file->size()));
            Log::Write(Log::Detail, "  - rewinding file...");
            Log::Write(Log::Detail, "  - writing frame time...");
            Log::Write(Log::Detail, "  - writing end time...");
            // The patch goes to the storage before the rename, so that a file under its real name
            // never has an unpatched header after a power cut.
            if (!CaptureFormat::PatchHeader(*file, frameTime, closedEnd) || !file->file().Sync()) {
                Log::Writef(Log::Error, "Writing the end of the capture file header failed (%s)",
                            platform::LastErrorText(platform::GetLastError()).c_str());
            }
            kept = true;
        }
    }
    Log::Write(Log::Detail, "  - closing file handle...");
    file.reset();
    // The track is on the storage before either file gets its real name.
    DriveSensors::CloseTrack(track);
    track.reset();
    Log::Write(Log::Detail, "  - file saved");

    ProfileScope renameScope(Profiler::RenameFile);
    std::string closedName;
    if (kept) {
        // Named after the end in its header (which, for a file cut by a failure, is the end of its
        // whole records); the close may run well after the switch, on the storage worker.
        closedName = Rename(closedEnd);
    } else {
        Delete();
    }
    // The new name (or the delete) reaches the storage with the folder: after a power cut the
    // folder holds what `list` and the budget saw, not placeholder names. Once a file.
    if (!platform::SyncFolder(Util::GetFolder(name))) {
        Log::Writef(Log::Warning, "Capture folder cannot be synced after '%s' was closed (%s)", name.c_str(),
                    platform::LastErrorText(platform::GetLastError()).c_str());
    }
    if (kept) {
        ClipProtection::FileClosed(pattern, closedName, startTime, closedEnd);
    }
    return kept;
}

uint32_t CaptureFileWriter::KeepWholeRecords()
{
    platform::File& handle = file->file();
    CaptureFormat::Header header;
    if (CaptureFormat::ReadHeader(handle, header) != CaptureFormat::HeaderStatus::Ok) {
        return 0;
    }
    CaptureFormat::RecordWalker walker(handle, CaptureFormat::MaxPayload(header));
    uint64_t end = CaptureFormat::kFirstRecordOffset;
    uint32_t whole = 0;
    CaptureFormat::Record record;
    while (walker.Next(end, record) == CaptureFormat::RecordStatus::Ok) {
        end = record.next();
        ++whole;
    }
    if (end < walker.FileSize()) {
        handle.Truncate(end); // a cut record would only be read as damage
    }
    return whole;
}

std::string CaptureFileWriter::Rename(uint64_t nameEnd)
{
    std::string newName;
    TimeSpanName::FormatUtc(pattern, nameStart, nameEnd, newName);
    Log::Writef(Log::Detail, "Renaming file: '%s' > '%s'", name.c_str(), newName.c_str());
    bool renamed = platform::MoveFile(name, newName);
    // Files shorter than a second can share a whole name with the file before them. The recording
    // must not keep its placeholder name, which a later file of the same second would find taken:
    // the end in the name moves on by a second instead.
    for (int extra = 1; !renamed && platform::GetLastError() == platform::ERROR_ALREADY_EXISTS_CODE && extra <= kRenameTries;
         ++extra) {
        TimeSpanName::FormatUtc(pattern, nameStart, nameEnd + extra * platform::kFileTimeUnitsPerSecond, newName);
        Log::Writef(Log::Detail, "Renaming file: '%s' > '%s'", name.c_str(), newName.c_str());
        renamed = platform::MoveFile(name, newName);
    }
    if (!renamed) {
        // The recording is intact under its placeholder name; say why it kept it.
        Log::Writef(Log::Warning, "Renaming file failed, it keeps its name: '%s' (%s)", name.c_str(),
                    platform::LastErrorText(platform::GetLastError()).c_str());
        return name;
    }
    CaptureCompanions::Move(name, newName);
    return newName;
}

void CaptureFileWriter::Delete()
{
    Log::Writef(Log::Detail, "Deleting empty file: '%s'", name.c_str());
    REPORT_API_TEXT(platform::DeleteFile(name), "DeleteFile( buffOld )", "DeleteFileW( buffOld )");
    CaptureCompanions::Delete(name);
}
