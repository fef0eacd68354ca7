// Identifiers, the object model, media types and the allocator.
#include "TestFilters.h"

#include "media/framework/CaptureInterfaces.h"
#include "media/framework/MemAllocator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace testfilters;

// GuidName returns the registered name for each known identifier; the final case has no registered
// name, so the expected text is its hexadecimal form.
TEST(GuidNames, KnownIdentifiersByNameOthersInHexadecimal)
{
    const struct {
        GUID id;
        const char* name;
    } cases[] = {
        {MEDIATYPE_Video, "MEDIATYPE_Video"},
        {MEDIASUBTYPE_YV12, "MEDIASUBTYPE_YV12"},
        {MEDIASUBTYPE_RGB565, "MEDIASUBTYPE_RGB565"},
        {MEDIASUBTYPE_RGB555, "MEDIASUBTYPE_RGB555"},
        {MEDIASUBTYPE_YUY2, "MEDIASUBTYPE_YUY2"},
        {FORMAT_VideoInfo, "FORMAT_VideoInfo"},
        {GUID_NULL, "GUID_NULL"},
        {GUID{0x2FA4F053, 0x6D60, 0x4CB0, {0x95, 0x03, 0x8E, 0x89, 0x23, 0x4F, 0x3F, 0x73}},
         "2FA4F053-6D60-4CB0-9503-95038E89234F3F73"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GuidName(c.id), c.name);
    }
    GUID own{0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Registering a name at run time makes GuidName return it from then on.
    RegisterGuidName(own, "CLSID_Own");
    EXPECT_EQ(GuidName(own), "CLSID_Own");
}

// An object that aggregates an allocator: queries for the allocator go to the inner object,
// every count goes to the outer one.
class Outer : public CUnknown {
public:
    // liveObjects rises here and falls in the destructor, so a test can check that the Outer was
    // destroyed.
    Outer() : CUnknown("Outer", nullptr) { ++liveObjects; }
    ~Outer() override
    {
        // inner stays null if aggregated creation failed; otherwise the outer holds the inner
        // object's only reference and ends it here.
        if (inner) {
            inner->Release();
        }
        --liveObjects;
    }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        // Only IMemAllocator goes to the inner object, which counts the reference it hands out on
        // the outer. That is why Count reads 2 in the test below.
        if (iid == IID_IMemAllocator) {
            return inner->QueryInterface(iid, object);
        }
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    IUnknown* inner = nullptr;
    int32_t Count() const { return refCount; }
};

TEST(ObjectModel, AggregatedObjectCountsOnItsOuterObject)
{
    auto* outer = new Outer();
    outer->NonDelegatingAddRef();
    IUnknown* outerFace = outer->GetOwner();
    // Aggregated creation asks for IID_IUnknown and writes the inner object's own unknown straight
    // into outer->inner.
    ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, outerFace, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&outer->inner)),
              S_OK);
    {
        ComPtr<IMemAllocator> allocator;
        ASSERT_EQ(outerFace->QueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&allocator)), S_OK);
        // The test's own reference plus the one the allocator pointer holds, both counted on the
        // outer.
        EXPECT_EQ(outer->Count(), 2);
        // The allocator's own query for IUnknown answers the outer object.
        ComPtr<IUnknown> back;
        ASSERT_EQ(allocator->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
        // The query through the allocator returns outerFace, the identity of the whole aggregate.
        EXPECT_EQ(back.Get(), outerFace);
    }
    // Leaving the scope releases both pointers' counts on the outer, leaving only the test's
    // reference from NonDelegatingAddRef.
    EXPECT_EQ(outer->Count(), 1);
    // Dropping that last reference destroys the Outer, whose destructor releases the inner
    // allocator.
    EXPECT_EQ(outerFace->Release(), 0u);
    EXPECT_EQ(liveObjects, 0);
}

