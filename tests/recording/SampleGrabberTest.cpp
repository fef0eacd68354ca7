// The sample grabber: its type check, rotation of every supported subtype in place, the
// application callback and what its result does to the picture, control samples, and the
// private delivery buffer.
#include "GraphFixture.h"

#include "platform/Display.h"
#include "foundation/Config.h"
#include "recording/SampleGrabber.h"
#include "support/LogCapture.h"

#include <cstring>
#include <vector>

using namespace testfilters;

namespace {

// What RecordingCallback has seen since SetUp last reset it. calls counts invocations, start and
// stop hold the times of the latest call, and typeChanged keeps one flag per call in call order.
// result is what every call returns, so a test steers the grabber by setting it before Receive.
struct CallbackRecord {
    int calls = 0;
    REFERENCE_TIME start = 0, stop = 0;
    std::vector<bool> typeChanged;
    HRESULT result = S_OK;
};
// This is a single global because the callback is a plain function with no context argument. SetUp
// assigns a fresh CallbackRecord, so counts and flags never carry from one test to the next.
CallbackRecord record;

// The times are read through the pointers the grabber hands over, not from the sample, so the
// recorded values show any shift the grabber applied. Both pointers are dereferenced without a
// check.
HRESULT RecordingCallback(IMediaSample*, REFERENCE_TIME* start, REFERENCE_TIME* stop, bool typeChanged)
{
    ++record.calls;
    record.start = *start;
    record.stop = *stop;
    record.typeChanged.push_back(typeChanged);
    return record.result;
}

// Only the three identifiers are set and no format block is attached. Tests put GUID_NULL in a
// position as the empty value.
CMediaType PartialType(const GUID& major, const GUID& sub, const GUID& format)
{
    CMediaType type;
    type.majortype = major;
    type.subtype = sub;
    type.formattype = format;
    return type;
}

// Each test starts with a grabber named Grabber in the graph, its control interface in control2,
// an empty callback record and a display orientation that asks for no turn.
class SampleGrabberTest : public testing_support::GraphFixture {
protected:
    void SetUp() override
    {
        GraphFixture::SetUp();
        record = CallbackRecord();
        // hr starts at E_FAIL so that the assertion below proves the constructor wrote S_OK into
        // it.
        HRESULT hr = E_FAIL;
        grabber = Add(new CSampleGrabber(nullptr, &hr), L"Grabber");
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(grabber->QueryInterface(IID_ISampleGrabberControl, reinterpret_cast<void**>(&control2)), S_OK);
        Turns(0);
    }
    void TearDown() override
    {
        // The fixture's own references are dropped before the base fixture tears the graph down.
        control2.Reset();
        allocator.Reset();
        // The stored orientation lives outside the fixture, so without this reset one test's Turns
        // would reach into the next test.
        platform::SetStoredDisplayOrientation(platform::kInitialStoredOrientation);
        GraphFixture::TearDown();
    }

    // Quarter turns the camera picture needs, through the display orientation (video angle 0).
    void Turns(int amount)
    {
        // The index is the number of quarter turns: 0 stores DisplayOrientation270, 1 stores
        // Normal, 2 stores DisplayOrientation90 and 3 stores DisplayOrientation180. amount must be
        // 0 to 3, because nothing is checked before the array is read.
        const int codes[4] = {platform::DisplayOrientation270, platform::DisplayOrientationNormal,
                              platform::DisplayOrientation90, platform::DisplayOrientation180};
        platform::SetStoredDisplayOrientation(codes[amount]);
    }

    // A source of the subtype and size connected straight to the grabber's input.
    CPatternSource* ConnectSource(const GUID& subtype, LONG width, LONG height, int frames = -1)
    {
        PatternSettings settings;
        settings.subtype = subtype;
        settings.width = width;
        settings.height = height;
        // The stream fixture passes 0 here for a source that ends at once; other callers keep the
        // default of -1.
        settings.frames = frames;
        auto* source = Add(new CPatternSource(settings), L"Source");
        // This uses EXPECT rather than ASSERT because gtest's fatal assertions only work in
        // functions returning void. A failed connection is reported and the source is still
        // returned.
        EXPECT_EQ(graph->ConnectDirect(Pin(source, 0).Get(), Pin(grabber, 0).Get(), nullptr), S_OK);
        return source;
    }

