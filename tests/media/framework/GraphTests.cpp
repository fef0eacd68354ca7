// The graph manager with the test filters: connection, intelligent connection through a
// converter, states, events, the notify message, stopping with samples in flight, release.
#include "TestFilters.h"

#include "media/framework/CaptureGraphBuilder.h"
#include "media/framework/FilterGraph.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace testfilters;

namespace {

// This is the message number handed to SetNotifyWindow and matched in the window procedure below.
constexpr uint32_t kGraphNotify = platform::WM_USER + 13;

template <class Predicate>
bool WaitFor(Predicate done, int timeoutMs = 5000)
{
    auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Wraps pin n of a test filter, so tests can pass it on with Get().
ComPtr<IPin> Pin(CBaseFilter* filter, int n) { return ComPtr<IPin>(filter->GetPin(n)); }

// Each test gets a fresh graph with its control and event interfaces. Test filters are created
// with new and given to the graph.
class GraphTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&graph)),
                  S_OK);
        ASSERT_EQ(graph.As(IID_IMediaControl, control), S_OK);
        ASSERT_EQ(graph.As(IID_IMediaEventEx, events), S_OK);
    }
    void TearDown() override
    {
        // control can be empty if SetUp failed before As succeeded.
        if (control) {
            control->Stop();
        }
        events.Reset();
        control.Reset();
        graph.Reset();
        // This runs after every reference held here is gone. A test filter still alive at this
        // point means a reference leaked somewhere in the test.
        EXPECT_EQ(liveObjects, 0) << "a test filter outlived its graph";
    }

    // Adds a filter made with new: the graph holds the only reference.
    template <class F>
    F* Add(F* filter, const wchar_t* name)
    {
        // hold owns the new object across AddFilter and releases it on return. The returned
        // pointer therefore stays usable only while the graph keeps the filter.
        ComPtr<IBaseFilter> hold(filter);
        EXPECT_TRUE(SUCCEEDED(graph->AddFilter(filter, name)));
        return filter;
    }

    // Every event queued now.
    std::vector<std::pair<LONG, LONG_PTR>> Drain()
    {
        std::vector<std::pair<LONG, LONG_PTR>> found;
        LONG code;
        LONG_PTR p1, p2;
        // A zero timeout makes GetEvent return at once when the queue is empty. Each event's
        // parameters are freed, and only the code and the first parameter are kept.
        while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
            EXPECT_EQ(events->FreeEventParams(code, p1, p2), S_OK);
            found.emplace_back(code, p1);
        }
        return found;
    }

    // Waits for the first event with code.
    bool WaitEvent(LONG wanted, LONG_PTR* param1 = nullptr)
    {
        LONG code;
        LONG_PTR p1, p2;
        // Events with other codes are consumed and skipped. The wait fails once a 5 s GetEvent
        // returns nothing.
        while (events->GetEvent(&code, &p1, &p2, 5000) == S_OK) {
            if (code == wanted) {
                if (param1) {
                    *param1 = p1;
                }
                return true;
            }
        }
        return false;
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEventEx> events;
};

} // namespace

