// The capture filter through the framework: the test-pattern camera in every format to a sink,
// capabilities and format choice, zoom, camera choice by "VCapName", intelligent connection of a
// YUY2 or MJPEG camera to a sink that takes only YV12, and a camera unplugged while streaming.
#include "PlatformFilterSupport.h"
#include "TestFilters.h"

#include "media/framework/CaptureGraphBuilder.h"
#include "media/filters/ColourConversion.h"
#include "media/framework/FilterGraph.h"
#include "media/filters/PlatformFilters.h"
#include "media/filters/TestPatternCamera.h"
#include "media/filters/VideoCapture.h"
#include "media/filters/VideoMediaType.h"
#include "platform/Text.h"
#include "platform/Trace.h"
#include "support/media/FakeVideoDevices.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <set>

using media::PixelFormat;
using media::VideoFormat;
using platformfilters::AsYV12;
using platformfilters::CFrameSink;
using platformfilters::CNameBag;
using testing_support::FakeCamera;

namespace {

std::mutex traceLock;
// Trace lines may arrive from the filters' own threads, so every access goes through traceLock.
std::vector<std::string> traced; // lines of the lower layers during a test; traceLock

// Matches the trace sink's signature; the level is ignored.
void CollectTrace(int, const std::string& line)
{
    std::lock_guard<std::mutex> guard(traceLock);
    traced.push_back(line);
}

// Reports whether any collected line contains the text.
bool Traced(const std::string& text)
{
    std::lock_guard<std::mutex> guard(traceLock);
    for (const std::string& line : traced) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

FakeCamera YuyvWebcam()
{
    FakeCamera c;
    c.card = "YUYV webcam";
    // One YUYV format at two sizes, 30 fps each, so the filter lists two capabilities.
    c.formats = {{V4L2_PIX_FMT_YUYV, {{176, 144, {{1, 30}}}, {320, 240, {{1, 30}}}}}};
    return c;
}

class CaptureFilterTest : public ::testing::Test {
protected:
    // Tests call TearDown and then SetUp to start afresh within one test, so both must leave the
    // fixture reusable.
    void SetUp() override
    {
        // The variable is cleared so that the filter looks at the fake devices unless a test asks
        // for the test pattern.
        unsetenv("TAVREL_CAMERA");
        // The platform filters are registered before any CoCreateInstance call for them.
        RegisterPlatformFilters();
        {
            std::lock_guard<std::mutex> guard(traceLock);
            traced.clear();
        }
        // The sink is installed before any filter is made, so the lines written while the camera
        // is chosen are collected.
        platform::SetTraceSink(&CollectTrace);
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&graph)),
                  S_OK);
        ASSERT_EQ(graph.As(IID_IMediaControl, control), S_OK);
        ASSERT_EQ(graph.As(IID_IMediaEventEx, events), S_OK);
    }
    void TearDown() override
    {
        // control is null if SetUp failed before getting it.
        if (control) {
            EXPECT_TRUE(SUCCEEDED(control->Stop()));
        }
        config.Reset();
        cameraControl.Reset();
        capture.Reset();
        events.Reset();
        control.Reset();
        graph.Reset();
        platform::SetTraceSink(nullptr);
        unsetenv("TAVREL_CAMERA");
    }

    // A capture filter loaded with name (no Load when null), in the graph as "Source".
    void MakeCapture(const wchar_t* name)
    {
        ASSERT_EQ(CoCreateInstance(CLSID_VideoCapture, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&capture)),
                  S_OK);
        // A null name creates the filter without a Load.
        if (name) {
            ComPtr<IPersistPropertyBag> persist;
            ASSERT_EQ(capture.As(IID_IPersistPropertyBag, persist), S_OK);
            // AddRef and Release on the bag always return 1 and never delete it, so a bag on the
            // stack lasts through Load.
            CNameBag bag(name);
            ASSERT_EQ(persist->Load(&bag, nullptr), S_OK);
        }
        ASSERT_EQ(graph->AddFilter(capture.Get(), L"Source"), S_OK);
        ComPtr<ICaptureGraphBuilder2> builder;
        ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                                   reinterpret_cast<void**>(&builder)),
                  S_OK);
        ASSERT_EQ(builder->SetFiltergraph(graph.Get()), S_OK);
        // IAMStreamConfig is found on the capture pin through the builder, which already has the
        // graph.
        ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, nullptr, capture.Get(), IID_IAMStreamConfig,
                                         reinterpret_cast<void**>(&config)),
                  S_OK);
        ASSERT_EQ(capture.As(IID_IAMCameraControl, cameraControl), S_OK);
    }

    CFrameSink* AddSink(std::vector<GUID> accepted, size_t keep = 16)
    {
        // The graph keeps the filter after AddFilter, so the raw pointer returned stays usable
        // while the graph lives.
        auto* sink = new CFrameSink(std::move(accepted), keep);
        ComPtr<IBaseFilter> hold(sink);
        EXPECT_EQ(graph->AddFilter(sink, L"Output"), S_OK);
        return sink;
    }

    HRESULT ConnectToSink(CFrameSink* sink)
    {
        std::vector<ComPtr<IPin>> pins = FilterPins(capture.Get());
        // Connects the capture filter's first pin to the sink; the graph may put a converter
        // between them, as the YV12-only tests show.
        return graph->Connect(pins.at(0).Get(), ComPtr<IPin>(sink->GetPin(0)).Get());
    }

    // Capability i as a format.
    VideoFormat Capability(int i)
    {
        AM_MEDIA_TYPE* type = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps{};
        // The caps struct is filled but not used; only the media type is turned into a format and
        // then freed.
        EXPECT_EQ(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
        VideoFormat format;
        EXPECT_TRUE(type && media::VideoFormatFromMediaType(*type, format));
        DeleteMediaType(type);
        return format;
    }

    HRESULT Choose(const VideoFormat& format)
    {
        // Builds the media type for the format and offers it through IAMStreamConfig.
        CMediaType type = media::MakeVideoMediaType(format);
        return config->SetFormat(&type);
    }

    size_t FilterCount()
    {
        ComPtr<IEnumFilters> all;
        graph->EnumFilters(&all);
        size_t n = 0;
        IBaseFilter* f = nullptr;
        // Each enumerated filter is released at once, so the count holds no references.
        while (all->Next(1, &f, nullptr) == S_OK) {
            f->Release();
            ++n;
        }
        return n;
    }

    // Declared first, so it is destroyed after every interface below it.
    testing_support::FakeVideoDevices devices; // no camera unless a test adds one
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEventEx> events;
    ComPtr<IBaseFilter> capture;
    ComPtr<IAMStreamConfig> config;
    ComPtr<IAMCameraControl> cameraControl;
};

} // namespace