    // A sample of `bytes` bytes, each byte different from its neighbours.
    ComPtr<IMediaSample> MakeSample(LONG bytes)
    {
        // Each call replaces the fixture's allocator and releases the previous one. Keeping it in
        // a member lets TearDown release it after the test's samples.
        allocator = ComPtr<IMemAllocator>(static_cast<IMemAllocator*>(new CMemAllocator()));
        // This asks for one buffer of exactly `bytes`, with alignment 1 and no prefix, so GetSize
        // equals `bytes` and Bytes copies exactly the filled area.
        ALLOCATOR_PROPERTIES want{1, bytes, 1, 0}, got{};
        EXPECT_EQ(allocator->SetProperties(&want, &got), S_OK);
        EXPECT_EQ(allocator->Commit(), S_OK);
        IMediaSample* raw = nullptr;
        EXPECT_EQ(allocator->GetBuffer(&raw, nullptr, nullptr, 0), S_OK);
        // Attach adopts the reference GetBuffer returned instead of adding a second one.
        ComPtr<IMediaSample> sample = ComPtr<IMediaSample>::Attach(raw);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        for (LONG i = 0; i < bytes; ++i) {
            // Consecutive bytes differ by 7, and since 7 is odd the pattern only repeats every 256
            // bytes: bytes 0, 1 and 2 hold 3, 10 and 17. Every sample in the rotation cases is at
            // most 112 bytes, so each byte is unique and any misplaced one shows up.
            data[i] = static_cast<BYTE>(i * 7 + 3);
        }
        return sample;
    }

    // Copies the whole buffer as GetSize reports it, so comparisons also cover the bytes past the
    // picture.
    static std::vector<BYTE> Bytes(IMediaSample* sample)
    {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        return std::vector<BYTE>(data, data + sample->GetSize());
    }