TEST(ObjectModel, CreationErrors)
{
    // The pointer starts non-null so the test can see that a failed creation clears it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(FrameworkGuid(0xABC), nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    // Passing an outer object while asking for IMemAllocator is refused with
    // CLASS_E_NOAGGREGATION.
    EXPECT_EQ(CoCreateInstance(CLSID_MemoryAllocator, graph.Get(), CLSCTX_INPROC_SERVER, IID_IMemAllocator, &object),
              CLASS_E_NOAGGREGATION);
    ComPtr<ICaptureGraphBuilder2> wrong;
    // A failed As returns E_NOINTERFACE and leaves the target pointer empty.
    EXPECT_EQ(graph.As(IID_ICaptureGraphBuilder2, wrong), E_NOINTERFACE);
    EXPECT_FALSE(wrong);
}

TEST(ObjectModel, ComPtrOwnsExactlyOneReference)
{
    auto* filter = new CCountingRenderer();
    {
        // a takes the first reference. The copy adds a second, and the move hands b's reference to
        // c without changing the count.
        ComPtr<IBaseFilter> a(filter);
        ComPtr<IBaseFilter> b = a;
        ComPtr<IBaseFilter> c = std::move(b);
        EXPECT_FALSE(b);
        a = nullptr;
        // With a cleared, c alone keeps the filter alive; its release at the end of the scope
        // destroys it.
        EXPECT_EQ(liveObjects, 1);
    }
    EXPECT_EQ(liveObjects, 0);
}

TEST(MediaTypes, CopiesOwnTheirFormatBlock)
{
    CMediaType type = MakeVideoType(MEDIASUBTYPE_YV12, 176, 144);
    CMediaType copy = type;
    // The copy allocates its own format block, so the pointers differ while the contents compare
    // equal.
    ASSERT_NE(copy.pbFormat, type.pbFormat);
    EXPECT_TRUE(copy == type);
    reinterpret_cast<VIDEOINFOHEADER*>(copy.pbFormat)->bmiHeader.biWidth = 320;
    EXPECT_FALSE(copy == type);
    // Changing the copy's width to 320 leaves the original at 176.
    EXPECT_EQ(VideoInfo(type)->bmiHeader.biWidth, 176);

    CMediaType partial(MEDIATYPE_Video);
    // Fields left unset in partial act as wildcards. A subtype that differs makes the match fail.
    EXPECT_TRUE(type.MatchesPartial(&partial));
    partial.SetSubtype(&MEDIASUBTYPE_RGB565);
    EXPECT_FALSE(type.MatchesPartial(&partial));

    CMediaType noFormat(MEDIATYPE_Video);
    noFormat.SetFormatType(&FORMAT_VideoInfo);
    // A format type with no format block yields no VIDEOINFOHEADER.
    EXPECT_EQ(VideoInfo(noFormat), nullptr);

    // A width of 3 at 16 bits gives 6 bytes a row. The negative height of -5 counts as 5 rows.
    BITMAPINFOHEADER header{40, 3, -5, 1, 16, BI_RGB, 0, 0, 0, 0, 0};
    EXPECT_EQ(GetBitmapSize(&header), 8u * 5u); // 6 bytes a row padded to 8
}

class AllocatorTest : public ::testing::Test {
protected:
    // Each test gets a fresh allocator holding one reference, which TearDown releases.
    void SetUp() override
    {
        allocator = new CMemAllocator();
        allocator->AddRef();
    }
    void TearDown() override { allocator->Release(); }
    // Set wraps SetProperties and discards the actual properties it reports back.
    HRESULT Set(LONG count, LONG size, LONG align, LONG prefix)
    {
        ALLOCATOR_PROPERTIES request{count, size, align, prefix};
        ALLOCATOR_PROPERTIES actual{};
        return allocator->SetProperties(&request, &actual);
    }
    CMemAllocator* allocator = nullptr;
};

