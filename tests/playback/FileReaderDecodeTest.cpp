// Frame decoding in playback: the RGB565/RGB555 formulas, the direct JPEG path against the
// reference one, frames that fail (wrong size, not a JPEG), and H.263 recordings end to end.
#include "ReaderFixtures.h"

#include "playback/VideoDecoder.h"

#include <random>

using namespace reader_test;
using VideoDecoding::RgbFormat;

namespace {

// Reads pixel `index` as a little-endian 16-bit value, low byte first; for example, bytes {0x00,
// 0xFC} give 0xFC00.
uint16_t Pixel(const std::vector<uint8_t>& bytes, size_t index)
{
    return static_cast<uint16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
}

// Builds a 2x1 picture with the same luma in both pixels and one chroma pair, converts it, checks
// that the two output pixels agree, and returns the first, so one Y/Cb/Cr triple maps to one
// packed value.
uint16_t YuvPixel(int y, int cb, int cr, RgbFormat format)
{
    const uint8_t Y[2] = {static_cast<uint8_t>(y), static_cast<uint8_t>(y)};
    const uint8_t U = static_cast<uint8_t>(cb);
    const uint8_t V = static_cast<uint8_t>(cr);
    std::vector<uint8_t> out(4);
    // The arguments are the luma plane with stride 2, the U and V planes with stride 1 each, width
    // 2, height 1, the format, and a 4-byte output holding 2 pixels of 2 bytes.
    VideoDecoding::ConvertYuv420(Y, 2, &U, 1, &V, 1, 2, 1, format, out.data());
    EXPECT_EQ(Pixel(out, 0), Pixel(out, 1));
    return Pixel(out, 0);
}

// A picture with detail in every block, so that upsampling and colour conversion matter.
std::vector<uint8_t> NoisyJpeg(int width, int height)
{
    // Seeding from the size gives the same picture on every run for a given size; for example,
    // 17x9 seeds 17 * 131 + 9 = 2236.
    std::mt19937 random(static_cast<unsigned>(width * 131 + height));
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < rgb.size(); ++i) {
        // The `i * 7` term ramps across the bytes and the random 0..63 adds noise, so each block
        // has detail; the mask keeps the low byte.
        rgb[i] = static_cast<uint8_t>((i * 7 + random() % 64) & 0xFF);
    }
    return EncodeJpegPicture(rgb, width, height, 75);
}

} // namespace

TEST(FrameConversion, PixelValues)
{
    struct Case {
        int y, cb, cr;
        uint16_t rgb565, rgb555;
    };
    // Y 16 and 235 with neutral chroma test the black and white ends, while 0 and 255 test
    // clamping below and above; the Cr 255 case gives red at its top value and green zero in both
    // formats.
    for (const Case& c : {Case{16, 128, 128, 0x0000, 0x0000}, Case{235, 128, 128, 0xFFFF, 0x7FFF},
                          Case{0, 128, 128, 0x0000, 0x0000},
                          Case{255, 128, 128, 0xFFFF, 0x7FFF}, Case{100, 128, 255, 0xF80C, 0x7C0C}}) {
        EXPECT_EQ(YuvPixel(c.y, c.cb, c.cr, RgbFormat::RGB565), c.rgb565) << c.y << " " << c.cb << " " << c.cr;
        EXPECT_EQ(YuvPixel(c.y, c.cb, c.cr, RgbFormat::RGB555), c.rgb555) << c.y << " " << c.cb << " " << c.cr;
    }
    // Y = 255, Cr = 255: R clamps to 255.
    EXPECT_EQ(YuvPixel(255, 128, 255, RgbFormat::RGB565) >> 11, 31);
    // Each channel keeps its top bits: red 0xFF gives 31, and green 0x80 gives 32 in six bits or
    // 16 in five. So 31 << 11 | 32 << 5 = 0xFC00, and 31 << 10 | 16 << 5 = 0x7E00.
    EXPECT_EQ(VideoDecoding::PackRgb(0xFF, 0x80, 0x00, RgbFormat::RGB565), 0xFC00);
    EXPECT_EQ(VideoDecoding::PackRgb(0xFF, 0x80, 0x00, RgbFormat::RGB555), 0x7E00);

    const uint8_t triple[3] = {0xFF, 0x80, 0x00};
    std::vector<uint8_t> out(2);
    // Converting a 1x1 RGB24 picture must agree with PackRgb on the same triple.
    VideoDecoding::ConvertRgb24(triple, 1, 1, RgbFormat::RGB565, out.data());
    EXPECT_EQ(Pixel(out, 0), 0xFC00);
}

