// MJPEG pictures made here with libjpeg, decoded to YV12: colours right in every sampling,
// odd sizes, frames without Huffman tables, and damaged frames refused without a crash.
#include "media/filters/ColourConversion.h"
#include "media/filters/MjpegDecoder.h"
#include "media/filters/PictureConversion.h"
#include "media/framework/DroppedPictures.h"
#include "PlatformFilterSupport.h"
#include "support/JpegEncode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

// libjpeg takes its small blocks from here rather than from its own allocator (the program's
// definition comes first), so that a test can make it run out of memory.
std::atomic<bool> refuseJpegMemory{false};
extern "C" void* jpeg_get_small(j_common_ptr, size_t bytes) { return refuseJpegMemory ? nullptr : std::malloc(bytes); }

namespace {

struct Sampling {
    const char* name;
    int components;
    int h, v; // luma factors
    int chromaV = 1;
    bool scanPerComponent = false;
};

// A smooth colourful picture, RGB24.
std::vector<uint8_t> Picture(int w, int h)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = rgb.data() + (static_cast<size_t>(y) * w + x) * 3;
            p[0] = static_cast<uint8_t>(40 + 180 * x / w);
            p[1] = static_cast<uint8_t>(200 - 150 * y / h);
            p[2] = static_cast<uint8_t>(60 + 100 * (x + y) / (w + h));
        }
    }
    return rgb;
}

// Largest difference between the decoded picture, turned back to RGB, and the original.
int WorstError(const std::vector<uint8_t>& yv12, const std::vector<uint8_t>& rgb, int w, int h, bool grey)
{
    std::vector<uint8_t> rgb565(static_cast<size_t>(w) * h * 2);
    EXPECT_TRUE(media::ConvertPicture(media::PixelFormat::YV12, yv12.data(), media::PixelFormat::RGB565, rgb565.data(), w, h));
    int worst = 0;
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
        const media::Rgb c = media::UnpackRgb565(static_cast<uint16_t>(rgb565[i * 2] | (rgb565[i * 2 + 1] << 8)));
        const int r = rgb[i * 3], g = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
        if (grey) {
            const int luma = (r * 299 + g * 587 + b * 114) / 1000;
            worst = std::max({worst, std::abs(c.r - luma), std::abs(c.g - luma), std::abs(c.b - luma)});
        } else {
            worst = std::max({worst, std::abs(c.r - r), std::abs(c.g - g), std::abs(c.b - b)});
        }
    }
    return worst;
}

} // namespace

TEST(MjpegDecoder, DecodesEverySamplingToStudioRangeYV12)
{
    // The last two sample luma taller than the raw path's 16-row pass; a camera may send them.
    const Sampling samplings[] = {{"4:2:0", 3, 2, 2},
                                  {"4:2:2", 3, 2, 1},
                                  {"4:2:2 as 2x2/1x2", 3, 2, 2, 2},
                                  {"4:4:4", 3, 1, 1},
                                  {"grey", 1, 1, 1},
                                  {"2x3/1x3", 3, 2, 3, 3, true},
                                  {"2x4/1x2", 3, 2, 4, 2, true}};
    const std::pair<int, int> sizes[] = {{64, 48}, {33, 17}, {640, 480}};
    media::MjpegDecoder decoder;
    for (const Sampling& s : samplings) {
        for (auto [w, h] : sizes) {
            const std::vector<uint8_t> rgb = Picture(w, h);
            testing_support::JpegOptions options;
            options.lumaHSampling = s.h;
            options.lumaVSampling = s.v;
            options.chromaVSampling = s.chromaV;
            options.grayscale = s.components == 1;
            options.scanPerComponent = s.scanPerComponent;
            const std::vector<uint8_t> jpeg = testing_support::EncodeRgbJpeg(rgb, w, h, options);
            std::vector<uint8_t> yv12(media::ImageBytes(media::PixelFormat::YV12, w, h));
            ASSERT_TRUE(decoder.Decode(jpeg.data(), jpeg.size(), w, h, yv12.data())) << s.name << " " << w;
            // 5- and 6-bit output, JPEG loss and chroma subsampling of a smooth picture.
            EXPECT_LE(WorstError(yv12, rgb, w, h, s.components == 1), 16) << s.name << " " << w << "x" << h;
            const auto [lo, hi] = std::minmax_element(yv12.begin(), yv12.begin() + w * h);
            EXPECT_GE(*lo, 16) << s.name;
            EXPECT_LE(*hi, 235) << s.name;
        }
    }
}

