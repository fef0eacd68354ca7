// Frame decoding for playback: libjpeg with an error manager that survives bad data, the codec
// library's H.263 decoder, and the pixel conversions into RGB565 and RGB555.
#include "playback/VideoDecoder.h"

#include "foundation/Report.h"
#include "foundation/Util.h"
#include "media/filters/JpegDecompressor.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace VideoDecoding {

namespace {
inline int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
} // namespace

void ConvertRgb24(const uint8_t* rgb, int width, int height, RgbFormat format, uint8_t* out)
{
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < pixels; ++i) {
        const uint16_t value = PackRgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], format);
        out[2 * i] = static_cast<uint8_t>(value);
        out[2 * i + 1] = static_cast<uint8_t>(value >> 8);
    }
}

void ConvertYuv420(const uint8_t* y, int yPitch, const uint8_t* cb, int cbPitch, const uint8_t* cr, int crPitch,
                   int width, int height, RgbFormat format, uint8_t* out)
{
    for (int row = 0; row < height; ++row) {
        const uint8_t* luma = y + static_cast<ptrdiff_t>(row) * yPitch;
        const uint8_t* u = cb + static_cast<ptrdiff_t>(row / 2) * cbPitch;
        const uint8_t* v = cr + static_cast<ptrdiff_t>(row / 2) * crPitch;
        uint8_t* target = out + static_cast<size_t>(row) * static_cast<size_t>(width) * 2;
        for (int k = 0; k < width / 2; ++k) {
            const int U = u[k] - 128;
            const int V = v[k] - 128;
            const int red = 409 * V + 128;
            const int green = -100 * U - 208 * V + 128;
            const int blue = 516 * U + 128;
            for (int half = 0; half < 2; ++half) {
                const int L = 298 * (luma[2 * k + half] - 16);
                // >> on a negative int is an arithmetic shift with every compiler we build with.
                const uint16_t value =
                    PackRgb(Clamp255((L + red) >> 8), Clamp255((L + green) >> 8), Clamp255((L + blue) >> 8), format);
                target[4 * k + 2 * half] = static_cast<uint8_t>(value);
                target[4 * k + 2 * half + 1] = static_cast<uint8_t>(value >> 8);
            }
        }
    }
}

namespace {

// Bytes R, G, B, X read as one little-endian word: R in bits 0-7, G in 8-15, B in 16-23.
// memcpy keeps the loads and stores free of alignment assumptions; the compiler makes them plain
// (vector) moves. Each loop is built twice, for AVX2 and for any x86-64, and ConvertRgbx picks one
// with a processor check made once. (Not target_clones: its ifunc resolver runs while the program
// is being relocated, before a sanitizer's run-time is ready, and crashes those builds at load.)
#if defined(__GNUC__)
#define ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define ALWAYS_INLINE inline
#endif
#if defined(__GNUC__) && !defined(__clang__)
#define PIXEL_LOOP __attribute__((optimize("tree-vectorize")))
#else
#define PIXEL_LOOP
#endif

ALWAYS_INLINE void PackRgbxTo565Loop(const uint8_t* rgbx, size_t pixels, uint8_t* out)
{
    for (size_t i = 0; i < pixels; ++i) {
        uint32_t p;
        std::memcpy(&p, rgbx + 4 * i, 4);
        const uint16_t value = static_cast<uint16_t>(((p & 0xF8) << 8) | ((p >> 5) & 0x07E0) | ((p >> 19) & 0x001F));
        std::memcpy(out + 2 * i, &value, 2);
    }
}

ALWAYS_INLINE void PackRgbxTo555Loop(const uint8_t* rgbx, size_t pixels, uint8_t* out)
{
    for (size_t i = 0; i < pixels; ++i) {
        uint32_t p;
        std::memcpy(&p, rgbx + 4 * i, 4);
        const uint16_t value = static_cast<uint16_t>(((p & 0xF8) << 7) | ((p >> 6) & 0x03E0) | ((p >> 19) & 0x001F));
        std::memcpy(out + 2 * i, &value, 2);
    }
}

PIXEL_LOOP void PackRgbxTo565(const uint8_t* rgbx, size_t pixels, uint8_t* out) { PackRgbxTo565Loop(rgbx, pixels, out); }
PIXEL_LOOP void PackRgbxTo555(const uint8_t* rgbx, size_t pixels, uint8_t* out) { PackRgbxTo555Loop(rgbx, pixels, out); }

#if defined(__GNUC__) && defined(__x86_64__)
#define PIXEL_LOOP_AVX2 PIXEL_LOOP __attribute__((target("avx2")))
PIXEL_LOOP_AVX2 void PackRgbxTo565Avx2(const uint8_t* rgbx, size_t pixels, uint8_t* out)
{
    PackRgbxTo565Loop(rgbx, pixels, out);
}
PIXEL_LOOP_AVX2 void PackRgbxTo555Avx2(const uint8_t* rgbx, size_t pixels, uint8_t* out)
{
    PackRgbxTo555Loop(rgbx, pixels, out);
}
bool HasAvx2()
{
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}
#else
constexpr auto PackRgbxTo565Avx2 = PackRgbxTo565;
constexpr auto PackRgbxTo555Avx2 = PackRgbxTo555;
bool HasAvx2() { return false; }
#endif

} // namespace

