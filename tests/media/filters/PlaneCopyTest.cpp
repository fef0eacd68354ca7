// Decoded planes to YV12: the fast loop, whole and in bands of rows as a decoder hands them over,
// against the plain one on odd sizes and padded rows, and the range and chroma arithmetic on known
// samples.
#include "media/filters/PixelFormat.h"
#include "media/filters/PlaneCopy.h"

#include <gtest/gtest.h>

#include <vector>

using media::SourcePlanes;

namespace {

struct Source {
    std::vector<uint8_t> y, cb, cr;
    SourcePlanes planes;
};

// Planes of width x height with `pad` spare bytes at the end of each row, filled with a
// pattern that covers every byte value.
Source MakeSource(int width, int height, int pad, bool chroma422, bool fullRange)
{
    Source s;
    const int cw = media::ChromaSize(width), chromaRows = chroma422 ? height : media::ChromaSize(height);
    s.y.resize(static_cast<size_t>(width + pad) * height);
    s.cb.resize(static_cast<size_t>(cw + pad) * chromaRows);
    s.cr.resize(s.cb.size());
    for (size_t i = 0; i < s.y.size(); ++i) {
        s.y[i] = static_cast<uint8_t>(i * 97 + 13);
    }
    for (size_t i = 0; i < s.cb.size(); ++i) {
        s.cb[i] = static_cast<uint8_t>(i * 31 + 7);
        s.cr[i] = static_cast<uint8_t>(i * 53 + 200);
    }
    s.planes = {s.y.data(), s.cb.data(), s.cr.data(), width + pad, cw + pad, chroma422, fullRange};
    return s;
}

} // namespace

TEST(PlaneCopy, FastLoopGivesThePlainLoopsBytesOnOddSizes)
{
    const std::pair<int, int> sizes[] = {{1, 1}, {3, 5}, {17, 9}, {33, 2}, {64, 7}, {1920, 3}, {24, 37}};
    for (auto [w, h] : sizes) {
        for (bool chroma422 : {false, true}) {
            for (bool fullRange : {false, true}) {
                const Source s = MakeSource(w, h, 5, chroma422, fullRange);
                std::vector<uint8_t> fast(media::ImageBytes(media::PixelFormat::YV12, w, h), 0xEE);
                std::vector<uint8_t> plain(fast.size(), 0x11);
                media::PlanesToYV12(s.planes, w, h, fast.data());
                media::reference::PlanesToYV12(s.planes, w, h, plain.data());
                EXPECT_EQ(fast, plain) << w << "x" << h << (chroma422 ? " 4:2:2" : " 4:2:0")
                                       << (fullRange ? " full" : " studio");
                for (int band : {2, 8, 16}) {
                    std::vector<uint8_t> banded(fast.size(), 0xEE);
                    for (int top = 0; top < h; top += band) {
                        SourcePlanes rows = s.planes;
                        const int chromaTop = chroma422 ? top : top / 2;
                        rows.y += top * rows.yStride;
                        rows.cb += chromaTop * rows.chromaStride;
                        rows.cr += chromaTop * rows.chromaStride;
                        media::PlanesToYV12Rows(rows, w, h, top, band, banded.data());
                    }
                    EXPECT_EQ(banded, plain) << w << "x" << h << (chroma422 ? " 4:2:2" : " 4:2:0")
                                             << (fullRange ? " full" : " studio") << ", bands of " << band;
                }
            }
        }
    }
}

TEST(PlaneCopy, FullRangeMovesToStudioRangeAndChromaRowsAverage)
{
    // 2 x 2 picture, 4:2:2: two chroma rows to average into one.
    const uint8_t y[] = {0, 255, 128, 16};
    const uint8_t cb[] = {0, 10}, cr[] = {255, 21}; // one sample a row, rows 0 and 1
    SourcePlanes in{y, cb, cr, 2, 1, true, true};
    uint8_t out[6] = {};
    media::PlanesToYV12(in, 2, 2, out);
    EXPECT_EQ(out[0], 16);  // black
    EXPECT_EQ(out[1], 235); // white
    EXPECT_EQ(out[2], 126); // mid grey: 16 + 128 * 219 / 255, rounded
    EXPECT_EQ(out[3], 30);
    // YV12: V (Cr) first, then U (Cb). Rows average with rounding, then the range moves.
    EXPECT_EQ(out[5], 20);  // Cb (0 + 10 + 1) / 2 = 5: 128 - 123 * 224 / 255, rounded
    EXPECT_EQ(out[4], 137); // Cr (255 + 21 + 1) / 2 = 138: 128 + 10 * 224 / 255, rounded

    // Studio range 4:2:0 is copied as it is.
    in.chroma422 = false;
    in.fullRange = false;
    media::PlanesToYV12(in, 2, 2, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0, 255, 128, 16, 255, 0}));
}