TEST_F(CaptureFilterTest, TestPatternCameraDeliversEveryFormatToARenderer)
{
    testing_support::ManualClock clock;
    const VideoFormat formats[] = {{PixelFormat::UYVY, 176, 144, kUnitsPerSecond / 30},
                                   {PixelFormat::YUY2, 320, 240, kUnitsPerSecond / 15},
                                   {PixelFormat::YV12, 640, 480, kUnitsPerSecond / 15},
                                   {PixelFormat::RGB565, 176, 144, kUnitsPerSecond / 15}};
    for (const VideoFormat& format : formats) {
        SCOPED_TRACE(media::NameOf(format.format));
        // A fresh graph and capture filter for each format.
        TearDown();
        SetUp();
        setenv("TAVREL_CAMERA", "test", 1);
        MakeCapture(L"CAM*");
        ASSERT_TRUE(Traced("test-pattern camera"));
        ASSERT_EQ(Choose(format), S_OK);
        CFrameSink* sink = AddSink({media::SubtypeOf(format.format)});
        ASSERT_EQ(ConnectToSink(sink), S_OK);
        EXPECT_EQ(FilterCount(), 2u); // direct, no converter
        ASSERT_EQ(control->Run(), S_OK);
        // Waits up to the default 10 s for six pictures.
        ASSERT_TRUE(sink->WaitFrames(6));
        ASSERT_EQ(control->Stop(), S_OK);

        const std::vector<platformfilters::Frame> frames = sink->Frames();
        ASSERT_GE(frames.size(), 6u);
        // The first sample of a run is marked as a discontinuity.
        EXPECT_TRUE(frames[0].discontinuity);
        std::set<int> bars;
        for (size_t n = 0; n < 6; ++n) {
            const platformfilters::Frame& f = frames[n];
            ASSERT_EQ(f.data.size(), media::ImageBytes(format.format, format.width, format.height));
            // Times rise at the nominal rate (the clock moves in whole milliseconds).
            EXPECT_NEAR(static_cast<double>(f.start), static_cast<double>(n * format.frameTime), 10000.0);
            // Each sample lasts exactly the nominal frame time.
            EXPECT_EQ(f.stop - f.start, format.frameTime);
            const std::vector<uint8_t> yv12 = AsYV12(format.format, f.data, format.width, format.height);
            uint32_t counter = 0;
            ASSERT_TRUE(media::ReadTestPatternCounter(yv12.data(), format.width, format.height, counter));
            EXPECT_EQ(counter, n); // no picture lost
            const uint8_t* row = yv12.data() + static_cast<size_t>(format.height / 2) * format.width;
            bars.insert(static_cast<int>(std::min_element(row, row + format.width) - row));
        }
        EXPECT_EQ(bars.size(), 6u); // the picture moves every frame
    }
}