TEST(FrameConversion, OddWidthLeavesTheLastColumn)
{
    // The width is odd; luma rows have stride 4, and with 4:2:0 the two rows share the single
    // chroma row of stride 2.
    const int width = 3, height = 2;
    const uint8_t y[2 * 4] = {235, 235, 235, 235, 235, 235, 235, 235};
    const uint8_t c[2] = {128, 128};
    // The output is pre-filled with 0x55, so any pixel the conversion does not write reads back as
    // 0x5555.
    std::vector<uint8_t> out(width * height * 2, 0x55);
    VideoDecoding::ConvertYuv420(y, 4, c, 2, c, 2, width, height, RgbFormat::RGB565, out.data());
    for (int row = 0; row < height; ++row) {
        EXPECT_EQ(Pixel(out, row * width + 0), 0xFFFF);
        EXPECT_EQ(Pixel(out, row * width + 1), 0xFFFF);
        // Pixels are converted in pairs, and the odd last column is left as it was.
        EXPECT_EQ(Pixel(out, row * width + 2), 0x5555);
    }
}

TEST(FrameConversion, DirectJpegPathMatchesTheReference)
{
    // A value-initialised VideoAPI has no codec functions, so the JPEG path must work without the
    // codec library.
    const VideoAPI noCodec{};
    // 17x9 and 33x31 leave partial blocks at the right and bottom edges, 640x480 is a full
    // picture, and 1x1 is the smallest case.
    for (auto [width, height] : {std::pair{17, 9}, std::pair{33, 31}, std::pair{640, 480}, std::pair{1, 1}}) {
        const std::vector<uint8_t> jpeg = NoisyJpeg(width, height);
        VideoDecoder decoder(noCodec, width, height);
        // PrepareJpeg must succeed before DecodeJpeg is used on this decoder.
        ASSERT_TRUE(decoder.PrepareJpeg());
        for (RgbFormat format : {RgbFormat::RGB565, RgbFormat::RGB555}) {
            std::vector<uint8_t> reference;
            // The static reference decoder fills its own vector; the direct path writes into a
            // caller buffer of width * height * 2 bytes.
            ASSERT_TRUE(VideoDecoder::DecodeJpegReference(jpeg.data(), jpeg.size(), width, height, format, reference));
            std::vector<uint8_t> fresh(static_cast<size_t>(width) * height * 2);
            ASSERT_TRUE(decoder.DecodeJpeg(jpeg.data(), jpeg.size(), fresh.data(), format));
            EXPECT_EQ(fresh, reference) << width << "x" << height;
            // The picture shown again, in the other format too.
            const RgbFormat other = format == RgbFormat::RGB565 ? RgbFormat::RGB555 : RgbFormat::RGB565;
            std::vector<uint8_t> again(fresh.size()), otherReference;
            // Convert renders the last decoded picture again without new input. It must repeat the
            // same bytes, and in the other format it must match that format's reference decode.
            ASSERT_TRUE(decoder.Convert(again.data(), format));
            EXPECT_EQ(again, reference);
            ASSERT_TRUE(VideoDecoder::DecodeJpegReference(jpeg.data(), jpeg.size(), width, height, other, otherReference));
            ASSERT_TRUE(decoder.Convert(again.data(), other));
            EXPECT_EQ(again, otherReference);
        }
    }
}

