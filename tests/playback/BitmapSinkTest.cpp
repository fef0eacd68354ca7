// The bitmap sink: its media check and log lines, pictures reaching the bitmap and the paint
// routine, recreation on a size change, and pacing by the program's clock (driven by hand).
#include "playback/BitmapSink.h"

#include "media/framework/MediaType.h"
#include "media/framework/Uuids.h"
#include "foundation/Profiler.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/TestSample.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The upstream end of a connection: only what accepting a connection asks of it.
class UpstreamPin : public IPin {
public:
    // Answers only for IUnknown and IPin, handing out this object with one more reference; any
    // other id gets a null pointer and E_NOINTERFACE.
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_IPin) {
            *object = static_cast<IPin*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // References are a bare counter: reaching zero frees nothing, since the object lives in the
    // test's own storage.
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    HRESULT Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT Disconnect() override { return S_OK; }
    HRESULT ConnectedTo(IPin**) override { return E_NOTIMPL; }
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    // Always reports an output pin; the other methods either succeed without effect or return
    // E_NOTIMPL.
    HRESULT QueryDirection(PIN_DIRECTION* direction) override
    {
        *direction = PINDIR_OUTPUT;
        return S_OK;
    }
    HRESULT QueryAccept(const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    HRESULT EndOfStream() override { return S_OK; }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }
    HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    int references = 0;
};

using testing_support::TestSample;

// Builds a video media type with a VIDEOINFOHEADER of 16 bits per pixel. timePerFrame is in 100-ns
// units, so 1000000 is 100 ms, which the sink logs as 10 fps. Passing a format other than
// FORMAT_VideoInfo keeps the same header bytes but labels them differently, which is how the
// rejected-format case is made.
CMediaType VideoType(const GUID& subtype, int32_t width, int32_t height, REFERENCE_TIME timePerFrame,
                     const GUID& format = FORMAT_VideoInfo)
{
    CMediaType type(MEDIATYPE_Video);
    type.SetSubtype(&subtype);
    type.SetFormatType(&format);
    VIDEOINFOHEADER info{};
    info.AvgTimePerFrame = timePerFrame;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biBitCount = 16;
    type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
    return type;
}

// width x height RGB565 pixels counting up from first.
std::vector<uint8_t> Picture(int32_t width, int32_t height, uint16_t first)
{
    // Two bytes a pixel, and widening before the product keeps it out of int arithmetic. A 4 x 2
    // picture is 16 bytes holding the words first to first + 7.
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 2);
    for (size_t i = 0; i < bytes.size() / 2; ++i) {
        // Values wrap at 65536 and are stored in host byte order, the order Words reads them back
        // in.
        const uint16_t value = static_cast<uint16_t>(first + i);
        std::memcpy(&bytes[2 * i], &value, 2);
    }
    return bytes;
}

struct Painted {
    platform::HDC context;
    platform::HBITMAP bitmap;
    int32_t width;
    int32_t height;
    int64_t atMs;                 // program clock at the call
    std::vector<uint16_t> pixels; // the bitmap's pixels at the call
};

class BitmapSinkTest : public ::testing::Test {
protected:
    BitmapSinkTest() : sink(CBitmapSink::Create()) {}
    ~BitmapSinkTest() override
    {
        // Streaming stops before the pin is disconnected, and the sink is released last because
        // the pin belongs to it.
        sink->Stop();
        Pin()->Disconnect();
        sink->Release();
    }

    CBasePin* Pin() { return sink->GetPin(0); }
    // Relies on pin 0 being the sink's own input pin type; static_cast does no check.
    CBitmapSinkInputPin* SinkPin() { return static_cast<CBitmapSinkInputPin*>(Pin()); }
    // dynamic_cast yields null if the pin does not implement IMemInputPin.
    IMemInputPin* Input() { return dynamic_cast<IMemInputPin*>(Pin()); }