TEST_F(CaptureFilterTest, CapabilitiesAndFormatChoice)
{
    setenv("TAVREL_CAMERA", "test", 1);
    MakeCapture(L"CAM*");
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    // The same 32 formats the test-pattern camera lists on its own.
    EXPECT_EQ(count, 32);
    // 128 is the byte size of VIDEO_STREAM_CONFIG_CAPS, the buffer each GetStreamCaps call needs.
    EXPECT_EQ(size, 128);
    std::set<std::string> texts;
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* type = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps{};
        ASSERT_EQ(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->majortype, MEDIATYPE_Video);
        EXPECT_EQ(type->formattype, FORMAT_VideoInfo);
        ASSERT_GE(type->cbFormat, sizeof(VIDEOINFOHEADER));
        const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
        EXPECT_GT(info->bmiHeader.biHeight, 0);
        EXPECT_EQ(caps.guid, FORMAT_VideoInfo);
        EXPECT_EQ(caps.MaxOutputSize.cx, info->bmiHeader.biWidth);
        EXPECT_EQ(caps.MinFrameInterval, info->AvgTimePerFrame);
        texts.insert(std::to_string(info->bmiHeader.biWidth) + " x " + std::to_string(info->bmiHeader.biHeight) +
                     " @ " + std::to_string(kUnitsPerSecond / info->AvgTimePerFrame));
        DeleteMediaType(type);
    }
    EXPECT_EQ(texts, (std::set<std::string>{"176 x 144 @ 15", "176 x 144 @ 30", "320 x 240 @ 15", "320 x 240 @ 30",
                                            "640 x 480 @ 15", "640 x 480 @ 30", "1280 x 720 @ 15", "1280 x 720 @ 30",
                                            "1920 x 1080 @ 15", "1920 x 1080 @ 30"}));
    AM_MEDIA_TYPE* none = nullptr;
    BYTE caps[128];
    // An index one past the last capability gives S_FALSE.
    EXPECT_EQ(config->GetStreamCaps(count, &none, caps), S_FALSE);

    // Choosing a capability makes it the pin's only type.
    const VideoFormat chosen = Capability(7);
    ASSERT_EQ(Choose(chosen), S_OK);
    AM_MEDIA_TYPE* current = nullptr;
    ASSERT_EQ(config->GetFormat(&current), S_OK);
    VideoFormat got;
    ASSERT_TRUE(media::VideoFormatFromMediaType(*current, got));
    DeleteMediaType(current);
    EXPECT_EQ(got, chosen);
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(FilterPins(capture.Get()).at(0)->EnumMediaTypes(&types), S_OK);
    // There is room for three types, so a pin still offering several would show it.
    AM_MEDIA_TYPE* offered[3] = {};
    ULONG fetched = 0;
    types->Next(3, offered, &fetched);
    EXPECT_EQ(fetched, 1u);
    for (ULONG i = 0; i < fetched; ++i) {
        DeleteMediaType(offered[i]);
    }
    // A format the camera does not have is refused and changes nothing.
    EXPECT_EQ(Choose({PixelFormat::YV12, 640, 480, kUnitsPerSecond / 25}), VFW_E_INVALIDMEDIATYPE);
    // A null type is refused with E_POINTER.
    EXPECT_EQ(config->SetFormat(nullptr), E_POINTER);
}

