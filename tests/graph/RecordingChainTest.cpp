// The recording chain as the recorder builds it for the camera (RecordingGraph): a detection
// connection from the camera to the file capturer, cleaned away again, then camera, grabber and
// capturer joined with one type end to end. Run from the test-pattern camera, with and without a
// quarter turn, it must leave capture files whose frames show the turned picture.
#include "platform/Display.h"
#include "platform/Files.h"
#include "media/filters/MjpegDecoder.h"
#include "recording/CaptureFormat.h"
#include "foundation/Config.h"
#include "recording/Watermark.h"
#include "foundation/Util.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "TestCameraChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

// One decoded picture: its luma plane, rows packed.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> luma;
    int At(int x, int y) const { return luma[static_cast<size_t>(y) * width + x]; }
};

class RecordingChainTest : public TestCameraChainTest {
protected:
    RecordingChainTest() : TestCameraChainTest("320 x 240 @ 15") {}
    void TearDown() override
    {
        platform::SetStoredDisplayOrientation(platform::kInitialStoredOrientation);
        TestCameraChainTest::TearDown();
    }

    // The last frame of the capture files in folder, decoded.
    Picture LastFrame(const std::string& folder, CaptureFormat::Header& header)
    {
        Picture picture;
        const Util::StringList files = Util::FindFiles("*.cpt", folder);
        EXPECT_FALSE(files.empty());
        if (files.empty()) {
            return picture;
        }
        platform::File file;
        EXPECT_TRUE(file.Open(files.back(), platform::File::Mode::Read));
        EXPECT_EQ(CaptureFormat::ReadHeader(file, header), CaptureFormat::HeaderStatus::Ok);
        CaptureFormat::RecordWalker walker(file, CaptureFormat::MaxPayload(header));
        CaptureFormat::Record record, last;
        uint64_t offset = CaptureFormat::kFirstRecordOffset;
        int frames = 0;
        while (walker.Next(offset, record) == CaptureFormat::RecordStatus::Ok) {
            last = record;
            offset = record.next();
            ++frames;
        }
        EXPECT_GT(frames, 3);
        std::vector<uint8_t> payload;
        EXPECT_TRUE(walker.ReadPayload(last, payload));

        if (CaptureFormat::CodecOf(header) == CaptureFormat::Codec::MJpeg) {
            // Camera frames recorded as they came are 4:2:2 too, which the codec library's
            // decoder does not lay out: decoded as playback decodes them.
            std::vector<uint8_t> yv12(static_cast<size_t>(header.imageWidth) * header.imageHeight * 3 / 2);
            media::MjpegDecoder decoder;
            EXPECT_TRUE(decoder.Decode(payload.data(), payload.size(), header.imageWidth, header.imageHeight, yv12.data()));
            picture.width = header.imageWidth;
            picture.height = header.imageHeight;
            picture.luma.assign(yv12.begin(), yv12.begin() + static_cast<ptrdiff_t>(picture.width) * picture.height);
            return picture;
        }
        VideoAPI api{};
        VideoAPIHandle handle;
        EXPECT_TRUE(GetVideoAPI(&api, &handle));
        VideoDecoderHandle decoder =
            api.Decoder.New(header.imageWidth, header.imageHeight, header.frameTime, VideoAPI::H263, "AUTO", "AUTO");
        EXPECT_NE(decoder, nullptr);
        if (decoder && api.Decoder.Decode(decoder, payload.data(), static_cast<int>(payload.size())) &&
            api.Decoder.GetData(decoder, 0)) {
            picture.width = header.imageWidth;
            picture.height = header.imageHeight;
            const uint8_t* y = api.Decoder.GetData(decoder, 0);
            const int stride = api.Decoder.GetStride(decoder, 0);
            for (int row = 0; row < picture.height; ++row) {
                picture.luma.insert(picture.luma.end(), y + static_cast<size_t>(row) * stride,
                                    y + static_cast<size_t>(row) * stride + picture.width);
            }
        }
        EXPECT_FALSE(picture.luma.empty()) << (decoder ? api.Decoder.GetState(decoder) : "no decoder");
        if (decoder) {
            api.Decoder.Release(decoder);
        }
        return picture;
    }
};

// Luma inside each corner block (top left, top right, bottom left, bottom right), clear of the
// time stamp in the top 18 rows. Two points far enough apart that the moving dark bar, upright
// or turned, can cover only one of them: the brighter one is the block.
std::array<int, 4> Corners(const Picture& p)
{
    auto Block = [&p](bool right, bool bottom) {
        int best = 0;
        for (const auto& [dx, dy] : {std::pair{12, 20}, std::pair{34, 38}}) {
            const int x = right ? p.width - 1 - dx : dx;
            const int y = bottom ? p.height - 1 - dy : dy;
            best = std::max(best, p.At(x, y));
        }
        return best;
    };
    return {Block(false, false), Block(true, false), Block(false, true), Block(true, true)};
}

