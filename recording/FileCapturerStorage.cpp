// The file side of the capturer: opening a capture file under its placeholder name (after
// cleaning the storage), appending records, switching to the next file at the per-file limit,
// and closing a file (header patch, rename to its real end, or deletion when it holds no frame).
// Locks and threads are described in FileCapturer.h.
#include "recording/BufferedFile.h"
#include "recording/CaptureFormat.h"
#include "recording/CaptureRecovery.h"
#include "foundation/Config.h"
#include "recording/FileCapturer.h"
#include "foundation/Log.h"
#include "foundation/Profiler.h"
#include "foundation/Report.h"
#include "recording/StorageCleaner.h"
#include "recording/TimeSpanName.h"
#include "foundation/Util.h"
#include "recording/Watermark.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/LastError.h"

namespace {

constexpr int kDefaultBufferKb = 512;

} // namespace

HRESULT CFileCapturer::OpenFile()
{
    std::lock_guard guard(fileLock);
    ProfileScope scope(Profiler::OpenFile);
    if (m_file) {
        return S_OK;
    }
    if (!patternSet) {
        return kErrorInvalidName;
    }
    const std::string narrowPattern = Util::UnicodeToAnsi(pattern);
    if (maxFileSize && maxTotalSize) {
        StorageCleaner::CleanFileStorage(narrowPattern, maxFileSize, maxTotalSize);
    }
    if (firstOpen) {
        startTime = platform::GetSystemTimeAsFileTime();
        firstOpen = false;
    }
    std::string name;
    if (!TimeSpanName::FormatOpen(narrowPattern, startTime, name)) {
        Log::Writef(Log::Error, "Invalid capture file name pattern: '%s'", narrowPattern.c_str());
        return kErrorInvalidName;
    }
    Log::Writef(Log::Detail, "Opening capture file: '%s'", name.c_str());

    int bufferKb = Config::Value<int>("USR/Application/Output.bufferSize", kDefaultBufferKb);
    if (bufferKb < 2) {
        // Two contexts of at least a kilobyte each; 0 or a negative value would give none.
        Log::Writef(Log::Warning, "Output buffer size %d kb is too small, using %d kb", bufferKb, kDefaultBufferKb);
        bufferKb = kDefaultBufferKb;
    }
    m_file = std::make_unique<BufferedFile>(Util::AnsiToUnicode(name), static_cast<uint32_t>(bufferKb), true);
    if (!m_file->isOpened()) {
        REPORT_API_TEXT(false, "m_file->isOpened()", "m_file->isOpened()");
        m_file.reset();
        return E_FAIL;
    }
    // The lock tells readers and start-up repair the file being written from one left open.
    CaptureRecovery::HoldAsLive(m_file->file());
    headerWritten = false;
    stopWriting = false;
    dataBytes = 0;
    frameCount = 0;
    startTick = static_cast<uint32_t>(Profiler::GetTickMs());
    return S_OK;
}

HRESULT CFileCapturer::CloseFile(bool threadSafe)
{
    if (!IsFileOpen()) {
        return S_OK;
    }
    std::unique_lock<CCritSec> receive;
    if (threadSafe) {
        // Frames that come now are dropped; a Write already past that test holds the receive
        // lock until it is done, and the writer thread signals write-done when its record is in.
        stopWriting = true;
        receive = std::unique_lock<CCritSec>(receiveLock);
        if (UsesWriterThread()) {
            writeIdle.Wait();
            writeDone.Wait();
        }
    }
    std::lock_guard guard(fileLock);
    CloseCurrentFile(false);
    return S_OK;
}

