// Camera frames recorded as they came, with the stamp written into the compressed picture: the
// pixels outside the stamp's MCUs, the stamp against today's stamped picture, frames without
// tables, with restart markers, other samplings and sizes, and frames that must be refused.
#include "recording/JpegPassThrough.h"

#include "media/filters/TestPatternJpeg.h"
#include "recording/Watermark.h"
#include "support/JpegEncode.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <jerror.h>

#include <cmath>
#include <csetjmp>
#include <string>
#include <vector>

namespace {

using testing_support::EncodeRgbJpeg;
using testing_support::JpegOptions;
using testing_support::ManualClock;

// A detailed scene: fine texture, edges and noise, so that most coefficients are busy.
std::vector<uint8_t> Scene(int width, int height, int shift)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int n = static_cast<int>(noise >> 27) - 16;
            const double wave = 60 * std::sin((x + shift) * 0.31) * std::cos(y * 0.17);
            const int edge = ((x + shift) / 37 + y / 23) % 2 ? 40 : -40;
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = static_cast<uint8_t>(std::clamp(128 + static_cast<int>(wave) + edge + n, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(100 + edge / 2 + (x * 255 / width) / 3 + n, 0, 255));
            p[2] = static_cast<uint8_t>(std::clamp(90 + static_cast<int>(wave / 2) + (y * 255 / height) / 3, 0, 255));
        }
    }
    return rgb;
}

// A decoded picture as Y, Cb, Cr per pixel, chroma replicated (no smoothing across blocks), so
// that a pixel depends only on the blocks that cover it.
struct Decoded {
    int width = 0, height = 0;
    std::vector<uint8_t> ycc;
    int warnings = 0;
    bool ok = false;
    uint8_t At(int x, int y, int c) const { return ycc[(static_cast<size_t>(y) * width + x) * 3 + c]; }
};

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf escape;
};

Decoded Decode(const std::vector<uint8_t>& jpeg)
{
    Decoded result;
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = [](j_common_ptr common) { std::longjmp(reinterpret_cast<JpegError*>(common->err)->escape, 1); };
    error.manager.output_message = [](j_common_ptr) {};
    jpeg_create_decompress(&info);
    if (setjmp(error.escape) != 0) {
        jpeg_destroy_decompress(&info);
        result.ok = false;
        return result;
    }
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
    info.do_fancy_upsampling = FALSE;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    result.width = static_cast<int>(info.output_width);
    result.height = static_cast<int>(info.output_height);
    result.ycc.assign(static_cast<size_t>(result.width) * result.height * 3, 128);
    std::vector<uint8_t> row(static_cast<size_t>(result.width) * info.output_components);
    while (info.output_scanline < info.output_height) {
        const int y = static_cast<int>(info.output_scanline);
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        for (int x = 0; x < result.width; ++x) {
            for (int c = 0; c < info.output_components; ++c) {
                result.ycc[(static_cast<size_t>(y) * result.width + x) * 3 + c] = row[x * info.output_components + c];
            }
        }
    }
    result.warnings = static_cast<int>(error.manager.num_warnings);
    jpeg_finish_decompress(&info);
    result.warnings = static_cast<int>(error.manager.num_warnings);
    jpeg_destroy_decompress(&info);
    result.ok = true;
    return result;
}

using testing_support::WithoutHuffmanTables;

// The picture as 4:2:0 planes (chroma from the top-left sample of each 2 x 2), as today's path
// hands it to the stamp.
std::vector<uint8_t> Planar(const Decoded& d)
{
    const size_t luma = static_cast<size_t>(d.width) * d.height;
    const int cw = d.width / 2, ch = d.height / 2;
    std::vector<uint8_t> yuv(luma + 2 * static_cast<size_t>(cw) * ch);
    for (int y = 0; y < d.height; ++y) {
        for (int x = 0; x < d.width; ++x) {
            yuv[static_cast<size_t>(y) * d.width + x] = d.At(x, y, 0);
        }
    }
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x) {
            yuv[luma + static_cast<size_t>(y) * cw + x] = d.At(2 * x, 2 * y, 1);
            yuv[luma + static_cast<size_t>(cw) * ch + static_cast<size_t>(y) * cw + x] = d.At(2 * x, 2 * y, 2);
        }
    }
    return yuv;
}

struct Case {
    const char* name;
    int width, height;
    JpegOptions options;
    bool stripTables;
    int mcuWidth, mcuHeight; // pixels
    int fillBytes = 0;       // 0xFF fill bytes put in front of the scan header
};