    // Connects with type and starts streaming.
    void Start(const CMediaType& type)
    {
        // A failed ASSERT here leaves only this helper, and the test body continues.
        ASSERT_EQ(S_OK, Pin()->ReceiveConnection(&upstream, &type));
        ASSERT_EQ(S_OK, sink->Run(0));
    }
    void RecordPaints()
    {
        // Records the clock at each paint and copies the pixels under the bitmap's lock, SizeBytes
        // / 2 of them at two bytes each. A null bitmap leaves the pixel list empty, which the
        // oversized-format test checks.
        sink->SetCallback([this](const platform::HDC& dc, const platform::HBITMAP& bitmap, int32_t w, int32_t h) {
            Painted p{dc, bitmap, w, h, Profiler::GetTickMs(), {}};
            if (bitmap) {
                auto lock = bitmap->Lock();
                p.pixels.assign(bitmap->Pixels(), bitmap->Pixels() + bitmap->SizeBytes() / 2);
            }
            paints.push_back(std::move(p));
            return S_OK;
        });
    }
    static std::vector<uint16_t> Words(const std::vector<uint8_t>& bytes)
    {
        std::vector<uint16_t> words(bytes.size() / 2);
        std::memcpy(words.data(), bytes.data(), bytes.size());
        return words;
    }

    // The sink's waits and Profiler::GetTickMs read this clock, so time moves only by Advance and
    // by the sink's own sleeps, and each wait shows as an exact step in the recorded times.
    testing_support::ManualClock clock;
    testing_support::LogCapture log;
    UpstreamPin upstream;
    // Holds the reference from Create, given back in the destructor.
    CBitmapSink* sink;
    std::vector<Painted> paints;
};

TEST_F(BitmapSinkTest, AcceptsOnlyRgb565InAVideoInfoFormat)
{
    const struct {
        CMediaType type;
        HRESULT expected;
    } cases[] = {
        {VideoType(MEDIASUBTYPE_RGB565, 320, 240, 1000000), S_OK},
        {VideoType(MEDIASUBTYPE_RGB555, 320, 240, 1000000), MakeResult(0x80040248u)},
        {VideoType(MEDIASUBTYPE_YUY2, 320, 240, 1000000), MakeResult(0x80040248u)},
        {VideoType(MEDIASUBTYPE_YV12, 320, 240, 1000000), MakeResult(0x80040248u)},
        {VideoType(MEDIASUBTYPE_RGB565, 320, 240, 1000000, GUID_NULL), MakeResult(0x80040248u)},
        {CMediaType(MEDIATYPE_Video), MakeResult(0x80040248u)},
    };
    for (const auto& c : cases) {
        // Every rejection gives the same code; the subtype name is printed to tell a failing case
        // apart.
        EXPECT_EQ(c.expected, SinkPin()->CheckMediaType(&c.type)) << GuidName(c.type.subtype);
    }
    // A null type is refused with E_POINTER before any log line, so the six checks above leave
    // exactly six lines.
    EXPECT_EQ(E_POINTER, SinkPin()->CheckMediaType(nullptr));
    EXPECT_EQ(6, log.Count("    Bitmap sink media check: type - MEDIATYPE_Video, subtype - "));
    EXPECT_TRUE(log.Contains("    Bitmap sink media check: type - MEDIATYPE_Video, subtype - MEDIASUBTYPE_RGB555, "
                             "format - FORMAT_VideoInfo"));
    EXPECT_TRUE(log.Contains("    Bitmap sink media check: type - MEDIATYPE_Video, subtype - GUID_NULL, format - GUID_NULL"));
    // Only the accepted type writes the selection line, once, with 1000000 per frame shown as 10
    // fps.
    EXPECT_EQ(1, log.Count("+++ Selected capturer media type - MEDIATYPE_Video, subtype - MEDIASUBTYPE_RGB565, "
                           "format - FORMAT_VideoInfo, video - 320x240, 10 fps"));
    // No time per frame: accepted, shown as 0 fps, no division by zero.
    const CMediaType noRate = VideoType(MEDIASUBTYPE_RGB565, 16, 8, 0);
    EXPECT_EQ(S_OK, SinkPin()->CheckMediaType(&noRate));
    EXPECT_TRUE(log.Contains("video - 16x8, 0 fps"));
}

