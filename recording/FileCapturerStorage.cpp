// The file side of the capturer: opening a capture file under its placeholder name (after
// cleaning the storage), appending records, switching to the next file at the per-file limit,
// closing a file, and going on after a storage failure. Locks and threads are described in
// FileCapturer.h; one file from creation to close is a CaptureFileWriter.
#include "recording/CaptureFileWriter.h"
#include "recording/CaptureFormat.h"
#include "recording/ClipProtection.h"
#include "foundation/Config.h"
#include "recording/FileCapturer.h"
#include "foundation/Log.h"
#include "foundation/Profiler.h"
#include "foundation/Report.h"
#include "recording/StorageCleaner.h"
#include "recording/TimeSpanName.h"
#include "foundation/Util.h"
#include "media/framework/DroppedPictures.h"
#include "recording/Watermark.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/LastError.h"

#include <algorithm>

namespace {

constexpr int kDefaultBufferKb = 512;
// Closes and cleanings the storage worker may have queued before a switch waits for it.
constexpr size_t kMaxPendingJobs = 4;

uint32_t Tick() { return static_cast<uint32_t>(Profiler::GetTickMs()); }

// Pictures the camera path dropped as damaged or short while `name` was recorded, once per file.
void LogDroppedPictures(const std::string& name)
{
    if (const uint64_t dropped = media::TakeDroppedPictures()) {
        Log::Writef(Log::Warning, "%llu damaged or short camera pictures were dropped while '%s' was recorded",
                    static_cast<unsigned long long>(dropped), name.c_str());
    }
}

} // namespace

HRESULT CFileCapturer::OpenFile()
{
    std::lock_guard guard(fileLock);
    ProfileScope scope(Profiler::OpenFile);
    if (current) {
        return S_OK;
    }
    if (!patternSet) {
        return kErrorInvalidName;
    }
    if (firstOpen) {
        nextStart = platform::GetSystemTimeAsFileTime();
        firstOpen = false;
    }
    if (!CreateCurrent(nextStart, true)) {
        return TimeSpanName::IsValidPattern(Util::UnicodeToAnsi(pattern)) ? E_FAIL : kErrorInvalidName;
    }
    RestartPace(0);
    return S_OK;
}

void CFileCapturer::StartRecording()
{
    {
        std::lock_guard guard(fileLock);
        if (patternSet) {
            StorageLimits::RefuseAbsurdFileSize(limits, Util::GetFolder(Util::UnicodeToAnsi(pattern)));
        }
    }
    const HRESULT hr = OpenFile();
    std::lock_guard guard(fileLock);
    failed = false;
    onProbation = false;
    if (hr == kErrorInvalidName) {
        return; // nothing to record into: frames are dropped
    }
    recording = true;
    ClipProtection::SetRecordingPattern(Util::UnicodeToAnsi(pattern));
    if (FAILED(hr)) {
        StorageFailed("the first capture file cannot be created");
    }
}

bool CFileCapturer::CreateCurrent(uint64_t startTime, bool clean)
{
    const std::string narrowPattern = Util::UnicodeToAnsi(pattern);
    if (clean) {
        storage.WaitIdle(); // a file still being closed is counted with its final size
        StorageCleaner::CleanFileStorage(narrowPattern, limits);
    }
    int bufferKb = Config::Value<int>("USR/Application/Output.bufferSize", kDefaultBufferKb);
    if (bufferKb < 2) {
        // Two contexts of at least a kilobyte each; 0 or a negative value would give none.
        Log::Writef(Log::Warning, "Output buffer size %d kb is too small, using %d kb", bufferKb, kDefaultBufferKb);
        bufferKb = kDefaultBufferKb;
    }
    const uint64_t ceiling = std::min(platform::MaxFileSize(Util::GetFolder(narrowPattern)), learnedCeiling);
    if (ceiling != fileCeiling && ceiling != UINT64_MAX) {
        Log::Writef(Log::Info, "Capture files are cut below %s, the largest file the storage takes",
                    StorageLimits::SizeText(ceiling + 1).c_str());
    }
    fileCeiling = ceiling;
    CaptureFileWriter::Options options;
    options.bufferKb = static_cast<uint32_t>(bufferKb);
    options.syncSeconds = syncSeconds;
    current = CaptureFileWriter::Create(narrowPattern, startTime, options);
    return current != nullptr;
}

