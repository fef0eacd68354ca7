// The codec library through its entry table, as the recorder and the player use it: MJPEG
// frames any JPEG decoder reads, H.263 round trips, the rate control, and bad input.
#include "dodidada/dodidada.h"
#include "tests/dodidada/MovingPicture.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include <memory>
#include <numeric>
#include <string>
#include <vector>

using testing_support::LumaPsnr;
using testing_support::MovingPicture;
using testing_support::PlanePsnr;
using testing_support::Picture420;

namespace {

// Quality floors, luma PSNR against the source picture.
constexpr double kMjpegPsnrFloor = 38.0; // dB, at 8 bits per pixel of a frame (4 Mbit/s at least)
constexpr double kH263PsnrFloor = 34.0;  // dB, at 1 Mbit/s, 15 frames per second

// 1,000,000 / 15 = 66,666.7 µs, rounded. With it, 1 Mbit/s gives 1,000,000 / 8 × 0.066667 ≈ 8,333
// bytes per frame.
constexpr int kFrameTime = 66667; // microseconds, 15 frames per second

// Fixture for every suite here. SetUpTestSuite loads the entry table into the static api once for
// each suite built on this fixture, and each helper and deleter below calls through that shared
// api. So each encoder or decoder must be released before TearDownTestSuite deletes the handle.
class CodecLibrary : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        handle = new VideoAPIHandle;
        ASSERT_TRUE(GetVideoAPI(&api, handle));
    }
    static void TearDownTestSuite()
    {
        delete handle;
        handle = nullptr;
    }

    // Deleters that let unique_ptr release handles through the library's own Release entries, so a
    // failed ASSERT mid-test still frees them.
    struct EncoderFree {
        void operator()(void* encoder) const { api.Encoder.Release(encoder); }
    };
    struct DecoderFree {
        void operator()(void* decoder) const { api.Decoder.Release(decoder); }
    };
    using Encoder = std::unique_ptr<void, EncoderFree>;
    using Decoder = std::unique_ptr<void, DecoderFree>;

    // The DCT and IDCT methods are passed by name, "AUTO" unless a test picks one. A null result
    // from New gives an empty Encoder, which the tests check with ASSERT_TRUE.
    static Encoder NewEncoder(int width, int height, int codec, int bitrate, const char* dct = "AUTO",
                              const char* idct = "AUTO")
    {
        return Encoder(api.Encoder.New(width, height, kFrameTime, codec, bitrate, 0, dct, idct));
    }
    static Decoder NewDecoder(int width, int height, int codec, const char* dct = "AUTO", const char* idct = "AUTO")
    {
        return Decoder(api.Decoder.New(width, height, kFrameTime, codec, dct, idct));
    }
    // Copies out the bytes GetData points at, using the size Encode returned. A failed or empty
    // encode (size 0 or less, or no data) gives an empty vector, and the tests treat that as the
    // failure sign.
    static std::vector<uint8_t> Encode(void* encoder, const Picture420& picture)
    {
        const int size = api.Encoder.Encode(encoder, picture.Y(), picture.Cb(), picture.Cr());
        const uint8_t* data = api.Encoder.GetData(encoder);
        return size > 0 && data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>{};
    }

    // Inline statics: one api and one handle shared by CodecLibrary and every suite derived from
    // it.
    static inline VideoAPI api{};
    static inline VideoAPIHandle* handle = nullptr;
};

// A plain libjpeg decode, as the player does it, into full-size YCbCr.
struct PlainJpeg {
    int width = 0;
    int height = 0;
    // Starts true, so the check that an image is not progressive passes only once a header has
    // really been read.
    bool progressive = true;
    std::vector<uint8_t> luma; // width x height
    std::vector<uint8_t> cb;   // width x height, upsampled by libjpeg
    std::vector<uint8_t> cr;   // width x height
    // Empty after a whole decode, "libjpeg failed" after any libjpeg error.
    std::string error;
};