TEST_F(BitmapSinkTest, FilterShapeAndBlockingAnswer)
{
    EXPECT_EQ(1, sink->GetPinCount());
    EXPECT_EQ(nullptr, sink->GetPin(1));
    // Indexes past either end give null rather than failing.
    EXPECT_EQ(nullptr, sink->GetPin(-1));
    EXPECT_EQ(L"Input", Pin()->Name());
    EXPECT_EQ(S_FALSE, Input()->ReceiveCanBlock());
    EXPECT_EQ(S_OK, sink->SetCallback(nullptr));
    CLSID clsid;
    ASSERT_EQ(S_OK, sink->GetClassID(&clsid));
    EXPECT_EQ(CLSID_BitmapSink, clsid);
}

TEST_F(BitmapSinkTest, EachPictureIsPaintedAndPacedFromTheEndOfThePreviousWait)
{
    RecordPaints();
    Start(VideoType(MEDIASUBTYPE_RGB565, 4, 2, 1000000)); // 10 fps: 100 ms a frame
    clock.Advance(1000);
    const int64_t start = Profiler::GetTickMs();
    TestSample first(Picture(4, 2, 1)), second(Picture(4, 2, 100)), third(Picture(4, 2, 200));
    ASSERT_EQ(S_OK, Input()->Receive(&first));
    clock.Advance(30); // the reader took 30 ms for the next picture
    ASSERT_EQ(S_OK, Input()->Receive(&second));
    clock.Advance(150); // and then longer than a frame
    ASSERT_EQ(S_OK, Input()->Receive(&third));

    // Each Receive paints at once, then sleeps until one frame past the end of the previous wait,
    // or past the first paint. First is painted at start and sleeps to start + 100. After a 30 ms
    // delay, second is painted at start + 130 and sleeps to start + 200. After a 150 ms delay,
    // third is painted at start + 350, already past start + 300, so there is no sleep.
    ASSERT_EQ(3u, paints.size());
    EXPECT_EQ(start, paints[0].atMs);        // the first at once
    EXPECT_EQ(start + 130, paints[1].atMs);  // painted on arrival; the wait came after the first
    EXPECT_EQ(start + 350, paints[2].atMs);  // 200 + 150: no wait was due
    EXPECT_EQ(start + 350, Profiler::GetTickMs());
    EXPECT_EQ(Words(Picture(4, 2, 1)), paints[0].pixels);
    EXPECT_EQ(Words(Picture(4, 2, 200)), paints[2].pixels);
    for (const Painted& p : paints) {
        EXPECT_EQ(4, p.width);
        EXPECT_EQ(2, p.height);
        ASSERT_TRUE(p.bitmap && p.context);
        // Each paint sees the bitmap selected into the context it is handed.
        EXPECT_EQ(p.bitmap, p.context->Selected());
        EXPECT_EQ(paints[0].bitmap, p.bitmap); // same size: the same bitmap is reused
    }
}