TEST(MjpegDecoder, FramesWithoutHuffmanTablesDecode)
{
    // Cameras leave out the standard tables; take every DHT segment out of a normal picture.
    const int w = 64, h = 32;
    const std::vector<uint8_t> rgb = Picture(w, h);
    const std::vector<uint8_t> full = platformfilters::EncodeJpeg(rgb, w, h, 2, 1);
    std::vector<uint8_t> bare;
    for (size_t i = 0; i < full.size();) {
        if (full[i] == 0xFF && i + 3 < full.size() && full[i + 1] == 0xC4) {
            i += 2 + ((full[i + 2] << 8) | full[i + 3]);
            continue;
        }
        bare.push_back(full[i++]);
    }
    ASSERT_LT(bare.size(), full.size());
    media::MjpegDecoder decoder;
    std::vector<uint8_t> a(media::ImageBytes(media::PixelFormat::YV12, w, h)), b(a.size());
    ASSERT_TRUE(decoder.Decode(full.data(), full.size(), w, h, a.data()));
    ASSERT_TRUE(decoder.Decode(bare.data(), bare.size(), w, h, b.data()));
    EXPECT_EQ(a, b);

    // A damaged frame that defines a broken DC table after its scan (read on the way to its end
    // marker) must not leave that table to the frames after it, which bring none of their own.
    std::vector<uint8_t> damaged(bare.begin(), bare.end() - 2);
    const uint8_t brokenTable[] = {0xFF, 0xC4, 0x00, 0x16, 0x00, 3, 0, 0, 0, 0, 0, 0, 0,
                                   0,    0,    0,    0,    0,    0, 0, 0, 0, 1, 2}; // three 1-bit codes
    damaged.insert(damaged.end(), std::begin(brokenTable), std::end(brokenTable));
    damaged.insert(damaged.end(), {0xFF, 0xD9});
    decoder.Decode(damaged.data(), damaged.size(), w, h, b.data());
    std::fill(b.begin(), b.end(), 0);
    ASSERT_TRUE(decoder.Decode(bare.data(), bare.size(), w, h, b.data()));
    EXPECT_EQ(a, b);
}