TEST_F(GraphTest, ConnectsOnAgreedTypeAndRefusesOthers)
{
    PatternSettings yuy2;
    yuy2.subtype = MEDIASUBTYPE_YUY2;
    auto* source = Add(new CPatternSource(yuy2), L"Source");
    auto* rgb = Add(new CCountingRenderer(MEDIASUBTYPE_RGB565), L"RGB");
    auto* yuv = Add(new CCountingRenderer(MEDIASUBTYPE_YUY2), L"YUV");

    // Without a type, negotiation fails because the source offers YUY2 and this renderer accepts
    // only RGB565.
    EXPECT_FALSE(SUCCEEDED(graph->ConnectDirect(Pin(source, 0).Get(), Pin(rgb, 0).Get(), nullptr)));
    CMediaType offered = MakeVideoType(MEDIASUBTYPE_YUY2, 8, 4);
    // A refused explicit type must leave both pins unconnected.
    EXPECT_EQ(graph->ConnectDirect(Pin(source, 0).Get(), Pin(rgb, 0).Get(), &offered), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_FALSE(rgb->pin.IsConnected());
    EXPECT_FALSE(source->Stream(0)->IsConnected());

    ASSERT_EQ(graph->ConnectDirect(Pin(source, 0).Get(), Pin(yuv, 0).Get(), nullptr), S_OK);
    CMediaType out, in;
    ASSERT_EQ(Pin(source, 0)->ConnectionMediaType(&out), S_OK);
    ASSERT_EQ(Pin(yuv, 0)->ConnectionMediaType(&in), S_OK);
    EXPECT_TRUE(out == in);
    EXPECT_EQ(in.subtype, MEDIASUBTYPE_YUY2);
    // The source output is now taken, so a second connection from it fails.
    EXPECT_EQ(graph->ConnectDirect(Pin(source, 0).Get(), Pin(rgb, 0).Get(), nullptr), VFW_E_ALREADY_CONNECTED);

    ComPtr<IPin> peer;
    ASSERT_EQ(Pin(yuv, 0)->ConnectedTo(&peer), S_OK);
    EXPECT_EQ(peer.Get(), static_cast<IPin*>(source->Stream(0)));
    EXPECT_EQ(Pin(rgb, 0)->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    // A failed ConnectedTo leaves the peer pointer empty.
    EXPECT_FALSE(peer);
    CMediaType none;
    EXPECT_EQ(Pin(rgb, 0)->ConnectionMediaType(&none), VFW_E_NOT_CONNECTED);
}

TEST_F(GraphTest, IntelligentConnectInsertsARegisteredConverterThatCanBeRemovedAgain)
{
    PatternSettings yuy2;
    yuy2.subtype = MEDIASUBTYPE_YUY2;
    yuy2.frames = 3;
    auto* source = Add(new CPatternSource(yuy2), L"Source");
    auto* sink = Add(new CCountingRenderer(MEDIASUBTYPE_RGB565), L"Output");

    // No converter is registered yet, so nothing can bridge YUY2 to RGB565.
    EXPECT_EQ(graph->Connect(Pin(source, 0).Get(), Pin(sink, 0).Get()), VFW_E_CANNOT_CONNECT);

    // Once the converter class is registered, Connect can insert it. It is then found under its
    // registered name.
    RegisterClass(ClassEntry{CLSID_TestConverter, L"Test Converter", &CTestConverter::CreateInstance, ClassConverter, {}});
    ASSERT_EQ(graph->Connect(Pin(source, 0).Get(), Pin(sink, 0).Get()), S_OK);
    ComPtr<IBaseFilter> converter;
    ASSERT_EQ(graph->FindFilterByName(L"Test Converter", &converter), S_OK);
    CMediaType type;
    ASSERT_EQ(Pin(sink, 0)->ConnectionMediaType(&type), S_OK);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_RGB565);

    // Samples flow through the converter to the end of the stream.
    ASSERT_EQ(control->Run(), S_OK);
    // The source makes 3 frames, and all 3 must pass through the converter before completion.
    EXPECT_TRUE(WaitEvent(EC_COMPLETE));
    EXPECT_EQ(sink->received, 3);
    control->Stop();

    // Undo it the way the movie builder does: disconnect both sides of each link, drop the converter.
    std::vector<ComPtr<IPin>> converterPins = FilterPins(converter.Get());
    // Each converter pin is disconnected on both sides: its peer first, then the pin itself.
    for (ComPtr<IPin>& pin : converterPins) {
        ComPtr<IPin> peer;
        ASSERT_EQ(pin->ConnectedTo(&peer), S_OK);
        EXPECT_EQ(graph->Disconnect(peer.Get()), S_OK);
        EXPECT_EQ(graph->Disconnect(pin.Get()), S_OK);
    }
    // The pin references are dropped, and then the converter reference, so TearDown's live-object
    // check can reach zero.
    converterPins.clear();
    EXPECT_EQ(graph->RemoveFilter(converter.Get()), S_OK);
    converter.Reset();
    EXPECT_FALSE(source->Stream(0)->IsConnected());
    EXPECT_FALSE(sink->pin.IsConnected());
    EXPECT_EQ(graph->FindFilterByName(L"Test Converter", &converter), VFW_E_NOT_FOUND);
    // Unregistering keeps later tests from getting the converter inserted.
    UnregisterClass(CLSID_TestConverter);
}

TEST_F(GraphTest, FiltersAreNamedEnumeratedAndFound)
{
    auto* first = Add(new CCountingRenderer(), L"Output");
    ComPtr<IBaseFilter> second(new CCountingRenderer());
    // A taken name is changed rather than refused: the second "Output" becomes "Output 0001".
    // Adding the same filter again is refused.
    EXPECT_EQ(graph->AddFilter(second.Get(), L"Output"), VFW_S_DUPLICATE_NAME);
    EXPECT_EQ(graph->AddFilter(second.Get(), L"Again"), E_INVALIDARG);
    FILTER_INFO info{};
    ASSERT_EQ(second->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"Output 0001");
    ASSERT_NE(info.pGraph, nullptr);
    // QueryFilterInfo hands back a counted reference to the graph, which must be released.
    info.pGraph->Release();

    ComPtr<IEnumFilters> enumerator;
    ASSERT_EQ(graph->EnumFilters(&enumerator), S_OK);
    IBaseFilter* found[3] = {};
    ULONG fetched = 0;
    // Asking for 3 filters when only 2 exist gives S_FALSE with fetched 2, in the order they were
    // added. Each returned pointer is released.
    EXPECT_EQ(enumerator->Next(3, found, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(found[0], static_cast<IBaseFilter*>(first));
    EXPECT_EQ(found[1], second.Get());
    found[0]->Release();
    found[1]->Release();

    EXPECT_EQ(graph->RemoveFilter(second.Get()), S_OK);
    // A second removal finds nothing. The removed filter no longer points at a graph.
    EXPECT_EQ(graph->RemoveFilter(second.Get()), VFW_E_NOT_FOUND);
    ASSERT_EQ(second->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.pGraph, nullptr);
}

TEST_F(GraphTest, RunPauseStopRepeatedThroughAnInPlaceTransform)
{
    auto* source = Add(new CPatternSource(), L"Source");
    auto* transform = Add(new CInPlaceTest(MEDIASUBTYPE_RGB565), L"Grabber");
    auto* sink = Add(new CCountingRenderer(MEDIASUBTYPE_RGB565), L"Output");
    ASSERT_EQ(graph->Connect(Pin(source, 0).Get(), Pin(transform, 0).Get()), S_OK);
    ASSERT_EQ(graph->Connect(Pin(transform, 1).Get(), Pin(sink, 0).Get()), S_OK);
    // In place: the renderer works on the source's own allocator.
    EXPECT_EQ(sink->pin.PeekAllocator(), source->Stream(0)->Allocator());

    // Each of the five rounds runs, waits for more than 3 new samples, and passes through Pause
    // back to Run before stopping.
    for (int round = 0; round < 5; ++round) {
        int before = sink->received;
        ASSERT_EQ(control->Run(), S_OK);
        ASSERT_TRUE(WaitFor([&] { return sink->received > before + 3; }));
        ASSERT_EQ(control->Pause(), S_OK);
        ASSERT_EQ(control->Run(), S_OK);
        OAFilterState state;
        ASSERT_EQ(control->GetState(0, &state), S_OK);
        EXPECT_EQ(state, State_Running);
        ASSERT_EQ(control->Stop(), S_OK);
        // Stop returns only once the streaming thread has ended and every transformed sample has
        // reached the renderer. It also requires every buffer to be back in the source's
        // allocator.
        EXPECT_EQ(CPatternStream::threadsRunning, 0);
        EXPECT_EQ(transform->transformed, sink->received);
        EXPECT_EQ(static_cast<CMemAllocator*>(source->Stream(0)->Allocator())->Outstanding(), 0);
    }
    // Each sample was changed once in place: the first byte is its index plus one (the pattern
    // stream fills sample n with n & 0xFF and stamps it n tenths of a second).
    ASSERT_GE(sink->lastStart.load(), 0);
    // Example: a last sample stamped 30.0 s is index 300, so its first byte must be 301 & 0xFF =
    // 45.
    const int64_t index = sink->lastStart / (kUnitsPerSecond / 10);
    EXPECT_EQ(sink->lastFirstByte, static_cast<int>((index + 1) & 0xFF));
}

TEST_F(GraphTest, EndOfStreamGivesOneCompletionEventPerRunWhenEveryRendererIsDone)
{
    PatternSettings two;
    two.frames = 4;
    two.streams = 2;
    auto* source = Add(new CPatternSource(two), L"Source");
    auto* a = Add(new CCountingRenderer(), L"A");
    auto* b = Add(new CCountingRenderer(), L"B");
    ASSERT_EQ(graph->Connect(Pin(source, 0).Get(), Pin(a, 0).Get()), S_OK);
    ASSERT_EQ(graph->Connect(Pin(source, 1).Get(), Pin(b, 0).Get()), S_OK);

    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(control->Run(), S_OK);
        // Each round adds one end of stream per renderer, so round 1 waits for a total of 4.
        ASSERT_TRUE(WaitFor([&] { return a->endOfStreams + b->endOfStreams == 2 * (round + 1); }));
        // The pause gives any second, unwanted completion event time to be queued before Drain
        // checks for exactly one.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto found = Drain();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].first, EC_COMPLETE);
        // The completion's first parameter is the result, S_OK here.
        EXPECT_EQ(found[0].second, S_OK);
        ASSERT_EQ(control->Stop(), S_OK);
        // Clearing filled lets the next run produce 4 frames again. That makes 2 rounds × 4 = 8
        // per renderer.
        source->Stream(0)->filled = 0;
        source->Stream(1)->filled = 0;
    }
    EXPECT_EQ(a->received, 8);
    EXPECT_EQ(b->received, 8);
}

TEST_F(GraphTest, EndOfStreamWhilePausedIsReportedWhenTheGraphRuns)
{
    PatternSettings shortStream;
    shortStream.frames = 2;
    auto* source = Add(new CPatternSource(shortStream), L"Source");
    auto* sink = Add(new CCountingRenderer(), L"Output");
    ASSERT_EQ(graph->Connect(Pin(source, 0).Get(), Pin(sink, 0).Get()), S_OK);
    // Paused filters stream already; the renderer keeps the end of the stream to itself.
    ASSERT_EQ(control->Pause(), S_OK);
    // The end of the stream reaches the renderer while the graph is paused.
    ASSERT_TRUE(WaitFor([&] { return sink->endOfStreams == 1; }));
    // No completion is reported while the graph is paused.
    EXPECT_TRUE(Drain().empty());
    ASSERT_EQ(control->Run(), S_OK);
    // Drain does not wait here, so the held completion must already be queued when Run returns.
    auto found = Drain();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first, EC_COMPLETE);
}

TEST_F(GraphTest, FailingFillEndsTheStreamWithAnErrorAbortCarryingTheResult)
{
    PatternSettings failing;
    // The failure comes after three filled samples: the renderer gets 3, then one end of stream.
    // EC_ERRORABORT carries E_OUTOFMEMORY as its first parameter.
    failing.failAt = 3;
    failing.failResult = E_OUTOFMEMORY;
    auto* source = Add(new CPatternSource(failing), L"Source");
    auto* sink = Add(new CCountingRenderer(), L"Output");
    ASSERT_EQ(graph->Connect(Pin(source, 0).Get(), Pin(sink, 0).Get()), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    LONG_PTR result = 0;
    ASSERT_TRUE(WaitEvent(EC_ERRORABORT, &result));
    EXPECT_EQ(static_cast<HRESULT>(result), E_OUTOFMEMORY);
    EXPECT_EQ(sink->received, 3);
    EXPECT_EQ(sink->endOfStreams, 1);
    // The streaming thread ends on its own after the failure, with no Stop.
    EXPECT_TRUE(WaitFor([] { return CPatternStream::threadsRunning == 0; }));
}

TEST_F(GraphTest, EventsPostTheNotifyMessageToTheWindow)
{
    platform::QueueWindowSystem windows;
    // A queued window system is installed for this test only. It is removed at the end of the
    // test.
    platform::SetWindowSystem(&windows);
    int notified = 0;
    // The procedure counts only the notify message that carries lParam 77.
    platform::HWND window = windows.CreateWindow([&](platform::HWND, uint32_t message, platform::WPARAM, platform::LPARAM lParam) {
        if (message == kGraphNotify && lParam == 77) {
            ++notified;
        }
        return platform::LRESULT(0);
    });

    PatternSettings shortStream;
    shortStream.frames = 2;
    auto* source = Add(new CPatternSource(shortStream), L"Source");
    auto* sink = Add(new CCountingRenderer(), L"Output");
    ASSERT_EQ(graph->Connect(Pin(source, 0).Get(), Pin(sink, 0).Get()), S_OK);
    // 77 is the value the graph puts in lParam of each notify message.
    ASSERT_EQ(events->SetNotifyWindow(reinterpret_cast<OAHWND>(window), kGraphNotify, 77), S_OK);
    ASSERT_EQ(control->Run(), S_OK);

    platform::Message message;
    // This waits up to 5 s for the graph to post to the window.
    ASSERT_TRUE(windows.WaitMessage(message, 5000));
    EXPECT_EQ(message.window, window);
    EXPECT_EQ(message.message, kGraphNotify);
    // Dispatching runs the window procedure on this thread, so notified is up to date on the next
    // line.
    windows.DispatchMessage(message);
    EXPECT_EQ(notified, 1);
    // Posting the message does not consume the event; it is still in the queue.
    auto found = Drain();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first, EC_COMPLETE);

    control->Stop();
    // The notify window is cleared before the window is destroyed, so nothing is posted to a dead
    // window.
    events->SetNotifyWindow(0, 0, 0);
    windows.DestroyWindow(window);
    platform::SetWindowSystem(nullptr);
}

TEST_F(GraphTest, StopJoinsEveryThreadWhileSamplesAreInFlight)
{
    PatternSettings many;
    many.buffers = 3;
    auto* source = Add(new CPatternSource(many), L"Source");
    auto* transform = Add(new CInPlaceTest(), L"Grabber");
    auto* sink = Add(new CCountingRenderer(MEDIASUBTYPE_RGB565, 3), L"Output");
    ComPtr<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                               reinterpret_cast<void**>(&builder)),
              S_OK);
    ASSERT_EQ(builder->SetFiltergraph(graph.Get()), S_OK);
    // RenderStream links source to Grabber to Output.
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, static_cast<IBaseFilter*>(source),
                                    transform, sink),
              S_OK);

    for (int round = 0; round < 10; ++round) {
        ASSERT_EQ(control->Run(), S_OK);
        // The wait lasts until the renderer is inside a sample, so Stop always lands with a sample
        // in flight.
        ASSERT_TRUE(WaitFor([&] { return sink->inside > 0; }));
        ASSERT_EQ(control->Stop(), S_OK);
        // After Stop, no sample is inside the renderer and no streaming thread is left. No sample
        // arrives in the next 10 ms or after the stop.
        EXPECT_EQ(sink->inside, 0);
        EXPECT_EQ(CPatternStream::threadsRunning, 0);
        int after = sink->received;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(sink->received, after);
        EXPECT_EQ(sink->receivedAfterStop, 0);
    }
}