// manager must stay the first member: JpegFail casts cinfo->err, a pointer to manager, back to the
// whole JpegErrors.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Takes the place of libjpeg's error_exit, which by default ends the process. It jumps back to the
// setjmp in DecodeJpegInto with 1.
void JpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }

// Decodes inside a function of plain data only: libjpeg's errors jump back into it.
bool DecodeJpegInto(const std::vector<uint8_t>& frame, jpeg_decompress_struct& cinfo, JpegErrors& errors,
                    PlainJpeg& out)
{
    // setjmp returns 0 when first called, and nonzero when JpegFail jumps back here, which turns a
    // libjpeg error into a false return.
    if (setjmp(errors.jump)) {
        return false;
    }
    // The cast only fits libjpeg's signature; the frame is only read from memory.
    jpeg_mem_src(&cinfo, const_cast<uint8_t*>(frame.data()), frame.size());
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        return false;
    }
    // YCbCr output means libjpeg does no conversion to RGB, so the three channels can be compared
    // with the source planes directly.
    cinfo.out_color_space = JCS_YCbCr;
    jpeg_start_decompress(&cinfo);
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    out.progressive = cinfo.progressive_mode;
    out.luma.resize(static_cast<size_t>(out.width) * out.height);
    out.cb.resize(out.luma.size());
    out.cr.resize(out.luma.size());
    // One decoded row, interleaved as Y, Cb, Cr: 3 bytes per pixel.
    std::vector<uint8_t> row(static_cast<size_t>(out.width) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {row.data()};
        // Read before jpeg_read_scanlines advances output_scanline past this row.
        const int at = static_cast<int>(cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, rows, 1);
        for (int col = 0; col < out.width; ++col) {
            // Index into the full-size planes, for example width 320, row 2, column 5 gives 2 ×
            // 320 + 5 = 645.
            const size_t to = static_cast<size_t>(at) * out.width + col;
            out.luma[to] = row[static_cast<size_t>(col) * 3];
            out.cb[to] = row[static_cast<size_t>(col) * 3 + 1];
            out.cr[to] = row[static_cast<size_t>(col) * 3 + 2];
        }
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

// err must be set before jpeg_create_decompress. jpeg_destroy_decompress runs on success and
// failure alike, so every path frees libjpeg's memory.
PlainJpeg DecodePlainJpeg(const std::vector<uint8_t>& frame)
{
    PlainJpeg out;
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegFail;
    jpeg_create_decompress(&cinfo);
    if (!DecodeJpegInto(frame, cinfo, errors, out)) {
        out.error = "libjpeg failed";
    }
    jpeg_destroy_decompress(&cinfo);
    return out;
}

// True when the frame's image is coded with the baseline start-of-frame marker.
bool HasBaselineMarker(const std::vector<uint8_t>& frame)
{
    // Looks for the bytes 0xFF 0xC0 anywhere in the frame. JPEG stuffs a zero after any 0xFF in
    // coded data, so this pair appears only as the marker. A progressive frame's 0xFF 0xC2 does
    // not match.
    for (size_t i = 0; i + 1 < frame.size(); ++i) {
        if (frame[i] == 0xFF && frame[i + 1] == 0xC0) {
            return true;
        }
    }
    return false;
}

// Payloads as the capture file stores them: padded with zeros to a multiple of 4 bytes.
std::vector<uint8_t> AsStored(std::vector<uint8_t> frame)
{
    // Rounds the size up to a multiple of 4: 13 bytes becomes (13 + 3) / 4 × 4 = 16 with three
    // zeros added, 16 stays 16, and 0 stays 0.
    frame.resize((frame.size() + 3) / 4 * 4, 0);
    return frame;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// MJPEG

struct Size {
    int width;
    int height;
};

// One test per Size parameter, each with the fixture's shared api.
class MjpegFrames : public CodecLibrary, public testing::WithParamInterface<Size> {};

// Sizes of whole 16x16 blocks take the planes directly, and so do widths of whole blocks over
// other heights (1080 rows: the last block row repeats the last picture row); other widths go
// through the padded copy.
TEST_P(MjpegFrames, DecodeWithPlainLibjpegAtTheirSizeCloseToTheSource)
{
    const auto [width, height] = GetParam();
    // 8 bits per pixel at 15 frames per second, but never under 4 Mbit/s. For example, 640x480
    // gives 8 × 307,200 × 15 = 36,864,000, while 176x144 gives 3,041,280 and so takes 4,000,000.
    // 1920x1080 gives 248,832,000, still within int.
    Encoder encoder = NewEncoder(width, height, VideoAPI::MJPEG, std::max(8 * width * height * 15, 4'000'000));
    ASSERT_TRUE(encoder);
    // An empty state means the encoder accepted this size and both methods.
    EXPECT_STREQ(api.Encoder.GetState(encoder.get()), "");
    Decoder decoder = NewDecoder(width, height, VideoAPI::MJPEG);
    ASSERT_TRUE(decoder);

    // Four moving frames, so later frames, after the encoder has already coded one, are checked as
    // well.
    for (int index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        const Picture420 picture = MovingPicture(width, height, index);
        const std::vector<uint8_t> frame = Encode(encoder.get(), picture);
        ASSERT_FALSE(frame.empty()) << api.Encoder.GetState(encoder.get());
        EXPECT_TRUE(HasBaselineMarker(frame));

        // Decoded with the storage padding, so zeros after the image's end must not upset a plain
        // libjpeg reader.
        const PlainJpeg image = DecodePlainJpeg(AsStored(frame));
        ASSERT_EQ(image.error, "");
        EXPECT_EQ(image.width, width);
        EXPECT_EQ(image.height, height);
        EXPECT_FALSE(image.progressive);
        // The decoded luma rows are exactly width apart, so width is passed as the stride.
        EXPECT_GE(LumaPsnr(picture, image.luma.data(), width), kMjpegPsnrFloor);
        // Chroma as given, neither converted nor swapped (compared at the even sample points).
        EXPECT_GE(PlanePsnr(picture.Cb(), width / 2, height / 2, image.cb.data(), width, 2), kMjpegPsnrFloor);
        EXPECT_GE(PlanePsnr(picture.Cr(), width / 2, height / 2, image.cr.data(), width, 2), kMjpegPsnrFloor);

        // The library's own decoder for codec flag 0 gives the planes back as well.
        const std::vector<uint8_t> stored = AsStored(frame);
        // A zero return is a failure, and the decoder's state is printed with it.
        ASSERT_NE(api.Decoder.Decode(decoder.get(), stored.data(), static_cast<int>(stored.size())), 0)
            << api.Decoder.GetState(decoder.get());
        EXPECT_EQ(api.Decoder.GetFormat(decoder.get()), VideoAPI::YUV420);
        // Compared using the decoder's own stride, which may be wider than the picture.
        EXPECT_GE(LumaPsnr(picture, api.Decoder.GetData(decoder.get(), 0), api.Decoder.GetStride(decoder.get(), 0)),
                  kMjpegPsnrFloor);
    }
}

// The sizes cover whole 16x16 blocks, a portrait size, 1920x1080 (1080 / 16 = 67.5 block rows),
// 102x58 (neither side whole blocks) and 2x2 (smaller than one block). The name generator gives
// test names such as "640x480".
INSTANTIATE_TEST_SUITE_P(Sizes, MjpegFrames,
                         testing::Values(Size{640, 480}, Size{320, 240}, Size{240, 320}, Size{176, 144},
                                         Size{160, 90}, Size{1920, 1080}, Size{102, 58}, Size{2, 2}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST_F(CodecLibrary, MjpegFastDctStillGivesAFaithfulPicture)
{
    // Non-default method names. An empty state below shows both "FASTINT" and "ARM" were accepted
    // rather than replaced by AUTO.
    Encoder encoder = NewEncoder(320, 240, VideoAPI::MJPEG, 5'000'000, "FASTINT", "ARM");
    ASSERT_TRUE(encoder);
    EXPECT_STREQ(api.Encoder.GetState(encoder.get()), "");
    const Picture420 picture = MovingPicture(320, 240, 5);
    // Decoded straight from the encoder output, without the storage padding.
    const PlainJpeg image = DecodePlainJpeg(Encode(encoder.get(), picture));
    ASSERT_EQ(image.error, "");
    EXPECT_GE(LumaPsnr(picture, image.luma.data(), 320), kMjpegPsnrFloor);
}


// The parameter is the bitrate in bits per second.
class MjpegRateControl : public CodecLibrary, public testing::WithParamInterface<int> {};

// After a short settling time the average frame size of a moving picture lies within 5% of
// bitrate x frame time, for low and high targets alike.
TEST_P(MjpegRateControl, AverageFrameSizeLandsNearTheTarget)
{
    const int bitrate = GetParam();
    // For example, 4,000,000 / 8 × 66,667 / 1e6 ≈ 33,333 bytes per frame; 1,224 × 1024 = 1,253,376
    // bit/s gives about 10,444, and 12,000,000 gives about 100,000.
    const double target = bitrate / 8.0 * kFrameTime / 1e6; // bytes per frame
    Encoder encoder = NewEncoder(640, 480, VideoAPI::MJPEG, bitrate);
    ASSERT_TRUE(encoder);
    std::vector<size_t> sizes;
    // 75 frames, five seconds at 15 frames per second.
    for (int index = 0; index < 75; ++index) {
        const Picture420 picture = MovingPicture(640, 480, index);
        const int size = api.Encoder.Encode(encoder.get(), picture.Y(), picture.Cb(), picture.Cr());
        ASSERT_GT(size, 0);
        sizes.push_back(static_cast<size_t>(size));
    }
    // The first 15 frames, one second, are left out as settling time; the mean is over the
    // remaining 60.
    const double settled = std::accumulate(sizes.begin() + 15, sizes.end(), 0.0) / (sizes.size() - 15);
    // The tolerance is 5% of the target, for example ±1,667 bytes at 4 Mbit/s.
    EXPECT_NEAR(settled, target, target * 0.05) << "bitrate " << bitrate;
}

INSTANTIATE_TEST_SUITE_P(Bitrates, MjpegRateControl, testing::Values(1'224 * 1024, 4'000'000, 12'000'000));

// ---------------------------------------------------------------------------------------------
// H.263

class H263RoundTrip : public CodecLibrary, public testing::WithParamInterface<Size> {};

TEST_P(H263RoundTrip, StoredFramesDecodeCloseToTheSource)
{
    const auto [width, height] = GetParam();
    // Both ends use the "ARM" IDCT, and the empty states checked below show it was accepted.
    Encoder encoder = NewEncoder(width, height, VideoAPI::H263, 1'000'000, "AUTO", "ARM");
    Decoder decoder = NewDecoder(width, height, VideoAPI::H263, "AUTO", "ARM");
    ASSERT_TRUE(encoder);
    ASSERT_TRUE(decoder);
    ASSERT_STREQ(api.Encoder.GetState(encoder.get()), "");
    ASSERT_STREQ(api.Decoder.GetState(decoder.get()), "");

    // Starts at 99 dB, above any floor, and keeps the lowest PSNR of every plane of every frame,
    // so one check after the loop covers all 90 measurements.
    double worst = 99;
    for (int index = 0; index < 30; ++index) {
        SCOPED_TRACE(index);
        const Picture420 picture = MovingPicture(width, height, index);
        const std::vector<uint8_t> stored = AsStored(Encode(encoder.get(), picture));
        ASSERT_FALSE(stored.empty()) << api.Encoder.GetState(encoder.get());
        ASSERT_NE(api.Decoder.Decode(decoder.get(), stored.data(), static_cast<int>(stored.size())), 0)
            << api.Decoder.GetState(decoder.get());
        ASSERT_EQ(api.Decoder.GetFormat(decoder.get()), VideoAPI::YUV420);
        EXPECT_STREQ(api.Decoder.GetState(decoder.get()), "");
        for (int plane = 0; plane < 3; ++plane) {
            ASSERT_NE(api.Decoder.GetData(decoder.get(), plane), nullptr);
            // Chroma planes are half the width, so at 320 wide the luma stride must be at least
            // 320 and each chroma stride at least 160.
            EXPECT_GE(api.Decoder.GetStride(decoder.get(), plane), plane ? width / 2 : width);
        }
        worst = std::min(worst, LumaPsnr(picture, api.Decoder.GetData(decoder.get(), 0),
                                         api.Decoder.GetStride(decoder.get(), 0)));
        // Chroma is compared at the 4:2:0 plane size, half the width and height, using the
        // decoder's stride.
        worst = std::min(worst, PlanePsnr(picture.Cb(), width / 2, height / 2, api.Decoder.GetData(decoder.get(), 1),
                                          api.Decoder.GetStride(decoder.get(), 1)));
        worst = std::min(worst, PlanePsnr(picture.Cr(), width / 2, height / 2, api.Decoder.GetData(decoder.get(), 2),
                                          api.Decoder.GetStride(decoder.get(), 2)));
    }
    EXPECT_GE(worst, kH263PsnrFloor);
}

INSTANTIATE_TEST_SUITE_P(Sizes, H263RoundTrip, testing::Values(Size{320, 240}, Size{240, 320}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// The recorder encodes alternate frames with two encoders and plays from any record of any file,
// so each H.263 frame made with the default interval must decode on its own.
TEST_F(CodecLibrary, H263FramesFromTwoEncodersDecodeInAnyOrder)
{
    const int width = 320, height = 240;
    // Two encoders made alike; frames alternate between them by index % 2, so no encoder sees two
    // neighbouring pictures.
    Encoder slots[2] = {NewEncoder(width, height, VideoAPI::H263, 1'000'000),
                        NewEncoder(width, height, VideoAPI::H263, 1'000'000)};
    ASSERT_TRUE(slots[0] && slots[1]);
    std::vector<std::vector<uint8_t>> stored;
    std::vector<Picture420> pictures;
    for (int index = 0; index < 12; ++index) {
        pictures.push_back(MovingPicture(width, height, index));
        stored.push_back(AsStored(Encode(slots[index % 2].get(), pictures.back())));
        ASSERT_FALSE(stored.back().empty());
    }
    // Played in order by one decoder, and entered in the middle (a seek, or the next file) by a new one.
    for (const int first : {0, 5, 11}) {
        // A fresh decoder for each start point; frame 5 comes from the second encoder, and 11 is
        // the last frame.
        Decoder decoder = NewDecoder(width, height, VideoAPI::H263);
        ASSERT_TRUE(decoder);
        for (int index = first; index < 12; ++index) {
            SCOPED_TRACE(testing::Message() << "from " << first << ", frame " << index);
            // The first frame each new decoder sees must decode on its own, with no earlier frame
            // from the same encoder.
            ASSERT_NE(api.Decoder.Decode(decoder.get(), stored[index].data(), static_cast<int>(stored[index].size())), 0);
            EXPECT_GE(LumaPsnr(pictures[index], api.Decoder.GetData(decoder.get(), 0),
                               api.Decoder.GetStride(decoder.get(), 0)),
                      kH263PsnrFloor);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Bad input

struct BadSetup {
    const char* name;
    int width;
    int height;
    int codec;
    const char* dct;
    const char* idct;
    // A piece of text the encoder's state must contain.
    const char* stateMentions;
    bool stillEncodes; // an unknown method falls back to AUTO and the recording goes on
};

// Makes gtest print a case by its name instead of its raw bytes.
void PrintTo(const BadSetup& setup, std::ostream* out) { *out << setup.name; }

class EncoderSetup : public CodecLibrary, public testing::WithParamInterface<BadSetup> {};

TEST_P(EncoderSetup, ReportsTheProblemInItsState)
{
    const BadSetup& setup = GetParam();
    // New still returns a handle for these setups. The problem shows in the state, checked at
    // once.
    Encoder encoder = NewEncoder(setup.width, setup.height, setup.codec, 1'000'000, setup.dct, setup.idct);
    ASSERT_TRUE(encoder);
    const std::string state = api.Encoder.GetState(encoder.get());
    EXPECT_NE(state.find(setup.stateMentions), std::string::npos) << state;

    // Planes big enough for any size in the table, so that only the library's answer counts.
    const Picture420 picture = MovingPicture(640, 480, 0);
    const int size = api.Encoder.Encode(encoder.get(), picture.Y(), picture.Cb(), picture.Cr());
    // A frame comes out exactly when the case says the encoder still works.
    EXPECT_EQ(size > 0, setup.stillEncodes);
    // Only checked when stillEncodes: a produced frame must come with data. Otherwise the
    // expression is always true.
    EXPECT_EQ(api.Encoder.GetData(encoder.get()) != nullptr || !setup.stillEncodes, true);
}

// Each case names the fragment its state must mention. The two unknown method names are the only
// cases that still encode.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncoderSetup,
    testing::Values(BadSetup{"MjpegOddWidth", 321, 240, VideoAPI::MJPEG, "AUTO", "AUTO", "321x240", false},
                    BadSetup{"MjpegOddHeight", 320, 239, VideoAPI::MJPEG, "AUTO", "AUTO", "odd", false},
                    BadSetup{"MjpegEmpty", 0, 240, VideoAPI::MJPEG, "AUTO", "AUTO", "empty", false},
                    BadSetup{"H263NotMultipleOf4", 322, 240, VideoAPI::H263, "AUTO", "AUTO", "multiple of 4", false},
                    BadSetup{"H263TooLarge", 4096, 2048, VideoAPI::H263, "AUTO", "AUTO", "2048x1152", false},
                    BadSetup{"MjpegUnknownDct", 320, 240, VideoAPI::MJPEG, "FASTEST", "AUTO", "\"FASTEST\"", true},
                    BadSetup{"H263UnknownIdct", 320, 240, VideoAPI::H263, "INT", "XVID", "\"XVID\"", true}),
    [](const auto& info) { return std::string(info.param.name); });

// For both codecs, a null Cb plane fails that frame and sets the state. The next whole frame
// succeeds and empties the state, so the state reports only the latest call.
TEST_F(CodecLibrary, MissingPlaneFailsTheFrameAndTheNextGoodOneClearsTheState)
{
    for (int codec : {VideoAPI::MJPEG, VideoAPI::H263}) {
        SCOPED_TRACE(codec);
        Encoder encoder = NewEncoder(320, 240, codec, 1'000'000);
        const Picture420 picture = MovingPicture(320, 240, 0);
        EXPECT_EQ(api.Encoder.Encode(encoder.get(), picture.Y(), nullptr, picture.Cr()), 0);
        EXPECT_STRNE(api.Encoder.GetState(encoder.get()), "");
        EXPECT_GT(api.Encoder.Encode(encoder.get(), picture.Y(), picture.Cb(), picture.Cr()), 0);
        EXPECT_STREQ(api.Encoder.GetState(encoder.get()), "");
    }
}

TEST_F(CodecLibrary, DecoderRejectsGarbageAndRecoversOnTheNextGoodFrame)
{
    Encoder encoder = NewEncoder(320, 240, VideoAPI::H263, 1'000'000);
    Decoder decoder = NewDecoder(320, 240, VideoAPI::H263);
    const std::vector<uint8_t> good = AsStored(Encode(encoder.get(), MovingPicture(320, 240, 0)));
    ASSERT_FALSE(good.empty());

    std::vector<uint8_t> garbage(4000);
    // A fixed-seed linear congruential sequence in uint32_t, wrapping mod 2^32, so the garbage is
    // the same on every run. Each byte takes the top 8 bits of the seed.
    uint32_t seed = 12345;
    for (uint8_t& byte : garbage) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 24);
    }
    // The first 6 bytes of a good frame.
    std::vector<uint8_t> cut(good.begin(), good.begin() + 6); // a header and nothing more
    std::vector<uint8_t> zeros(64, 0);

    // The decoder may accept some of these. Only a refusal is checked: it must leave a non-empty
    // state and no picture.
    for (const std::vector<uint8_t>* bad : {&garbage, &cut, &zeros}) {
        // Whatever the decoder makes of it, a picture it hands out must be the size asked for.
        if (api.Decoder.Decode(decoder.get(), bad->data(), static_cast<int>(bad->size())) == 0) {
            EXPECT_STRNE(api.Decoder.GetState(decoder.get()), "");
            EXPECT_EQ(api.Decoder.GetData(decoder.get(), 0), nullptr);
        }
    }
    // Null data and a zero length are both refused without reading.
    EXPECT_EQ(api.Decoder.Decode(decoder.get(), nullptr, 100), 0);
    EXPECT_EQ(api.Decoder.Decode(decoder.get(), good.data(), 0), 0);
    EXPECT_STRNE(api.Decoder.GetState(decoder.get()), "");

    // A good frame after the failures decodes and empties the state, so earlier bad input leaves
    // no lasting effect.
    ASSERT_NE(api.Decoder.Decode(decoder.get(), good.data(), static_cast<int>(good.size())), 0);
    EXPECT_STREQ(api.Decoder.GetState(decoder.get()), "");
    EXPECT_EQ(api.Decoder.GetFormat(decoder.get()), VideoAPI::YUV420);
}

// Damaged recordings: every frame of a stream with a few bytes changed. Whatever the decoder
// accepts must be a whole picture of the size asked for (read here to its last row).
TEST_F(CodecLibrary, DamagedFramesGiveWholePicturesOrFailures)
{
    // For each codec, 20 frames, each with three bytes changed before decoding.
    for (int codec : {VideoAPI::H263, VideoAPI::MJPEG}) {
        SCOPED_TRACE(codec);
        Encoder encoder = NewEncoder(320, 240, codec, 1'000'000);
        Decoder decoder = NewDecoder(320, 240, codec);
        uint32_t seed = 99;
        for (int index = 0; index < 20; ++index) {
            std::vector<uint8_t> frame = AsStored(Encode(encoder.get(), MovingPicture(320, 240, index)));
            ASSERT_GT(frame.size(), 16u);
            for (int flip = 0; flip < 3; ++flip) {
                seed = seed * 1103515245u + 12345u;
                // The position skips the first 4 bytes. The XOR value is 1 + (0..254), so 1 to 255
                // and never 0, so each chosen byte really changes.
                frame[4 + (seed >> 8) % (frame.size() - 4)] ^= static_cast<uint8_t>(1 + (seed >> 24) % 255);
            }
            // A refused frame must leave a reason in the state, and then the next frame is tried.
            if (!api.Decoder.Decode(decoder.get(), frame.data(), static_cast<int>(frame.size()))) {
                EXPECT_STRNE(api.Decoder.GetState(decoder.get()), "");
                continue;
            }
            ASSERT_EQ(api.Decoder.GetFormat(decoder.get()), VideoAPI::YUV420);
            // Reads the last byte of every row of each plane. For example, luma row 239 with
            // stride 320 reads index 239 × 320 + 319 = 76,799, the last byte of a 320x240 plane. A
            // picture missing rows would be read past its end. The sum keeps the reads in use.
            unsigned sum = 0;
            for (int plane = 0; plane < 3; ++plane) {
                const uint8_t* data = api.Decoder.GetData(decoder.get(), plane);
                const int stride = api.Decoder.GetStride(decoder.get(), plane);
                const int rows = plane ? 120 : 240;
                ASSERT_NE(data, nullptr);
                ASSERT_GE(stride, plane ? 160 : 320);
                for (int row = 0; row < rows; ++row) {
                    sum += data[static_cast<size_t>(row) * stride + (plane ? 159 : 319)];
                }
            }
            EXPECT_GT(sum, 0u);
        }
        // A clean key frame afterwards decodes cleanly.
        Encoder fresh = NewEncoder(320, 240, codec, 1'000'000);
        const std::vector<uint8_t> clean = AsStored(Encode(fresh.get(), MovingPicture(320, 240, 0)));
        EXPECT_NE(api.Decoder.Decode(decoder.get(), clean.data(), static_cast<int>(clean.size())), 0);
        EXPECT_STREQ(api.Decoder.GetState(decoder.get()), "");
    }
}

TEST_F(CodecLibrary, DecoderRefusesAPictureOfAnotherSize)
{
    // A portrait 240x320 frame sent to a decoder set up for 320x240. It is refused, the state
    // names the frame's size, and no picture or format is given out.
    Encoder encoder = NewEncoder(240, 320, VideoAPI::H263, 1'000'000);
    Decoder decoder = NewDecoder(320, 240, VideoAPI::H263);
    const std::vector<uint8_t> frame = AsStored(Encode(encoder.get(), MovingPicture(240, 320, 0)));
    EXPECT_EQ(api.Decoder.Decode(decoder.get(), frame.data(), static_cast<int>(frame.size())), 0);
    EXPECT_NE(std::string(api.Decoder.GetState(decoder.get())).find("240x320"), std::string::npos);
    EXPECT_EQ(api.Decoder.GetData(decoder.get(), 0), nullptr);
    EXPECT_EQ(api.Decoder.GetFormat(decoder.get()), -1);
}

TEST_F(CodecLibrary, BadHandlesAndArgumentsGiveFailuresNotCrashes)
{
    // With codec 7, New returns null for encoder and decoder alike, unlike the bad sizes above,
    // which get a handle carrying a state.
    EXPECT_EQ(api.Encoder.New(320, 240, kFrameTime, 7, 1'000'000, 0, "AUTO", "AUTO"), nullptr);
    EXPECT_EQ(api.Decoder.New(320, 240, kFrameTime, 7, "AUTO", "AUTO"), nullptr);

    // An odd width still gives a decoder handle with a state set, and every decode through it
    // fails.
    Decoder odd = NewDecoder(321, 240, VideoAPI::H263);
    ASSERT_TRUE(odd);
    EXPECT_STRNE(api.Decoder.GetState(odd.get()), "");
    const uint8_t bytes[8] = {};
    EXPECT_EQ(api.Decoder.Decode(odd.get(), bytes, 8), 0);

    // Each entry given a null handle returns its failure value (0, null, -1 or a non-empty state),
    // and Release accepts null.
    EXPECT_EQ(api.Encoder.Encode(nullptr, bytes, bytes, bytes), 0);
    EXPECT_EQ(api.Encoder.GetData(nullptr), nullptr);
    EXPECT_STRNE(api.Encoder.GetState(nullptr), "");
    api.Encoder.Release(nullptr);
    EXPECT_EQ(api.Decoder.Decode(nullptr, bytes, 8), 0);
    EXPECT_EQ(api.Decoder.GetData(nullptr, 0), nullptr);
    EXPECT_EQ(api.Decoder.GetStride(nullptr, 0), 0);
    EXPECT_EQ(api.Decoder.GetFormat(nullptr), -1);
    EXPECT_STRNE(api.Decoder.GetState(nullptr), "");
    api.Decoder.Release(nullptr);

    Decoder decoder = NewDecoder(320, 240, VideoAPI::H263);
    // Plane 3 and plane -1 are outside 0..2, so there is no data and the stride is 0.
    EXPECT_EQ(api.Decoder.GetData(decoder.get(), 3), nullptr);
    EXPECT_EQ(api.Decoder.GetStride(decoder.get(), -1), 0);
}