TEST_F(BitmapSinkTest, ASizeChangeMakesANewBitmapAndTheOldOneStaysPaintable)
{
    RecordPaints();
    // 400000 per frame is 40 ms. The second sample carries its own 6 x 3 media type, which the
    // sink paints at in place of the connection's 4 x 2.
    Start(VideoType(MEDIASUBTYPE_RGB565, 4, 2, 400000));
    TestSample small(Picture(4, 2, 7));
    ASSERT_EQ(S_OK, Input()->Receive(&small));
    TestSample large(Picture(6, 3, 50));
    CMediaType largeType = VideoType(MEDIASUBTYPE_RGB565, 6, 3, 400000);
    large.SetMediaType(&largeType);
    ASSERT_EQ(S_OK, Input()->Receive(&large));

    ASSERT_EQ(2u, paints.size());
    EXPECT_EQ(6, paints[1].width);
    EXPECT_EQ(3, paints[1].height);
    ASSERT_TRUE(paints[1].bitmap);
    EXPECT_EQ(6, paints[1].bitmap->Width());
    EXPECT_EQ(3, paints[1].bitmap->Height());
    EXPECT_NE(paints[0].bitmap, paints[1].bitmap);
    EXPECT_NE(paints[0].context, paints[1].context);
    EXPECT_EQ(Words(Picture(6, 3, 50)), paints[1].pixels);
    // The window's share of the replaced picture is intact: size and pixels as handed over.
    auto lock = paints[0].bitmap->Lock();
    EXPECT_EQ(4, paints[0].bitmap->Width());
    EXPECT_EQ(7u, paints[0].bitmap->Pixel(0, 0));
    EXPECT_EQ(paints[0].bitmap, paints[0].context->Selected());
}

TEST_F(BitmapSinkTest, WithoutACallbackTheBitmapIsUpdatedAndPacingHolds)
{
    RecordPaints();
    Start(VideoType(MEDIASUBTYPE_RGB565, 2, 2, 1000000));
    TestSample first(Picture(2, 2, 1));
    ASSERT_EQ(S_OK, Input()->Receive(&first));
    // From here Receive has no callback to call; the first paint's bitmap is still checked for the
    // new pixels.
    sink->SetCallback(nullptr);
    const int64_t before = Profiler::GetTickMs();
    TestSample second(Picture(2, 2, 40));
    ASSERT_EQ(S_OK, Input()->Receive(&second));
    // The first Receive already slept to its deadline, which is before; the second sleeps a
    // further 100 ms to before + 100.
    EXPECT_EQ(before + 100, Profiler::GetTickMs());
    ASSERT_EQ(1u, paints.size());
    auto lock = paints[0].bitmap->Lock();
    EXPECT_EQ(40u, paints[0].bitmap->Pixel(0, 0));
}

TEST_F(BitmapSinkTest, NoTimePerFrameNeitherDividesNorSpins)
{
    RecordPaints();
    // With a time per frame of 0 the sink paces by a fallback frame time: three receives of the
    // same sample move the clock 3 x 40 = 120 ms.
    Start(VideoType(MEDIASUBTYPE_RGB565, 2, 1, 0));
    TestSample sample(Picture(2, 1, 1));
    const int64_t start = Profiler::GetTickMs();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(S_OK, Input()->Receive(&sample));
    }
    // Repeated pictures still take a fallback frame time each.
    EXPECT_EQ(start + 3 * 40, Profiler::GetTickMs());
    EXPECT_EQ(3u, paints.size());
}

TEST_F(BitmapSinkTest, AShortSampleIsReportedAndStillPainted)
{
    RecordPaints();
    Start(VideoType(MEDIASUBTYPE_RGB565, 4, 4, 1000000));
    // The format asks for 4 x 4 pixels, 32 bytes, but the sample holds 4 x 1, 8 bytes. The failed
    // conversion is logged, yet Receive answers S_OK and the callback runs once.
    TestSample shortSample(Picture(4, 1, 1));
    EXPECT_EQ(S_OK, Input()->Receive(&shortSample));
    EXPECT_TRUE(log.Contains("ASSERT ConvertData( &mediaType, mediaType.subtype, pSample, buffer, false ) failed: "
                              "0x80004005"));
    EXPECT_TRUE(log.Contains("Condition: SUCCEEDED( __hares = ( ConvertData( &mediaType, mediaType.subtype, pSample, "
                             "buffer, false ) ) )"));
    EXPECT_EQ(1u, paints.size());
}