TEST_F(CaptureFilterTest, ZoomRangeAndSetting)
{
    setenv("TAVREL_CAMERA", "test", 1);
    MakeCapture(L"CAM*");
    LONG min = 0, max = 0, step = 0, def = 0, flags = 0;
    ASSERT_EQ(cameraControl->GetRange(CameraControl_Zoom, &min, &max, &step, &def, &flags), S_OK);
    EXPECT_EQ(min, 100);
    EXPECT_EQ(max, 400);
    // The step of 10 is why 105 is refused in the camera's own test.
    EXPECT_EQ(step, 10);
    EXPECT_EQ(def, 100);
    EXPECT_EQ(flags, CameraControl_Flags_Manual);
    EXPECT_EQ(cameraControl->Set(CameraControl_Zoom, 300, CameraControl_Flags_Manual), S_OK);
    LONG value = 0;
    ASSERT_EQ(cameraControl->Get(CameraControl_Zoom, &value, &flags), S_OK);
    EXPECT_EQ(value, 300);
    EXPECT_EQ(cameraControl->Set(CameraControl_Zoom, 401, CameraControl_Flags_Manual), E_INVALIDARG);
    // Only manual zoom is accepted, even with a value inside the range.
    EXPECT_EQ(cameraControl->Set(CameraControl_Zoom, 200, CameraControl_Flags_Auto), E_INVALIDARG);
    // Controls other than zoom are not supported.
    EXPECT_EQ(cameraControl->GetRange(CameraControl_Focus, &min, &max, &step, &def, &flags), E_PROP_ID_UNSUPPORTED);
}

TEST_F(CaptureFilterTest, VCapNameChoosesTheCamera)
{
    FakeCamera webcam = YuyvWebcam();
    webcam.hasZoom = false;
    devices.Add("/dev/video0", webcam);
    struct Case {
        const wchar_t* name;
        bool testCamera; // else the V4L2 device
        const char* log;
    };
    // Both a numbered name and the wildcard reach the one V4L2 device.
    const Case cases[] = {
        {L"CAM1:", false, "V4L2 camera 'YUYV webcam' at /dev/video0"},
        {L"CAM*", false, "V4L2 camera 'YUYV webcam' at /dev/video0"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        MakeCapture(c.name);
        EXPECT_TRUE(Traced(c.log)) << platform::WideToUtf8(c.name);
        int count = 0, size = 0;
        ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
        // The webcam lists its two sizes, and the test-pattern camera 32 formats.
        EXPECT_EQ(count, c.testCamera ? 32 : 2);
        LONG min, max, step, def, flags;
        // The webcam has no zoom control; the test-pattern camera has one.
        EXPECT_EQ(SUCCEEDED(cameraControl->GetRange(CameraControl_Zoom, &min, &max, &step, &def, &flags)), c.testCamera);
    }

    // A camera that is not there leaves the filter without one: never the test pattern in its place.
    TearDown();
    SetUp();
    ASSERT_EQ(CoCreateInstance(CLSID_VideoCapture, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&capture)),
              S_OK);
    ComPtr<IPersistPropertyBag> missing;
    ASSERT_EQ(capture.As(IID_IPersistPropertyBag, missing), S_OK);
    CNameBag absent(L"CAM2:");
    // Loading a name that matches no device fails, and no camera takes its place.
    EXPECT_TRUE(FAILED(missing->Load(&absent, nullptr)));
    EXPECT_TRUE(Traced("No camera named 'CAM2:' is present; the test-pattern camera stands in only with TAVREL_CAMERA=test"));
    EXPECT_FALSE(Traced("uses the test-pattern camera"));

    // TAVREL_CAMERA=test wins over a camera that is present.
    TearDown();
    SetUp();
    setenv("TAVREL_CAMERA", "test", 1);
    MakeCapture(L"CAM1:");
    // The variable picks the test pattern even though CAM1: exists.
    EXPECT_TRUE(Traced("test-pattern camera (TAVREL_CAMERA=test)"));

    // A bag without the name is refused; a camera that offers nothing usable leaves the filter
    // without a camera, which then connects to nothing.
    TearDown();
    SetUp();
    FakeCamera h264;
    h264.formats = {{V4L2_PIX_FMT_H264, {{640, 480, {{1, 30}}}}}};
    devices.Add("/dev/video2", h264);
    ComPtr<IPersistPropertyBag> persist;
    ASSERT_EQ(CoCreateInstance(CLSID_VideoCapture, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistPropertyBag,
                               reinterpret_cast<void**>(&persist)),
              S_OK);
    CNameBag empty(nullptr);
    // A bag with no "VCapName" makes Load fail.
    EXPECT_TRUE(FAILED(persist->Load(&empty, nullptr)));
    CNameBag unusable(L"/dev/video2");
    // A device offering only H264 is found but has no usable format, so Load fails.
    EXPECT_TRUE(FAILED(persist->Load(&unusable, nullptr)));
    EXPECT_TRUE(Traced("at /dev/video2 cannot be used"));
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(persist.As(IID_IBaseFilter, filter), S_OK);
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(FilterPins(filter.Get()).at(0)->EnumMediaTypes(&types), S_OK);
    AM_MEDIA_TYPE* offered = nullptr;
    ULONG fetched = 0;
    types->Next(1, &offered, &fetched);
    // The filter without a camera offers no media type, so it cannot connect.
    EXPECT_EQ(fetched, 0u);
}