void CFileCapturer::CloseCurrentFile(bool keepWatermark)
{
    if (!m_file) {
        return;
    }
    Log::Write(Log::Detail, "  - closing file...");
    ProfileScope scope(Profiler::CloseFile);
    if (!keepWatermark) {
        watermark.reset();
    }
    const uint64_t endTime = platform::GetSystemTimeAsFileTime();
    if (dataBytes && frameCount) {
        ProfileScope headerScope(Profiler::Header);
        m_file->flush();
        frameTime = CaptureFormat::MeasuredFrameTime(startTime, endTime, frameCount);
        const double fps = frameTime > 0 ? 1000000.0 / frameTime : 0.0;
        Log::Writef(Log::Detail, "  - file info: %u data bytes in %u frames (%.1f fps), %llu total bytes", dataBytes,
                    frameCount, fps, static_cast<unsigned long long>(m_file->size()));
        Log::Write(Log::Detail, "  - rewinding file...");
        Log::Write(Log::Detail, "  - writing frame time...");
        Log::Write(Log::Detail, "  - writing end time...");
        if (!CaptureFormat::PatchHeader(*m_file, frameTime, endTime)) {
            Log::Writef(Log::Error, "Writing the end of the capture file header failed (%s)",
                        platform::LastErrorText(platform::GetLastError()).c_str());
        }
    }
    Log::Write(Log::Detail, "  - closing file handle...");
    m_file.reset();
    Log::Write(Log::Detail, "  - file saved");

    {
        ProfileScope renameScope(Profiler::RenameFile);
        const std::string narrowPattern = Util::UnicodeToAnsi(pattern);
        std::string oldName;
        TimeSpanName::FormatOpen(narrowPattern, startTime, oldName);
        if (dataBytes) {
            const uint64_t nameEnd = platform::GetSystemTimeAsFileTime();
            std::string newName;
            TimeSpanName::FormatUtc(narrowPattern, startTime, nameEnd, newName);
            Log::Writef(Log::Detail, "Renaming file: '%s' > '%s'", oldName.c_str(), newName.c_str());
            bool renamed = platform::MoveFile(oldName, newName);
            // Files shorter than a second can share a whole name with the file before them. The
            // recording must not keep its placeholder name, which the next file of the same second
            // would take over (and truncate): the end in the name moves on by a second instead.
            for (int extra = 1; !renamed && platform::GetLastError() == platform::ERROR_ALREADY_EXISTS_CODE && extra <= 5; ++extra) {
                TimeSpanName::FormatUtc(narrowPattern, startTime, nameEnd + extra * platform::kFileTimeUnitsPerSecond,
                                        newName);
                Log::Writef(Log::Detail, "Renaming file: '%s' > '%s'", oldName.c_str(), newName.c_str());
                renamed = platform::MoveFile(oldName, newName);
            }
            if (!renamed) {
                // The recording is intact under its placeholder name; say why it kept it.
                Log::Writef(Log::Warning, "Renaming file failed, it keeps its name: '%s' (%s)", oldName.c_str(),
                            platform::LastErrorText(platform::GetLastError()).c_str());
            }
        } else {
            Log::Writef(Log::Detail, "Deleting empty file: '%s'", oldName.c_str());
            REPORT_API_TEXT(platform::DeleteFile(oldName), "DeleteFile( buffOld )", "DeleteFileW( buffOld )");
        }
    }
    startTime = endTime;
}

bool CFileCapturer::ReserveFileSpace(uint32_t needed, uint64_t current, bool threadSafe)
{
    std::lock_guard guard(fileLock);
    if (!maxFileSize || static_cast<uint64_t>(maxFileSize) >= static_cast<uint64_t>(needed) + current) {
        return false;
    }
    Log::Write(Log::Detail, "File size exceeded maximum one, reopening new one");
    // Only the writing side switches, so there is nothing to wait for: the close keeps the
    // watermark, which goes on in the next file.
    (void)threadSafe;
    CloseCurrentFile(true); // always succeeds
    REPORT_HR_TEXT(OpenFile(), "OpenFile()");
    openedAfterFailure = false;
    if (m_file) {
        WriteHeader();
    }
    return true;
}

void CFileCapturer::WriteRecord(bool threadSafe)
{
    std::lock_guard guard(fileLock);
    const uint32_t slot = writeIndex;
    const uint32_t n = toWrite[slot];
    if (m_file && n) {
        const uint32_t size = CaptureFormat::PayloadSize(n);
        ReserveFileSpace(size + CaptureFormat::kRecordOverhead, m_file->size(), threadSafe);
        // Without a file (the next one could not be made) or its header the record is dropped.
        if (m_file && headerWritten) {
            CaptureFormat::WriteFrameRecord(*m_file, dodidAda.Encoder.GetData(encoders[slot]), n);
            dataBytes += size;
            frameCount += 1;
            if (!m_file->isHealthy()) {
                HandleWriteFailure();
            }
        }
    }
    toWrite[slot] = 0;
}

void CFileCapturer::HandleWriteFailure()
{
    const std::string narrowPattern = Util::UnicodeToAnsi(pattern);
    std::string name;
    TimeSpanName::FormatOpen(narrowPattern, startTime, name);
    if (!writeFailureLogged) {
        writeFailureLogged = true;
        Log::Writef(Log::Error,
                    "Capture file cannot be written (disk full or card removed): '%s'. It is closed with what "
                    "reached the disk and recording goes on in a new file",
                    name.c_str());
    }
    const bool failedAgain = openedAfterFailure;
    CloseCurrentFile(true);
    if (failedAgain) {
        // The new file failed as well: cleaning made no room. Stop until the next run rather
        // than make a new empty file for every frame.
        Log::Write(Log::Error, "Recording stopped: no capture file can be written until the next start");
        stopWriting = true;
        return;
    }
    REPORT_HR_TEXT(OpenFile(), "OpenFile()");
    openedAfterFailure = true;
    if (m_file) {
        WriteHeader();
    }
}

void CFileCapturer::ResetWriteFailure()
{
    std::lock_guard guard(fileLock);
    writeFailureLogged = false;
    openedAfterFailure = false;
}
