// Helpers for the recording reader's tests: JPEG frames of one flat grey that tells which frame
// they are, capture files written through the format module, and a playback graph whose renderer
// holds the reader's worker after every sample until the test lets it go on.
#pragma once

#include "media/framework/FilterGraph.h"
#include "media/framework/MediaType.h"
#include "media/framework/ObjectFactory.h"
#include "recording/CaptureFormat.h"
#include "foundation/Config.h"
#include "playback/FileReader.h"
#include "foundation/Util.h"
#include "support/CaptureFixture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "support/JpegEncode.h"

namespace reader_test {

constexpr int32_t kFrameTime = 100000;                 // µs: 10 frames per second
constexpr int64_t kFrameUnits = kFrameTime * 10;       // 100-ns units per frame
constexpr uint64_t kT0 = 133000000000000000ull;        // a file time in 2022

// A baseline JPEG of a picture of width x height, 3 bytes (R, G, B) per pixel.
inline std::vector<uint8_t> EncodeJpegPicture(const std::vector<uint8_t>& rgb, int width, int height, int quality = 95)
{
    testing_support::JpegOptions options;
    options.quality = quality;
    return testing_support::EncodeRgbJpeg(rgb, width, height, options);
}

// A baseline JPEG of width x height, every pixel (r, g, b).
inline std::vector<uint8_t> EncodeJpeg(int width, int height, int r, int g, int b)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = static_cast<uint8_t>(r);
        rgb[i + 1] = static_cast<uint8_t>(g);
        rgb[i + 2] = static_cast<uint8_t>(b);
    }
    return EncodeJpegPicture(rgb, width, height);
}

// Frame k is flat grey 16k + 12, which keeps the red field of its RGB565 pixels at 2k + 1
// whatever the JPEG rounding; 15 frames can be told apart.
inline int Grey(int id) { return 16 * id + 12; }
inline std::vector<uint8_t> FrameJpeg(int id, int width = 16, int height = 16)
{
    return EncodeJpeg(width, height, Grey(id), Grey(id), Grey(id));
}

// The frame a sample shows, from its first and last pixels: -1 for white (a failed frame),
// -2 when the two disagree or are no frame's.
inline int FrameIdOf(const std::vector<uint8_t>& pixels)
{
    if (pixels.size() < 2) {
        return -2;
    }
    const uint16_t first = static_cast<uint16_t>(pixels[0] | (pixels[1] << 8));
    const uint16_t last = static_cast<uint16_t>(pixels[pixels.size() - 2] | (pixels[pixels.size() - 1] << 8));
    if (first == 0xFFFF && last == 0xFFFF) {
        return -1;
    }
    const int red = first >> 11;
    if (first != last || red % 2 != 1) {
        return -2;
    }
    return (red - 1) / 2;
}

struct FileSpec {
    CaptureFormat::Codec codec = CaptureFormat::Codec::MJpeg;
    int32_t width = 16;
    int32_t height = 16;
    int32_t frameTime = kFrameTime;
    uint64_t start = kT0;
    uint64_t end = 0;                         // 0: start + frames x frame time
    std::vector<std::vector<uint8_t>> frames; // encoded frames
};

inline uint64_t EndOf(const FileSpec& spec)
{
    return spec.end ? spec.end : spec.start + spec.frames.size() * static_cast<uint64_t>(spec.frameTime) * 10;
}

// Writes a closed capture file and answers its path.
inline std::string WriteCapture(const testing_support::TempDir& dir, const std::string& name, const FileSpec& spec)
{
    const std::string path = dir.File(name);
    testing_support::CaptureSpec capture;
    capture.codec = spec.codec;
    capture.width = spec.width;
    capture.height = spec.height;
    capture.frameTime = spec.frameTime;
    capture.startTime = spec.start;
    capture.endTime = EndOf(spec);
    EXPECT_TRUE(testing_support::WriteCaptureFile(path, capture, spec.frames));
    return path;
}

// Frames first..first+count-1 as JPEGs.
inline std::vector<std::vector<uint8_t>> Frames(int first, int count, int width = 16, int height = 16)
{
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < count; ++i) {
        frames.push_back(FrameJpeg(first + i, width, height));
    }
    return frames;
}

inline std::wstring List(const std::vector<std::string>& paths, const std::string& separator = "\t")
{
    std::string list;
    for (size_t i = 0; i < paths.size(); ++i) {
        list += (i ? separator : std::string()) + paths[i];
    }
    return Util::AnsiToUnicode(list);
}

struct Captured {
    std::vector<uint8_t> pixels;
    REFERENCE_TIME start = 0; // 100-ns units
    REFERENCE_TIME stop = 0;  // 100-ns units
    bool endOfStream = false; // no sample came: the stream ended
    int Id() const { return FrameIdOf(pixels); }
};

class GateRenderer;

// Records each sample, then holds the streaming thread until the test hands out a permit.
class GatePin : public CBaseInputPin {
public:
    GatePin(GateRenderer* filter, CCritSec* lock, HRESULT* result);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