class JpegPassThroughTest : public ::testing::Test {
protected:
    ManualClock clock{ManualClock::Local(2026, 12, 13, 13, 37, 58)};
    Watermark watermark;
    JpegPassThrough pass;

    JpegPassThroughTest()
    {
        // Both lines, as in a car with a GPS: the rectangle re-coded must hold the second one too.
        watermark.SetSecondLineSource([] { return std::string("87 km/h  N 52.52010 E 13.40490"); });
    }

    JpegPassThrough::Painter Paint()
    {
        return [this](uint8_t* picture, int w, int h) { watermark.Apply(picture, w, h); };
    }

    // Stamps `frame` as the capturer does and checks what every recorded frame must hold: the
    // stamp at the scale of the whole frame, into the rectangle its lines cover.
    void CheckStamped(const std::vector<uint8_t>& frame, int mcuWidth, int mcuHeight, const std::string& name)
    {
        SCOPED_TRACE(name);
        const Decoded camera = Decode(frame);
        ASSERT_TRUE(camera.ok);
        const int scale = Watermark::ScaleFor(camera.height);
        const int stampW = watermark.StampWidth(scale), stampH = watermark.StampHeight(scale);
        ASSERT_EQ(stampH, 2 * scale * Watermark::kImageHeight) << "the second line is in the rectangle";
        const JpegPassThrough::Painter paint = [&](uint8_t* corner, int w, int h) {
            watermark.Stamp(corner, w, h, scale);
        };
        std::vector<uint8_t> out;
        ASSERT_EQ(pass.Process(frame.data(), frame.size(), stampW, stampH, paint, out), JpegPassThrough::Outcome::Stamped)
            << pass.Reason();
        const Decoded stamped = Decode(out);
        ASSERT_TRUE(stamped.ok);
        EXPECT_EQ(stamped.warnings, 0) << "the spliced scan decodes cleanly";
        // Self-contained: taken again without a stamp, it stays as it is.
        std::vector<uint8_t> again;
        EXPECT_EQ(pass.Process(out.data(), out.size(), 0, 0, nullptr, again), JpegPassThrough::Outcome::Stamped);
        EXPECT_EQ(again, out);
        ASSERT_EQ(stamped.width, camera.width);
        ASSERT_EQ(stamped.height, camera.height);

        // Outside the stamp's MCU rectangle every sample is the camera's.
        const int rectW = (stampW + mcuWidth - 1) / mcuWidth * mcuWidth;
        const int rectH = (stampH + mcuHeight - 1) / mcuHeight * mcuHeight;
        long different = 0;
        for (int y = 0; y < camera.height; ++y) {
            for (int x = 0; x < camera.width; ++x) {
                if (x < rectW && y < rectH) {
                    continue;
                }
                for (int c = 0; c < 3; ++c) {
                    different += camera.At(x, y, c) != stamped.At(x, y, c);
                }
            }
        }
        EXPECT_EQ(different, 0) << "samples changed outside the stamp";

        // The stamp is today's: the same lines at the same place and size. Today's path stamps the
        // decoded picture; the compressed stamp must match it where the text and its outline lie.
        std::vector<uint8_t> today = Planar(camera);
        watermark.Apply(today.data(), camera.width, camera.height);
        const int columns = std::min(camera.width, stampW);
        const int rows = std::min(camera.height, stampH);
        long stampPixels = 0, legible = 0, secondLine = 0;
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < columns; ++x) {
                const uint8_t want = today[static_cast<size_t>(y) * camera.width + x];
                if (want != 235 && want != 16) {
                    continue; // not part of the stamp
                }
                ++stampPixels;
                secondLine += y >= stampH / 2;
                const int got = stamped.At(x, y, 0);
                legible += want == 235 ? got >= 170 : got <= 80;
            }
        }
        if (rows >= stampH && columns >= stampW) {
            ASSERT_GT(stampPixels, 500 * scale * scale) << "the stamp was drawn";
            ASSERT_GT(secondLine, 300 * scale * scale) << "the second line was drawn";
        }
        EXPECT_GE(legible * 100, stampPixels * 95) << "ink bright and outline dark where today's stamp has them";
    }
};

