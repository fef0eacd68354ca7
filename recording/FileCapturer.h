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
//   - streaming thread (upstream filter): the pin's Receive and Write;
//   - writer thread (when "SYS/Encoder/Mpeg.useHelperThread"): appends the record of the slot
//     the streaming thread handed over, switching files at the per-file limit itself;
//   - the buffered writer's flush thread (inside BufferedFile).
//
// Locks, in the order they are taken (never the other way round):
//   1. filterLock   - the filter's state lock: Run, Pause, Stop, SetFileName, interface queries.
//   2. receiveLock  - held by Receive around every Write. A close from the application thread
//                     (CloseFile with threadSafe) sets stopWriting and then takes this lock, so
//                     it cannot overlap a Write that already passed the stop-writing test; it
//                     then waits for write-done, so the record the writer thread holds is
//                     appended before the file is closed. Nothing is lost and nothing interleaves.
//   3. fileLock     - guards the file and its counters: m_file, pattern, headerWritten,
//                     dataBytes, frameCount, frameTime, width, height, startTime, startTick,
//                     firstOpen and the write-failure flags. OpenFile, the body of CloseFile,
//                     ReserveFileSpace and the whole of a record write (WriteRecord) run under
//                     it. The writer thread's switch to the next file (close, open, new header)
//                     is one locked section, and the streaming thread's test-and-write of the
//                     header and its pacing test are another, so the two cannot interleave.
//   Waiting on an event: the streaming thread waits for write-done holding receiveLock only; the
//   writer thread takes fileLock only and never waits for the streaming thread, so no cycle.
//
// Fields outside the locks:
//   - the slots (encoders[i], conversion buffer i, toWrite[i]): the streaming thread encodes only
//     into slot currEncoder, the writer thread writes only slot writeIndex; Write waits for
//     write-done before it hands a slot over, so the two are always different slots.
//   - the watermark: used and created only by the thread that runs Write; destroyed only by a
//     close from the application thread (after Write is excluded by receiveLock). A switch on
//     either thread keeps it, so it is carried over to the next file untouched.
//   - stopWriting: atomic; set by a close before it waits, cleared by OpenFile.
//
// A write that fails (full disk, card removed) is noticed through the buffered writer's health
// after each record: the file is closed as usual (header patched, renamed), so what reached the
// disk is kept, and recording goes on in a new file, whose opening cleans the storage. If that
// file fails as well, recording stops until the next run instead of making a new file per frame.
#pragma once

#include "dodidada/dodidada.h"
#include "media/framework/BaseFilter.h"
#include "media/framework/BasePin.h"
#include "media/framework/SourcePosition.h"
#include "recording/ManualResetEvent.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class BufferedFile;
class Watermark;
class CFileCapturer;

// {36A5F770-FE4C-11CE-A8ED-00AA002FEAB5}
inline constexpr CLSID CLSID_FileCapturer = {0x36A5F770, 0xFE4C, 0x11CE, {0xA8, 0xED, 0x00, 0xAA, 0x00, 0x2F, 0xEA, 0xB5}};

// Adds the capturer to the class registry under "FileCapturer" and names its class identifier.
void RegisterFileCapturer();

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

    // *result: S_OK, E_FAIL when the codec library cannot be loaded, E_OUTOFMEMORY.
    CFileCapturer(IUnknown* outer, HRESULT* result);
    ~CFileCapturer() override;
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IFileSinkFilter
    HRESULT SetFileName(LPCWSTR fileName, const AM_MEDIA_TYPE* type) override;
    HRESULT GetCurFile(LPWSTR* fileName, AM_MEDIA_TYPE* type) override;

    // Storage (FileCapturerStorage.cpp).
    HRESULT OpenFile();
    // threadSafe: the caller is not the writing side; the close then waits for it first.
    HRESULT CloseFile(bool threadSafe);
    // Switches to the next file when `needed` more bytes would take the file past the per-file
    // limit; true when it switched. Called only by the writing side, with fileLock held.
    bool ReserveFileSpace(uint32_t needed, uint64_t current, bool threadSafe);

    // One frame, on the streaming thread with the receive lock held (the pin's Receive).
    HRESULT Write(IMediaSample* sample);

    CFileCapturerFilter* Filter() const { return filter.get(); }
    CFileCapturerInputPin* Pin() const { return pin.get(); }
    bool IsFileOpen();
    bool UsesWriterThread() const { return writerThread.joinable(); }
    uint32_t MaxFileSize() const { return maxFileSize; }
    uint32_t MaxTotalSize() const { return maxTotalSize; }
    uint32_t MinFrameInterval() const { return minFrameInterval; }