TEST_F(CaptureFilterTest, YuyvWebcamConnectsToAYV12OnlySinkThroughAConverter)
{
    devices.Add("/dev/video0", YuyvWebcam());
    MakeCapture(L"CAM1:");
    ASSERT_EQ(Choose({PixelFormat::YUY2, 320, 240, kUnitsPerSecond / 30}), S_OK);
    CFrameSink* sink = AddSink({MEDIASUBTYPE_YV12});
    ASSERT_EQ(ConnectToSink(sink), S_OK);
    // The graph put a converter between the camera and the sink.
    EXPECT_EQ(FilterCount(), 3u); // camera, converter, sink
    VideoFormat connected;
    ASSERT_TRUE(media::VideoFormatFromMediaType(sink->ConnectionType(), connected));
    // The sink gets YV12 at the camera's chosen size and rate.
    EXPECT_EQ(connected, (VideoFormat{PixelFormat::YV12, 320, 240, kUnitsPerSecond / 30}));
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_TRUE(sink->WaitFrames(5));
    ASSERT_EQ(control->Stop(), S_OK);
    const std::vector<platformfilters::Frame> frames = sink->Frames();
    for (size_t n = 0; n < 5; ++n) {
        ASSERT_EQ(frames[n].data.size(), media::ImageBytes(PixelFormat::YV12, 320, 240));
        // The fake fills picture n with the byte n: luma and chroma survive the conversion.
        EXPECT_EQ(frames[n].data[0], n);
        // In YV12 the last byte belongs to the last chroma plane, so both planes carry n after
        // conversion.
        EXPECT_EQ(frames[n].data.back(), n);
    }
}

TEST_F(CaptureFilterTest, TestPatternInYuy2ReachesAYV12OnlySinkUnchanged)
{
    testing_support::ManualClock clock;
    setenv("TAVREL_CAMERA", "test", 1);
    MakeCapture(L"CAM*");
    ASSERT_EQ(Choose({PixelFormat::YUY2, 176, 144, kUnitsPerSecond / 30}), S_OK);
    CFrameSink* sink = AddSink({MEDIASUBTYPE_YV12});
    ASSERT_EQ(ConnectToSink(sink), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_TRUE(sink->WaitFrames(3));
    ASSERT_EQ(control->Stop(), S_OK);
    const std::vector<platformfilters::Frame> frames = sink->Frames();
    for (uint32_t n = 0; n < 3; ++n) {
        std::vector<uint8_t> expected(media::ImageBytes(PixelFormat::YV12, 176, 144));
        media::RenderTestPattern(PixelFormat::YV12, 176, 144, n, 100, expected.data());
        EXPECT_EQ(frames[n].data, expected) << n; // 4:2:0 -> 4:2:2 -> 4:2:0 loses nothing
    }
}

TEST_F(CaptureFilterTest, MjpegOnlyCameraConnectsThroughTheDecoder)
{
    const int w = 176, h = 144;
    // Three bytes a pixel with only the first set: pure red.
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3, 0);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 255; // red
    }
    FakeCamera c;
    c.formats = {{V4L2_PIX_FMT_MJPEG, {{static_cast<uint32_t>(w), static_cast<uint32_t>(h), {{1, 30}}}}}};
    // The fake sends this JPEG as every picture.
    c.picture = platformfilters::EncodeJpeg(rgb, w, h);
    devices.Add("/dev/video0", c);
    MakeCapture(L"CAM1:");
    CFrameSink* sink = AddSink({MEDIASUBTYPE_YV12});
    ASSERT_EQ(ConnectToSink(sink), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_TRUE(sink->WaitFrames(2));
    ASSERT_EQ(control->Stop(), S_OK);
    const std::vector<uint8_t> yv12 = sink->Frames().at(0).data;
    ASSERT_EQ(yv12.size(), media::ImageBytes(PixelFormat::YV12, w, h));
    // Pure red in BT.601 studio range is Y 81, Cr 240 and Cb 90, within 2 for JPEG loss.
    EXPECT_NEAR(yv12[0], 81, 2);           // red's luma
    // In YV12 the V plane follows the w * h luma bytes, at 25344 for 176 x 144, and U starts a
    // quarter plane later, at 31680.
    EXPECT_NEAR(yv12[w * h], 240, 2);      // V
    EXPECT_NEAR(yv12[w * h * 5 / 4], 90, 2); // U
}