TEST(FrameDecoding, WrongSizeAndGarbageFramesGiveOneWhiteSample)
{
    struct Case {
        std::vector<uint8_t> bad;
        std::string report;
    };
    // A fixed byte pattern that is not a JPEG.
    std::vector<uint8_t> garbage(200);
    for (size_t i = 0; i < garbage.size(); ++i) {
        garbage[i] = static_cast<uint8_t>(i * 37 + 5);
    }
    // Keeps only the first third of a valid frame.
    std::vector<uint8_t> cut = FrameJpeg(1);
    cut.resize(cut.size() / 3);
    // The three bad frames are a 32x16 JPEG in a 16x16 recording, non-JPEG bytes, and a truncated
    // JPEG. An empty report marks the case whose white sample is not checked.
    for (const Case& c : {Case{EncodeJpeg(32, 16, 99, 99, 99),
                               "ASSERT Video frame dimensions differ from specified in header. Condition: "
                               "cinfo.image_height == m_iImageHeight && cinfo.image_width == m_iImageWidth"},
                          Case{garbage, "ASSERT JPEG frame not decoded: Not a JPEG file"}, Case{cut, ""}}) {
        Environment env;
        FileSpec spec;
        // The bad frame is second, so frame 0 is shown before it and frames 2 and 3 after it.
        spec.frames = {FrameJpeg(0), c.bad, FrameJpeg(2), FrameJpeg(3)};
        const std::string path = WriteCapture(env.dir, "a.cpt", spec);
        Playback play;
        ASSERT_EQ(play.Load(List({path})), S_OK);
        ASSERT_TRUE(play.Start());
        EXPECT_EQ(play.Next().Id(), 0);
        const Captured white = play.Next();
        // A JPEG cut short may only be warned about by libjpeg (and show padded); what matters
        // is that the frames after it play.
        if (!c.report.empty()) {
            // Id -1 is the white sample; its times still cover the failed frame's slot, from 1 to
            // 2 frame times.
            EXPECT_EQ(white.Id(), -1);
            EXPECT_EQ(white.start, kFrameUnits);
            EXPECT_EQ(white.stop, 2 * kFrameUnits);
            EXPECT_EQ(env.log.Count(c.report), 1u) << c.report;
        }
        // Holding after a failed frame shows the last good picture again.
        play.reader->SetPlaying(false);
        // Paused right after the failure, the repeated sample keeps the failed slot's stop time.
        EXPECT_EQ(play.Next().stop, 2 * kFrameUnits);
        play.reader->SetPlaying(true);
        EXPECT_EQ(play.NextIds(2), (std::vector<int>{2, 3}));
    }
}

TEST(FrameDecoding, FirstFrameFailingShowsWhiteUntilAGoodOne)
{
    Environment env;
    FileSpec spec;
    // 64 bytes of 0xAB are not a JPEG, so the first frame fails with no earlier picture to fall
    // back on.
    spec.frames = {std::vector<uint8_t>(64, 0xAB), FrameJpeg(1)};
    const std::string path = WriteCapture(env.dir, "a.cpt", spec);
    Playback play;
    ASSERT_EQ(play.Load(List({path})), S_OK);
    ASSERT_TRUE(play.Start());
    EXPECT_EQ(play.Next().Id(), -1);
    play.reader->SetPlaying(false);
    // While paused, the white sample repeats, because no good picture exists yet.
    EXPECT_EQ(play.Next().Id(), -1);
    play.reader->SetPlaying(true);
    EXPECT_EQ(play.Next().Id(), 1);
}