TEST(MjpegDecoder, DamagedFramesAreRefusedAndTheDecoderGoesOn)
{
    const int w = 64, h = 48;
    const std::vector<uint8_t> rgb = Picture(w, h);
    const std::vector<uint8_t> jpeg = platformfilters::EncodeJpeg(rgb, w, h, 2, 2);
    std::vector<uint8_t> yv12(media::ImageBytes(media::PixelFormat::YV12, w, h));
    media::MjpegDecoder decoder;

    std::vector<uint8_t> garbage(2000);
    for (size_t i = 0; i < garbage.size(); ++i) {
        garbage[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    EXPECT_FALSE(decoder.Decode(garbage.data(), garbage.size(), w, h, yv12.data()));
    EXPECT_FALSE(decoder.Decode(jpeg.data(), 100, w, h, yv12.data()));            // cut inside the header
    EXPECT_FALSE(decoder.Decode(jpeg.data(), jpeg.size(), w * 2, h, yv12.data())); // not the stream's size
    EXPECT_FALSE(decoder.Decode(nullptr, 0, w, h, yv12.data()));
    // Cut short inside the picture data (USB packet loss) or just before the end marker: libjpeg
    // would fill the rest with grey; such a frame is not a picture worth recording.
    EXPECT_FALSE(decoder.Decode(jpeg.data(), jpeg.size() * 2 / 3, w, h, yv12.data()));
    EXPECT_FALSE(decoder.Decode(jpeg.data(), jpeg.size() - 2, w, h, yv12.data()));
    // Bytes in the middle of the picture data replaced by a marker (a corrupt segment).
    size_t scan = 0;
    while (scan + 1 < jpeg.size() && !(jpeg[scan] == 0xFF && jpeg[scan + 1] == 0xDA)) {
        ++scan;
    }
    ASSERT_LT(scan + 1, jpeg.size());
    std::vector<uint8_t> corrupt = jpeg;
    const size_t middle = (scan + jpeg.size()) / 2;
    corrupt[middle] = 0xFF;
    corrupt[middle + 1] = 0xD0;
    EXPECT_FALSE(decoder.Decode(corrupt.data(), corrupt.size(), w, h, yv12.data()));
    // After all that, a good picture still decodes.
    ASSERT_TRUE(decoder.Decode(jpeg.data(), jpeg.size(), w, h, yv12.data()));
    EXPECT_LE(WorstError(yv12, rgb, w, h, false), 16);
}

// Out of memory while the decoder is made: libjpeg's error exit came before the jump back was
// set and ended the process. Now the pictures are refused until memory is back.
TEST(MjpegDecoder, MemoryRunningOutWhenMadeRefusesPicturesUntilItIsBack)
{
    const int w = 64, h = 48;
    const std::vector<uint8_t> rgb = Picture(w, h);
    const std::vector<uint8_t> jpeg = platformfilters::EncodeJpeg(rgb, w, h, 2, 2);
    std::vector<uint8_t> yv12(media::ImageBytes(media::PixelFormat::YV12, w, h));
    refuseJpegMemory = true;
    media::MjpegDecoder decoder;
    EXPECT_FALSE(decoder.Decode(jpeg.data(), jpeg.size(), w, h, yv12.data()));
    refuseJpegMemory = false;
    ASSERT_TRUE(decoder.Decode(jpeg.data(), jpeg.size(), w, h, yv12.data()));
    EXPECT_LE(WorstError(yv12, rgb, w, h, false), 16);
}

// The converter's per-picture work drops what cannot be converted and counts it, for the log
// line at the next file switch: an MJPEG frame cut short, a raw frame shorter than its format.
TEST(MjpegDecoder, DroppedPicturesAreCounted)
{
    const int w = 64, h = 48;
    const std::vector<uint8_t> jpeg = platformfilters::EncodeJpeg(Picture(w, h), w, h, 2, 2);
    std::vector<uint8_t> out(media::ImageBytes(media::PixelFormat::RGB565, w, h));
    media::PictureConversion conversion;
    media::TakeDroppedPictures();
    const media::VideoFormat mjpeg{media::PixelFormat::MJPEG, w, h, 333333};
    const media::VideoFormat yuy2{media::PixelFormat::YUY2, w, h, 333333};
    EXPECT_TRUE(conversion.Convert(mjpeg, media::PixelFormat::RGB565, jpeg.data(), jpeg.size(), out.data()));
    EXPECT_FALSE(conversion.Convert(mjpeg, media::PixelFormat::RGB565, jpeg.data(), jpeg.size() / 2, out.data()));
    const std::vector<uint8_t> shortRaw(media::ImageBytes(media::PixelFormat::YUY2, w, h) - 1);
    EXPECT_FALSE(conversion.Convert(yuy2, media::PixelFormat::RGB565, shortRaw.data(), shortRaw.size(), out.data()));
    EXPECT_EQ(media::TakeDroppedPictures(), 2u);
    EXPECT_EQ(media::TakeDroppedPictures(), 0u);
}

TEST(MjpegDecoder, BlackAndWhiteLandOnTheStudioRangeEnds)
{
    const int w = 32, h = 16;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3, 0);
    for (int y = 0; y < h; ++y) {
        std::fill_n(rgb.begin() + (static_cast<size_t>(y) * w + 16) * 3, 16 * 3, 255); // right half white
    }
    const std::vector<uint8_t> jpeg = platformfilters::EncodeJpeg(rgb, w, h, 2, 2);
    std::vector<uint8_t> yv12(media::ImageBytes(media::PixelFormat::YV12, w, h));
    media::MjpegDecoder decoder;
    ASSERT_TRUE(decoder.Decode(jpeg.data(), jpeg.size(), w, h, yv12.data()));
    EXPECT_NEAR(yv12[static_cast<size_t>(8) * w + 4], 16, 1);
    EXPECT_NEAR(yv12[static_cast<size_t>(8) * w + 28], 235, 1);
    EXPECT_NEAR(yv12[w * h + 2], 128, 1); // grey has no colour
}
