// The reader's worker against the application's thread: a stop while the sink paces out a long
// frame, frame times a header may not claim, and seeks while paused racing the worker's fills.
#include "ReaderFixtures.h"

#include "playback/BitmapSink.h"

#include <atomic>
#include <thread>

using namespace reader_test;

namespace {

// Keeps only the frame shown last, so that a worker running freely needs no memory.
class LastFramePin : public CBaseInputPin {
public:
    LastFramePin(CBaseFilter* filter, CCritSec* lock, HRESULT* result)
        : CBaseInputPin("LastFramePin", filter, lock, result, L"In")
    {
    }
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        return type->subtype == MEDIASUBTYPE_RGB565 && VideoInfo(*type) ? S_OK : E_INVALIDARG;
    }
    HRESULT Receive(IMediaSample* sample) override
    {
        HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr != S_OK) {
            return hr;
        }
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        lastId = FrameIdOf(std::vector<uint8_t>(data, data + sample->GetActualDataLength()));
        ++samples;
        return S_OK;
    }
    std::atomic<int> lastId{-3};
    std::atomic<int> samples{0};
};

class LastFrameRenderer : public CBaseFilter {
public:
    LastFrameRenderer() : CBaseFilter("LastFrameRenderer", nullptr, &lock, GUID_NULL), pin(this, &lock, &result) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }
    CCritSec lock;
    HRESULT result = S_OK;
    LastFramePin pin;
};

// A graph with a reader loaded with one file, connected to renderer.
struct ReaderGraph {
    ReaderGraph(const std::string& path, IBaseFilter* renderer, IPin* input)
    {
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&graph)),
                  S_OK);
        EXPECT_EQ(graph.As(IID_IMediaControl, control), S_OK);
        reader = new CFileReader();
        readerHold = ComPtr<IBaseFilter>(reader);
        EXPECT_EQ(reader->Load(List({path}).c_str()), S_OK);
        EXPECT_EQ(graph->AddFilter(reader, L"Reader"), S_OK);
        EXPECT_EQ(graph->AddFilter(renderer, L"Renderer"), S_OK);
        connected = graph->ConnectDirect(reader->GetPin(0), input, nullptr) == S_OK;
    }
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    CFileReader* reader = nullptr;
    ComPtr<IBaseFilter> readerHold;
    bool connected = false;
};

template <class Predicate>
bool WaitFor(Predicate done, int timeoutMs = 5000)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

// The graph stops the reader first while its worker sleeps in the sink's pacing: the stop ends
// that sleep instead of waiting the 5 s frame out.
TEST(ReaderThreads, StopDuringALongFrameReturnsWithoutWaitingItOut)
{
    Environment env;
    FileSpec slow;
    slow.frameTime = 5000000; // 5 s a frame
    slow.frames = Frames(0, 3);
    const std::string path = WriteCapture(env.dir, "slow.cpt", slow);

    CBitmapSink* sink = CBitmapSink::Create();
    ComPtr<IBaseFilter> sinkHold(sink);
    sink->Release(); // Create's reference; sinkHold keeps one
    std::atomic<int> paints{0};
    sink->SetCallback([&](const platform::HDC&, const platform::HBITMAP&, int32_t, int32_t) {
        ++paints;
        return S_OK;
    });
    ReaderGraph playback(path, sink, sink->GetPin(0));
    ASSERT_TRUE(playback.connected);
    IMediaControl* control = playback.control.Get();
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_TRUE(WaitFor([&] { return paints > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the worker is in the pacing now

    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(control->Stop(), S_OK);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
    EXPECT_LT(took.count(), 2500) << "the stop waited for the frame time";
    EXPECT_EQ(paints, 1);
    sink->SetCallback(nullptr);
}

// A frame time above 10 s in a header is damage: such a file is not played (its pacing would
// hold a stop for as long). 10 s itself still plays.
TEST(ReaderThreads, FrameTimesAboveTenSecondsAreRefused)
{
    struct Case {
        int32_t frameTime;
        bool plays;
    };
    for (const Case c : {Case{10000000, true}, Case{10000001, false}, Case{0x7FFFFFFF, false}}) {
        SCOPED_TRACE(c.frameTime);
        Environment env;
        FileSpec spec;
        spec.frameTime = c.frameTime;
        spec.frames = Frames(0, 2);
        spec.end = kT0 + 2 * kFrameUnits;
        const std::string path = WriteCapture(env.dir, "a.cpt", spec);
        CFileReader* reader = new CFileReader();
        ComPtr<IBaseFilter> hold(reader);
        EXPECT_EQ(SUCCEEDED(reader->Load(List({path}).c_str())), c.plays);
        EXPECT_EQ(env.log.Contains("us per frame: '" + path + "'"), !c.plays);
    }
}

// Seeks while paused, made while the worker fills freely: each one is shown, none is lost
// between the worker's look at the refresh request and its clearing of it.
TEST(ReaderThreads, EverySeekWhilePausedIsShown)
{
    Environment env;
    FileSpec spec;
    spec.frames = Frames(0, 10);
    const std::string path = WriteCapture(env.dir, "a.cpt", spec);

    auto* renderer = new LastFrameRenderer();
    ComPtr<IBaseFilter> rendererHold(renderer);
    ReaderGraph playback(path, renderer, &renderer->pin);
    ASSERT_TRUE(playback.connected);
    IMediaControl* control = playback.control.Get();
    ASSERT_EQ(control->Pause(), S_OK);
    ASSERT_TRUE(WaitFor([&] { return renderer->pin.lastId == 0; }));

    ComPtr<IMediaPosition> position;
    ASSERT_EQ(playback.readerHold.As(IID_IMediaPosition, position), S_OK);
    // Frame k ends at (k + 1) frame times; a seek there shows frame k.
    for (int round = 0; round < 60; ++round) {
        const int frame = round % 2 ? 2 + round % 7 : 0;
        ASSERT_EQ(position->put_CurrentPosition((frame + 1) * kFrameTime / 1e6), S_OK);
        ASSERT_TRUE(WaitFor([&] { return renderer->pin.lastId == frame; }, 2000)) << "seek " << round << " lost";
    }
    ASSERT_EQ(control->Stop(), S_OK);
}