TEST_F(CaptureFilterTest, UnpluggedCameraEndsTheStreamWithAnErrorEvent)
{
    FakeCamera c = YuyvWebcam();
    c.unplugAfterFrames = 4;
    devices.Add("/dev/video0", c);
    MakeCapture(L"CAM1:");
    CFrameSink* sink = AddSink({MEDIASUBTYPE_YUY2});
    ASSERT_EQ(ConnectToSink(sink), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // The error event is waited for up to 10 s.
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 10000), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
    EXPECT_EQ(static_cast<HRESULT>(p1), HResultFromWin32(1167));
    events->FreeEventParams(code, p1, p2);
    // Then the end of the stream reaches the renderer, which completes.
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 10000), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    events->FreeEventParams(code, p1, p2);
    // Exactly the four pictures sent before the unplug reached the sink.
    EXPECT_EQ(sink->Received(), 4u);
    EXPECT_EQ(sink->EndOfStreams(), 1);
    EXPECT_TRUE(Traced("Camera lost while streaming"));
    EXPECT_EQ(control->Stop(), S_OK);
    // After Stop the lost device has no mapped buffers left.
    EXPECT_EQ(devices.Camera("/dev/video0").maps, 0);
}

TEST_F(CaptureFilterTest, SampleRefusedDownstreamEndsTheStreamWithAnErrorEvent)
{
    devices.Add("/dev/video0", YuyvWebcam());
    MakeCapture(L"CAM1:");
    CFrameSink* sink = AddSink({MEDIASUBTYPE_YUY2});
    // Frames 0 to 2 are taken and frame 3 is refused with refuseWith.
    sink->refuseFrom = 3;
    sink->refuseWith = E_FAIL; // a capturer switching files answers so
    ASSERT_EQ(ConnectToSink(sink), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 10000), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
    // The sink's refusal code becomes the event's first parameter.
    EXPECT_EQ(static_cast<HRESULT>(p1), E_FAIL);
    events->FreeEventParams(code, p1, p2);
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 10000), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    events->FreeEventParams(code, p1, p2);
    // The refused sample is not counted as received.
    EXPECT_EQ(sink->Received(), 3u);
    EXPECT_EQ(sink->EndOfStreams(), 1);
    EXPECT_EQ(control->Stop(), S_OK);
}

TEST_F(CaptureFilterTest, CaptureStreamRendersThroughAMiddleFilterThatTakesOnlyYV12)
{
    // The recording graph's shape: camera, a middle filter narrowed to YV12, then the output;
    // the converter goes between the camera and the middle filter.
    devices.Add("/dev/video0", YuyvWebcam());
    MakeCapture(L"CAM1:");
    // A middle filter that accepts YV12 only.
    auto* middle = new testfilters::CInPlaceTest(MEDIASUBTYPE_YV12);
    ComPtr<IBaseFilter> holdMiddle(middle);
    ASSERT_EQ(graph->AddFilter(middle, L"Grabber"), S_OK);
    CFrameSink* sink = AddSink({MEDIASUBTYPE_YV12});
    ComPtr<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                               reinterpret_cast<void**>(&builder)),
              S_OK);
    ASSERT_EQ(builder->SetFiltergraph(graph.Get()), S_OK);
    // RenderStream builds camera, middle filter and sink, adding a converter ahead of the middle
    // filter.
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, capture.Get(), middle, sink), S_OK);
    // Camera, converter, middle filter and sink.
    EXPECT_EQ(FilterCount(), 4u);
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_TRUE(sink->WaitFrames(3));
    ASSERT_EQ(control->Stop(), S_OK);
    EXPECT_GE(middle->transformed, 3);
    // 176 x 144 is the webcam's first size, used because no format was chosen.
    EXPECT_EQ(sink->Frames().at(0).data.size(), media::ImageBytes(PixelFormat::YV12, 176, 144));
}