void CFileCapturer::RestartPace(uint32_t frames)
{
    std::lock_guard guard(paceLock);
    paceStartTick = Tick();
    pacedFrames = frames;
}

HRESULT CFileCapturer::CloseFile(bool threadSafe)
{
    std::unique_lock<CCritSec> receive;
    if (threadSafe) {
        // Frames that come now are dropped; a Write already past that test holds the receive lock
        // until it is done, and the drain waits for the record the writer thread holds.
        recording = false;
        receive = std::unique_lock<CCritSec>(receiveLock);
        slots->Drain();
    }
    std::lock_guard guard(fileLock);
    if (current) {
        const uint64_t endTime = platform::GetSystemTimeAsFileTime();
        LogDroppedPictures(current->Name());
        std::unique_ptr<CaptureFileWriter> closing = std::move(current);
        storage.WaitIdle(); // files are closed in the order they were written
        uint64_t closedEnd = 0;
        closing->Finish(endTime, closedEnd);
        nextStart = endTime;
    }
    storage.WaitIdle(); // every file of the run is closed and named when the close returns
    ClipProtection::SetRecordingPattern({});
    failed = false;
    onProbation = false;
    if (threadSafe) {
        watermark.reset(); // Write is excluded by the receive lock
    }
    return S_OK;
}

void CFileCapturer::RetireCurrent(uint64_t endTime)
{
    std::shared_ptr<CaptureFileWriter> closing(std::move(current));
    const int64_t endTick = Profiler::GetTickMs();
    storage.Post([closing, endTime, endTick] {
        uint64_t closedEnd = 0;
        closing->Finish(endTime, closedEnd, endTick);
    });
}

bool CFileCapturer::ReserveFileSpace(uint64_t needed, uint64_t now)
{
    // The per-file limit of the settings, or the storage's own, whichever comes first.
    const uint64_t limit = std::min(limits.maxFileSize ? limits.maxFileSize : UINT64_MAX, fileCeiling);
    if (limit == UINT64_MAX || limit >= needed + current->Size()) {
        return false;
    }
    Log::Write(Log::Detail, "File size exceeded maximum one, reopening new one");
    SwitchFile(now);
    return true;
}

void CFileCapturer::SwitchFile(uint64_t now)
{
    LogDroppedPictures(current->Name());
    const std::string narrowPattern = Util::UnicodeToAnsi(pattern);
    std::string nextName;
    TimeSpanName::FormatOpen(narrowPattern, now, nextName);
    if (nextName == current->Name()) {
        // A file shorter than a second: its placeholder name is the next file's, so it is closed
        // and renamed before the next one is made.
        std::unique_ptr<CaptureFileWriter> closing = std::move(current);
        storage.WaitIdle();
        uint64_t closedEnd = 0;
        closing->Finish(now, closedEnd);
    } else {
        // A card too slow for the switches it is asked for: wait for it rather than let the files
        // waiting to be closed pile up.
        if (storage.Pending() >= kMaxPendingJobs) {
            storage.WaitIdle();
        }
        RetireCurrent(now);
    }
    nextStart = now;
    if (!CreateCurrent(now, false)) {
        StorageFailed("the next capture file cannot be created");
        return;
    }
    RestartPace(1);
    // Cleaning comes after the next file exists and the previous one is closed, on the worker;
    // the files open by then (the new one, and any made since) are left alone.
    const StorageLimits::Limits cleaningLimits = limits;
    storage.Post([narrowPattern, cleaningLimits] {
        StorageCleaner::CleanFileStorage(narrowPattern, cleaningLimits);
    });
}

