// The file capturer: the sink at the end of the recording graph. It paces the frames it is given,
// turns each into a planar 4:2:0 picture, stamps the date and time into it, compresses it with
// the codec library and appends it as a frame record to the current capture file. Its storage
// side (FileCapturerStorage.cpp) names, cuts, closes and deletes capture files and keeps them
// inside the storage budget.
//
// Objects: CFileCapturer owns all recording state and answers IFileSinkFilter; it creates and
// destroys CFileCapturerFilter (the filter, one pin) and CFileCapturerInputPin ("Input"). Both
// count their references on the owner.
//
// Threads:
//   - application thread: construction, SetFileName, the filter's Run/Pause/Stop, destruction;
//   - streaming thread (upstream filter): the pin's Receive and Write: pacing, picture preparation,
//     the time stamp and the encode;
//   - writer thread (when "SYS/Encoder/Mpeg.useHelperThread"): the writing side. It appends the
//     record of the slot the streaming thread handed over (SlotHandOver), writes each file's header
//     with its first record, creates the next file at the per-file limit and after a failure.
//     Without it the streaming thread is the writing side;
//   - storage worker (StorageWorker): closes the previous file of a switch (flush, fdatasync,
//     header patch, rename) and then runs a full storage cleaning. The writing side usually goes
//     on at once, but a switch waits for the worker (and so for the cleanings queued there) when
//     kMaxPendingJobs jobs are waiting, or when the file is shorter than a second and is closed
//     on the writing side itself; opening the first file and the retries after a failure wait
//     for the worker and then run a full cleaning on the writing side;
//   - the buffered writer's flush thread (inside BufferedFile).
//
// Locks, in the order they are taken (never the other way round):
//   1. filterLock   - the filter's state lock: Run, Pause, Stop, SetFileName, interface queries.
//   2. receiveLock  - held by Receive around every Write. A close from the application thread
//                     clears `recording` and then takes this lock, so no Write runs any more; it
//                     then drains the slots, so the frame the writer thread holds is appended
//                     before the file is closed.
//   3. fileLock     - the writing side's state: current, pattern, patternSet, nextStart,
//                     firstOpen and the failure state. Held by the writing side for one record
//                     (a switch in it only creates the next file), and by OpenFile and CloseFile.
//                     The streaming thread never takes it while a writer thread exists: the
//                     switch can be slow on a card, and no frame must wait for it.
//   4. paceLock     - paceStartTick and pacedFrames, the pacing of the current file; held for a few
//                     instructions by the streaming thread and by the writing side at a switch.
//   The slot hand-over's own mutex and the storage worker's queue are leaves: nothing is taken
//   while they are held. The writing side waits for the storage worker (WaitIdle) with fileLock
//   held, in the cases above and when a file is closed; the worker never waits for anyone.
//
// Fields outside the locks:
//   - the slots (encoders[i], slotHeader[i]): owned by SlotHandOver's rule.
//   - the conversion buffer, the watermark, the pass-through stamper, encoderWidth/Height: the streaming thread, or a close
//     that holds receiveLock. The picture is converted, stamped and encoded within one Write, so
//     one conversion buffer serves both slots (the writer thread reads only encoded bytes).
//   - recording: atomic; set by Run, cleared by a close before it waits.
//
// The storage's own file-size limit (FAT32: 4 GiB - 1, or the process's RLIMIT_FSIZE) cuts files
// like the per-file limit; a write refused as too large (EFBIG) where that limit was not known
// switches files at once and lowers the limit to the size reached.
//
// Storage failures (full disk, card removed): a write that fails closes the file with what reached
// the disk (CaptureFileWriter) and the graph is told (EC_CAPTURE_STORAGE_FAILED). The writing side
// then tries a new file at once and, while that fails, every few seconds, with cleaning first;
// a new file counts once its first record has reached the file, and the graph is told
// (EC_CAPTURE_STORAGE_RESUMED). Frames that come meanwhile are dropped.
#pragma once

#include "dodidada/dodidada.h"
#include "media/framework/BaseFilter.h"
#include "media/framework/BasePin.h"
#include "media/framework/SourcePosition.h"
#include "recording/CaptureFormat.h"
#include "recording/RecordingSettings.h"
#include "recording/JpegPassThrough.h"
#include "recording/SlotHandOver.h"
#include "recording/StorageLimits.h"
#include "recording/StorageWorker.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CaptureFileWriter;
class Watermark;