TEST_F(AllocatorTest, PropertiesAndCommitRules)
{
    // Commit fails until SetProperties has given a size.
    EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
    EXPECT_EQ(Set(2, 100, 3, 0), VFW_E_BADALIGN);
    // 3 buffers of 100 bytes each, aligned to 16, with an 8-byte prefix before each buffer.
    ASSERT_EQ(Set(3, 100, 16, 8), S_OK);
    IMediaSample* sample = nullptr;
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(allocator->Commit(), S_OK);
    // Properties are frozen while the allocator is committed.
    EXPECT_EQ(Set(1, 10, 1, 0), VFW_E_ALREADY_COMMITTED);

    std::vector<IMediaSample*> samples;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // The aligned address is the one after the prefix. The memset below covers 8 prefix bytes
        // plus 100 buffer bytes.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
        EXPECT_EQ(sample->GetSize(), 100);
        std::memset(data - 8, 0xAB, 108); // prefix and buffer are ours to write
        samples.push_back(sample);
    }
    // All three buffers are lent out, so AM_GBF_NOWAIT returns VFW_E_TIMEOUT instead of blocking.
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    EXPECT_EQ(allocator->Outstanding(), 3);
    // Decommit with samples outstanding; each later Release still returns its sample, bringing
    // Outstanding to 0.
    allocator->Decommit();
    // Lent samples stay usable until they come back.
    for (IMediaSample* s : samples) {
        s->Release();
    }
    EXPECT_EQ(allocator->Outstanding(), 0);
}

TEST_F(AllocatorTest, DecommitReleasesAWaitingGetBuffer)
{
    ASSERT_EQ(Set(1, 64, 1, 0), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample* held = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
    // The single buffer is held, so this GetBuffer blocks.
    auto waiting = std::async(std::launch::async, [&] {
        IMediaSample* sample = nullptr;
        return allocator->GetBuffer(&sample, nullptr, nullptr, 0);
    });
    // Still pending after 50 ms shows the call is waiting, not failing.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    allocator->Decommit();
    // Decommit wakes the waiter with VFW_E_NOT_COMMITTED. The 5-second bound keeps a hang from
    // stalling the suite.
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), VFW_E_NOT_COMMITTED);
    held->Release();
}

TEST_F(AllocatorTest, SampleCarriesTimesFlagsAndTypeUntilReturned)
{
    // One 16-byte buffer, so the second GetBuffer below hands back the same sample.
    ASSERT_EQ(Set(1, 16, 1, 0), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    REFERENCE_TIME start = 0, stop = 0;
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    start = 100;
    stop = 200;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(true);
    // 17 exceeds the 16-byte buffer and is rejected. The 5 that follows fits.
    EXPECT_EQ(sample->SetActualDataLength(17), E_INVALIDARG);
    sample->SetActualDataLength(5);
    CMediaType type = MakeVideoType(MEDIASUBTYPE_RGB565, 2, 2);
    sample->SetMediaType(&type);
    REFERENCE_TIME s = 0, e = 0;
    EXPECT_EQ(sample->GetTime(&s, &e), S_OK);
    EXPECT_EQ(s, 100);
    EXPECT_EQ(e, 200);
    EXPECT_EQ(sample->IsSyncPoint(), S_OK);
    AM_MEDIA_TYPE* changed = nullptr;
    ASSERT_EQ(sample->GetMediaType(&changed), S_OK);
    EXPECT_EQ(changed->subtype, MEDIASUBTYPE_RGB565);
    // GetMediaType returns a copy the caller must free with DeleteMediaType.
    DeleteMediaType(changed);
    sample->Release();

    // The next loan starts clean.
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    // Returning the sample reset it: no times, no sync point, actual length back to the full 16,
    // and no media type (S_FALSE).
    EXPECT_EQ(sample->GetTime(&s, &e), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(sample->GetActualDataLength(), 16);
    EXPECT_EQ(sample->GetMediaType(&changed), S_FALSE);
    sample->Release();
}

TEST(CaptureInterfaces, VariantHoldsTextAndClears)
{
    VARIANT value;
    value.vt = VT_BSTR;
    value.bstrVal = L"CAM1:";
    VARIANT copy;
    // VariantCopy gives the copy the same text.
    VariantCopy(&copy, &value);
    EXPECT_EQ(copy.bstrVal, L"CAM1:");
    // Clearing sets vt to VT_EMPTY and empties the text.
    VariantClear(&value);
    EXPECT_EQ(value.vt, VT_EMPTY);
    EXPECT_TRUE(value.bstrVal.empty());
}
