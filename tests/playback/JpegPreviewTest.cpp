// The preview of a camera recorded as it came: the decode scale per stream width, a frame spread
// over the whole preview picture with its colours, and damaged frames left out.
#include "playback/JpegPreview.h"

#include "support/JpegEncode.h"

#include <gtest/gtest.h>

namespace {

TEST(JpegPreview, ScaleKeepsAboutAWindowsWidth)
{
    const std::pair<int, int> cases[] = {{1920, 4}, {1280, 2}, {800, 2}, {640, 1}, {3840, 8}, {17, 1}};
    for (const auto& [width, denominator] : cases) {
        EXPECT_EQ(JpegPreview::ScaleFor(width), denominator) << width;
    }
}

TEST(JpegPreview, AFrameFillsThePreviewWithItsColoursAndADamagedOneLeavesItAlone)
{
    const int w = 1280, h = 720;
    // Left half red, right half blue, so the spreading shows where each half lands.
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = x < w / 2 ? 220 : 20;
            p[2] = x < w / 2 ? 20 : 220;
            p[1] = 30;
        }
    }
    testing_support::JpegOptions options;
    options.lumaVSampling = 1;
    const std::vector<uint8_t> jpeg = testing_support::EncodeRgbJpeg(rgb, w, h, options);
    std::vector<uint8_t> buffer;
    ASSERT_TRUE(JpegPreview::Decode(jpeg.data(), jpeg.size(), w, h, true, buffer));
    ASSERT_EQ(buffer.size(), static_cast<size_t>(w) * h * 2);
    const auto pixel = [&](int x, int y) { return static_cast<uint16_t>(buffer[(y * w + x) * 2] | buffer[(y * w + x) * 2 + 1] << 8); };
    for (const auto& [x, y] : {std::pair{10, 10}, std::pair{600, 700}, std::pair{700, 5}, std::pair{1270, 715}}) {
        const uint16_t p = pixel(x, y);
        const int red = p >> 11, blue = p & 31;
        EXPECT_EQ(red > blue, x < w / 2) << x << "," << y;
        EXPECT_GT(std::max(red, blue), 22);
    }

    const std::vector<uint8_t> before = buffer;
    const std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + 200);
    EXPECT_FALSE(JpegPreview::Decode(cut.data(), cut.size(), w, h, true, buffer));
    EXPECT_FALSE(JpegPreview::Decode(jpeg.data(), jpeg.size(), 640, 480, true, buffer)) << "not the stream's size";
    EXPECT_EQ(buffer, before);
}

} // namespace