void ConvertRgbx(const uint8_t* rgbx, size_t pixels, RgbFormat format, uint8_t* out)
{
    const bool avx2 = HasAvx2();
    if (format == RgbFormat::RGB565) {
        (avx2 ? PackRgbxTo565Avx2 : PackRgbxTo565)(rgbx, pixels, out);
    } else {
        (avx2 ? PackRgbxTo555Avx2 : PackRgbxTo555)(rgbx, pixels, out);
    }
}

} // namespace VideoDecoding

using VideoDecoding::RgbFormat;

namespace {

enum class JpegResult { Ok, SizeMismatch, Fatal };

constexpr JDIMENSION kStripRows = 16; // the most rows one iMCU row of a 4:2:0 image gives

// Where decoded rows go: straight into `out` (rows of rowBytes), or, when `strip` is set,
// through a small strip of kStripRows rows of RGBX that stays in the cache and is packed into
// 16-bit rows of `out` in `format` right away.
struct RowTarget {
    uint8_t* out;
    size_t rowBytes;
    uint8_t* strip;
    RgbFormat format;
};

// Decodes one JPEG image of width x height in the colour space given. Kept free of objects with
// destructors: a longjmp leaves it from inside libjpeg.
JpegResult DecodeRows(media::JpegDecompressor& jpeg, const uint8_t* data, size_t size, int width, int height,
                      J_COLOR_SPACE space, const RowTarget& target)
{
    jpeg_decompress_struct* cinfo = &jpeg.info;
    if (setjmp(jpeg.escape)) {
        jpeg_abort_decompress(cinfo);
        return JpegResult::Fatal;
    }
    jpeg.Begin();
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);
    if (!REPORT_CHECK_TEXT(cinfo->image_height == static_cast<JDIMENSION>(height) &&
                               cinfo->image_width == static_cast<JDIMENSION>(width),
                           "cinfo.image_height == m_iImageHeight && cinfo.image_width == m_iImageWidth",
                           "Video frame dimensions differ from specified in header")) {
        jpeg_abort_decompress(cinfo);
        return JpegResult::SizeMismatch;
    }
    cinfo->out_color_space = space;
    jpeg_start_decompress(cinfo);
    const size_t stripRowBytes = static_cast<size_t>(width) * 4;
    JSAMPROW rows[kStripRows];
    while (cinfo->output_scanline < static_cast<JDIMENSION>(height)) {
        const JDIMENSION first = cinfo->output_scanline;
        const JDIMENSION wanted = std::min<JDIMENSION>(kStripRows, static_cast<JDIMENSION>(height) - first);
        for (JDIMENSION i = 0; i < wanted; ++i) {
            rows[i] = target.strip ? target.strip + i * stripRowBytes : target.out + (first + i) * target.rowBytes;
        }
        const JDIMENSION got = jpeg_read_scanlines(cinfo, rows, wanted);
        if (got == 0) {
            break; // only a suspending source returns 0; the memory source never suspends
        }
        if (target.strip) {
            VideoDecoding::ConvertRgbx(target.strip, static_cast<size_t>(got) * static_cast<size_t>(width),
                                       target.format, target.out + first * target.rowBytes);
        }
    }
    jpeg_finish_decompress(cinfo);
    return JpegResult::Ok;
}

} // namespace

struct VideoDecoder::Jpeg {
    media::JpegDecompressor decompressor;

    JpegResult Decode(const uint8_t* data, size_t size, int width, int height, J_COLOR_SPACE space,
                      const RowTarget& target)
    {
        const JpegResult result = DecodeRows(decompressor, data, size, width, height, space, target);
        if (result == JpegResult::Fatal) {
            Report::Failure(Util::Format("JPEG frame not decoded: %s", decompressor.message), "jpeg_read_scanlines");
        }
        return result;
    }
};

