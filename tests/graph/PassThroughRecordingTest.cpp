// A recording of the camera's own MJPEG, taken as it came with the stamp written into the
// compressed pictures, through the recording chain the recorder builds (the test-pattern camera at
// 1280x720): the reader plays every record as the picture the camera made, in order, a seek shows
// the frame it names, and the AVI export is read and decoded whole by ffprobe.
#include "foundation/Config.h"
#include "foundation/Util.h"
#include "media/filters/TestPatternCamera.h"
#include "playback/ReaderFixtures.h"
#include "playback/VideoConverter.h"
#include "platform/Files.h"
#include "recording/CaptureFormat.h"
#include "support/PowerServiceScope.h"
#include "TestCameraChain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kWidth = 1280, kHeight = 720;

// The frame number the test pattern shows in a decoded RGB565 picture; -1 when its counter
// cells are not clearly black and white.
long Counter(const std::vector<uint8_t>& rgb565)
{
    const size_t pixels = static_cast<size_t>(kWidth) * kHeight;
    if (rgb565.size() < pixels * 2) {
        return -1;
    }
    std::vector<uint8_t> luma(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        const unsigned p = rgb565[2 * i] | rgb565[2 * i + 1] << 8;
        const unsigned r = (p >> 11) * 255 / 31, g = ((p >> 5) & 63) * 255 / 63, b = (p & 31) * 255 / 31;
        luma[i] = static_cast<uint8_t>((299 * r + 587 * g + 114 * b) / 1000);
    }
    uint32_t frame = 0;
    return media::ReadTestPatternCounter(luma.data(), kWidth, kHeight, frame) ? static_cast<long>(frame) : -1;
}

bool HasRestartMarker(const std::vector<uint8_t>& jpeg)
{
    for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7) {
            return true;
        }
    }
    return false;
}

std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            out.append(buffer, n);
        }
        pclose(pipe);
    }
    return out;
}

class PassThroughRecordingTest : public TestCameraChainTest {
protected:
    PassThroughRecordingTest() : TestCameraChainTest("1280 x 720 @ 15") {}

    testing_support::PowerServiceScope power;
    testing_support::TempDir video, out;
};

TEST_F(PassThroughRecordingTest, PlaysSeeksAndExportsLikeAnyOtherRecording)
{
    Record(video.Path() + "/", 2500);
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_TRUE(log.Contains("Selected capturer media type - MEDIATYPE_Video, subtype - MEDIASUBTYPE_MJPG"));
    const Util::StringList files = Util::FindFiles("*.cpt", video.Path() + "/");
    ASSERT_EQ(files.size(), 1u);
    const std::string path = files.front();

    // The records are the camera's own pictures: its restart markers are still in them.
    size_t records = 0, bytes = 0, withoutMarkers = 0;
    {
        platform::File file(path, platform::File::Mode::Read);
        CaptureFormat::Header header;
        ASSERT_EQ(CaptureFormat::ReadHeader(file, header), CaptureFormat::HeaderStatus::Ok);
        EXPECT_EQ(CaptureFormat::CodecOf(header), CaptureFormat::Codec::MJpeg);
        EXPECT_EQ(header.imageWidth, kWidth);
        EXPECT_EQ(header.imageHeight, kHeight);
        CaptureFormat::RecordWalker walker(file, CaptureFormat::MaxPayload(header));
        CaptureFormat::Record record;
        for (uint64_t offset = CaptureFormat::kFirstRecordOffset;
             walker.Next(offset, record) == CaptureFormat::RecordStatus::Ok; offset = record.next()) {
            std::vector<uint8_t> payload;
            ASSERT_TRUE(walker.ReadPayload(record, payload));
            withoutMarkers += !HasRestartMarker(payload);
            ++records;
            bytes += payload.size();
        }
    }
    EXPECT_EQ(withoutMarkers, 0u) << "of " << records << " records";
    ASSERT_GE(records, 8u) << "2.5 s of a 15 fps camera, with room for a busy machine";

    // Played: one picture a record, each the camera's next frame, in order.
    reader_test::Playback play;
    ASSERT_EQ(play.Load(Util::AnsiToUnicode(path)), S_OK);
    ASSERT_TRUE(play.Start());
    std::vector<reader_test::Captured> shown;
    std::vector<long> counters;
    for (size_t i = 0; i < records; ++i) {
        shown.push_back(play.Next());
        counters.push_back(Counter(shown.back().pixels));
        ASSERT_GE(counters.back(), 0) << "picture " << i << " is not the camera's";
        if (i > 0) {
            EXPECT_GT(counters[i], counters[i - 1]) << "picture " << i;
            EXPECT_GE(shown[i].start, shown[i - 1].stop) << "picture " << i;
        }
    }
    const reader_test::Captured held = play.Next();
    EXPECT_EQ(Counter(held.pixels), counters.back()) << "the end holds the last picture";

    // Seeks, back and forth, show the picture that ends nearest the target: here a quarter of a
    // frame before a picture's end.
    for (const size_t k : {records / 2, size_t{1}, records - 2, size_t{0}}) {
        const double ms = static_cast<double>(shown[k].stop - (shown[k].stop - shown[k].start) / 4) / 10000;
        ASSERT_EQ(play.SeekMs(ms), S_OK) << "picture " << k;
        EXPECT_EQ(Counter(play.Next().pixels), counters[k]) << "seek to picture " << k << " at " << ms << " ms";
    }
    play.Open();

    // Exported whole: every record, as MJPEG of the camera's size, at the recording's pace.
    const ConvertOutcome outcome = ConvertVideos(path, out.Path(), [](void*, float) {}, nullptr, 0, 0);
    ASSERT_TRUE(outcome.complete) << outcome.error;
    EXPECT_EQ(outcome.frames, records);
    // The frames are copied whole: the file holds every record's bytes, its chunk headers and the AVI header.
    const uint32_t aviBytes = Util::GetFileSize(outcome.outputPath);
    EXPECT_NE(aviBytes, Util::kUnknownSize);
    EXPECT_GE(aviBytes, bytes + 8 * records + VideoConverter::kAviHeaderSize);
    const std::string probe = Output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                     "stream=codec_name,width,height,nb_read_frames,r_frame_rate "
                                     "-of default=noprint_wrappers=1 '" + outcome.outputPath + "' 2>&1");
    unsigned rateNumerator = 0, rateDenominator = 0;
    const size_t rate = probe.find("r_frame_rate=");
    ASSERT_NE(rate, std::string::npos) << probe;
    ASSERT_EQ(std::sscanf(probe.c_str() + rate, "r_frame_rate=%u/%u", &rateNumerator, &rateDenominator), 2) << probe;
    ASSERT_GT(rateDenominator, 0u);
    EXPECT_NEAR(static_cast<double>(rateNumerator) / rateDenominator, records / outcome.seconds, 0.05) << probe;
    const std::string expected = "codec_name=mjpeg\nwidth=1280\nheight=720\nr_frame_rate=" +
                                 std::to_string(rateNumerator) + "/" + std::to_string(rateDenominator) +
                                 "\nnb_read_frames=" + std::to_string(records) + "\n";
    EXPECT_EQ(probe, expected) << "ffprobe decodes every frame without a complaint";
}

} // namespace
