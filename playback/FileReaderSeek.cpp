// Seeking in a recording: the position object the application talks to, and the walk over the
// frame records of a capture file to the frame nearest a target time.
#include "playback/FileReader.h"

#include "foundation/Log.h"
#include "foundation/Report.h"

#include <cmath>
#include <cstdint>
#include <limits>

using CaptureFormat::Record;
using CaptureFormat::RecordStatus;

CFileReaderPosition::CFileReaderPosition(CFileReaderStream* stream_, HRESULT* res, CCritSec* mutex)
    : CSourcePosition("FileReaderPosition", nullptr, res, mutex), stream(stream_)
{
    REPORT_ASSERT(res);
    if (!REPORT_ASSERT_TEXT(stream_ && mutex, "stream && mutex")) {
        if (res) {
            *res = E_POINTER;
        }
        m_pLock = &ownLock;
        return;
    }
    m_Duration = m_Stop = static_cast<REFERENCE_TIME>(stream_->RecordingDurationMs()) * 10000;
    m_Start = 0;
    m_Rate = 1.0;
}

void CFileReaderPosition::Detach()
{
    CAutoLock lock(*m_pLock);
    stream.store(nullptr);
    m_pLock = &ownLock;
}

HRESULT CFileReaderPosition::get_CurrentPosition(REFTIME* pllTime)
{
    CFileReaderStream* current = stream.load();
    if (!REPORT_ASSERT_TEXT(current, "stream")) {
        return E_FAIL;
    }
    if (!REPORT_ASSERT(pllTime)) {
        return E_POINTER;
    }
    *pllTime = static_cast<double>(current->Position() / 10000) * 0.001;
    return S_OK;
}

HRESULT CFileReaderPosition::ChangeStart()
{
    CFileReaderStream* current = stream.load();
    if (!REPORT_ASSERT_TEXT(current, "stream")) {
        return E_FAIL;
    }
    double target = 0.0;
    {
        CAutoLock lock(*m_pLock);
        // The duration is fixed, so this is the new start rounded to whole milliseconds. A start
        // before the beginning (or a recording without duration) means its first frame.
        if (m_Duration > 0 && m_Start > 0) {
            target = current->RecordingDurationMs() / (m_Duration * 0.0000001) * (m_Start * 0.0000001) + 0.5;
        }
    }
    const double limit = static_cast<double>(std::numeric_limits<uint32_t>::max());
    const uint32_t targetMs = target >= limit ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(target);
    return current->Seek(targetMs);
}

HRESULT CFileReaderStream::Seek(uint32_t targetMs)
{
    CAutoLock lock(streamLock);
    const uint32_t duration = RecordingDurationMs();
    if (duration < targetMs) {
        targetMs = duration;
    }
    if (files.empty() || currentFile >= files.size()) {
        return E_FAIL;
    }
    const uint64_t target = static_cast<uint64_t>(targetMs) * 10000 + fileTimes.front().start;
    bool switched = false;
    const FileTimes& times = fileTimes[currentFile];
    if (target < times.start || target > times.end || !inputFile.IsOpen()) {
        size_t found = files.size();
        for (size_t i = 0; i < fileTimes.size(); ++i) {
            if (fileTimes[i].start <= target && target <= fileTimes[i].end) {
                found = i;
                break;
            }
        }
        const bool fileFound = found < files.size();
        if (!REPORT_ASSERT(fileFound)) {
            return E_FAIL;
        }
        // A file that cannot be opened (removed meanwhile) leaves the reader where it was.
        const uint32_t oldFile = currentFile;
        const uint64_t oldOffset = readOffset;
        const int64_t oldPosition = position;
        const bool wasOpen = inputFile.IsOpen();
        if (!OpenFile(found)) {
            if (wasOpen && OpenFile(oldFile)) {
                readOffset = oldOffset;
                position = oldPosition;
            }
            return E_FAIL;
        }
        switched = true;
    }

    // The position is the end of the last frame read: the picture shown is the frame that ends
    // there, and the next fill reads the frame that starts there. A seek leaves the reader so that
    // the next fill reads the frame that ends nearest the target.
    const int64_t frameUs = frameTime.load();
    const int64_t distanceUs = static_cast<int64_t>(targetMs) * 1000 - position.load() / 10;
    // Whole frames from the position to the target, rounded half away from zero.
    const int64_t halfFrameUs = distanceUs < 0 ? -(frameUs / 2) : frameUs / 2;
    const int64_t framesToTarget = (distanceUs + halfFrameUs) / frameUs;
    // A refresh already due (nothing shown yet) stays due even when the target is where we are.
    if (switched || framesToTarget != 0) {
        refresh = true;
    }
    if (framesToTarget < 0) {
        // Back over the frames between and over the one shown now: the next fill reads the
        // frame that ends framesToTarget frames before the position.
        return WalkBack(-framesToTarget + 1);
    }
    if (framesToTarget > 1) {
        // The next fill reads one frame itself: pass over the others.
        return SkipForward(framesToTarget - 1);
    }
    return S_OK;
}

HRESULT CFileReaderStream::WalkBack(int64_t steps)
{
    const int64_t frameUnits = static_cast<int64_t>(frameTime.load()) * 10;
    for (int64_t i = 0; i < steps; ++i) {
        Record record;
        const RecordStatus status = walker->Previous(readOffset, record);
        if (status == RecordStatus::TooLarge) {
            return ReportBadRecord(status, record);
        }
        if (status != RecordStatus::Ok) {
            break; // the first record, or a size copy that cannot be used: stop here
        }
        readOffset = record.offset;
        position -= frameUnits;
    }
    return S_OK;
}

HRESULT CFileReaderStream::SkipForward(int64_t steps)
{
    const int64_t frameUnits = static_cast<int64_t>(frameTime.load()) * 10;
    uint64_t lastSkipped = readOffset;
    bool skipped = false;
    for (int64_t i = 0; i < steps; ++i) {
        Record record;
        const RecordStatus status = NextRecord(record);
        if (status == RecordStatus::End) {
            // Past the last record: step back onto it, so that the next fill shows the file's
            // last frame instead of running into the end.
            if (skipped) {
                readOffset = lastSkipped;
                position -= frameUnits;
            }
            break;
        }
        if (status != RecordStatus::Ok) {
            return ReportBadRecord(status, record);
        }
        lastSkipped = readOffset;
        skipped = true;
        readOffset = record.next();
        position += frameUnits;
    }
    return S_OK;
}