bool CFileCapturer::SwitchAtFileSystemLimit(uint64_t now)
{
    if (onProbation || current->Healthy() || current->FailureError() != platform::ERROR_FILE_TOO_LARGE_CODE) {
        return false;
    }
    // A file system whose ceiling was not known beforehand: it is learnt here, and the file is
    // closed with its whole records as at any switch. The frames still in its buffer are lost;
    // the frame in hand goes into the next file.
    const uint64_t onDisk = current->DiskSize();
    Log::Writef(Log::Warning,
                "Capture file reached the largest size the storage takes (%s): '%s'; recording goes on in a new file",
                StorageLimits::SizeText(onDisk).c_str(), current->Name().c_str());
    if (onDisk > CaptureFormat::kHeaderSize) {
        learnedCeiling = std::min(learnedCeiling, onDisk);
    }
    SwitchFile(now);
    return current != nullptr;
}

void CFileCapturer::WriteRecord(uint32_t slot, uint32_t n)
{
    std::lock_guard guard(fileLock);
    const uint64_t now = platform::GetSystemTimeAsFileTime();
    if (!current) {
        if (!failed) {
            return; // not recording
        }
        RetryAfterFailure(now);
        if (!current) {
            return; // the frame is dropped
        }
    }
    const uint32_t size = CaptureFormat::PayloadSize(n);
    ReserveFileSpace(static_cast<uint64_t>(size) + CaptureFormat::kRecordOverhead, now);
    if (!current) {
        return; // the next file could not be made: the record is dropped with it
    }
    AppendRecord(slot, n, now);
    if (SwitchAtFileSystemLimit(now)) {
        AppendRecord(slot, n, now);
    }
    if (!current) {
        return; // the next file could not be made: the failure is reported
    }
    if (onProbation) {
        // A file made after a failure counts once its first record has reached the file.
        current->Flush();
        if (current->Healthy()) {
            onProbation = false;
            failed = false;
            Log::Writef(Log::Info, "Recording resumed in '%s'", current->Name().c_str());
            if (filter) {
                filter->NotifyEvent(EC_CAPTURE_STORAGE_RESUMED, 0, 0);
            }
            return;
        }
        RetireCurrent(now);
        lastAttemptTick = Tick();
        return;
    }
    if (!current->Healthy()) {
        StorageFailed("a capture file cannot be written");
    }
}

void CFileCapturer::AppendRecord(uint32_t slot, uint32_t n, uint64_t now)
{
    if (!current->HeaderWritten()) {
        const SlotHeader& h = slotHeader[slot];
        current->WriteHeader(CaptureFormat::MakeHeader(h.codec, h.width, h.height, h.frameTime, current->StartTime()));
    }
    current->WriteRecord(SlotBytes(slot), n, now);
}

void CFileCapturer::StorageFailed(const char* what)
{
    // The write that failed may have run on the buffered writer's flush thread: its error is
    // the file's, not this thread's.
    const uint32_t error = current && current->FailureError() ? current->FailureError() : platform::GetLastError();
    const uint64_t now = platform::GetSystemTimeAsFileTime();
    if (current) {
        Log::Writef(Log::Error,
                    "Capture file cannot be written (%s): '%s'. It is closed with what "
                    "reached the disk and recording goes on in a new file as soon as one can be written",
                    platform::LastErrorText(error).c_str(), current->Name().c_str());
        RetireCurrent(now);
    }
    if (!failed) {
        failed = true;
        Log::Writef(Log::Error, "Recording is held up: %s (%s); trying again every %u s", what,
                    platform::LastErrorText(error).c_str(), kRetryMs / 1000);
        if (filter) {
            filter->NotifyEvent(EC_CAPTURE_STORAGE_FAILED, HResultFromWin32(static_cast<int32_t>(error ? error : 112)), 0);
        }
        // The first try comes with the next frame: cleaning may make room at once.
        lastAttemptTick = Tick() - kRetryMs;
    } else {
        lastAttemptTick = Tick();
    }
    onProbation = false;
}

void CFileCapturer::RetryAfterFailure(uint64_t now)
{
    if (Tick() - lastAttemptTick < kRetryMs) {
        return;
    }
    lastAttemptTick = Tick();
    Log::Write(Log::Detail, "Trying to open a capture file again");
    // Frames were lost since the last file: the next one begins now, not where that one ended.
    nextStart = now;
    if (CreateCurrent(now, true)) {
        onProbation = true;
        RestartPace(1);
    }
}
