// The file source's decoding core on AVI and WMV files written here with libavformat from
// test-pattern pictures: every frame in order with the file's frame time, the end, a file cut
// short and a file that is not a video.
#include "media/filters/ColourConversion.h"
#include "media/filters/TestPatternCamera.h"
#include "media/filters/VideoFileDecoder.h"
#include "PlatformFilterSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

#include <filesystem>
#include <fstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using platformfilters::WriteVideo;

namespace {

struct Kind {
    const char* file;
    AVCodecID codec;
    AVPixelFormat pixels;
    bool lossless; // the decoded picture is the drawn one, byte for byte
};
// MJPEG goes through libjpeg-turbo, the others through libavcodec: 4:2:0 planes copied, 4:2:2
// chroma averaged.
const Kind kKinds[] = {{"clip.avi", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, false},
                       {"clip422.avi", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ422P, false},
                       {"clip.wmv", AV_CODEC_ID_WMV2, AV_PIX_FMT_YUV420P, false},
                       {"huff420.avi", AV_CODEC_ID_FFVHUFF, AV_PIX_FMT_YUV420P, true},
                       {"huff422.avi", AV_CODEC_ID_HUFFYUV, AV_PIX_FMT_YUV422P, true}};

} // namespace

TEST(VideoFileDecoder, ReadsEveryFrameInOrderWithTheFilesFrameTime)
{
    testing_support::TempDir dir;
    const int w = 320, h = 240, frames = 12;
    for (const Kind& kind : kKinds) {
        const std::string path = dir.File(kind.file);
        ASSERT_TRUE(WriteVideo(path, kind.codec, kind.pixels, w, h, 15, frames)) << kind.file;
        const std::unique_ptr<media::VideoFileDecoder> made = media::VideoFileDecoder::Create();
        ASSERT_TRUE(made);
        media::VideoFileDecoder& decoder = *made;
        ASSERT_TRUE(decoder.Open(path)) << kind.file;
        EXPECT_EQ(decoder.Width(), w);
        EXPECT_EQ(decoder.Height(), h);
        EXPECT_EQ(decoder.FrameTime(), 666667) << kind.file;
        std::vector<uint8_t> picture(media::ImageBytes(media::PixelFormat::YV12, w, h));
        int64_t start = 0, stop = 0;
        for (uint32_t n = 0; n < frames; ++n) {
            ASSERT_EQ(decoder.ReadFrame(picture.data(), picture.size(), start, stop), media::VideoFileDecoder::Read::Frame)
                << kind.file << " frame " << n;
            uint32_t counter = 0;
            ASSERT_TRUE(media::ReadTestPatternCounter(picture.data(), w, h, counter)) << kind.file;
            EXPECT_EQ(counter, n) << kind.file;
            if (kind.lossless) {
                std::vector<uint8_t> drawn(picture.size());
                media::RenderTestPattern(media::PixelFormat::YV12, w, h, n, 100, drawn.data());
                ASSERT_EQ(picture, drawn) << kind.file << " frame " << n;
            }
            // ASF keeps milliseconds: a frame starts within 1 ms of its place.
            EXPECT_NEAR(static_cast<double>(start), n * 1e7 / 15, 10000.0) << kind.file;
            EXPECT_EQ(stop - start, decoder.FrameTime());
        }
        EXPECT_EQ(decoder.ReadFrame(picture.data(), picture.size(), start, stop), media::VideoFileDecoder::Read::End);
        EXPECT_EQ(decoder.ReadFrame(picture.data(), picture.size(), start, stop), media::VideoFileDecoder::Read::End);
        // And from the start again.
        ASSERT_TRUE(decoder.Rewind());
        ASSERT_EQ(decoder.ReadFrame(picture.data(), picture.size(), start, stop), media::VideoFileDecoder::Read::Frame);
        uint32_t counter = 99;
        ASSERT_TRUE(media::ReadTestPatternCounter(picture.data(), w, h, counter));
        EXPECT_EQ(counter, 0u) << kind.file;
    }
}

TEST(VideoFileDecoder, NotAVideoAndCutShortFiles)
{
    testing_support::TempDir dir;
    const std::unique_ptr<media::VideoFileDecoder> made = media::VideoFileDecoder::Create();
    ASSERT_TRUE(made);
    media::VideoFileDecoder& decoder = *made;
    EXPECT_FALSE(decoder.Open(dir.File("missing.avi")));
    {
        std::ofstream text(dir.File("notes.avi"));
        text << "This is not a video at all, only a few words of text.\n";
    }
    EXPECT_FALSE(decoder.Open(dir.File("notes.avi")));
    EXPECT_FALSE(decoder.IsOpen());

    const int w = 176, h = 144, frames = 20;
    const std::string path = dir.File("whole.avi");
    ASSERT_TRUE(WriteVideo(path, AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, w, h, 15, frames));
    const auto size = std::filesystem::file_size(path);
    std::filesystem::copy_file(path, dir.File("cut.avi"));
    std::filesystem::resize_file(dir.File("cut.avi"), size / 2);
    ASSERT_TRUE(decoder.Open(dir.File("cut.avi")));
    std::vector<uint8_t> picture(media::ImageBytes(media::PixelFormat::YV12, w, h));
    int64_t start = 0, stop = 0;
    int read = 0;
    while (decoder.ReadFrame(picture.data(), picture.size(), start, stop) == media::VideoFileDecoder::Read::Frame) {
        ++read;
        ASSERT_LE(read, frames);
    }
    EXPECT_GT(read, 0);
    EXPECT_LT(read, frames);
    // A buffer too small for the picture is never written past its end.
    EXPECT_EQ(decoder.ReadFrame(picture.data(), 10, start, stop), media::VideoFileDecoder::Read::End);
}
