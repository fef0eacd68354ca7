// Edges of streaming that depend on timing between threads, each made certain by a test filter
// that acts inside the window: an end of stream while the renderer is being run, and a source
// released while its worker still runs.
#include "TestFilters.h"

#include "media/framework/FilterGraph.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace testfilters;

namespace {

class CWindowRenderer;

// Takes an end of stream from inside the filter's Run, as a streaming thread may deliver it at
// that moment: before or after the pin's own Run.
class CWindowPin : public CRenderedInputPin {
public:
    CWindowPin(CWindowRenderer* filter, CCritSec* lock, HRESULT* result);
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        return type->majortype == MEDIATYPE_Video && VideoInfo(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Run(REFERENCE_TIME start) override
    {
        if (endBeforeRun) {
            EXPECT_EQ(EndOfStream(), S_OK);
        }
        const HRESULT hr = CRenderedInputPin::Run(start);
        if (!endBeforeRun) {
            EXPECT_EQ(EndOfStream(), S_OK);
        }
        return hr;
    }
    bool endBeforeRun = false;
};

class CWindowRenderer : public CBaseFilter {
public:
    CWindowRenderer() : CBaseFilter("CWindowRenderer", nullptr, &lock, GUID_NULL), pin(this, &lock, &result) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }

    CCritSec lock;
    HRESULT result = S_OK;
    CWindowPin pin;
};

CWindowPin::CWindowPin(CWindowRenderer* filter, CCritSec* lock, HRESULT* result)
    : CRenderedInputPin("CWindowPin", filter, lock, result, L"In")
{
}

class CProbeSource;

// Fills until it is asked to stop, touching its own members on the way; notes in its destructor
// whether the worker was still there.
class CProbeStream : public CSourceStream {
public:
    CProbeStream(HRESULT* result, CProbeSource* filter);
    ~CProbeStream() override { workerAliveInDestructor = ThreadExists(); }

    HRESULT GetMediaType(int position, CMediaType* type) override
    {
        if (position < 0) {
            return E_INVALIDARG;
        }
        if (position > 0) {
            return VFW_S_NO_MORE_ITEMS;
        }
        *type = MakeVideoType(MEDIASUBTYPE_RGB565, 8, 4);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
    {
        request->cBuffers = 1;
        request->cbBuffer = static_cast<LONG>(m_mt.GetSampleSize());
        ALLOCATOR_PROPERTIES actual{};
        return allocator->SetProperties(request, &actual);
    }
    HRESULT FillBuffer(IMediaSample*) override
    {
        while (!StopRequested()) {
            ++spins;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return S_FALSE;
    }

    std::atomic<int> spins{0};
    static std::atomic<bool> workerAliveInDestructor;
};

std::atomic<bool> CProbeStream::workerAliveInDestructor{false};

class CProbeSource : public CSource {
public:
    CProbeSource() : CSource("CProbeSource", nullptr, GUID_NULL)
    {
        HRESULT hr = S_OK;
        stream = new CProbeStream(&hr, this);
    }
    CProbeStream* stream;
};

CProbeStream::CProbeStream(HRESULT* result, CProbeSource* filter) : CSourceStream("CProbeStream", result, filter, L"Out")
{
}

} // namespace

// The filter runs before its pins hear of it, so an end of stream in the middle of Run is
// reported exactly once, whichever side of the pin's Run it falls on.
TEST(StreamEdgeTest, EndOfStreamDuringRunCompletesExactlyOnce)
{
    for (const bool endBeforeRun : {false, true}) {
        SCOPED_TRACE(endBeforeRun ? "end before the pin's Run" : "end after the pin's Run");
        ComPtr<IGraphBuilder> graph;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&graph)),
                  S_OK);
        ComPtr<IMediaControl> control;
        ComPtr<IMediaEventEx> events;
        ASSERT_EQ(graph.As(IID_IMediaControl, control), S_OK);
        ASSERT_EQ(graph.As(IID_IMediaEventEx, events), S_OK);
        PatternSettings endless;
        endless.frames = -1;
        auto* pattern = new CPatternSource(endless);
        ComPtr<IBaseFilter> source(pattern);
        auto* renderer = new CWindowRenderer();
        ComPtr<IBaseFilter> sink(renderer);
        renderer->pin.endBeforeRun = endBeforeRun;
        ASSERT_EQ(graph->AddFilter(source.Get(), L"Source"), S_OK);
        ASSERT_EQ(graph->AddFilter(sink.Get(), L"Sink"), S_OK);
        ASSERT_EQ(graph->Connect(ComPtr<IPin>(pattern->GetPin(0)).Get(), ComPtr<IPin>(renderer->GetPin(0)).Get()), S_OK);
        ASSERT_EQ(control->Run(), S_OK);
        int completions = 0;
        LONG code;
        LONG_PTR p1, p2;
        while (events->GetEvent(&code, &p1, &p2, 300) == S_OK) {
            completions += code == EC_COMPLETE ? 1 : 0;
            events->FreeEventParams(code, p1, p2);
        }
        EXPECT_EQ(completions, 1);
        ASSERT_EQ(control->Stop(), S_OK);
    }
}

// The last reference to a source whose worker still runs (its peer let go without a stop) ends
// the worker before the derived stream is destroyed.
TEST(StreamEdgeTest, FinalReleaseEndsTheWorkerBeforeTheDerivedStreamGoes)
{
    CProbeStream::workerAliveInDestructor = true;
    auto* renderer = new CCountingRenderer();
    ComPtr<IBaseFilter> sink(renderer);
    auto* source = new CProbeSource();
    source->NonDelegatingAddRef();
    ComPtr<IPin> out(source->stream);
    ASSERT_EQ(out->Connect(&renderer->pin, nullptr), S_OK);
    out.Reset();
    ASSERT_EQ(source->Pause(), S_OK);
    CProbeStream* stream = source->stream;
    ASSERT_TRUE(stream->ThreadExists());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (stream->spins == 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(stream->spins, 0);
    // The renderer is stopped, so its side of the connection may go; its reference on the
    // source goes with it.
    ASSERT_EQ(renderer->pin.Disconnect(), S_OK);
    source->NonDelegatingRelease();
    EXPECT_FALSE(CProbeStream::workerAliveInDestructor);
}
