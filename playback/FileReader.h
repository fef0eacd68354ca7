// The recording reader: a source filter that plays an ordered list of capture files as 16-bit
// RGB video samples, with pause, fast play, frame steps and seeking through IMediaPosition.
#pragma once

#include "dodidada/dodidada.h"
#include "media/framework/Source.h"
#include "media/framework/SourcePosition.h"
#include "platform/Files.h"
#include "recording/CaptureFormat.h"
#include "playback/VideoDecoder.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr CLSID CLSID_FileReader = {0x65F88630, 0x3597, 0x4C4A, {0xAA, 0x24, 0x34, 0xBD, 0x89, 0x94, 0xF1, 0x52}};

class CFileReader;
class CFileReaderPosition;

// The output pin "FileStream" and the whole reading state.
//
// Threads: FillBuffer runs on the pin's worker thread; Seek, the flag setters and building run
// on the application's thread; the media-type operations on the graph's thread.
// Locks: streamLock guards the open file, its walker and read offset, the file list and times,
// the decoders and buffers; FillBuffer holds it from after it has the sample's memory until the
// times are set, Seek for its whole run, building and destruction while they touch files and
// decoders. The filter's state lock (m_pLock) guards the media-type operations. Lock order:
// filter state lock, then streamLock (the media types read the size, fixed once built, without
// streamLock). The flags and the position are atomics: the application writes the flags without
// a lock and reads the position without one. FillBuffer samples the flags once before it takes
// streamLock and takes `refresh` with one exchange, so a refresh asked for by a Seek is never
// cleared unseen.
class CFileReaderStream : public CSourceStream {
public:
    // result: S_OK unless the codec library cannot be loaded (E_FAIL) or no file can be played (E_FAIL).
    CFileReaderStream(HRESULT* result, CFileReader* parent, LPCWSTR pinName, LPCWSTR fileName);
    ~CFileReaderStream() override;

    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    // Quality messages from downstream are accepted and ignored: playback keeps its own pace.
    HRESULT Notify(IBaseFilter* sender, LONGLONG lateness) override { return S_OK; }

    // Moves the read position to the frame nearest targetMs (ms from the recording's start).
    HRESULT Seek(uint32_t targetMs);

    // (end of the last file - start of the first) / 10000; 0 without files.
    uint32_t RecordingDurationMs() const;
    int64_t Position() const { return position.load(); } // 100-ns units from the first file's start
    int32_t FrameTime() const { return frameTime.load(); } // microseconds
    bool IsPlaying() const { return playing.load(); }
    void SetPlaying(bool value) { playing.store(value); }
    bool IsFastPlay() const { return fastPlay.load(); }
    void SetFastPlay(bool value) { fastPlay.store(value); }
    void RequestStop() { stopRequested.store(true); }
    int32_t ImageWidth() const { return m_iImageWidth; }
    int32_t ImageHeight() const { return m_iImageHeight; }

private:
    struct FileTimes {
        uint64_t start = 0; // file time, 100-ns units, UTC
        uint64_t end = 0;   // file time, 100-ns units, UTC
    };

    bool GetFileTimes(size_t fileIdx);
    bool OpenFile(size_t fileIdx);
    void CloseFile();
    // Reads and checks the header of an open file; reports under the operation's rules.
    bool ReadAndCheckHeader(platform::File& file, const std::string& path, CaptureFormat::Header& header);
    // The next record of the current file, or false at its end (a cut last record ends it too).
    CaptureFormat::RecordStatus NextRecord(CaptureFormat::Record& record);
    // Reports a record that is not usable; always E_FAIL.
    HRESULT ReportBadRecord(CaptureFormat::RecordStatus status, const CaptureFormat::Record& record);
    // Reads the next frame to show into buffer (passing over the ones fast play skips, going on
    // into the next file at a file's end); frameRead stays false when the recording has ended.
    // A failure for a record that cannot be used. Under streamLock.
    HRESULT ReadNextFrame(bool& frameRead, bool& payloadRead);
    // Decodes the frame in buffer into out; false when it failed.
    bool DecodeFrame(uint8_t* out, VideoDecoding::RgbFormat format);
    HRESULT WalkBack(int64_t steps);
    HRESULT SkipForward(int64_t steps);
    uint32_t MaxFrameSize() const;

    VideoAPI dodidAda{};                 // the codec library's entry table
    VideoAPIHandle dodidAdaHandle;       // released last
    std::unique_ptr<VideoDecoder> decoder;
    CFileReader* parent;
    int32_t m_iImageHeight = 0;          // pixels; fixed by the first file examined
    int32_t m_iImageWidth = 0;           // pixels
    std::atomic<int32_t> frameTime{1000000}; // microseconds per frame, of the file read last
    CCritSec streamLock;
    std::atomic<int64_t> position{0};    // 100-ns units from the first file's start: end of the last frame read
    platform::File inputFile;
    std::optional<CaptureFormat::RecordWalker> walker; // over inputFile while it is open
    uint64_t readOffset = 0;             // bytes: the next record's leading size field
    CaptureFormat::Codec codec = CaptureFormat::Codec::MJpeg; // of the open file
    std::vector<uint8_t> buffer;         // payload of the current frame
    std::vector<std::wstring> files;     // in playback order
    std::vector<FileTimes> fileTimes;    // one per file
    uint32_t currentFile = UINT32_MAX;   // index into files, all bits set for none
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> playing{false};
    std::atomic<bool> fastPlay{false};
    int32_t fastPlaySpeed = 3;           // frames per delivered sample in fast play
    std::atomic<bool> refresh{true};     // the next fill reads a frame even when not playing
};

// IMediaPosition of the reader: duration, current position, seeking.
//
// Threads: the application's thread. The lock handed in (the filter's, passed to the base)
// guards the base's values until Detach, ownLock after it; the stream pointer is set at
// construction and cleared by the filter (under the filter's state lock) when the stream goes
// away; Seek takes the stream's own lock.
class CFileReaderPosition : public CSourcePosition {
public:
    CFileReaderPosition(CFileReaderStream* stream, HRESULT* res, CCritSec* mutex);

    HRESULT get_CurrentPosition(REFTIME* pllTime) override;
    // The filter's stream is going away: every later call answers "no stream". The values move
    // under the object's own lock, since the application may keep this object beyond the filter
    // that owned the lock handed in.
    void Detach();

protected:
    HRESULT ChangeStart() override;
    HRESULT ChangeStop() override { return S_OK; }
    HRESULT ChangeRate() override { return S_OK; }

private:
    std::atomic<CFileReaderStream*> stream;
    CCritSec ownLock; // guards the values once detached, or when no lock was handed in
};

// The filter. Threads: Load, the direct operations and the state changes come from the
// application's thread; m_cStateLock (the filter lock) guards the pin slot, the list copy and the
// position object. The worker thread of the stream never takes it.
class CFileReader : public CSource {
public:
    CFileReader();
    ~CFileReader() override;
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;

    HRESULT Load(LPCWSTR fileList);
    HRESULT GetFramePeriod(double* seconds);
    bool IsPlaying();
    HRESULT SetPlaying(bool value);
    HRESULT IsFastPlay();
    HRESULT SetFastPlay(bool value);
    HRESULT RequestStop();

    CFileReaderStream* Stream();

private:
    void DropStream();

    std::wstring fileList;                 // the list given to Load last
    CFileReaderPosition* seeking = nullptr; // one reference
    CCritSec positionLock;                 // guards the position object's own values
};