TEST_F(GraphTest, CaptureGraphBuilderRendersThroughTheMiddleFilterAndFindsCapturePinInterfaces)
{
    PatternSettings preview;
    preview.category = PIN_CATEGORY_PREVIEW;
    auto* camera = Add(new CPatternSource(), L"Source");
    auto* previewOnly = Add(new CPatternSource(preview), L"Preview");
    auto* middle = Add(new CInPlaceTest(), L"Grabber");
    auto* sink = Add(new CCountingRenderer(), L"Output");
    ComPtr<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                               reinterpret_cast<void**>(&builder)),
              S_OK);
    IBaseFilter* cameraFilter = camera;
    // Without a graph set, the builder answers E_UNEXPECTED.
    EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, cameraFilter, middle, sink), E_UNEXPECTED);
    ASSERT_EQ(builder->SetFiltergraph(graph.Get()), S_OK);

    ComPtr<IPin> capturePin;
    // FindInterface with IID_IPin returns the source pin of the capture category: the camera's
    // stream 0.
    ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, nullptr, cameraFilter, IID_IPin,
                                     reinterpret_cast<void**>(&capturePin)),
              S_OK);
    EXPECT_EQ(capturePin.Get(), static_cast<IPin*>(camera->Stream(0)));
    // A source whose only pin is a preview pin has no capture pin, so both the lookup and
    // RenderStream fail with E_FAIL.
    EXPECT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, nullptr, previewOnly, IID_IPin,
                                     reinterpret_cast<void**>(&capturePin)),
              E_FAIL);
    EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, static_cast<IBaseFilter*>(previewOnly),
                                    middle, sink),
              E_FAIL);

    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, cameraFilter, middle, sink), S_OK);
    EXPECT_TRUE(camera->Stream(0)->IsConnected());
    EXPECT_TRUE(sink->pin.IsConnected());
    ComPtr<IPin> upstream;
    ASSERT_EQ(sink->pin.ConnectedTo(&upstream), S_OK);
    // The renderer's input is fed by the middle filter's output, which is pin 1.
    EXPECT_EQ(upstream.Get(), Pin(middle, 1).Get());
}

