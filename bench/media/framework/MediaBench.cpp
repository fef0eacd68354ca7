// Framework overhead per sample: a source streams empty samples through an in-place transform
// into a renderer, none of which touches the payload, so the time is the framework's own
// (buffer loan, fill call, delivery, receive checks, transform call, return of the buffer).
#include "media/framework/FilterGraph.h"
#include "media/framework/ObjectFactory.h"
#include "media/framework/Source.h"
#include "media/framework/TransInPlaceFilter.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

// RGB565 video at 320x240 and 16 bits. The sample size is 320*240*2 = 153,600 bytes, and
// DecideBufferSize reads it back from the pin's type.
CMediaType BenchType()
{
    CMediaType type(MEDIATYPE_Video);
    type.SetSubtype(&MEDIASUBTYPE_RGB565);
    type.SetFormatType(&FORMAT_VideoInfo);
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    info->bmiHeader.biWidth = 320;
    info->bmiHeader.biHeight = 240;
    info->bmiHeader.biBitCount = 16;
    info->bmiHeader.biSizeImage = GetBitmapSize(&info->bmiHeader);
    type.SetSampleSize(info->bmiHeader.biSizeImage);
    return type;
}

class BenchStream : public CSourceStream {
public:
    // left counts the samples still to be delivered.
    BenchStream(CSource* filter, int64_t count) : CSourceStream("BenchStream", nullptr, filter, L"Out"), left(count) {}
    HRESULT FillBuffer(IMediaSample* sample) override
    {
        // S_FALSE from FillBuffer ends the stream, so exactly count samples are delivered and the
        // renderer then sees end of stream.
        if (left-- <= 0) {
            return S_FALSE;
        }
        // Consecutive one-unit time spans: 0-1, then 1-2, and so on.
        REFERENCE_TIME start = time, stop = time + 1;
        ++time;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(true);
        return S_OK;
    }
    // Offers one media type at position 0; larger positions report no more items.
    HRESULT GetMediaType(int position, CMediaType* type) override
    {
        if (position != 0) {
            return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
        }
        *type = BenchType();
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
    {
        // Asks for three buffers of the sample size, aligned to 16 bytes, with no prefix.
        ALLOCATOR_PROPERTIES wanted{3, static_cast<LONG>(m_mt.GetSampleSize()), 16, 0};
        ALLOCATOR_PROPERTIES actual{};
        return allocator->SetProperties(&wanted, &actual);
    }
    int64_t left;
    REFERENCE_TIME time = 0;
};

class BenchSource : public CSource {
public:
    // CSourceStream adds itself to the filter's pins in its constructor, so the pointer need not
    // be kept.
    explicit BenchSource(int64_t count) : CSource("BenchSource", nullptr, GUID_NULL) { new BenchStream(this, count); }
};

class PassThrough : public CTransformInPlaceFilter {
public:
    PassThrough() : CTransformInPlaceFilter("PassThrough", nullptr, GUID_NULL, nullptr) {}
    HRESULT CheckInputType(const CMediaType* type) override
    {
        return type->majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The transform does nothing, so its time is the framework's own call overhead.
    HRESULT Transform(IMediaSample*) override { return S_OK; }
};

class NullRenderer;

class NullPin : public CRenderedInputPin {
public:
    NullPin(CBaseFilter* filter, CCritSec* lock) : CRenderedInputPin("NullPin", filter, lock, nullptr, L"In") {}
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        // Accepts only RGB565, which BenchType offers.
        return type->subtype == MEDIASUBTYPE_RGB565 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Receive(IMediaSample* sample) override
    {
        // Counts only the samples the base Receive accepted with S_OK.
        HRESULT hr = CRenderedInputPin::Receive(sample);
        if (hr == S_OK) {
            ++received;
        }
        return hr;
    }
    int64_t received = 0;
};

class NullRenderer : public CBaseFilter {
public:
    // The filter and its pin share one lock.
    NullRenderer() : CBaseFilter("NullRenderer", nullptr, &lock, GUID_NULL), pin(this, &lock) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }
    CCritSec lock;
    NullPin pin;
};

// The pin index is per filter. For the transform, 0 is its input and 1 its output.
IPin* PinOf(CBaseFilter* filter, int n) { return filter->GetPin(n); }

// One graph run of `samples` samples per iteration, timed from Run to the completion event.
void BM_SourceTransformRenderer(benchmark::State& state)
{
    const int64_t samples = state.range(0);
    int64_t delivered = 0;
    int64_t runNs = 0; // from Run to the completion event, summed over iterations
    for (auto _ : state) {
        // Building and connecting the graph stays outside the timed part.
        state.PauseTiming();
        ComPtr<IGraphBuilder> graph;
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void**>(&graph));
        ComPtr<IMediaControl> control;
        ComPtr<IMediaEventEx> events;
        graph.As(IID_IMediaControl, control);
        graph.As(IID_IMediaEventEx, events);
        auto* source = new BenchSource(samples);
        auto* transform = new PassThrough();
        auto* renderer = new NullRenderer();
        // Each ComPtr holds a reference to its filter for the rest of the iteration.
        ComPtr<IBaseFilter> holdSource(source), holdTransform(transform), holdRenderer(renderer);
        graph->AddFilter(source, L"Source");
        graph->AddFilter(transform, L"Grabber");
        graph->AddFilter(renderer, L"Output");
        if (FAILED(graph->Connect(PinOf(source, 0), PinOf(transform, 0))) ||
            FAILED(graph->Connect(PinOf(transform, 1), PinOf(renderer, 0)))) {
            state.SkipWithError("connection failed");
            break;
        }
        control->Pause();
        state.ResumeTiming();

        auto begin = std::chrono::steady_clock::now();
        control->Run();
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // Waits for EC_COMPLETE. The loop also ends if GetEvent returns anything but S_OK, such as
        // after 10000 ms with no event.
        while (events->GetEvent(&code, &p1, &p2, 10000) == S_OK && code != EC_COMPLETE) {
        }

        // runNs is kept apart from the framework's timer, so ns_per_sample covers only Run to
        // completion.
        runNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin).count();
        state.PauseTiming();
        control->Stop();
        delivered += renderer->pin.received;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(delivered);
    // With 100,000 samples in 50 ms, this gives 500 ns per sample. The check avoids dividing by
    // zero when nothing arrived.
    state.counters["ns_per_sample"] = delivered ? static_cast<double>(runNs) / delivered : 0.0;
}

} // namespace

// Real time is used because the samples flow on the graph's own threads, not the benchmark thread.
BENCHMARK(BM_SourceTransformRenderer)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