TEST_F(RecordingChainTest, TheCameraPictureIsRecordedUprightAndTurned)
{
    testing_support::TempDir straightDir, turnedDir;

    platform::SetStoredDisplayOrientation(platform::kInitialStoredOrientation);
    ASSERT_FALSE(VideoNeedsRotation());
    Record(straightDir.Path() + "/", 1500);
    CaptureFormat::Header straightHeader;
    const Picture straight = LastFrame(straightDir.Path() + "/", straightHeader);

    platform::SetStoredDisplayOrientation(platform::DisplayOrientationNormal);
    ASSERT_TRUE(VideoNeedsRotation());
    ASSERT_TRUE(VideoSizeSwapped());
    Record(turnedDir.Path() + "/", 1500);
    CaptureFormat::Header turnedHeader;
    const Picture turned = LastFrame(turnedDir.Path() + "/", turnedHeader);

    ASSERT_FALSE(straight.luma.empty());
    ASSERT_FALSE(turned.luma.empty());
    EXPECT_EQ(straightHeader.imageWidth, 320);
    EXPECT_EQ(straightHeader.imageHeight, 240);
    EXPECT_EQ(turnedHeader.imageWidth, 240);
    EXPECT_EQ(turnedHeader.imageHeight, 320);

    // The corner blocks differ in brightness; after a quarter turn each corner holds the block
    // of the corner next to it, as the rotator turns a plain picture.
    const std::array<int, 4> before = Corners(straight);
    const std::array<int, 4> after = Corners(turned);
    std::vector<uint8_t> probe = {0, 1, 2, 3}, probeTurned(4);
    AutoRotatorDetail::TurnReference(probe.data(), probeTurned.data(), 2, 2, 1, GetRotationAmount());
    for (int corner = 0; corner < 4; ++corner) {
        EXPECT_NEAR(after[corner], before[probeTurned[corner]], 24) << "corner " << corner;
    }
    // Any converter sits between the camera and the grabber; one type runs from the grabber on.
    const std::vector<std::string> drawing = log.Matching("+++   Source -[");
    ASSERT_EQ(drawing.size(), 2u);
    EXPECT_NE(drawing[0].find("-> Input:Grabber -[Output"), std::string::npos) << drawing[0];
    EXPECT_NE(drawing[0].find("]-> Input:Output"), std::string::npos) << drawing[0];
    EXPECT_EQ(log.Count("has no connection!"), 0u);
    EXPECT_EQ(log.Count("Unsupported rotator format"), 0u);
}

// No camera format stored and no bit rate or limit: the camera's largest format up to the limit
// (1280 x 720 here, which the test-pattern camera offers in MJPEG at 30 fps) is recorded at its
// rate, with a bit rate that keeps the time stamp crisp.
TEST_F(RecordingChainTest, AFirstStartRecordsTheCamerasLargestFormatAtItsRate)
{
    for (const char* key : {"USR/Application/Camera.format", "USR/Encoder/Mpeg.maxFps"}) {
        TiXmlNode* node = config.FindNode(key);
        ASSERT_NE(node, nullptr);
        node->ToElement()->RemoveAttribute(std::string(key).substr(std::string(key).find('.') + 1).c_str());
    }
    config.SetAttribute("SYS/Application/Camera", "firstLargest", "1280 x 720");
    testing_support::TempDir dir;
    Record(dir.Path() + "/", 2000);
    EXPECT_EQ(log.Count("No camera format stored: recording 1280 x 720 @ 30 (MEDIASUBTYPE_MJPG), the largest up to "
                        "1280 x 720 at 15 frames per second or more; bitrate 20250 kbit/s, frame-rate limit 30"),
              1u);
    EXPECT_EQ(config.GetValue("CHOSEN/Application/Camera.format", ""), "1280 x 720 @ 30");
    EXPECT_EQ(config.FindNode("USR/Application/Camera.format"), nullptr) << "the user's settings stay as they were";
    CaptureFormat::Header header;
    const Picture picture = LastFrame(dir.Path() + "/", header);
    ASSERT_EQ(picture.width, 1280);
    ASSERT_EQ(picture.height, 720);
    // The chain runs at the camera's rate; what this busy machine reaches goes into the header at
    // the end and is the bench's business.
    EXPECT_TRUE(log.Contains("video - 1280x720, 30 fps"));
    // The stamp: white digits with a black outline in the top-left 160 x 18 pixels, each a square
    // of 2 x 2 at 720 rows. Its darkest and brightest pixels lie far apart, and many of each:
    // strokes, not compression noise.
    const int scale = Watermark::ScaleFor(picture.height);
    EXPECT_EQ(scale, 2);
    int dark = 0, bright = 0;
    for (int y = 2 * scale; y < 16 * scale; ++y) {
        for (int x = 2 * scale; x < 150 * scale; ++x) {
            dark += picture.At(x, y) < 50;
            bright += picture.At(x, y) > 205;
        }
    }
    EXPECT_GT(dark, 150 * scale * scale);
    EXPECT_GT(bright, 150 * scale * scale);
}

} // namespace