    // Collects the log lines written during a test so the assertions can count them.
    testing_support::LogCapture log;
    Config config{"", "USR"};
    CSampleGrabber* grabber = nullptr;
    ComPtr<ISampleGrabberControl> control2;
    ComPtr<IMemAllocator> allocator;
};

TEST_F(SampleGrabberTest, TypeCheckNarrowsOneIdentifierAtATimeAndAnEmptyOneAcceptsEverythingBelow)
{
    struct Case {
        CMediaType accepted;
        CMediaType offered;
        HRESULT expected;
    };
    // Rows widen the accepted type one identifier at a time, each paired with an offered type that
    // matches or differs in the identifier now compared. For example, the fifth row accepts Video,
    // RGB565 and an empty format, and rejects Video, YV12, FORMAT_VideoInfo on the subtype alone.
    const Case cases[] = {
        {CMediaType(), PartialType(MEDIATYPE_Audio, MEDIASUBTYPE_YV12, FORMAT_None), S_OK},
        {PartialType(MEDIATYPE_Video, GUID_NULL, GUID_NULL), PartialType(MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_None), S_OK},
        {PartialType(MEDIATYPE_Video, GUID_NULL, GUID_NULL), PartialType(MEDIATYPE_Audio, MEDIASUBTYPE_YV12, FORMAT_None), VFW_E_INVALID_MEDIA_TYPE},
        {PartialType(MEDIATYPE_Video, MEDIASUBTYPE_RGB565, GUID_NULL), PartialType(MEDIATYPE_Video, MEDIASUBTYPE_RGB565, FORMAT_None), S_OK},
        {PartialType(MEDIATYPE_Video, MEDIASUBTYPE_RGB565, GUID_NULL), PartialType(MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_VideoInfo), VFW_E_INVALID_MEDIA_TYPE},
        {PartialType(MEDIATYPE_Video, MEDIASUBTYPE_RGB565, FORMAT_VideoInfo), PartialType(MEDIATYPE_Video, MEDIASUBTYPE_RGB565, FORMAT_None), VFW_E_INVALID_MEDIA_TYPE},
        {PartialType(MEDIATYPE_Video, MEDIASUBTYPE_RGB565, FORMAT_VideoInfo), MakeVideoType(MEDIASUBTYPE_RGB565, 4, 4), S_OK},
        // An empty major type ends the comparison before the subtype and format are looked at.
        {PartialType(GUID_NULL, MEDIASUBTYPE_RGB565, FORMAT_VideoInfo), PartialType(MEDIATYPE_Audio, MEDIASUBTYPE_YV12, FORMAT_None), S_OK},
        // An empty subtype ends it before the format.
        {PartialType(MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo), PartialType(MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_None), S_OK},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(control2->SetAcceptedMediaType(&c.accepted, false), S_OK);
        EXPECT_EQ(grabber->CheckInputType(&c.offered), c.expected)
            << GuidName(c.accepted.majortype) << " " << GuidName(c.accepted.subtype) << " "
            << GuidName(c.accepted.formattype) << " against " << GuidName(c.offered.majortype) << " "
            << GuidName(c.offered.subtype) << " " << GuidName(c.offered.formattype);
    }
    // This is checked after the loop, while the accepted type is still the last row's; a null
    // offered type is refused with E_POINTER.
    EXPECT_EQ(grabber->CheckInputType(nullptr), E_POINTER);

    const std::string check = "Grabber media check: type - MEDIATYPE_Video, subtype - MEDIASUBTYPE_YV12, format - FORMAT_VideoInfo";
    // Only the fifth row offers Video, YV12, FORMAT_VideoInfo, so its check line appears exactly
    // once, indented by four spaces.
    EXPECT_EQ(log.Count("    " + check), 1u);
    EXPECT_EQ(log.Count("+++ Selected grabber media type - MEDIATYPE_Video, subtype - MEDIASUBTYPE_RGB565, format - FORMAT_VideoInfo"), 1u);
    // Nine accepted types are set but six selection lines are expected. The Video, RGB565,
    // FORMAT_VideoInfo line appears only once, although the sixth and seventh rows both set that
    // type.
    EXPECT_EQ(log.Count("Selected grabber media type"), 6u);
}

TEST_F(SampleGrabberTest, InputOffersTheAcceptedTypeAndConnectsOnlyToWhatItAccepts)
{
    const CMediaType rgb = PartialType(MEDIATYPE_Video, MEDIASUBTYPE_RGB565, FORMAT_VideoInfo);
    ASSERT_EQ(control2->SetAcceptedMediaType(&rgb, false), S_OK);
    CMediaType offered;
    // The input pin offers the accepted type at index 0 only. Index 1 reports the end of the list,
    // and a negative index is an invalid argument.
    EXPECT_EQ(grabber->GetPin(0)->GetMediaType(0, &offered), S_OK);
    EXPECT_TRUE(offered == rgb);
    EXPECT_EQ(grabber->GetPin(0)->GetMediaType(1, &offered), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(grabber->GetPin(0)->GetMediaType(-1, &offered), E_INVALIDARG);
    CMediaType back;
    EXPECT_EQ(control2->GetAcceptedMediaType(&back), S_OK);
    EXPECT_TRUE(back == rgb);
    EXPECT_EQ(control2->GetAcceptedMediaType(nullptr), E_POINTER);

    CMediaType connection;
    // Before any connection, the connection type cannot be read.
    EXPECT_EQ(control2->QueryConnectionType(&connection), VFW_E_NOT_CONNECTED);
    PatternSettings yuy2;
    yuy2.subtype = MEDIASUBTYPE_YUY2;
    auto* source = Add(new CPatternSource(yuy2), L"Source");
    // The source offers YUY2 while RGB565 is accepted, so the direct connection must fail.
    EXPECT_TRUE(FAILED(graph->ConnectDirect(Pin(source, 0).Get(), Pin(grabber, 0).Get(), nullptr)));

    // This keeps the subtype but empties the format, so the same source now connects whatever
    // format block it brings.
    const CMediaType anyVideo = PartialType(MEDIATYPE_Video, MEDIASUBTYPE_YUY2, GUID_NULL);
    ASSERT_EQ(control2->SetAcceptedMediaType(&anyVideo, false), S_OK);
    ASSERT_EQ(graph->ConnectDirect(Pin(source, 0).Get(), Pin(grabber, 0).Get(), nullptr), S_OK);
    EXPECT_EQ(control2->QueryConnectionType(&connection), S_OK);
    EXPECT_EQ(connection.subtype, MEDIASUBTYPE_YUY2);
    // Once connected, the delivery buffer can no longer change.
    std::vector<BYTE> memory(64);
    ALLOCATOR_PROPERTIES props{1, 64, 1, 0};
    EXPECT_EQ(control2->SetPrivateBuffer(&props, memory.data()), E_INVALIDARG);

    // Null empties the accepted type again.
    ASSERT_EQ(control2->SetAcceptedMediaType(nullptr, false), S_OK);
    EXPECT_EQ(control2->GetAcceptedMediaType(&back), S_OK);
    // An empty major type is the value the type check treats as accepting everything, as the first
    // row of the type-check test shows.
    EXPECT_EQ(back.majortype, GUID_NULL);
}

// The planes a YV12 picture of width x height has in the grabber's layout.
struct Plane {
    size_t offset;
    int width, height;
};

// YV12 has a full-size luma plane followed by two chroma planes of width/2 by height/2, at pixels
// and pixels*5/4 with truncating division. For 7 x 5 that is 35 bytes at 0, then 3 x 2 planes at
// 35 and 43, which leaves bytes 41 and 42 outside every plane. Other subtypes are a single plane
// whose pixel size the caller chooses.
std::vector<Plane> PlanesOf(const GUID& subtype, int width, int height)
{
    const size_t pixels = static_cast<size_t>(width) * height;
    if (subtype == MEDIASUBTYPE_YV12) {
        return {{0, width, height}, {pixels, width / 2, height / 2}, {pixels * 5 / 4, width / 2, height / 2}};
    }
    return {{0, width, height}};
}

TEST_F(SampleGrabberTest, EachSupportedSubtypeIsTurnedInPlacePlaneByPlane)
{
    struct Case {
        GUID subtype;
        int width, height;
    };
    // Odd widths and heights (5 x 3, 7 x 4, 7 x 5, 6 x 3) and a picture only two rows tall
    // exercise the edges of the turn, including YV12 chroma planes of odd size.
    const Case cases[] = {
        {MEDIASUBTYPE_YUY2, 8, 6},   {MEDIASUBTYPE_YVYU, 6, 4},  {MEDIASUBTYPE_UYVY, 10, 2},
        {MEDIASUBTYPE_RGB555, 5, 3}, {MEDIASUBTYPE_RGB565, 7, 4}, {MEDIASUBTYPE_YV12, 8, 6},
        {MEDIASUBTYPE_YV12, 7, 5},   {MEDIASUBTYPE_YV12, 6, 3},
    };
    // One quarter turn applies to every case; the orientation stays set while sources are swapped.
    Turns(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(GuidName(c.subtype) + " " + std::to_string(c.width) + " x " + std::to_string(c.height));
        auto* source = ConnectSource(c.subtype, c.width, c.height);
        const bool yv12 = c.subtype == MEDIASUBTYPE_YV12;
        // Packed 4:2:2 and 16-bit RGB take 2 bytes per pixel; each YV12 plane takes 1 byte per
        // sample.
        const size_t bytesPerPixel = yv12 ? 1 : 2;
        // Twice the pixel count plus 16 bytes is more than any of these pictures occupies, so the
        // tail must come back unchanged too. For example, YV12 at 8 x 6 fills 72 of the 112 bytes.
        ComPtr<IMediaSample> sample = MakeSample(c.width * c.height * 2 + 16);
        const std::vector<BYTE> before = Bytes(sample.Get());

        // Each plane turned by the plain reference loop; everything else stays as it was.
        std::vector<BYTE> expected = before;
        for (const Plane& plane : PlanesOf(c.subtype, c.width, c.height)) {
            // The reference turn reads from the untouched copy and writes into a separate one,
            // while the grabber must produce the same bytes working in place within the sample.
            AutoRotatorDetail::TurnReference(before.data() + plane.offset, expected.data() + plane.offset,
                                             plane.width, plane.height, bytesPerPixel, 1);
        }

        ASSERT_EQ(grabber->Transform(sample.Get()), S_OK);
        EXPECT_EQ(Bytes(sample.Get()), expected);

        // The sample goes first, then the input connection and the source, so the next case
        // connects a fresh source of its own subtype and size.
        sample.Reset();
        graph->Disconnect(Pin(grabber, 0).Get());
        graph->RemoveFilter(source);
    }
    // Rotator failures log lines starting with ASSERT, as the unsupported-subtype test shows; none
    // may appear here.
    EXPECT_EQ(log.Count("ASSERT"), 0u);
}

TEST_F(SampleGrabberTest, PicturesStayAsTheyAreWhenNoTurnIsNeededOrAutorotationIsOff)
{
    ConnectSource(MEDIASUBTYPE_YUY2, 8, 4);
    ComPtr<IMediaSample> sample = MakeSample(8 * 4 * 2);
    const std::vector<BYTE> before = Bytes(sample.Get());

    // No turn is needed, so Transform succeeds and leaves every byte as it was.
    Turns(0);
    EXPECT_EQ(grabber->Transform(sample.Get()), S_OK);
    EXPECT_EQ(Bytes(sample.Get()), before);

    Turns(2);
    // A half turn is needed, yet with autorotation switched off the picture is left as it was.
    ASSERT_EQ(control2->SetAutorotation(false), S_OK);
    EXPECT_EQ(grabber->Transform(sample.Get()), S_OK);
    EXPECT_EQ(Bytes(sample.Get()), before);
}

TEST_F(SampleGrabberTest, AnUnsupportedSubtypeFailsEveryTransformOnlyWhenATurnIsNeeded)
{
    // RGB24, at 3 bytes per pixel, is not among the subtypes that get turned.
    ConnectSource(MEDIASUBTYPE_RGB24, 4, 4);
    ComPtr<IMediaSample> sample = MakeSample(4 * 4 * 3);
    const std::vector<BYTE> before = Bytes(sample.Get());

    Turns(0);
    // With no turn needed the subtype is never examined, so nothing is logged.
    EXPECT_EQ(grabber->Transform(sample.Get()), S_OK);
    EXPECT_EQ(log.Count("Unsupported rotator format"), 0u);

    Turns(1);
    EXPECT_EQ(grabber->Transform(sample.Get()), E_FAIL);
    // The failure is reported on each call, not just the first: two calls give two log lines, and
    // the picture stays untouched.
    EXPECT_EQ(grabber->Transform(sample.Get()), E_FAIL);
    EXPECT_EQ(log.Count("ASSERT Unsupported rotator format."), 2u);
    EXPECT_EQ(Bytes(sample.Get()), before);
}

TEST_F(SampleGrabberTest, APictureLargerThanItsSampleIsRefusedNotWrittenPast)
{
    ConnectSource(MEDIASUBTYPE_YV12, 16, 16);
    Turns(1);
    // A 16 x 16 YV12 picture needs 256 + 2 * 64 = 384 bytes. This sample holds 256, so Transform
    // must fail before writing anything.
    ComPtr<IMediaSample> sample = MakeSample(16 * 16); // the luma plane only
    const std::vector<BYTE> before = Bytes(sample.Get());
    EXPECT_EQ(grabber->Transform(sample.Get()), E_FAIL);
    EXPECT_EQ(Bytes(sample.Get()), before);
    EXPECT_TRUE(log.Contains("larger than its sample"));
}

class SampleGrabberStreamTest : public SampleGrabberTest {
protected:
    // Builds source, grabber and renderer into one paused chain of 4 x 2 RGB565, so Receive on the
    // grabber's input delivers straight to the counting renderer.
    void SetUp() override
    {
        SampleGrabberTest::SetUp();
        // A source that ends at once, so that the test alone feeds the grabber while paused.
        ConnectSource(MEDIASUBTYPE_RGB565, 4, 2, 0);
        renderer = Add(new CCountingRenderer(MEDIASUBTYPE_RGB565), L"Output");
        ASSERT_EQ(graph->ConnectDirect(Pin(grabber, 1).Get(), Pin(renderer, 0).Get(), nullptr), S_OK);
        // The input pin is held as IMemInputPin so tests can push samples themselves.
        ASSERT_EQ(Pin(grabber, 0).As(IID_IMemInputPin, input), S_OK);
        ASSERT_EQ(control->Pause(), S_OK);
    }
    void TearDown() override
    {
        // Released before the base TearDown takes the graph down.
        input.Reset();
        SampleGrabberTest::TearDown();
    }

    ComPtr<IMemInputPin> input;
    CCountingRenderer* renderer = nullptr;
};

TEST_F(SampleGrabberStreamTest, TheCallbackSeesShiftedTimesAndItsResultDecidesThePicturesFate)
{
    ASSERT_EQ(control2->SetCallback(&RecordingCallback), S_OK);
    // A segment starting at 500 shifts the times the callback gets: the sample's 1000 and 2000
    // arrive as 1500 and 2500.
    Pin(grabber, 0)->NewSegment(500, INT64_MAX, 1.0);
    // 4 x 2 pixels at 2 bytes each, the size of the connected picture.
    ComPtr<IMediaSample> sample = MakeSample(4 * 2 * 2);
    REFERENCE_TIME start = 1000, stop = 2000;
    sample->SetTime(&start, &stop);

    EXPECT_EQ(input->Receive(sample.Get()), S_OK);
    EXPECT_EQ(renderer->received, 1);
    EXPECT_EQ(record.start, 1500);
    EXPECT_EQ(record.stop, 2500);

    // S_FALSE drops the picture, and the stream goes on.
    record.result = S_FALSE;
    EXPECT_EQ(input->Receive(sample.Get()), S_OK);
    EXPECT_EQ(renderer->received, 1);

    // A failure goes back upstream, undelivered.
    record.result = E_OUTOFMEMORY;
    EXPECT_EQ(input->Receive(sample.Get()), E_OUTOFMEMORY);
    EXPECT_EQ(renderer->received, 1);

    // The type change of the connection is reported once, to the first call.
    EXPECT_EQ(record.typeChanged, (std::vector<bool>{true, false, false}));

    // Without a callback every picture goes on.
    ASSERT_EQ(control2->SetCallback(nullptr), S_OK);
    EXPECT_EQ(input->Receive(sample.Get()), S_OK);
    EXPECT_EQ(renderer->received, 2);
    // Three calls in total, because the fourth Receive ran without a callback.
    EXPECT_EQ(record.calls, 3);
}

TEST_F(SampleGrabberStreamTest, ControlSamplesPassUntouchedAndNeverReachTheCallback)
{
    ASSERT_EQ(control2->SetCallback(&RecordingCallback), S_OK);
    // A dropping callback and a needed turn are both set up, so a control sample that reached
    // either would be lost or changed.
    record.result = S_FALSE;
    Turns(1);
    ComPtr<IMediaSample> sample = MakeSample(4 * 2 * 2);
    sample->SetStreamId(AM_STREAM_CONTROL);
    const std::vector<BYTE> before = Bytes(sample.Get());

    EXPECT_EQ(input->Receive(sample.Get()), S_OK);

    EXPECT_EQ(renderer->received, 1);
    EXPECT_EQ(record.calls, 0);
    EXPECT_EQ(Bytes(sample.Get()), before);
}

TEST_F(SampleGrabberTest, APrivateBufferIsTheOnlyAllocatorTheInputTakes)
{
    // memory is declared first, so it is destroyed after every object below that points into it.
    std::vector<BYTE> memory(4096);
    // Two buffers of 1000 bytes each, alignment 16, prefix 8. The first call fails because only
    // one buffer is allowed.
    ALLOCATOR_PROPERTIES props{2, 1000, 16, 8};
    EXPECT_EQ(control2->SetPrivateBuffer(&props, memory.data()), E_INVALIDARG);
    props.cBuffers = 1;
    // Null memory fails with E_POINTER.
    EXPECT_EQ(control2->SetPrivateBuffer(&props, nullptr), E_POINTER);
    ASSERT_EQ(control2->SetPrivateBuffer(&props, memory.data()), S_OK);

    ComPtr<IMemInputPin> input;
    ASSERT_EQ(Pin(grabber, 0).As(IID_IMemInputPin, input), S_OK);
    ALLOCATOR_PROPERTIES required{};
    EXPECT_EQ(input->GetAllocatorRequirements(&required), S_OK);
    // The requirements report the private buffer's size.
    EXPECT_EQ(required.cbBuffer, 1000);
    ComPtr<IMemAllocator> offered;
    ASSERT_EQ(input->GetAllocator(&offered), S_OK);

    struct Case {
        ALLOCATOR_PROPERTIES request;
        HRESULT expected;
    };
    // A request must keep the alignment and the prefix, and ask for no more buffers or bytes than
    // were supplied. A smaller size such as 500 is accepted, and every outcome reports the
    // supplied 1000 bytes at alignment 16.
    const Case cases[] = {
        {{1, 1000, 8, 8}, VFW_E_BADALIGN}, {{1, 1000, 16, 0}, E_FAIL}, {{1, 1001, 16, 8}, E_FAIL},
        {{2, 1000, 16, 8}, E_FAIL},        {{1, 500, 16, 8}, S_OK},
    };
    for (const Case& c : cases) {
        ALLOCATOR_PROPERTIES request = c.request, actual{};
        EXPECT_EQ(offered->SetProperties(&request, &actual), c.expected) << request.cbBuffer << " " << request.cbAlign;
        EXPECT_EQ(actual.cbBuffer, 1000);
        EXPECT_EQ(actual.cbAlign, 16);
    }

    ComPtr<IMemAllocator> other(static_cast<IMemAllocator*>(new CMemAllocator()));
    // Only the allocator the input handed out is accepted, and only when it is not marked
    // read-only.
    EXPECT_EQ(input->NotifyAllocator(other.Get(), false), E_FAIL);
    EXPECT_EQ(input->NotifyAllocator(offered.Get(), true), E_FAIL);
    EXPECT_EQ(input->NotifyAllocator(offered.Get(), false), S_OK);

    // The one sample lies in the supplied memory, after its prefix.
    ASSERT_EQ(offered->Commit(), S_OK);
    IMediaSample* raw = nullptr;
    ASSERT_EQ(offered->GetBuffer(&raw, nullptr, nullptr, 0), S_OK);
    ComPtr<IMediaSample> sample = ComPtr<IMediaSample>::Attach(raw);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // The sample starts 8 bytes into the memory, after the prefix, and keeps the full 1000 bytes
    // although 500 was the last accepted request.
    EXPECT_EQ(data, memory.data() + 8);
    EXPECT_EQ(sample->GetSize(), 1000);
    sample.Reset();
    offered->Decommit();
}

} // namespace

namespace {

// The types an enumerator gives, freed again.
std::vector<CMediaType> Enumerate(IPin* pin)
{
    std::vector<CMediaType> types;
    ComPtr<IEnumMediaTypes> types_;
    if (FAILED(pin->EnumMediaTypes(&types_))) {
        return types;
    }
    AM_MEDIA_TYPE* type = nullptr;
    while (types_->Next(1, &type, nullptr) == S_OK) {
        types.emplace_back(*type);
        DeleteMediaType(type);
    }
    return types;
}

TEST_F(SampleGrabberTest, TheInputEnumeratesTheAcceptedTypeWhileTheOutputIsUnconnected)
{
    const CMediaType yv12 = PartialType(MEDIATYPE_Video, MEDIASUBTYPE_YV12, GUID_NULL);
    ASSERT_EQ(control2->SetAcceptedMediaType(&yv12, false), S_OK);
    // This fixture connects no output, so the input lists the accepted type alone.
    const std::vector<CMediaType> types = Enumerate(Pin(grabber, 0).Get());
    ASSERT_EQ(types.size(), 1u);
    EXPECT_TRUE(types[0] == yv12);
}

TEST_F(SampleGrabberStreamTest, OnceTheOutputIsConnectedTheInputEnumeratesWhatDownstreamOffers)
{
    const std::vector<CMediaType> types = Enumerate(Pin(grabber, 0).Get());
    ASSERT_EQ(types.size(), 1u);
    // 8 x 4 differs from the source's 4 x 2 pictures, so the listed type is not the one from the
    // upstream connection.
    EXPECT_TRUE(types[0] == MakeVideoType(MEDIASUBTYPE_RGB565, 8, 4));
}

} // namespace
