// Helpers for the tests of the platform's own filters: a sink that keeps copies of the pictures
// it receives, a property bag with a camera name, and video files written with libavformat.
#pragma once

#include "media/framework/BasePin.h"
#include "media/framework/CaptureInterfaces.h"
#include "media/filters/PixelFormat.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace platformfilters {

struct Frame {
    std::vector<uint8_t> data;
    REFERENCE_TIME start = -1, stop = -1; // -1 when the sample had no time
    bool discontinuity = false;
};

class CFrameSink;

class CFrameSinkPin : public CRenderedInputPin {
public:
    CFrameSinkPin(CFrameSink* filter, HRESULT* result);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

private:
    CFrameSink* sink;
};

// Accepts video of the listed subtypes only; keeps the first `keep` pictures.
class CFrameSink : public CBaseFilter {
public:
    explicit CFrameSink(std::vector<GUID> accepted, size_t keep = 16);
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }

    // Waits until `count` pictures arrived; false after timeoutMs.
    bool WaitFrames(size_t count, int timeoutMs = 10000);
    std::vector<Frame> Frames();
    size_t Received();
    int EndOfStreams();
    CMediaType ConnectionType();

    std::vector<GUID> accepted;
    // Receive answers refuseWith from picture refuseFrom on (counting from 0); -1 takes them all.
    std::atomic<int> refuseFrom{-1};
    HRESULT refuseWith = E_FAIL;

private:
    friend class CFrameSinkPin;
    size_t keep;
    std::mutex framesLock; // guards frames, received and endOfStreams
    std::condition_variable arrived;
    std::vector<Frame> frames;
    size_t received = 0;
    int endOfStreams = 0;
    CCritSec lock;
    CFrameSinkPin pin;
};

// A property bag holding "VCapName" (or nothing when the name is null).
class CNameBag : public IPropertyBag {
public:
    explicit CNameBag(const wchar_t* name) : hasName(name != nullptr), name(name ? name : L"") {}
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Read(LPCWSTR property, VARIANT* value, IErrorLog*) override;
    HRESULT Write(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }

private:
    bool hasName;
    std::wstring name;
};

// Writes `frames` test-pattern pictures (frame n shows the number n) at fps into path; the
// container follows the extension.
bool WriteVideo(const std::string& path, AVCodecID codec, AVPixelFormat pixels, int width, int height, int fps,
                int frames);

// A picture of the platform's formats as YV12 (itself when it is one); empty when it cannot be.
std::vector<uint8_t> AsYV12(media::PixelFormat format, const std::vector<uint8_t>& picture, int width, int height);

// A baseline JPEG of an RGB picture (3 bytes a pixel), 4:2:2 as cameras send them. The sampling
// factors are the luma's, and the chroma's vertical one.
std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& rgb, int width, int height, int hSampling = 2,
                                int vSampling = 1, int components = 3, int chromaVSampling = 1);

} // namespace platformfilters
