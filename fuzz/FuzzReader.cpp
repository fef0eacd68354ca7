// Capture files through the recording reader with seeks and frame steps while paused, and a
// stretch of playing. Input: eight operation bytes, then the bytes of a capture file.
// Properties: nothing crashes, hangs or reads out of bounds; every sample has the picture's size.
#include "FuzzCodecLibrary.h"

#include "media/framework/FilterGraph.h"
#include "media/framework/MediaType.h"
#include "media/framework/ObjectFactory.h"
#include "playback/FileReader.h"
#include "foundation/Util.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class CountingPin : public CBaseInputPin {
public:
    CountingPin(CBaseFilter* filter, CCritSec* lock, HRESULT* result)
        : CBaseInputPin("CountingPin", filter, lock, result, L"In")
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
        const VIDEOINFOHEADER* info = VideoInfo(m_mt);
        FUZZ_CHECK(info);
        FUZZ_CHECK(sample->GetActualDataLength() == info->bmiHeader.biWidth * info->bmiHeader.biHeight * 2);
        ++samples;
        return S_OK;
    }
    std::atomic<int> samples{0};
};

class CountingRenderer : public CBaseFilter {
public:
    CountingRenderer() : CBaseFilter("CountingRenderer", nullptr, &lock, GUID_NULL), pin(this, &lock, &result) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }
    CCritSec lock;
    HRESULT result = S_OK;
    CountingPin pin;
};

// Waits until the renderer has more samples (or 50 ms, when the stream has no more to give): one
// after a seek or a step while paused (the frame shown there), two while playing.
void Settle(CountingRenderer* renderer, int more)
{
    const int wanted = renderer->pin.samples + more;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (renderer->pin.samples < wanted && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

} // namespace

FUZZ_KEEP_CODEC_LIBRARY

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    uint8_t operations[8];
    for (uint8_t& operation : operations) {
        operation = input.Byte();
    }
    fuzz::ClearScratch();
    const std::string path = fuzz::WriteScratch("a.cpt", input.Rest(), input.RestSize());

    ComPtr<IGraphBuilder> graph;
    FUZZ_CHECK(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph)) == S_OK);
    ComPtr<IMediaControl> control;
    FUZZ_CHECK(graph.As(IID_IMediaControl, control) == S_OK);
    auto* reader = new CFileReader();
    ComPtr<IBaseFilter> readerHold(reader);
    if (FAILED(reader->Load(Util::AnsiToUnicode(path + "\t" + path).c_str()))) {
        return 0;
    }
    auto* renderer = new CountingRenderer();
    ComPtr<IBaseFilter> rendererHold(renderer);
    FUZZ_CHECK(graph->AddFilter(reader, L"Reader") == S_OK);
    FUZZ_CHECK(graph->AddFilter(renderer, L"Renderer") == S_OK);
    if (graph->ConnectDirect(reader->GetPin(0), &renderer->pin, nullptr) != S_OK) {
        return 0;
    }
    ComPtr<IMediaPosition> position;
    FUZZ_CHECK(readerHold.As(IID_IMediaPosition, position) == S_OK);
    double duration = 0;
    position->get_Duration(&duration);
    double period = 0;
    reader->GetFramePeriod(&period);
    control->Pause();
    Settle(renderer, 1);
    for (const uint8_t operation : operations) {
        double now = 0;
        position->get_CurrentPosition(&now);
        switch (operation & 3) {
        case 0: // a seek anywhere, before the start and past the end included
            position->put_CurrentPosition(duration * ((operation >> 2) - 8) / 48.0);
            break;
        case 1: // a frame step forward
            position->put_CurrentPosition(now + period);
            break;
        case 2: // a frame step back
            position->put_CurrentPosition(now - period);
            break;
        case 3: // a little playing, fast or not
            reader->SetFastPlay(operation & 4);
            control->Run();
            Settle(renderer, 2);
            control->Pause();
            break;
        }
        Settle(renderer, 1);
    }
    control->Stop();
    return 0;
}