namespace {

// Both the H.263 recordings and the JPEG file between them use this 176x144 size, so one reader
// can play all three files.
constexpr int kQcifWidth = 176;
constexpr int kQcifHeight = 144;

// Luma that converts to the grey of frame id (see Grey).
int LumaOf(int id) { return 16 + (Grey(id) * 219 + 127) / 255; }

// H.263 frames of flat grey through the codec library.
std::vector<std::vector<uint8_t>> H263Frames(const VideoAPI& api, const std::vector<int>& ids)
{
    // If the encoder cannot be made, an empty list is returned, so the test fails through its
    // expectations instead of dereferencing a null handle.
    VideoEncoderHandle encoder =
        api.Encoder.New(kQcifWidth, kQcifHeight, kFrameTime, VideoAPI::H263, 2'000'000, 0, "AUTO", "AUTO");
    EXPECT_NE(encoder, nullptr);
    std::vector<std::vector<uint8_t>> frames;
    if (!encoder) {
        return frames;
    }
    // The chroma planes are a quarter of the luma size and filled with 128 for no colour; one
    // buffer serves as both U and V.
    std::vector<uint8_t> y(kQcifWidth * kQcifHeight), c(kQcifWidth * kQcifHeight / 4, 128);
    for (int id : ids) {
        std::fill(y.begin(), y.end(), static_cast<uint8_t>(LumaOf(id)));
        // Encode returns the frame's byte count, and GetData then points at those bytes, which are
        // copied into the list.
        const int size = api.Encoder.Encode(encoder, y.data(), c.data(), c.data());
        EXPECT_GT(size, 0);
        const uint8_t* data = api.Encoder.GetData(encoder);
        frames.emplace_back(data, data + size);
    }
    api.Encoder.Release(encoder);
    return frames;
}

} // namespace

TEST(FrameDecoding, H263RecordingPlaysAndMixesWithJpegFiles)
{
    Environment env;
    VideoAPI api{};
    VideoAPIHandle handle;
    // This test needs the real codec library; GetVideoAPI fills both the function table and its
    // handle.
    ASSERT_TRUE(GetVideoAPI(&api, &handle));

    FileSpec h263;
    h263.codec = CaptureFormat::Codec::H263;
    h263.width = kQcifWidth;
    h263.height = kQcifHeight;
    h263.frames = H263Frames(api, {0, 1, 2, 3});
    const std::string pathH263 = WriteCapture(env.dir, "h.cpt", h263);
    FileSpec mjpeg;
    mjpeg.width = kQcifWidth;
    mjpeg.height = kQcifHeight;
    // The JPEG file starts where the H.263 one ends, so there is no gap; it holds ids 4 and 5.
    mjpeg.start = EndOf(h263);
    mjpeg.frames = Frames(4, 2, kQcifWidth, kQcifHeight);
    const std::string pathMjpeg = WriteCapture(env.dir, "m.cpt", mjpeg);
    // Copies the H.263 codec and size settings, then moves the start to the JPEG file's end and
    // uses ids 6 and 7.
    FileSpec again = h263;
    again.start = EndOf(mjpeg);
    again.frames = H263Frames(api, {6, 7});
    const std::string pathAgain = WriteCapture(env.dir, "h2.cpt", again);

    Playback play;
    ASSERT_EQ(play.Load(List({pathH263, pathMjpeg, pathAgain})), S_OK);
    EXPECT_TRUE(env.log.Contains("    Video decompression mode: AUTO/AUTO H263"));
    ASSERT_TRUE(play.Start());
    EXPECT_EQ(play.NextIds(3), (std::vector<int>{0, 1, 2}));
    // Not playing: the decoder's planes are converted again.
    play.reader->SetPlaying(false);
    EXPECT_EQ(play.Next().Id(), 2);
    play.reader->SetPlaying(true);
    // Ids run straight across both format changes: H.263 gives 3, JPEG gives 4 and 5, then H.263
    // gives 6 and 7.
    EXPECT_EQ(play.NextIds(5), (std::vector<int>{3, 4, 5, 6, 7}));
    // Back into the H.263 file from the JPEG one.
    EXPECT_EQ(play.SeekMs(kFrameTime / 1000.0), S_OK);
    EXPECT_EQ(play.Next().Id(), 0);
}

