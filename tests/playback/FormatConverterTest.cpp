// Pixel format conversion: known pixel values for every layout, the odd-size rules, failures,
// and the optimised loops against the reference loops on random pictures.
#include "playback/FormatConverter.h"

#include "media/framework/Interfaces.h"
#include "media/framework/Uuids.h"
#include "foundation/Config.h"
#include "foundation/Profiler.h"
#include "support/LogCapture.h"
#include "support/TestSample.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace FormatConverter;

namespace {

std::vector<uint16_t> Pixels(const std::vector<uint8_t>& buffer)
{
    std::vector<uint16_t> pixels(buffer.size() / 2);
    std::memcpy(pixels.data(), buffer.data(), pixels.size() * 2);
    return pixels;
}

SourcePicture Picture(Layout layout, int32_t width, int32_t height, uint16_t bitCount, const std::vector<uint8_t>& data)
{
    return SourcePicture{layout, width, height, bitCount, data.data(), data.size()};
}

std::vector<uint8_t> Words(std::initializer_list<uint16_t> words)
{
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) {
        bytes.push_back(static_cast<uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
    return bytes;
}

// The optimised engines this processor runs (an unavailable one would only repeat the reference).
std::vector<Engine> OptimisedEngines()
{
    std::vector<Engine> engines;
    for (Engine engine : {Engine::Sse2, Engine::Avx2}) {
        if (EngineAvailable(engine)) {
            engines.push_back(engine);
        }
    }
    return engines;
}

struct ValueCase {
    const char* name;
    Layout source;
    int32_t width;
    int32_t height;
    uint16_t bitCount;
    std::vector<uint8_t> data;
    Layout target;
    std::vector<uint16_t> expected;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class ConvertValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ConvertValues, GivesTheExpectedPixelsWithBothEngines)
{
    const ValueCase& c = GetParam();
    for (Engine engine : {Engine::Reference, Engine::Sse2, Engine::Avx2}) {
        std::vector<uint8_t> buffer;
        EXPECT_EQ(S_OK, Convert(Picture(c.source, c.width, c.height, c.bitCount, c.data), c.target, false, buffer, engine));
        EXPECT_EQ(c.expected, Pixels(buffer)) << c.name;
    }
}

// (16,128) is black; Y 235 with neutral chroma is 298 x 219 >> 8 = 254 on every channel.
// Cb 255 / Cr 0 at Y 128: R = (33376 - 52352) >> 8 = -75 -> 0, G = (33376 - 12700 + 26624) >> 8
// = 184, B = (33376 + 65532) >> 8 = 386 -> 255. At Y 16: R -> 0, G = 13924 >> 8 = 54, B = 255.
constexpr uint16_t kChroma128 = (184 & 0xFC) << 3 | 0x1F;
constexpr uint16_t kChroma16 = (54 & 0xFC) << 3 | 0x1F;
INSTANTIATE_TEST_SUITE_P(
    FormatConverter, ConvertValues,
    ::testing::Values(
        ValueCase{"YUY2 black", Layout::YUY2, 2, 1, 16, {16, 128, 16, 128}, Layout::RGB565, {0x0000, 0x0000}},
        ValueCase{"YUY2 white 565", Layout::YUY2, 2, 1, 16, {235, 128, 235, 128}, Layout::RGB565, {0xFFFF, 0xFFFF}},
        ValueCase{"YUY2 white 555", Layout::YUY2, 2, 1, 16, {235, 128, 235, 128}, Layout::RGB555, {0x7FFF, 0x7FFF}},
        ValueCase{"UYVY black", Layout::UYVY, 2, 1, 16, {128, 16, 128, 16}, Layout::RGB565, {0x0000, 0x0000}},
        ValueCase{"YUY2 chroma", Layout::YUY2, 2, 1, 16, {128, 255, 16, 0}, Layout::RGB565,
                  {kChroma128, kChroma16}},
        ValueCase{"UYVY chroma", Layout::UYVY, 2, 1, 16, {255, 128, 0, 16}, Layout::RGB565,
                  {kChroma128, kChroma16}},
        ValueCase{"YVYU chroma", Layout::YVYU, 2, 1, 16, {128, 0, 16, 255}, Layout::RGB565,
                  {kChroma128, kChroma16}},
        // 4 x 2: Y plane of 8, then V (2 bytes), then U (2 bytes); both rows use the one chroma row.
        ValueCase{"YV12 4x2",
                  Layout::YV12,
                  4,
                  2,
                  12,
                  {16, 235, 128, 128, 235, 16, 128, 128, 128, 0, 128, 255},
                  Layout::RGB565,
                  {0x0000, 0xFFFF, kChroma128, kChroma128,
                   0xFFFF, 0x0000, kChroma128, kChroma128}},
        ValueCase{"565 copy", Layout::RGB565, 3, 1, 16, Words({0x1234, 0xFFFF, 0x0020}), Layout::RGB565, {0x1234, 0xFFFF, 0x0020}},
        ValueCase{"555 copy", Layout::RGB555, 2, 1, 16, Words({0x7FFF, 0x8001}), Layout::RGB555, {0x7FFF, 0x8001}},
        ValueCase{"555 to 565", Layout::RGB555, 3, 1, 16, Words({0x7FFF, 0x8000, 0x0021}), Layout::RGB565, {0xFFDF, 0x0000, 0x0041}},
        ValueCase{"565 to 555", Layout::RGB565, 3, 1, 16, Words({0xFFFF, 0x0020, 0x0040}), Layout::RGB555, {0x7FFF, 0x0000, 0x0020}}),
    [](const ::testing::TestParamInfo<ValueCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            if (!isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

TEST(FormatConverter, ResultsOfUnconvertibleSourcesAndTargets)
{
    const std::vector<uint8_t> rgb24(3 * 4 * 2, 0x10);
    std::vector<uint8_t> buffer(5, 0x42);
    // A target that is not 16-bit RGB leaves the buffer as it was.
    EXPECT_EQ(S_OK, Convert(Picture(Layout::YUY2, 2, 1, 16, {16, 128, 16, 128}), Layout::RGB24, false, buffer));
    EXPECT_EQ(std::vector<uint8_t>(5, 0x42), buffer);
    // An unknown source gives a white picture of the right size and fails.
    EXPECT_EQ(E_FAIL, Convert(Picture(Layout::RGB24, 4, 2, 24, rgb24), Layout::RGB565, false, buffer));
    EXPECT_EQ(std::vector<uint8_t>(16, 0xFF), buffer);
    EXPECT_EQ(E_FAIL, Convert(Picture(Layout::Unknown, 3, 1, 0, {}), Layout::RGB555, false, buffer));
    EXPECT_EQ(std::vector<uint8_t>(6, 0xFF), buffer);
}

TEST(FormatConverter, SwappedSizeReadsTheTurnedPicture)
{
    // A 3 x 2 header whose sample holds the picture turned a quarter: 2 x 3.
    const std::vector<uint8_t> data = Words({1, 2, 3, 4, 5, 6});
    std::vector<uint8_t> buffer;
    ASSERT_EQ(S_OK, Convert(Picture(Layout::RGB565, 3, 2, 16, data), Layout::RGB565, true, buffer));
    EXPECT_EQ(data, buffer);
    // The row length follows the swapped width: an RGB555 source of 2 x 3 moved row by row.
    ASSERT_EQ(S_OK, Convert(Picture(Layout::RGB555, 3, 2, 16, Words({0x7FFF, 0, 0, 0x7FFF, 0x7FFF, 0})), Layout::RGB565,
                            true, buffer));
    EXPECT_EQ((std::vector<uint16_t>{0xFFDF, 0, 0, 0xFFDF, 0xFFDF, 0}), Pixels(buffer));
    // A top-down height counts by its size.
    ASSERT_EQ(S_OK, Convert(Picture(Layout::RGB565, 2, -3, 16, data), Layout::RGB565, false, buffer));
    EXPECT_EQ(data, buffer);
}

TEST(FormatConverter, OddSizesKeepRowsInPlaceAndStayInsideTheSource)
{
    // 3 x 1 YUY2: one pair, then a last pixel with its own luma and the pair's chroma.
    const std::vector<uint8_t> yuy2{235, 128, 16, 128, 235, 77};
    std::vector<uint8_t> buffer;
    ASSERT_EQ(S_OK, Convert(Picture(Layout::YUY2, 3, 1, 16, yuy2), Layout::RGB565, false, buffer));
    EXPECT_EQ((std::vector<uint16_t>{0xFFFF, 0x0000, 0xFFFF}), Pixels(buffer));
    // 1 x 1 YUY2 and a 3 x 3 YV12 whose only chroma sample is neutral: grey-scale everywhere.
    ASSERT_EQ(S_OK, Convert(Picture(Layout::YUY2, 1, 1, 16, {235, 0}), Layout::RGB565, false, buffer));
    EXPECT_EQ((std::vector<uint16_t>{0xFFFF}), Pixels(buffer));
    std::vector<uint8_t> yv12{16, 235, 16, 235, 16, 235, 16, 235, 16, 128, 128};
    ASSERT_EQ(S_OK, Convert(Picture(Layout::YV12, 3, 3, 12, yv12), Layout::RGB565, false, buffer));
    EXPECT_EQ((std::vector<uint16_t>{0, 0xFFFF, 0, 0xFFFF, 0, 0xFFFF, 0, 0xFFFF, 0}), Pixels(buffer));
    // A YV12 picture one row high has no chroma rows at all.
    ASSERT_EQ(S_OK, Convert(Picture(Layout::YV12, 2, 1, 12, {235, 16}), Layout::RGB565, false, buffer));
    EXPECT_EQ((std::vector<uint16_t>{0xFFFF, 0}), Pixels(buffer));
}

TEST(FormatConverter, ShortOrMissingDataAndDamagedSizesAreRefused)
{
    testing_support::LogCapture log;
    std::vector<uint8_t> buffer(8, 0x33);
    // One byte short: reported, the buffer keeps its bytes so the last picture stays on screen.
    const std::vector<uint8_t> shortYuy2(2 * 2 * 2 - 1, 16);
    EXPECT_EQ(E_FAIL, Convert(Picture(Layout::YUY2, 2, 2, 16, shortYuy2), Layout::RGB565, false, buffer));
    EXPECT_EQ(std::vector<uint8_t>(8, 0x33), buffer);
    EXPECT_TRUE(log.Contains("Sample holds 7 bytes, a 2x2 picture needs 8"));
    EXPECT_EQ(E_FAIL, Convert(SourcePicture{Layout::YV12, 4, 2, 12, nullptr, 0}, Layout::RGB565, false, buffer));
    // A header bit count of 8 for a packed YUV source must not make the rows overlap the end.
    const std::vector<uint8_t> packed8(4 * 2, 16);
    EXPECT_EQ(E_FAIL, Convert(Picture(Layout::YUY2, 4, 2, 8, packed8), Layout::RGB565, false, buffer));
    // Sizes from a damaged header.
    EXPECT_EQ(E_FAIL, Convert(Picture(Layout::RGB565, -2, 2, 16, {}), Layout::RGB565, false, buffer));
    EXPECT_TRUE(buffer.empty());
    EXPECT_TRUE(log.Contains("Picture size -2x2 is out of range"));
    EXPECT_EQ(E_FAIL, Convert(Picture(Layout::RGB565, 100000, 100000, 16, {}), Layout::RGB565, false, buffer));
    EXPECT_EQ(E_FAIL, Convert(Picture(Layout::RGB565, 4, INT32_MIN, 16, {}), Layout::RGB565, false, buffer));
    // An empty picture converts to nothing.
    EXPECT_EQ(S_OK, Convert(Picture(Layout::YV12, 0, 0, 12, {}), Layout::RGB565, false, buffer));
    EXPECT_TRUE(buffer.empty());
}

TEST(FormatConverter, EveryConversionIsTimedAsConvert)
{
    const int32_t before = Profiler::Count(Profiler::Convert);
    std::vector<uint8_t> buffer;
    Convert(Picture(Layout::YUY2, 2, 1, 16, {16, 128, 16, 128}), Layout::RGB565, false, buffer);
    Convert(Picture(Layout::RGB24, 2, 1, 24, {}), Layout::RGB565, false, buffer);
    EXPECT_EQ(before + 2, Profiler::Count(Profiler::Convert));
}

TEST(FormatConverter, OptimisedLoopsMatchTheReferenceOnRandomPictures)
{
    if (!EngineAvailable(Engine::Sse2)) {
        GTEST_SKIP() << "no optimised loops on this processor";
    }
    std::mt19937 random(20261212);
    const Layout sources[] = {Layout::YV12, Layout::YUY2, Layout::UYVY, Layout::YVYU, Layout::RGB565, Layout::RGB555};
    const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {2, 2}, {7, 3}, {15, 5}, {16, 2}, {17, 9},
                                                 {31, 4}, {33, 7}, {64, 3}, {176, 144}, {321, 241}};
    for (Layout source : sources) {
        for (Layout target : {Layout::RGB565, Layout::RGB555}) {
            for (auto [width, height] : sizes) {
                const uint16_t bitCount = source == Layout::YV12 ? 12 : 16;
                SourcePicture picture{source, width, height, bitCount, nullptr, 0};
                // Exactly the bytes the picture needs, so a loop reading past them shows under ASan/valgrind.
                std::vector<uint8_t> data(RequiredSourceBytes(picture));
                for (uint8_t& b : data) {
                    b = static_cast<uint8_t>(random());
                }
                picture.data = data.data();
                picture.size = data.size();
                std::vector<uint8_t> reference;
                ASSERT_EQ(S_OK, Convert(picture, target, false, reference, Engine::Reference));
                ASSERT_EQ(static_cast<size_t>(width) * height * 2, reference.size());
                for (Engine engine : OptimisedEngines()) {
                    std::vector<uint8_t> optimised;
                    ASSERT_EQ(S_OK, Convert(picture, target, false, optimised, engine));
                    EXPECT_EQ(reference, optimised) << "engine " << static_cast<int>(engine) << " source "
                                                    << static_cast<int>(source) << " target " << static_cast<int>(target)
                                                    << " size " << width << "x" << height;
                }
            }
        }
    }
}

TEST(FormatConverter, ExtremeYuvValuesAgreeAcrossEngines)
{
    // Every Y with the corner chroma values, where clamping and the 16-bit lanes are tightest.
    std::vector<uint8_t> data;
    for (int cb : {0, 255, 128}) {
        for (int cr : {0, 255, 128}) {
            for (int y = 0; y < 256; y += 2) {
                data.insert(data.end(), {static_cast<uint8_t>(y), static_cast<uint8_t>(cb), static_cast<uint8_t>(y + 1),
                                         static_cast<uint8_t>(cr)});
            }
        }
    }
    const SourcePicture picture = Picture(Layout::YUY2, static_cast<int32_t>(data.size() / 2), 1, 16, data);
    for (Layout target : {Layout::RGB565, Layout::RGB555}) {
        std::vector<uint8_t> reference;
        ASSERT_EQ(S_OK, Convert(picture, target, false, reference, Engine::Reference));
        for (Engine engine : OptimisedEngines()) {
            std::vector<uint8_t> optimised;
            ASSERT_EQ(S_OK, Convert(picture, target, false, optimised, engine));
            EXPECT_EQ(reference, optimised) << "engine " << static_cast<int>(engine);
        }
    }
}

} // namespace

// ---- The media-type form used by the preview and the bitmap sink. ----

namespace {

using BytesSample = testing_support::TestSample;

CMediaType SourceType(const GUID& subtype, int32_t width, int32_t height, uint16_t bitCount)
{
    CMediaType type(MEDIATYPE_Video);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biBitCount = bitCount;
    type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
    return type;
}

TEST(ConvertData, MapsSubtypesAndReadsTheSample)
{
    std::vector<uint8_t> buffer;
    BytesSample yuy2({235, 128, 235, 128, 16, 128, 16, 128}, 8);
    const CMediaType type = SourceType(MEDIASUBTYPE_YUY2, 2, 2, 16);
    EXPECT_EQ(S_OK, ConvertData(&type, MEDIASUBTYPE_RGB565, &yuy2, buffer, false));
    EXPECT_EQ((std::vector<uint16_t>{0xFFFF, 0xFFFF, 0, 0}), Pixels(buffer));
    EXPECT_EQ(S_OK, ConvertData(&type, MEDIASUBTYPE_RGB555, &yuy2, buffer, false));
    EXPECT_EQ((std::vector<uint16_t>{0x7FFF, 0x7FFF, 0, 0}), Pixels(buffer));
    // A target that is not 16-bit RGB leaves the buffer alone.
    EXPECT_EQ(S_OK, ConvertData(&type, MEDIASUBTYPE_RGB24, &yuy2, buffer, false));
    EXPECT_EQ((std::vector<uint16_t>{0x7FFF, 0x7FFF, 0, 0}), Pixels(buffer));
    // A source outside the list, and one the table does not know at all.
    const CMediaType rgb24 = SourceType(MEDIASUBTYPE_RGB24, 2, 1, 24);
    EXPECT_EQ(E_FAIL, ConvertData(&rgb24, MEDIASUBTYPE_RGB565, &yuy2, buffer, false));
    EXPECT_EQ(std::vector<uint8_t>(4, 0xFF), buffer);
    EXPECT_EQ(Layout::Unknown, LayoutOf(MEDIASUBTYPE_MJPG));
    EXPECT_EQ(Layout::UYVY, LayoutOf(MEDIASUBTYPE_UYVY));
    EXPECT_EQ(Layout::YVYU, LayoutOf(MEDIASUBTYPE_YVYU));
    EXPECT_EQ(Layout::YV12, LayoutOf(MEDIASUBTYPE_YV12));
}

TEST(ConvertData, MissingTypesFormatsAndDataAreReported)
{
    testing_support::LogCapture log;
    std::vector<uint8_t> buffer;
    BytesSample sample(std::vector<uint8_t>(8, 16), 8);
    EXPECT_EQ(E_FAIL, ConvertData(nullptr, MEDIASUBTYPE_RGB565, &sample, buffer, false));
    EXPECT_EQ(1u, log.Count("ASSERT Assert failed."));
    EXPECT_TRUE(log.Contains("Condition: mediaType && mediaType->pbFormat"));
    const CMediaType bare(MEDIATYPE_Video);
    EXPECT_EQ(E_FAIL, ConvertData(&bare, MEDIASUBTYPE_RGB565, &sample, buffer, false));
    EXPECT_EQ(2u, log.Count("Condition: mediaType && mediaType->pbFormat"));
    CMediaType shortFormat(MEDIATYPE_Video);
    const BYTE few[8] = {};
    shortFormat.SetFormat(few, sizeof few);
    EXPECT_EQ(E_FAIL, ConvertData(&shortFormat, MEDIASUBTYPE_RGB565, &sample, buffer, false));
    EXPECT_TRUE(log.Contains("Format block of 8 bytes is too short for a video header"));
    // The sample's actual length counts, not its buffer size; and no sample is no data.
    const CMediaType type = SourceType(MEDIASUBTYPE_RGB565, 2, 2, 16);
    BytesSample partly(std::vector<uint8_t>(8, 1), 6);
    EXPECT_EQ(E_FAIL, ConvertData(&type, MEDIASUBTYPE_RGB565, &partly, buffer, false));
    EXPECT_TRUE(log.Contains("Sample holds 6 bytes, a 2x2 picture needs 8"));
    EXPECT_EQ(E_FAIL, ConvertData(&type, MEDIASUBTYPE_RGB565, nullptr, buffer, false));
    EXPECT_TRUE(log.Contains("Sample holds 0 bytes, a 2x2 picture needs 8"));
}

} // namespace

TEST(ConvertData, RotatedPicturesFollowTheVideoAngleSetting)
{
    testing_support::LogCapture log;
    // A 4 x 2 YUY2 format whose picture the grabber has turned to 2 x 4: the rows are different.
    const std::vector<uint8_t> bytes = {16, 128, 81, 128, 146, 128, 235, 128, 235, 128, 146, 128, 81, 128, 16, 128};
    const CMediaType type = SourceType(MEDIASUBTYPE_YUY2, 4, 2, 16);
    const SourcePicture picture{Layout::YUY2, 4, 2, 16, bytes.data(), bytes.size()};
    struct Case {
        int angle;
        bool swapped;
    };
    for (const Case& c : {Case{0, false}, Case{90, true}, Case{180, false}, Case{270, true}}) {
        Config config("", "USR");
        config.SetAttribute("USR/Application/Rotation", "videoAngle", c.angle);
        BytesSample sample(bytes, bytes.size());
        std::vector<uint8_t> viaSettings;
        std::vector<uint8_t> expected;
        ASSERT_EQ(S_OK, ConvertData(&type, MEDIASUBTYPE_RGB565, &sample, viaSettings, true));
        ASSERT_EQ(S_OK, ConvertPicture(picture, Layout::RGB565, c.swapped, expected));
        EXPECT_EQ(viaSettings, expected) << "angle " << c.angle;
        // Without the rotated flag the format's own size holds whatever the setting says.
        ASSERT_EQ(S_OK, ConvertData(&type, MEDIASUBTYPE_RGB565, &sample, viaSettings, false));
        ASSERT_EQ(S_OK, ConvertPicture(picture, Layout::RGB565, false, expected));
        EXPECT_EQ(viaSettings, expected) << "angle " << c.angle;
    }
}