TEST_F(JpegPassThroughTest, StampsOnlyTheStampsMcusOfEveryKindOfFrame)
{
    ASSERT_TRUE(watermark.HasFont());
    JpegOptions s422;
    s422.quality = 85;
    s422.lumaVSampling = 1;
    JpegOptions s420;
    s420.quality = 75;
    JpegOptions s444;
    s444.lumaHSampling = s444.lumaVSampling = 1;
    JpegOptions gray;
    gray.grayscale = true;
    JpegOptions restartsInRows = s422;
    restartsInRows.restartRows = 1;
    JpegOptions restartsEveryThree = s420;
    restartsEveryThree.restartBlocks = 3;
    JpegOptions optimized = s422;
    optimized.optimizeTables = true;
    const Case cases[] = {
        {"4:2:2 720p without tables", 1280, 720, s422, true, 16, 8},
        {"4:2:0 with tables", 640, 480, s420, false, 16, 16},
        {"4:4:4", 320, 240, s444, false, 8, 8},
        {"grayscale", 320, 200, gray, false, 8, 8},
        {"odd size", 333, 97, s422, true, 16, 8},
        {"smaller than the stamp", 100, 10, s420, false, 16, 16},
        {"restart every MCU row", 640, 360, restartsInRows, true, 16, 8},
        {"restart every 3 MCUs", 352, 288, restartsEveryThree, false, 16, 16},
        {"tables made for the picture", 640, 360, optimized, false, 16, 8},
        {"fill bytes before the scan header", 320, 240, s422, true, 16, 8, 9},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> frame = EncodeRgbJpeg(Scene(c.width, c.height, 7), c.width, c.height, c.options);
        if (c.stripTables) {
            frame = WithoutHuffmanTables(frame);
        }
        if (c.fillBytes) {
            size_t sos = 2;
            while (frame[sos + 1] != 0xDA) {
                sos += 2 + static_cast<size_t>(frame[sos + 2] << 8 | frame[sos + 3]);
            }
            frame.insert(frame.begin() + static_cast<long>(sos), static_cast<size_t>(c.fillBytes), 0xFF);
        }
        CheckStamped(frame, c.mcuWidth, c.mcuHeight, c.name);
    }
}

TEST_F(JpegPassThroughTest, AStampUpToItsLastMcuLeavesTheBlocksAfterItAlone)
{
    // A stamp that changes every block of its MCUs, chroma too: the DC prediction of the blocks
    // after them must follow.
    const auto solid = [](uint8_t* picture, int w, int h) {
        for (size_t i = 0; i < static_cast<size_t>(w) * h * 3 / 2; ++i) {
            picture[i] = static_cast<uint8_t>(255 - picture[i]);
        }
    };
    JpegOptions plain;
    JpegOptions restarts;
    restarts.restartBlocks = 5;
    for (const JpegOptions& options : {plain, restarts}) {
        SCOPED_TRACE(options.restartBlocks);
        const std::vector<uint8_t> frame = EncodeRgbJpeg(Scene(200, 64, 5), 200, 64, options);
        std::vector<uint8_t> out;
        ASSERT_EQ(pass.Process(frame.data(), frame.size(), 40, 16, solid, out), JpegPassThrough::Outcome::Stamped);
        const Decoded camera = Decode(frame), stamped = Decode(out);
        ASSERT_TRUE(stamped.ok);
        EXPECT_EQ(stamped.warnings, 0);
        long different = 0, inverted = 0;
        for (int y = 0; y < camera.height; ++y) {
            for (int x = 0; x < camera.width; ++x) {
                if (x >= 48 || y >= 16) {
                    different += camera.At(x, y, 0) != stamped.At(x, y, 0) || camera.At(x, y, 1) != stamped.At(x, y, 1);
                } else {
                    inverted += std::abs(255 - camera.At(x, y, 0) - stamped.At(x, y, 0)) < 24;
                }
            }
        }
        EXPECT_EQ(different, 0);
        EXPECT_GT(inverted, 48 * 16 * 9 / 10);
    }
}

TEST_F(JpegPassThroughTest, TestPatternCameraFramesAtBothSizes)
{
    for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
        const std::vector<uint8_t> rgb = Scene(w, h, 3);
        // The camera takes YV12: luma from green is detail enough here.
        std::vector<uint8_t> yv12(static_cast<size_t>(w) * h * 3 / 2, 128);
        for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
            yv12[i] = rgb[i * 3 + 1];
        }
        media::TestPatternJpeg camera;
        ASSERT_TRUE(camera.Reset(yv12.data(), w, h));
        std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 2);
        frame.resize(camera.CopyTo(frame.data(), frame.size()));
        ASSERT_FALSE(frame.empty());
        CheckStamped(frame, 16, 8, std::to_string(w) + "x" + std::to_string(h));
    }
}