    GUID accepted = MEDIASUBTYPE_RGB565;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Captured> samples; // guarded by mutex
    bool ended = false;            // guarded by mutex
    int permits = 0;               // guarded by mutex
    bool open = false;             // guarded by mutex: nothing is held any more
};

class GateRenderer : public CBaseFilter {
public:
    GateRenderer() : CBaseFilter("GateRenderer", nullptr, &lock, GUID_NULL), pin(this, &lock, &result) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }

    CCritSec lock;
    HRESULT result = S_OK;
    GatePin pin;
};

inline GatePin::GatePin(GateRenderer* filter, CCritSec* lock, HRESULT* result)
    : CBaseInputPin("GatePin", filter, lock, result, L"In")
{
}

inline HRESULT GatePin::CheckMediaType(const CMediaType* type)
{
    return type->majortype == MEDIATYPE_Video && type->subtype == accepted && VideoInfo(*type) ? S_OK : E_INVALIDARG;
}

inline HRESULT GatePin::Receive(IMediaSample* sample)
{
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) {
        return hr;
    }
    Captured captured;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    captured.pixels.assign(data, data + sample->GetActualDataLength());
    sample->GetTime(&captured.start, &captured.stop);
    std::unique_lock<std::mutex> hold(mutex);
    samples.push_back(std::move(captured));
    changed.notify_all();
    changed.wait(hold, [this] { return open || permits > 0; });
    if (!open) {
        --permits;
    }
    return S_OK;
}

inline HRESULT GatePin::EndOfStream()
{
    std::lock_guard<std::mutex> hold(mutex);
    ended = true;
    changed.notify_all();
    return S_OK;
}

// A reader loaded with a list, connected to the gate renderer in a graph.
class Playback {
public:
    explicit Playback(const GUID& accepted = MEDIASUBTYPE_RGB565)
    {
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&graph)),
                  S_OK);
        EXPECT_EQ(graph.As(IID_IMediaControl, control), S_OK);
        reader = new CFileReader();
        readerHold = ComPtr<IBaseFilter>(reader);
        renderer = new GateRenderer();
        rendererHold = ComPtr<IBaseFilter>(renderer);
        renderer->pin.accepted = accepted;
    }
    ~Playback()
    {
        Open();
        if (control) {
            control->Stop();
        }
        control.Reset();
        graph.Reset();
    }

    HRESULT Load(const std::wstring& list) { return reader->Load(list.c_str()); }

    // Connects and runs; the first sample is then on its way.
    bool Start()
    {
        if (graph->AddFilter(reader, L"Reader") < 0 || graph->AddFilter(renderer, L"Renderer") < 0) {
            return false;
        }
        if (graph->ConnectDirect(reader->GetPin(0), &renderer->pin, nullptr) != S_OK) {
            return false;
        }
        return control->Run() >= 0;
    }

    // The next sample: lets the held worker go on (after the first) and waits for its sample,
    // or for the end of the stream.
    Captured Next()
    {
        GatePin& pin = renderer->pin;
        std::unique_lock<std::mutex> hold(pin.mutex);
        if (consumed > 0) {
            ++pin.permits;
            pin.changed.notify_all();
        }
        const bool arrived = pin.changed.wait_for(hold, std::chrono::seconds(10), [&] {
            return pin.samples.size() > consumed || pin.ended;
        });
        if (!arrived || pin.samples.size() <= consumed) {
            Captured end;
            end.endOfStream = arrived;
            return end;
        }
        return pin.samples[consumed++];
    }
    // The frame ids of the next n samples.
    std::vector<int> NextIds(int n)
    {
        std::vector<int> ids;
        for (int i = 0; i < n; ++i) {
            ids.push_back(Next().Id());
        }
        return ids;
    }

    // Lets the worker run freely (before stopping).
    void Open()
    {
        if (!renderer) {
            return;
        }
        std::lock_guard<std::mutex> hold(renderer->pin.mutex);
        renderer->pin.open = true;
        renderer->pin.changed.notify_all();
    }

    HRESULT SeekMs(double ms)
    {
        ComPtr<IMediaPosition> position;
        EXPECT_EQ(readerHold.As(IID_IMediaPosition, position), S_OK);
        return position ? position->put_CurrentPosition(ms / 1000.0) : E_FAIL;
    }
    double CurrentSeconds()
    {
        ComPtr<IMediaPosition> position;
        EXPECT_EQ(readerHold.As(IID_IMediaPosition, position), S_OK);
        double seconds = -1;
        EXPECT_EQ(position->get_CurrentPosition(&seconds), S_OK);
        return seconds;
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    CFileReader* reader = nullptr;
    ComPtr<IBaseFilter> readerHold;
    GateRenderer* renderer = nullptr;
    ComPtr<IBaseFilter> rendererHold;
    size_t consumed = 0;
};

// The log and a settings store for one test.
struct Environment {
    explicit Environment(int fastPlaySpeed = 3)
    {
        config.SetAttribute("USR/Application/FastPlay", "speed", fastPlaySpeed);
    }
    testing_support::TempDir dir;
    testing_support::LogCapture log;
    Config config{"", "USR"};
};

} // namespace reader_test