// Told to the graph: capture files cannot be written (param1: the result code); the capturer
// keeps trying and says EC_CAPTURE_STORAGE_RESUMED once recording goes on.
constexpr LONG EC_CAPTURE_STORAGE_FAILED = EC_STREAM_ERROR_STILLPLAYING;
constexpr LONG EC_CAPTURE_STORAGE_RESUMED = EC_USER + 0x101;
class CFileCapturer;

// {36A5F770-FE4C-11CE-A8ED-00AA002FEAB5}
inline constexpr CLSID CLSID_FileCapturer = {0x36A5F770, 0xFE4C, 0x11CE, {0xA8, 0xED, 0x00, 0xAA, 0x00, 0x2F, 0xEA, 0xB5}};

// Adds the capturer to the class registry under "FileCapturer" and names its class identifier.
void RegisterFileCapturer();

// True when the capturer takes pictures of this subtype as they come, without a converter in
// front of it ("SYS/Encoder/AllowedFormats").
bool CapturerTakesDirectly(const GUID& subtype);

class CFileCapturerFilter : public CBaseFilter {
public:
    CFileCapturerFilter(CFileCapturer* owner, IUnknown* outer, CCritSec* lock);

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;

private:
    CFileCapturer* owner;
};

class CFileCapturerInputPin : public CRenderedInputPin {
public:
    CFileCapturerInputPin(CFileCapturer* owner, CBaseFilter* filter, CCritSec* lock, CCritSec* receiveLock,
                          HRESULT* result);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT BreakConnect() override { return S_OK; }
    HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT ReceiveCanBlock() override { return S_FALSE; }

private:
    CFileCapturer* owner;
    CCritSec* receiveLock;
};

class CFileCapturer : public CUnknown, public IFileSinkFilter {
public:
    static constexpr size_t kMaxName = 260; // characters of the name pattern
    static constexpr HRESULT kErrorInvalidName = 123;
    static constexpr HRESULT kErrorNameTooLong = 206;
    static constexpr uint32_t kRetryMs = 3000; // between two tries to open a file after a failure

    // *result: S_OK, E_FAIL when the codec library cannot be loaded, E_OUTOFMEMORY.
    CFileCapturer(IUnknown* outer, HRESULT* result);
    ~CFileCapturer() override;
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IFileSinkFilter
    HRESULT SetFileName(LPCWSTR fileName, const AM_MEDIA_TYPE* type) override;
    HRESULT GetCurFile(LPWSTR* fileName, AM_MEDIA_TYPE* type) override;

    // Storage (FileCapturerStorage.cpp), application thread.
    HRESULT OpenFile();
    // threadSafe: the caller is not the writing side; the close then stops and drains it first.
    HRESULT CloseFile(bool threadSafe);

    // One frame, on the streaming thread with the receive lock held (the pin's Receive).
    HRESULT Write(IMediaSample* sample);

    CFileCapturerFilter* Filter() const { return filter.get(); }
    CFileCapturerInputPin* Pin() const { return pin.get(); }
    bool IsFileOpen();
    bool IsRecording() const { return recording.load(); }
    bool UsesWriterThread() const { return writerThread.joinable(); }
    uint64_t MaxFileSize() const { return limits.maxFileSize; }
    uint64_t MaxTotalSize() const { return limits.maxTotalSize; }
    uint64_t Reserve() const { return limits.reserve; }
    uint32_t MinFrameInterval() const { return minFrameInterval; }

private:
    friend class CFileCapturerFilter;

    // The header fields of the frame in a slot, taken from the connection on the streaming thread.
    struct SlotHeader {
        CaptureFormat::Codec codec = CaptureFormat::Codec::MJpeg;
        int32_t width = 0, height = 0; // pixels handed to the encoder
        int32_t frameTime = 0;         // microseconds, the connection's nominal value
        bool passThrough = false;      // the slot's bytes are in passFrames, not in its encoder
    };