TEST_F(JpegPassThroughTest, FramesWithoutTablesGetTheStandardOnes)
{
    JpegOptions options;
    options.lumaVSampling = 1;
    const std::vector<uint8_t> withTables = EncodeRgbJpeg(Scene(96, 64, 0), 96, 64, options);
    // libjpeg writes the standard tables one segment each; ours holds the same four.
    std::vector<uint8_t> theirs;
    for (size_t at = 2; withTables[at + 1] != 0xDA;) {
        const size_t length = static_cast<size_t>(withTables[at + 2] << 8 | withTables[at + 3]);
        if (withTables[at + 1] == 0xC4) {
            theirs.insert(theirs.end(), withTables.begin() + static_cast<long>(at + 4),
                          withTables.begin() + static_cast<long>(at + 2 + length));
        }
        at += 2 + length;
    }
    const std::vector<uint8_t>& ours = JpegPassThrough::StandardTables();
    EXPECT_EQ(std::vector<uint8_t>(ours.begin() + 4, ours.end()), theirs);

    // Without a stamp the frame is the camera's, tables added: it decodes to the same pixels.
    const std::vector<uint8_t> camera = WithoutHuffmanTables(withTables);
    std::vector<uint8_t> out;
    ASSERT_EQ(pass.Process(camera.data(), camera.size(), 0, 0, nullptr, out), JpegPassThrough::Outcome::Stamped);
    EXPECT_EQ(Decode(out).ycc, Decode(withTables).ycc);
    EXPECT_EQ(out.size(), camera.size() + ours.size());
}

TEST_F(JpegPassThroughTest, DamagedAndForeignFramesAreRefused)
{
    JpegOptions options;
    options.lumaVSampling = 1;
    const std::vector<uint8_t> good = WithoutHuffmanTables(EncodeRgbJpeg(Scene(320, 240, 1), 320, 240, options));
    JpegOptions progressiveOptions;
    progressiveOptions.progressive = true;
    const std::vector<uint8_t> progressive = EncodeRgbJpeg(Scene(64, 64, 1), 64, 64, progressiveOptions);
    size_t sos = 2;
    while (good[sos + 1] != 0xDA) {
        sos += 2 + static_cast<size_t>(good[sos + 2] << 8 | good[sos + 3]);
    }
    const auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)); };
    auto noEnd = good;
    noEnd[noEnd.size() - 1] = 0x00;
    auto brokenLength = good;
    brokenLength[4] = 0xFF; // the first segment claims more bytes than the frame has
    auto garbageInScan = good;
    for (size_t i = sos + 20; i < sos + 60; ++i) {
        garbageInScan[i] = 0xFF; // fill bytes, then a stray 0xFF 0xD9 no decoder can get past
    }
    garbageInScan[sos + 60] = 0x12;
    auto noSoi = good;
    noSoi[1] = 0xD9;
    // Fill bytes before a stuffed 0xFF in the second half of the scan: libjpeg reads the same
    // picture, a copy that took them as data would not.
    auto fillInScan = good;
    size_t stuffed = sos + (good.size() - sos) / 2;
    while (stuffed + 1 < good.size() && !(good[stuffed] == 0xFF && good[stuffed + 1] == 0x00)) {
        ++stuffed;
    }
    ASSERT_LT(stuffed + 1, good.size()) << "no stuffed 0xFF in the second half of the scan";
    fillInScan.insert(fillInScan.begin() + static_cast<long>(stuffed), {0xFF, 0xFF, 0xFF});
    const struct {
        const char* name;
        std::vector<uint8_t> frame;
        JpegPassThrough::Outcome outcome;
    } cases[] = {
        {"empty", {}, JpegPassThrough::Outcome::Damaged},
        {"no start of image", noSoi, JpegPassThrough::Outcome::Damaged},
        {"cut in the headers", cut(sos - 10), JpegPassThrough::Outcome::Damaged},
        {"cut in the stamp's MCUs", cut(sos + 40), JpegPassThrough::Outcome::Damaged},
        {"cut in the middle", cut(good.size() / 2), JpegPassThrough::Outcome::Damaged},
        {"no end of image", noEnd, JpegPassThrough::Outcome::Damaged},
        {"segment past the end", brokenLength, JpegPassThrough::Outcome::Damaged},
        {"entropy data that does not decode", garbageInScan, JpegPassThrough::Outcome::Damaged},
        {"fill bytes inside the scan", fillInScan, JpegPassThrough::Outcome::Damaged},
        {"progressive", progressive, JpegPassThrough::Outcome::Unsupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out{1, 2, 3};
        EXPECT_EQ(pass.Process(c.frame.data(), c.frame.size(), Watermark::kImageWidth, Watermark::kImageHeight,
                               Paint(), out),
                  c.outcome);
        EXPECT_FALSE(pass.Reason().empty());
        EXPECT_TRUE(out.empty());
    }
}

} // namespace
