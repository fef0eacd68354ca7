// The ".avi"/".wmv" file source through the graph: AddSourceFilter finds it by extension, every
// picture of an AVI written here arrives in order with the file's frame time, the end of the
// file completes the stream; files that are not videos are refused.
#include "PlatformFilterSupport.h"

#include "media/framework/FilterGraph.h"
#include "media/filters/PlatformFilters.h"
#include "media/filters/TestPatternCamera.h"
#include "media/filters/VideoFileSource.h"
#include "media/filters/VideoMediaType.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using media::PixelFormat;

namespace {

// Each test gets a new graph with the platform filters registered. It also gets a temporary
// directory for the files it writes.
class FileSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registration runs once per test and comes before any AddSourceFilter call, so the file
        // extensions the tests use can resolve to a source.
        RegisterPlatformFilters();
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&graph)),
                  S_OK);
        ASSERT_EQ(graph.As(IID_IMediaControl, control), S_OK);
        ASSERT_EQ(graph.As(IID_IMediaEventEx, events), S_OK);
    }
    // Stopping comes first so streaming has ended while the graph is still held. The event and
    // control interfaces are then released before the graph itself.
    void TearDown() override
    {
        control->Stop();
        events.Reset();
        control.Reset();
        graph.Reset();
    }

    // Each char becomes one wchar_t with the same value, so only plain ASCII paths come through
    // intact.
    std::wstring Wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

    testing_support::TempDir dir;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEventEx> events;
};

} // namespace

TEST_F(FileSourceTest, PlaysAnAviToTheEndAtItsFrameRate)
{
    testing_support::ManualClock clock;
    const int w = 320, h = 240, frames = 10;
    const std::string path = dir.File("drive.avi");
    ASSERT_TRUE(platformfilters::WriteVideo(path, AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, w, h, 15, frames));

    ComPtr<IBaseFilter> source;
    ASSERT_EQ(graph->AddSourceFilter(Wide(path).c_str(), L"Source", &source), S_OK);
    CLSID clsid{};
    source->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_VideoFileSource);
    // The sink lists only YV12, so Connect has to find a path on which the file source delivers
    // YV12.
    auto* sink = new platformfilters::CFrameSink({MEDIASUBTYPE_YV12}, 32);
    ComPtr<IBaseFilter> hold(sink);
    ASSERT_EQ(graph->AddFilter(sink, L"Output"), S_OK);
    // The source's first pin is its picture output; at(0) throws if the source has no pins.
    ASSERT_EQ(graph->Connect(FilterPins(source.Get()).at(0).Get(), ComPtr<IPin>(sink->GetPin(0)).Get()), S_OK);
    const CMediaType type = sink->ConnectionType();
    const VIDEOINFOHEADER* info = VideoInfo(type);
    ASSERT_NE(info, nullptr);
    // The frame time is in 100 ns units: 1e7 / 15 = 666666.67, which rounds to 666667.
    EXPECT_EQ(info->AvgTimePerFrame, 666667);
    EXPECT_EQ(info->bmiHeader.biWidth, w);
    EXPECT_EQ(info->bmiHeader.biHeight, h);

    // The counter is read before Run so the elapsed time covers all the pacing. With 10 frames,
    // the check below asks for at least 9 × 66666 = 599994.
    const int64_t before = clock.Counter();
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // This waits up to 10 s for the one event that the end of the file should produce.
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 10000), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    events->FreeEventParams(code, p1, p2);
    // Paced like a camera: the last picture went out about (frames - 1) frame times after the start.
    EXPECT_GE(clock.Counter() - before, (frames - 1) * 66666);

    // Frames are checked in arrival order. Frame n must carry pattern counter n and start within 2
    // units of n × 1e7 / 15, so frame 3 starts near 2000000.
    const std::vector<platformfilters::Frame> got = sink->Frames();
    ASSERT_EQ(got.size(), static_cast<size_t>(frames));
    for (uint32_t n = 0; n < got.size(); ++n) {
        ASSERT_EQ(got[n].data.size(), media::ImageBytes(PixelFormat::YV12, w, h));
        uint32_t counter = 0;
        ASSERT_TRUE(media::ReadTestPatternCounter(got[n].data.data(), w, h, counter));
        EXPECT_EQ(counter, n);
        EXPECT_NEAR(static_cast<double>(got[n].start), n * 1e7 / 15, 2.0);
        EXPECT_EQ(got[n].stop - got[n].start, 666667);
    }
    // The end of the file reaches the sink as exactly one end of stream.
    EXPECT_EQ(sink->EndOfStreams(), 1);
}

TEST_F(FileSourceTest, FilesThatAreNotVideosAreRefused)
{
    {
        std::ofstream text(dir.File("notes.wmv"));
        text << "not a video";
    }
    ComPtr<IBaseFilter> source;
    // A missing file and a text file both fail with an invalid file format, because a source is
    // found by their extension but cannot open them.
    EXPECT_EQ(graph->AddSourceFilter(Wide(dir.File("notes.wmv")).c_str(), L"Source", &source), VFW_E_INVALID_FILE_FORMAT);
    EXPECT_EQ(graph->AddSourceFilter(Wide(dir.File("missing.avi")).c_str(), L"Source", &source), VFW_E_INVALID_FILE_FORMAT);
    // ".mp4" fails earlier than the other two: no source is found for it at all.
    EXPECT_EQ(graph->AddSourceFilter(Wide(dir.File("clip.mp4")).c_str(), L"Source", &source),
              VFW_E_CANNOT_LOAD_SOURCE_FILTER);
    // After three failed calls the output pointer is still empty.
    EXPECT_FALSE(source);
}