    // Run: a new recording opens its file; when that fails it goes on trying (application thread).
    void StartRecording();
    // minFrameInterval from "USR/Encoder/Mpeg.maxFps"; at construction and while stopped.
    void ReadFrameRateLimit();
    void OpenMJpeg(int32_t width, int32_t height, int32_t frameTime);
    // A camera's MJPEG frame into the encode slot as it came, with the stamp written into it; the
    // frame's size in bytes, 0 when it was dropped (streaming thread).
    // width x height: the stream's size, which the frame must have.
    uint32_t PassThrough(const BYTE* data, LONG length, uint32_t slot, int width, int height);
    // The encoded bytes of slot: its pass-through frame or its encoder's output.
    const uint8_t* SlotBytes(uint32_t slot);
    // Makes the encoders again when the picture size changed since they were made (streaming thread).
    void MatchEncodersToPicture(int32_t width, int32_t height, int32_t frameTime);
    // The writing side: appends the record of slot (n encoded bytes), switching files first when needed.
    void WriteRecord(uint32_t slot, uint32_t n);
    // Switches to the next file when `needed` more bytes would take the file past the per-file
    // limit or the largest file the storage takes; true when it switched. fileLock held.
    bool ReserveFileSpace(uint64_t needed, uint64_t now);
    // Closes the current file as of now and begins the next one; fileLock held.
    void SwitchFile(uint64_t now);
    // The current file was refused growth by its file system (EFBIG): switches, and answers true
    // when a new file takes the record again. fileLock held.
    bool SwitchAtFileSystemLimit(uint64_t now);
    // Appends the record of slot to the current file, its header first; fileLock held.
    void AppendRecord(uint32_t slot, uint32_t n, uint64_t now);
    // Creates the file that starts at startTime (cleaning first when clean); fileLock held.
    bool CreateCurrent(uint64_t startTime, bool clean);
    // Hands the current file to the storage worker to be closed as of endTime; fileLock held.
    void RetireCurrent(uint64_t endTime);
    // A write of the current file failed, or a file could not be made; fileLock held.
    void StorageFailed(const char* what);
    // With no file after a failure: a new try when kRetryMs have passed; fileLock held.
    void RetryAfterFailure(uint64_t now);
    void RestartPace(uint32_t frames);
    void WriterThreadRoutine();
    void StopWriterThread();
    // The connection's video format, or null.
    bool GetConnectionFormat(CMediaType& type, const struct VIDEOINFOHEADER*& info);

    std::unique_ptr<CFileCapturerFilter> filter;
    std::unique_ptr<CFileCapturerInputPin> pin;
    CCritSec filterLock;
    CCritSec receiveLock;
    std::mutex fileLock;
    std::unique_ptr<CPosPassThru> position; // created on the first position request

    // fileLock
    std::unique_ptr<CaptureFileWriter> current; // null while no file is open
    std::wstring pattern;                       // the file name pattern; empty until SetFileName
    bool patternSet = false;
    uint64_t nextStart = 0;                     // file time (UTC, 100-ns) the next file begins at
    bool firstOpen = true;
    uint64_t fileCeiling = UINT64_MAX;    // the largest file the folder's storage takes, bytes
    uint64_t learnedCeiling = UINT64_MAX; // the size at which a write was refused as too large
    bool failed = false;            // recording is held up by a storage failure
    bool onProbation = false;       // the current file was made after a failure and is not proven yet
    uint32_t lastAttemptTick = 0;   // low 32 bits of GetTickMs at the last try after a failure

    // Set at construction; a per-file limit larger than the card is dropped when a recording
    // starts (application thread, fileLock held, before any writing side runs).
    StorageLimits::Limits limits;
    uint32_t syncSeconds = 2;      // appended bytes reach the storage at least this often
    uint32_t minFrameInterval = 0; // ms

    // Streaming thread (and a close holding receiveLock).
    VideoAPI dodidAda{};
    VideoAPIHandle dodidAdaHandle;
    VideoEncoderHandle encoders[2] = {nullptr, nullptr};
    int32_t encoderWidth = 0, encoderHeight = 0; // pixels the encoders were made for
    std::vector<uint8_t> conversion;             // the converted picture, width x height x 3 / 2 bytes
    SlotHeader slotHeader[2];
    std::unique_ptr<Watermark> watermark;
    JpegPassThrough passThrough;        // MJPEG frames recorded as the camera made them
    std::vector<uint8_t> passFrames[2]; // per slot, as encoders[i]: the stamped frame
    std::unique_ptr<SlotHandOver> slots;
    std::atomic<bool> recording{false};

    std::mutex paceLock;
    uint32_t paceStartTick = 0; // low 32 bits of GetTickMs when the current file was opened, ms
    uint32_t pacedFrames = 0;   // frames taken since then

    std::thread writerThread;
    StorageWorker storage; // after everything its jobs could touch; they own what they close
};