namespace {

// A stand-in codec library whose answers each case sets.
struct FakeCodec {
    // Returned by GetState; an empty state means no error, and a non-empty one makes PrepareH263
    // fail.
    const char* state = "";
    // Returned by Decode; zero is a failed decode.
    int decodeResult = 1;
    // Returned by GetFormat; only YUV420 lets DecodeH263 succeed in these cases.
    int format = VideoAPI::YUV420;
    // Counts calls to Release.
    int released = 0;
};
// The lambdas in FakeApi capture nothing, so they reach each case's settings through this global,
// and the address of `fakeHandle` serves as a non-null decoder handle.
FakeCodec fake;
int fakeHandle;

VideoAPI FakeApi()
{
    VideoAPI api{};
    api.Decoder.New = [](int, int, int, int, const char*, const char*) -> VideoDecoderHandle { return &fakeHandle; };
    api.Decoder.Release = [](VideoDecoderHandle) { ++fake.released; };
    api.Decoder.Decode = [](VideoDecoderHandle, const uint8_t*, int) { return fake.decodeResult; };
    // GetData returns null and GetStride returns 0, so even a successful decode leaves no planes
    // to convert.
    api.Decoder.GetData = [](VideoDecoderHandle, int) -> const uint8_t* { return nullptr; };
    api.Decoder.GetStride = [](VideoDecoderHandle, int) { return 0; };
    api.Decoder.GetFormat = [](VideoDecoderHandle) { return fake.format; };
    api.Decoder.GetState = [](VideoDecoderHandle) { return fake.state; };
    return api;
}

} // namespace

TEST(FrameDecoding, CodecLibraryFailuresAreReported)
{
    const VideoAPI api = FakeApi();
    const uint8_t frame[8] = {};
    {
        testing_support::LogCapture log;
        // A non-empty state after New makes PrepareH263 release the decoder once and keep none.
        fake = FakeCodec{"no memory", 1, VideoAPI::YUV420, 0};
        VideoDecoder decoder(api, 16, 16);
        EXPECT_FALSE(decoder.PrepareH263(kFrameTime, "AUTO", "AUTO"));
        EXPECT_FALSE(decoder.HasDecoder());
        EXPECT_EQ(fake.released, 1);
        EXPECT_TRUE(log.Contains("ASSERT Decompressor init failed: no memory. Condition: decoder && "
                                 "!strlen( dodidAda.Decoder.GetState( decoder ) )"));
    }
    {
        testing_support::LogCapture log;
        // Resetting `fake` also sets `released` back to 0 for this case.
        fake = FakeCodec{"", 0, VideoAPI::YUV420, 0};
        VideoDecoder decoder(api, 16, 16);
        ASSERT_TRUE(decoder.PrepareH263(kFrameTime, "AUTO", "AUTO"));
        EXPECT_FALSE(decoder.DecodeH263(frame, sizeof frame));
        EXPECT_TRUE(log.Contains("ASSERT Decompressor failed to decode frame. Condition: "
                                 "dodidAda.Decoder.Decode( decoder, &buffer[0], buffer.size() )"));
        fake.decodeResult = 1;
        // A format other than YUV420 is refused even though Decode succeeded, and the state text
        // goes into the report.
        fake.format = 5;
        fake.state = "odd planes";
        EXPECT_FALSE(decoder.DecodeH263(frame, sizeof frame));
        EXPECT_TRUE(log.Contains("ASSERT Decompressor returned unsupported format: odd planes. Condition: "
                                 "dodidAda.Decoder.GetFormat( decoder ) == VideoAPI::YUV420"));
        // Nothing decoded: no picture to convert (the reader sends white).
        std::vector<uint8_t> out(16 * 16 * 2);
        EXPECT_FALSE(decoder.Convert(out.data(), RgbFormat::RGB565));
        fake.format = VideoAPI::YUV420;
        // A nonzero result with YUV420 counts as a decoded frame.
        EXPECT_TRUE(decoder.DecodeH263(frame, sizeof frame));
        // A decoder that gives no planes: no picture either, rather than a crash.
        EXPECT_FALSE(decoder.Convert(out.data(), RgbFormat::RGB565));
    }
    // The count was reset to 0 for the second case, so 1 here means that decoder was released once
    // when it left its scope.
    EXPECT_EQ(fake.released, 1);
}