TEST_F(GraphTest, AddSourceFilterOpensFilesThroughTheSourceRegisteredForTheirExtension)
{
    ComPtr<IBaseFilter> source;
    // Before registration, no source answers ".tst".
    EXPECT_EQ(graph->AddSourceFilter(L"clip.tst", L"Source", &source), VFW_E_CANNOT_LOAD_SOURCE_FILTER);
    RegisterClass(ClassEntry{CLSID_TestFileSource, L"Test Source", &CPatternSource::CreateInstance, ClassFileSource,
                             {L".tst"}});
    // ".avi" is not among the extensions given to the test source.
    EXPECT_EQ(graph->AddSourceFilter(L"clip.avi", L"Source", &source), VFW_E_CANNOT_LOAD_SOURCE_FILTER);
    // The extension matches regardless of case and with a directory in the path. The source is
    // given the name exactly as written.
    ASSERT_EQ(graph->AddSourceFilter(L"/videos/Clip.TST", L"Source", &source), S_OK);
    ComPtr<IBaseFilter> found;
    ASSERT_EQ(graph->FindFilterByName(L"Source", &found), S_OK);
    EXPECT_EQ(found, source);
    EXPECT_EQ(static_cast<CPatternSource*>(static_cast<CSource*>(source.Get()))->loaded, L"/videos/Clip.TST");
    // Unregistering keeps the test source out of later tests.
    UnregisterClass(CLSID_TestFileSource);
}