private:
    friend class CFileCapturerFilter;

    // Writes the 32-byte header of the current file and makes the encoders; fileLock held.
    bool WriteHeader();
    void OpenMJpeg();
    // Makes the encoders again when the picture size changed since they were made (streaming thread).
    void MatchEncodersToPicture();
    // Appends the record of slot writeIndex (the writing side), switching files first when needed.
    void WriteRecord(bool threadSafe);
    // The close itself, under fileLock; the watermark stays when keepWatermark.
    void CloseCurrentFile(bool keepWatermark);
    // A write of the current file failed: keep what is on disk and go on in the next file.
    void HandleWriteFailure();
    // A new run tries the storage again after a write failure stopped the recording.
    void ResetWriteFailure();
    void WriterThreadRoutine();
    void StopWriterThread();
    // The connection's video format, or null.
    bool GetConnectionFormat(CMediaType& type, const struct VIDEOINFOHEADER*& info);

    std::unique_ptr<CFileCapturerFilter> filter;
    std::unique_ptr<CFileCapturerInputPin> pin;
    CCritSec filterLock;
    CCritSec receiveLock;
    std::recursive_mutex fileLock;
    std::unique_ptr<CPosPassThru> position; // created on the first position request

    std::unique_ptr<BufferedFile> m_file;   // null while no file is open
    std::wstring pattern;                   // the file name pattern; empty until SetFileName
    bool patternSet = false;
    bool headerWritten = false;
    uint32_t dataBytes = 0;                 // payload bytes of the records in the current file
    uint32_t frameCount = 0;                // records in the current file
    int32_t frameTime = 0;                  // microseconds per frame
    int32_t width = 0, height = 0;          // pixels of the picture handed to the encoder
    uint64_t startTime = 0;                 // file time (UTC, 100-ns) the current file begins at

    VideoAPI dodidAda{};
    VideoAPIHandle dodidAdaHandle;
    VideoEncoderHandle encoders[2] = {nullptr, nullptr};
    int32_t encoderWidth = 0, encoderHeight = 0; // pixels the encoders were made for
    std::vector<uint8_t> buffers[2];             // conversion buffers, width x height x 3 / 2 bytes
    std::atomic<uint32_t> writeIndex{0};         // the slot to be written ("prevEncoder")
    uint32_t currEncoder = 0;                    // the slot the next frame is encoded into
    bool firstOpen = true;
    std::atomic<bool> stopWriting{true};
    uint32_t maxFileSize = 0;  // bytes, 0 = unlimited
    uint32_t maxTotalSize = 0; // bytes, 0 = unlimited

    std::thread writerThread;
    ManualResetEvent dataReady{false}; // a frame waits for the writer thread
    ManualResetEvent writeDone{true};  // the writer thread has finished its record
    ManualResetEvent writeIdle{true};  // no Write in progress
    std::atomic<bool> quitWriter{false};
    std::atomic<uint32_t> toWrite[2] = {0, 0}; // encoded bytes waiting in each slot, 0 = none

    uint32_t startTick = 0;        // low 32 bits of GetTickMs when the current file was opened, ms
    uint32_t minFrameInterval = 0; // ms
    std::unique_ptr<Watermark> watermark;

    bool writeFailureLogged = false;   // the disk-full line was written for this run
    bool openedAfterFailure = false;   // the current file replaced one whose writes failed
};