TEST_F(BitmapSinkTest, AnOversizedFormatIsReportedAndHandsOverNoBitmap)
{
    RecordPaints();
    // One past kMaxBitmapDimension makes bitmap creation fail with an out-of-range report; the
    // callback still runs once, with a null bitmap.
    Start(VideoType(MEDIASUBTYPE_RGB565, platform::kMaxBitmapDimension + 1, 2, 1000000));
    TestSample sample(Picture(4, 2, 1));
    EXPECT_EQ(S_OK, Input()->Receive(&sample));
    EXPECT_TRUE(log.Contains("ASSERT CreateCompatibleBitmap(memoryContext, width, height) failed: "));
    EXPECT_TRUE(log.Contains("is out of range"));
    ASSERT_EQ(1u, paints.size());
    EXPECT_EQ(nullptr, paints[0].bitmap);
}

TEST_F(BitmapSinkTest, NothingIsDrawnWhileStoppedOrUnconnected)
{
    RecordPaints();
    TestSample sample(Picture(2, 1, 1));
    // Running without a connection: the connection type is missing.
    ASSERT_EQ(S_OK, sink->Run(0));
    EXPECT_EQ(E_FAIL, Input()->Receive(&sample));
    EXPECT_TRUE(log.Contains("ASSERT ConnectionMediaType( &mediaType ) failed: 0x80040209"));
    EXPECT_TRUE(log.Contains("Condition: SUCCEEDED( __hares = ( ConnectionMediaType( &mediaType ) ) )"));
    // Once stopped, a connected pin still turns samples away, so no paint is recorded in either
    // state.
    ASSERT_EQ(S_OK, sink->Stop());
    const CMediaType type = VideoType(MEDIASUBTYPE_RGB565, 2, 1, 1000000);
    ASSERT_EQ(S_OK, Pin()->ReceiveConnection(&upstream, &type));
    EXPECT_NE(S_OK, Input()->Receive(&sample));
    EXPECT_TRUE(paints.empty());
}

} // namespace

namespace {

// Flushes the sink's pin from inside the second slice of a pacing wait, as the user-interface
// thread would while the streaming thread sleeps.
class FlushingClock : public testing_support::ManualClock {
public:
    // Each sleep advances the manual clock. On the second one the pin is flushed, which the test
    // expects the sink to notice before its next slice.
    void Sleep(uint32_t ms) override
    {
        ManualClock::Sleep(ms);
        if (++sleeps == 2 && pin) {
            pin->BeginFlush();
        }
    }
    IPin* pin = nullptr;
    int sleeps = 0;
};

TEST(BitmapSinkWait, AFlushEndsALongFrameWaitEarly)
{
    FlushingClock clock;
    testing_support::LogCapture log;
    UpstreamPin upstream;
    CBitmapSink* sink = CBitmapSink::Create();
    clock.pin = sink->GetPin(0);
    // 100000000 units of 100 ns is 10 s. The test passes only if the flush cuts the wait to at
    // most 100 ms, so the first two slices together come to no more than that.
    const CMediaType type = VideoType(MEDIASUBTYPE_RGB565, 2, 1, 100000000); // 10 s a frame
    ASSERT_EQ(S_OK, sink->GetPin(0)->ReceiveConnection(&upstream, &type));
    ASSERT_EQ(S_OK, sink->Run(0));
    TestSample sample(Picture(2, 1, 1));
    const int64_t start = Profiler::GetTickMs();
    EXPECT_EQ(S_OK, dynamic_cast<IMemInputPin*>(sink->GetPin(0))->Receive(&sample));
    const int64_t waited = Profiler::GetTickMs() - start;
    EXPECT_GT(waited, 0);
    EXPECT_LE(waited, 100);
    // Torn down by hand in the fixture's order: stop, disconnect, then release.
    sink->Stop();
    sink->GetPin(0)->Disconnect();
    sink->Release();
}

} // namespace