TEST_F(GraphTest, VideoSizeFailsWithoutAnAnsweringFilter)
{
    // The graph holds only a renderer that gives no video size, so GetVideoSize through the graph
    // fails.
    Add(new CCountingRenderer(), L"Output");
    ComPtr<IBasicVideo> video;
    ASSERT_EQ(graph.As(IID_IBasicVideo, video), S_OK);
    LONG width = 0, height = 0;
    EXPECT_FALSE(SUCCEEDED(video->GetVideoSize(&width, &height)));
}

// A source position that records its callbacks, and a pass-through on a renderer's input.
class TestPosition : public CSourcePosition {
public:
    explicit TestPosition(CCritSec* lock) : CSourcePosition("TestPosition", nullptr, nullptr, lock)
    {
        // Duration and stop are both 25 s, which the pass-through reports as 25.0.
        m_Duration = m_Stop = 25 * kUnitsPerSecond;
    }
    HRESULT get_CurrentPosition(REFTIME* time) override
    {
        *time = m_Start / double(kUnitsPerSecond);
        return S_OK;
    }
    HRESULT ChangeStart() override
    {
        // starts counts how many times the start was changed.
        ++starts;
        return S_OK;
    }
    HRESULT ChangeStop() override { return S_OK; }
    HRESULT ChangeRate() override { return S_OK; }
    int starts = 0;
};