VideoDecoder::VideoDecoder(const VideoAPI& api_, int width_, int height_) : api(api_), width(width_), height(height_) {}

VideoDecoder::~VideoDecoder() { Release(); }

bool VideoDecoder::PrepareJpeg()
{
    if (!jpeg) {
        jpeg = std::make_unique<Jpeg>();
    }
    return true;
}

bool VideoDecoder::PrepareH263(int frameTime, const std::string& dct, const std::string& idct)
{
    if (h263) {
        return true;
    }
    h263 = api.Decoder.New(width, height, frameTime, VideoAPI::H263, dct.c_str(), idct.c_str());
    const char* state = h263 ? api.Decoder.GetState(h263) : "";
    if (!REPORT_CHECK_TEXT(h263 && state && !std::strlen(state), "decoder && !strlen( dodidAda.Decoder.GetState( decoder ) )",
                           "Decompressor init failed: %s", state ? state : "")) {
        if (h263) {
            api.Decoder.Release(h263);
        }
        h263 = nullptr;
        return false;
    }
    return true;
}

bool VideoDecoder::DecodeJpegInto(const uint8_t* data, size_t size, uint8_t* out, RgbFormat format)
{
    // libjpeg's vector colour conversion writes rows that start on a 16-byte boundary with stores
    // that bypass the cache; the strip is read back at once, so its rows start 4 bytes off.
    strip.resize(static_cast<size_t>(width) * 4 * kStripRows + 32);
    uint8_t* stripStart = strip.data() + (20 - reinterpret_cast<uintptr_t>(strip.data()) % 16);
    const RowTarget target{out, static_cast<size_t>(width) * 2, stripStart, format};
    return jpeg->Decode(data, size, width, height, JCS_EXT_RGBX, target) == JpegResult::Ok;
}

bool VideoDecoder::DecodeJpeg(const uint8_t* data, size_t size, uint8_t* out, RgbFormat format)
{
    if (!jpeg || !DecodeJpegInto(data, size, out, format)) {
        return false;
    }
    lastJpeg.assign(data, data + size);
    last = Picture::Jpeg;
    return true;
}

bool VideoDecoder::DecodeH263(const uint8_t* data, size_t size)
{
    if (!h263) {
        return false;
    }
    if (!REPORT_CHECK_TEXT(api.Decoder.Decode(h263, data, static_cast<int>(size)),
                           "dodidAda.Decoder.Decode( decoder, &buffer[0], buffer.size() )",
                           "Decompressor failed to decode frame")) {
        return false;
    }
    if (!REPORT_CHECK_TEXT(api.Decoder.GetFormat(h263) == VideoAPI::YUV420,
                           "dodidAda.Decoder.GetFormat( decoder ) == VideoAPI::YUV420",
                           "Decompressor returned unsupported format: %s", api.Decoder.GetState(h263))) {
        return false;
    }
    last = Picture::H263;
    return true;
}

bool VideoDecoder::Convert(uint8_t* out, RgbFormat format)
{
    if (last == Picture::Jpeg) {
        return jpeg && DecodeJpegInto(lastJpeg.data(), lastJpeg.size(), out, format);
    }
    if (last == Picture::H263 && h263) {
        const uint8_t* y = api.Decoder.GetData(h263, 0);
        const uint8_t* cb = api.Decoder.GetData(h263, 1);
        const uint8_t* cr = api.Decoder.GetData(h263, 2);
        if (!y || !cb || !cr) {
            return false;
        }
        VideoDecoding::ConvertYuv420(y, api.Decoder.GetStride(h263, 0), cb, api.Decoder.GetStride(h263, 1), cr,
                                     api.Decoder.GetStride(h263, 2), width, height, format, out);
        return true;
    }
    return false;
}

void VideoDecoder::Release()
{
    if (h263) {
        api.Decoder.Release(h263);
        h263 = nullptr;
    }
    jpeg.reset();
    last = Picture::None;
}

bool VideoDecoder::DecodeJpegReference(const uint8_t* data, size_t size, int width, int height, RgbFormat format,
                                       std::vector<uint8_t>& out)
{
    Jpeg decompressor;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    const RowTarget target{rgb.data(), static_cast<size_t>(width) * 3, nullptr, format};
    if (decompressor.Decode(data, size, width, height, JCS_RGB, target) != JpegResult::Ok) {
        return false;
    }
    out.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 2);
    VideoDecoding::ConvertRgb24(rgb.data(), width, height, format, out.data());
    return true;
}
