// Preparation of camera pictures for the encoder: plane offsets, the RGB formulas, chroma rows.
#include "recording/CapturePicture.h"

#include <gtest/gtest.h>

using CapturePicture::Layout;

namespace {

TEST(CapturePicture, RgbPixelTable)
{
    struct Case {
        uint16_t pixel;
        bool rgb565;
        uint8_t y, a, b;
    };
    // a and b are the two chroma outputs. Black gives 16/128/128 in both formats. 0x7FFF with
    // rgb565 false has all 15 RGB555 bits set.
    const Case cases[] = {
        {0xFFFF, true, 231, 127, 127}, {0x0000, true, 16, 128, 128}, {0xF800, true, 40, 236, 111},
        {0x001F, true, 79, 92, 236},   {0x7FFF, false, 229, 128, 128}, {0x0000, false, 16, 128, 128},
    };
    for (const Case& c : cases) {
        const auto v = CapturePicture::ConvertRgbPixel(c.pixel, c.rgb565);
        EXPECT_EQ(v.y, c.y) << std::hex << c.pixel;
        EXPECT_EQ(v.a, c.a) << std::hex << c.pixel;
        EXPECT_EQ(v.b, c.b) << std::hex << c.pixel;
    }
}

TEST(CapturePicture, Yv12IsUsedInPlace)
{
    // A 176 x 144 Y plane is 25344 bytes, and each chroma plane is 6336. YV12 puts Cr first at
    // 25344, so Cb sits at 25344 + 6336 = 31680.
    std::vector<uint8_t> sample(176 * 144 * 3 / 2);
    std::vector<uint8_t> buffer;
    const auto planes = CapturePicture::Prepare(Layout::YV12, sample.data(), 176, 144, buffer);
    EXPECT_EQ(planes.y - sample.data(), 0);
    EXPECT_EQ(planes.cb - sample.data(), 31680);
    EXPECT_EQ(planes.cr - sample.data(), 25344);
    // The planes point into the sample itself, so the buffer is never filled.
    EXPECT_TRUE(buffer.empty());
}

TEST(CapturePicture, PackedFormatsTakeChromaFromTheSecondRowOfEachPair)
{
    // 4 x 4 picture: byte values encode row and position so every byte's destination is visible.
    struct Case {
        Layout layout;
        int y0, u, y1, v; // byte positions inside a pixel pair
    };
    const Case cases[] = {
        {Layout::YUY2, 0, 1, 2, 3},
        {Layout::YVYU, 0, 3, 2, 1},
        {Layout::UYVY, 1, 0, 3, 2},
    };
    for (const Case& c : cases) {
        const int w = 4, h = 4;
        // Byte i holds the value i. A 4-pixel row is 8 bytes, and each pixel pair is 4 bytes.
        std::vector<uint8_t> sample(w * h * 2);
        for (size_t i = 0; i < sample.size(); ++i) {
            sample[i] = static_cast<uint8_t>(i);
        }
        std::vector<uint8_t> buffer;
        const auto planes = CapturePicture::Prepare(c.layout, sample.data(), w, h, buffer);
        // 16 Y bytes, then a 2 x 2 Cb plane at 16 and a 2 x 2 Cr plane at 20.
        ASSERT_EQ(buffer.size(), 24u);
        EXPECT_EQ(planes.y, buffer.data());
        EXPECT_EQ(planes.cb, buffer.data() + 16);
        EXPECT_EQ(planes.cr, buffer.data() + 20);
        for (int row = 0; row < h; ++row) {
            for (int x = 0; x < w; ++x) {
                // `pair` is the index of the pair's first byte. An even x takes the pair's first Y
                // byte, an odd x its second.
                const int pair = row * 8 + (x / 2) * 4;
                EXPECT_EQ(planes.y[row * w + x], pair + (x & 1 ? c.y1 : c.y0));
            }
        }
        for (int chromaRow = 0; chromaRow < 2; ++chromaRow) {
            for (int p = 0; p < 2; ++p) {
                const int pair = (chromaRow * 2 + 1) * 8 + p * 4; // the second row of the pair wins
                EXPECT_EQ(planes.cb[chromaRow * 2 + p], pair + c.u);
                EXPECT_EQ(planes.cr[chromaRow * 2 + p], pair + c.v);
            }
        }
    }
}

TEST(CapturePicture, RgbFillsYForEveryPixelAndChromaFromFirstOfPair)
{
    const int w = 4, h = 2;
    // Row 0 white, row 1: pure red then pure blue pairs.
    std::vector<uint16_t> pixels = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xF800, 0x0000, 0x001F, 0x0000};
    std::vector<uint8_t> buffer;
    const auto planes = CapturePicture::Prepare(Layout::RGB565, reinterpret_cast<uint8_t*>(pixels.data()), w, h,
                                                buffer);
    // Each pixel's Y comes from ConvertRgbPixel: white 231, red 40, blue 79, black 16.
    const uint8_t expectedY[] = {231, 231, 231, 231, 40, 16, 79, 16};
    for (int i = 0; i < w * h; ++i) {
        EXPECT_EQ(planes.y[i], expectedY[i]) << i;
    }
    // Plane B goes to the encoder as Cb, plane A as Cr; the second row's first pixels win.
    EXPECT_EQ(planes.cb[0], 111);
    EXPECT_EQ(planes.cr[0], 236);
    // cr[0] = 236 and cb[0] = 111 are red's a and b. cb[1] = 236 and cr[1] = 92 are blue's b and
    // a.
    EXPECT_EQ(planes.cb[1], 236);
    EXPECT_EQ(planes.cr[1], 92);
    // The buffer holds 8 Y bytes, then plane A at 8 and plane B at 10.
    EXPECT_EQ(planes.cb, buffer.data() + 10);
    EXPECT_EQ(planes.cr, buffer.data() + 8);
}

TEST(CapturePicture, OddSizesStayInsideTheBuffers)
{
    for (Layout layout : {Layout::YUY2, Layout::UYVY, Layout::RGB555}) {
        const int w = 5, h = 3;
        std::vector<uint8_t> sample(w * h * 2, 0x40);
        std::vector<uint8_t> buffer;
        const auto planes = CapturePicture::Prepare(layout, sample.data(), w, h, buffer);
        // 5 * 3 * 3 / 2 = 22: integer division drops the half byte, and all writes for odd sizes
        // must still fit.
        EXPECT_EQ(buffer.size(), static_cast<size_t>(w * h * 3 / 2));
        EXPECT_NE(planes.y[w * h - 1], 0) << "last pixel of an odd row gets its Y";
    }
}

TEST(CapturePicture, PackedConversionGivesTheBytesOfThePlainLoop)
{
    // The bytes are filled from a linear congruential sequence (bits 16..23 of the state), so they
    // differ everywhere but repeat on every run.
    std::vector<uint8_t> sample(33 * 17 * 2);
    uint32_t seed = 12345;
    for (uint8_t& byte : sample) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    for (Layout layout : {Layout::YUY2, Layout::YVYU, Layout::UYVY}) {
        // The sizes cover even, odd, single-row and single-column pictures. The fast path must
        // match PreparePackedPlain byte for byte in each.
        for (auto [w, h] : {std::pair{32, 16}, std::pair{33, 17}, std::pair{7, 1}, std::pair{1, 3}}) {
            std::vector<uint8_t> fast, plain;
            CapturePicture::Prepare(layout, sample.data(), w, h, fast);
            CapturePicture::PreparePackedPlain(layout, sample.data(), w, h, plain);
            EXPECT_EQ(fast, plain) << static_cast<int>(layout) << " " << w << "x" << h;
        }
    }
}

} // namespace