class PositionedSource : public CPatternSource {
public:
    // The position shares the filter's positionLock. The filter holds one non-delegating
    // reference, which its destructor releases.
    PositionedSource() : position(new TestPosition(&positionLock)) { position->NonDelegatingAddRef(); }
    ~PositionedSource() override { position->NonDelegatingRelease(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        // Only IMediaPosition goes to the position object; every other interface goes through the
        // pattern source.
        if (iid == IID_IMediaPosition) {
            return position->NonDelegatingQueryInterface(iid, object);
        }
        return CPatternSource::NonDelegatingQueryInterface(iid, object);
    }
    CCritSec positionLock;
    TestPosition* position;
};

TEST_F(GraphTest, PositionRequestsPassUpstreamFromTheRenderer)
{
    auto* source = Add(new PositionedSource(), L"Source");
    auto* sink = Add(new CCountingRenderer(), L"Output");
    ComPtr<IMediaPosition> passThru;
    // The pass-through sits on the renderer's input pin. Before a connection it has no upstream
    // pin to ask, so the duration fails.
    auto* object = new CPosPassThru("CPosPassThru", nullptr, nullptr, &sink->pin);
    ASSERT_EQ(object->NonDelegatingQueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&passThru)), S_OK);
    REFTIME duration = 0;
    EXPECT_EQ(passThru->get_Duration(&duration), VFW_E_NOT_CONNECTED);

    ASSERT_EQ(graph->Connect(Pin(source, 0).Get(), Pin(sink, 0).Get()), S_OK);
    ASSERT_EQ(passThru->get_Duration(&duration), S_OK);
    EXPECT_DOUBLE_EQ(duration, 25.0);
    // Setting 12.5 s reaches the source as one start change. Reading the position back returns
    // 12.5.
    ASSERT_EQ(passThru->put_CurrentPosition(12.5), S_OK);
    EXPECT_EQ(source->position->starts, 1);
    REFTIME now = 0;
    ASSERT_EQ(passThru->get_CurrentPosition(&now), S_OK);
    EXPECT_DOUBLE_EQ(now, 12.5);

    // The graph passes its own position requests to the same place.
    ComPtr<IMediaPosition> graphPosition;
    // The graph's IMediaPosition also reaches the source, giving the same 25 s.
    ASSERT_EQ(graph.As(IID_IMediaPosition, graphPosition), S_OK);
    ASSERT_EQ(graphPosition->get_Duration(&duration), S_OK);
    EXPECT_DOUBLE_EQ(duration, 25.0);
}
