// The fast colour loops against the plain per-pixel ones, on odd and even sizes, and the colour
// arithmetic against known values.
#include "media/filters/ColourConversion.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using media::PixelFormat;

namespace {

// Every ordered pair of two different formats from this list must be convertible, and a format to
// itself must not be. MJPEG is left out here and is checked as refused below.
const PixelFormat kFormats[] = {PixelFormat::YUY2, PixelFormat::UYVY, PixelFormat::YVYU, PixelFormat::YV12,
                                PixelFormat::RGB565};

struct Size {
    int width, height;
};
// Odd widths and heights (1x1, 3x5, 7x3, 33x17) sit beside even ones. The fast loops' handling of
// a last lone column or row then meets the plain loops' result.
const Size kSizes[] = {{1, 1}, {2, 2}, {3, 5}, {7, 3}, {16, 9}, {33, 17}, {176, 144}};

// A Mersenne Twister seeded with `seed` gives the same bytes on every run, so a failing case
// repeats. The cast keeps only the low 8 bits of each 32-bit draw.
std::vector<uint8_t> Noise(size_t bytes, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> data(bytes);
    for (uint8_t& b : data) {
        b = static_cast<uint8_t>(random());
    }
    return data;
}

} // namespace

TEST(ColourConversion, FastLoopsMatchReferenceOnOddAndEvenSizes)
{
    // The seed goes up by one for each picture, so every pair and size gets its own input and
    // stays repeatable.
    unsigned seed = 1;
    for (PixelFormat from : kFormats) {
        for (PixelFormat to : kFormats) {
            if (from == to) {
                EXPECT_FALSE(media::CanConvert(from, to));
                continue;
            }
            ASSERT_TRUE(media::CanConvert(from, to)) << media::NameOf(from) << " -> " << media::NameOf(to);
            for (Size size : kSizes) {
                const std::vector<uint8_t> src = Noise(media::ImageBytes(from, size.width, size.height), seed++);
                const size_t outBytes = media::ImageBytes(to, size.width, size.height);
                // The two outputs start filled with different bytes (0xCD and 0x5A). A byte that
                // either loop leaves unwritten then shows as a mismatch instead of passing by
                // chance.
                std::vector<uint8_t> fast(outBytes, 0xCD), plain(outBytes, 0x5A);
                ASSERT_TRUE(media::ConvertPicture(from, src.data(), to, fast.data(), size.width, size.height));
                ASSERT_TRUE(media::reference::ConvertPicture(from, src.data(), to, plain.data(), size.width, size.height));
                EXPECT_EQ(fast, plain) << media::NameOf(from) << " -> " << media::NameOf(to) << " at " << size.width
                                       << "x" << size.height;
            }
        }
    }
}

TEST(ColourConversion, RefusesMjpegAndEmptyPictures)
{
    uint8_t buffer[64] = {};
    // The same 64 zero bytes serve as source and target. Each call must fail on its arguments
    // (MJPEG, zero width, negative height) before any byte is read.
    EXPECT_FALSE(media::ConvertPicture(PixelFormat::MJPEG, buffer, PixelFormat::YV12, buffer, 2, 2));
    EXPECT_FALSE(media::ConvertPicture(PixelFormat::YUY2, buffer, PixelFormat::YV12, buffer, 0, 2));
    EXPECT_FALSE(media::reference::ConvertPicture(PixelFormat::YUY2, buffer, PixelFormat::YV12, buffer, 2, -1));
}

TEST(ColourConversion, KnownColours)
{
    struct Case {
        int y, u, v;
        uint16_t rgb565;
    };
    // Studio-range YUV (Y from 16 to 235, chroma centred on 128) paired with the RGB565 word it
    // must give. White is all bits set, and red fills only the top five bits.
    const Case cases[] = {
        {235, 128, 128, 0xFFFF}, // white
        {16, 128, 128, 0x0000},  // black
        {81, 90, 240, 0xF800},   // red
        {145, 54, 34, 0x07E0},   // green
        {41, 240, 110, 0x001F},  // blue
    };
    for (const Case& c : cases) {
        const media::Rgb rgb = media::YuvToRgb(c.y, c.u, c.v);
        EXPECT_EQ(media::PackRgb565(rgb.r, rgb.g, rgb.b), c.rgb565) << c.y << "," << c.u << "," << c.v;
        // And back: the 565 colour gives its YUV again within the rounding of 5 and 6 bits.
        const media::Rgb back = media::UnpackRgb565(c.rgb565);
        // The tolerance of 2 covers what is lost by keeping 5 bits of red and blue and 6 of green.
        EXPECT_NEAR(media::RgbToY(back.r, back.g, back.b), c.y, 2);
        EXPECT_NEAR(media::RgbToU(back.r, back.g, back.b), c.u, 2);
        EXPECT_NEAR(media::RgbToV(back.r, back.g, back.b), c.v, 2);
    }
}

TEST(ColourConversion, YV12SurvivesPackedRoundTripOnEvenSizes)
{
    // 4:2:0 -> 4:2:2 repeats each chroma row; 4:2:2 -> 4:2:0 averages two equal rows back.
    const int w = 10, h = 6;
    // Even sizes make each chroma plane exactly w/2 x h/2 and leave no half pair at a row's end.
    const std::vector<uint8_t> yv12 = Noise(media::ImageBytes(PixelFormat::YV12, w, h), 99);
    for (PixelFormat packed : {PixelFormat::YUY2, PixelFormat::UYVY, PixelFormat::YVYU}) {
        std::vector<uint8_t> mid(media::ImageBytes(packed, w, h)), back(yv12.size());
        ASSERT_TRUE(media::ConvertPicture(PixelFormat::YV12, yv12.data(), packed, mid.data(), w, h));
        ASSERT_TRUE(media::ConvertPicture(packed, mid.data(), PixelFormat::YV12, back.data(), w, h));
        EXPECT_EQ(back, yv12) << media::NameOf(packed);
    }
}

TEST(ColourConversion, PackedByteOrder)
{
    // One pair: Y0 = 10, Y1 = 20, U = 30, V = 40 in each layout, read back through YV12.
    const uint8_t yuy2[4] = {10, 30, 20, 40}, uyvy[4] = {30, 10, 40, 20}, yvyu[4] = {10, 40, 20, 30};
    const uint8_t expected[4] = {10, 20, 40, 30}; // Y0 Y1 V U
    // Each layout holds the same samples in its own order: YUY2 is Y0 U Y1 V, UYVY is U Y0 V Y1,
    // and YVYU is Y0 V Y1 U. All three must therefore give the same 2x1 YV12 picture. That picture
    // has one byte each of V and U after the two Y bytes.
    for (auto [format, data] : {std::pair{PixelFormat::YUY2, yuy2}, {PixelFormat::UYVY, uyvy}, {PixelFormat::YVYU, yvyu}}) {
        uint8_t out[4] = {};
        ASSERT_TRUE(media::ConvertPicture(format, data, PixelFormat::YV12, out, 2, 1));
        EXPECT_EQ(0, memcmp(out, expected, 4)) << media::NameOf(format);
    }
}
