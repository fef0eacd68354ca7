// Pixel format conversion: YUV and 16-bit RGB pictures to RGB565 or RGB555 rows. Every path has
// a plain reference loop; the YUV and RGB paths also have SSE2 loops (x86-64 always has SSE2) and
// the YUV paths AVX2 loops where the processor has it. All must give the same bytes as the
// reference (the tests hold them against each other).
#include "playback/FormatConverter.h"
#include "playback/JpegPreview.h"

#include "media/framework/Interfaces.h"
#include "media/framework/Uuids.h"
#include "foundation/Profiler.h"
#include "foundation/Report.h"

// The rotation module answers whether pictures are turned an odd number of quarter turns. Until
// it is part of the build, pictures are taken as not turned.
#include "recording/AutoRotator.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define TAVREL_CONVERT_SSE2 1
#if defined(__GNUC__) && defined(__x86_64__)
// AVX2 loops are compiled for their functions only and run after a processor check.
#include <immintrin.h>
#define TAVREL_CONVERT_AVX2 1
#endif
#endif

static_assert(std::endian::native == std::endian::little, "output pixels are stored as native 16-bit words");

namespace FormatConverter {

namespace {

// How a target packs 8-bit R, G, B into 16 bits: (R & 0xF8) << redShift | (G & greenMask) << greenShift | B >> 3.
struct Packing {
    int redShift;
    int greenMask;
    int greenShift;
};
constexpr Packing kPack565{8, 0xFC, 3};
constexpr Packing kPack555{7, 0xF8, 2};

// Byte positions inside one 4-byte pixel-pair group of a packed YUV layout.
struct PairOrder {
    int y0, y1, cb, cr;
};
constexpr PairOrder kOrderYUY2{0, 2, 1, 3};
constexpr PairOrder kOrderUYVY{1, 3, 0, 2};
constexpr PairOrder kOrderYVYU{0, 2, 3, 1};

// Width and height the conversion works with, after the sign of a top-down height and the swap.
struct Size {
    int32_t width;
    int32_t height;
};

inline void Store16(uint8_t* p, uint16_t value) { std::memcpy(p, &value, 2); }
inline uint16_t Load16(const uint8_t* p)
{
    uint16_t value;
    std::memcpy(&value, p, 2);
    return value;
}

inline int Clamp255(int value) { return value <= 0 ? 0 : (value >= 255 ? 255 : value); }

inline uint16_t PackRgb(int r, int g, int b, const Packing& p)
{
    return static_cast<uint16_t>(((r & 0xF8) << p.redShift) | ((g & p.greenMask) << p.greenShift) | (b >> 3));
}

// Fixed point scaled by 256; the shift is arithmetic and nothing is added to round.
inline uint16_t YuvPixel(int y, int cb, int cr, const Packing& p)
{
    const int l = 298 * (y - 16);
    const int u = cb - 128;
    const int v = cr - 128;
    const int r = Clamp255((l + 409 * v) >> 8);
    const int g = Clamp255((l - 100 * u - 208 * v) >> 8);
    const int b = Clamp255((l + 516 * u) >> 8);
    return PackRgb(r, g, b, p);
}

inline uint16_t Rgb555To565(uint16_t in) { return static_cast<uint16_t>((in & 0x001F) | ((in & 0xFFE0) << 1)); }
inline uint16_t Rgb565To555(uint16_t in) { return static_cast<uint16_t>((in & 0x001F) | ((in >> 1) & 0x7FE0)); }

bool IsKnownSource(Layout layout)
{
    switch (layout) {
    case Layout::YV12:
    case Layout::YUY2:
    case Layout::YVYU:
    case Layout::UYVY:
    case Layout::RGB565:
    case Layout::RGB555:
        return true;
    default:
        return false;
    }
}

// Bytes between the starts of two rows of a packed or RGB source.
size_t PackedRowBytes(int32_t width, uint16_t bitCount)
{
    return static_cast<size_t>(width) * ((static_cast<size_t>(bitCount) + 7) / 8);
}

size_t Required(Layout layout, Size size, uint16_t bitCount)
{
    const size_t w = static_cast<size_t>(size.width);
    const size_t h = static_cast<size_t>(size.height);
    if (w == 0 || h == 0 || !IsKnownSource(layout)) {
        return 0;
    }
    if (layout == Layout::YV12) {
        return w * h + 2 * (w / 2) * (h / 2);
    }
    // Every packed row is read for 2 bytes a pixel, whatever the header's bit count says.
    return (h - 1) * PackedRowBytes(size.width, bitCount) + 2 * w;
}

// ---- Reference loops: one pixel at a time, straight from the formulas. ----
//
// Odd sizes: a last column without a full pair takes its own luma with the chroma of the pair
// before it, and the last row of an odd-height YV12 picture takes the last chroma row, so no
// byte outside the picture is read and every row starts where it belongs. A picture too small
// to have any chroma at all is drawn grey-scale (neutral chroma 128).

void ReferenceYV12Row(const uint8_t* yRow, const uint8_t* uRow, const uint8_t* vRow, int32_t from, int32_t width,
                      const Packing& p, uint8_t* out)
{
    const int32_t chromaWidth = width / 2;
    for (int32_t x = from; x < width; ++x) {
        int cb = 128;
        int cr = 128;
        if (uRow && chromaWidth > 0) {
            const int32_t c = std::min(x / 2, chromaWidth - 1);
            cb = uRow[c];
            cr = vRow[c];
        }
        Store16(out + 2 * static_cast<size_t>(x), YuvPixel(yRow[x], cb, cr, p));
    }
}

// Chroma rows of output row y, or null when the picture has no chroma.
void YV12Rows(const uint8_t* data, Size s, int32_t y, const uint8_t*& yRow, const uint8_t*& uRow,
              const uint8_t*& vRow)
{
    const size_t w = static_cast<size_t>(s.width);
    const size_t h = static_cast<size_t>(s.height);
    const size_t chromaWidth = w / 2;
    const size_t chromaHeight = h / 2;
    yRow = data + static_cast<size_t>(y) * w;
    uRow = vRow = nullptr;
    if (chromaWidth > 0 && chromaHeight > 0) {
        const size_t row = std::min(static_cast<size_t>(y / 2), chromaHeight - 1);
        vRow = data + w * h + row * chromaWidth;
        uRow = data + w * h + chromaWidth * chromaHeight + row * chromaWidth;
    }
}

void ReferenceYV12(const uint8_t* data, Size s, const Packing& p, uint8_t* out)
{
    for (int32_t y = 0; y < s.height; ++y) {
        const uint8_t *yRow, *uRow, *vRow;
        YV12Rows(data, s, y, yRow, uRow, vRow);
        ReferenceYV12Row(yRow, uRow, vRow, 0, s.width, p, out + static_cast<size_t>(y) * s.width * 2);
    }
}

void ReferencePackedRow(const uint8_t* row, PairOrder o, int32_t from, int32_t width, const Packing& p, uint8_t* out)
{
    for (int32_t x = from; x < width; ++x) {
        const uint8_t* group = row + 4 * static_cast<size_t>(x / 2);
        int y, cb, cr;
        if ((width & 1) && x == width - 1) {
            y = group[o.y0];
            cb = x >= 2 ? group[o.cb - 4] : 128;
            cr = x >= 2 ? group[o.cr - 4] : 128;
        } else {
            y = group[(x & 1) ? o.y1 : o.y0];
            cb = group[o.cb];
            cr = group[o.cr];
        }
        Store16(out + 2 * static_cast<size_t>(x), YuvPixel(y, cb, cr, p));
    }
}

void ReferencePacked(const uint8_t* data, size_t rowBytes, Size s, PairOrder o, const Packing& p, uint8_t* out)
{
    for (int32_t y = 0; y < s.height; ++y) {
        ReferencePackedRow(data + y * rowBytes, o, 0, s.width, p, out + static_cast<size_t>(y) * s.width * 2);
    }
}

enum class RgbMove { Copy, From555To565, From565To555 };

void ReferenceRgbRow(const uint8_t* row, RgbMove move, int32_t from, int32_t width, uint8_t* out)
{
    for (int32_t x = from; x < width; ++x) {
        const uint16_t in = Load16(row + 2 * static_cast<size_t>(x));
        const uint16_t value = move == RgbMove::Copy ? in : (move == RgbMove::From555To565 ? Rgb555To565(in) : Rgb565To555(in));
        Store16(out + 2 * static_cast<size_t>(x), value);
    }
}

void ReferenceRgb(const uint8_t* data, size_t rowBytes, Size s, RgbMove move, uint8_t* out)
{
    for (int32_t y = 0; y < s.height; ++y) {
        ReferenceRgbRow(data + y * rowBytes, move, 0, s.width, out + static_cast<size_t>(y) * s.width * 2);
    }
}

// ---- Drivers of the optimised loops: a step function converts a fixed number of pixels; the
// reference loop finishes each row. ----

using PlanarStep = void (*)(const uint8_t* y, const uint8_t* u, const uint8_t* v, const Packing& p, uint8_t* out);
using PackedStep = void (*)(const uint8_t* in, const Packing& p, uint8_t* out);

constexpr PairOrder OrderOf(Layout layout)
{
    return layout == Layout::YUY2 ? kOrderYUY2 : (layout == Layout::UYVY ? kOrderUYVY : kOrderYVYU);
}

// Always inlined, so that each caller compiles the steps for its own instruction set.
template <int32_t Pixels, PlanarStep step>
[[gnu::always_inline]] inline void StepYV12(const uint8_t* data, Size s, const Packing& p, uint8_t* out)
{
    for (int32_t y = 0; y < s.height; ++y) {
        const uint8_t *yRow, *uRow, *vRow;
        YV12Rows(data, s, y, yRow, uRow, vRow);
        uint8_t* outRow = out + static_cast<size_t>(y) * s.width * 2;
        int32_t x = 0;
        if (uRow) {
            // x + Pixels <= width keeps the Pixels / 2 chroma bytes inside the chroma row.
            for (; x + Pixels <= s.width; x += Pixels) {
                step(yRow + x, uRow + x / 2, vRow + x / 2, p, outRow + 2 * x);
            }
        }
        ReferenceYV12Row(yRow, uRow, vRow, x, s.width, p, outRow);
    }
}

template <int32_t Pixels, Layout L, PackedStep step>
[[gnu::always_inline]] inline void StepPacked(const uint8_t* data, size_t rowBytes, Size s, const Packing& p, uint8_t* out)
{
    for (int32_t y = 0; y < s.height; ++y) {
        const uint8_t* row = data + y * rowBytes;
        uint8_t* outRow = out + static_cast<size_t>(y) * s.width * 2;
        int32_t x = 0;
        for (; x + Pixels <= s.width; x += Pixels) {
            step(row + 2 * x, p, outRow + 2 * x);
        }
        ReferencePackedRow(row, OrderOf(L), x, s.width, p, outRow);
    }
}

// ---- SSE2 loops: eight pixels a step, the same integer arithmetic in 16- and 32-bit lanes. ----
#if TAVREL_CONVERT_SSE2

struct SimdPacking {
    __m128i greenMask;
    __m128i redShift;   // shift count in the low quadword
    __m128i greenShift; // shift count in the low quadword

    explicit SimdPacking(const Packing& p)
        : greenMask(_mm_set1_epi16(static_cast<short>(p.greenMask))),
          redShift(_mm_cvtsi32_si128(p.redShift)),
          greenShift(_mm_cvtsi32_si128(p.greenShift))
    {
    }
};

// One colour channel of 8 pixels: (298 L + k C) >> 8 clamped to 0..255, where the 32-bit
// products and sums come from pmaddwd on (L, C) word pairs.
inline __m128i Channel(__m128i l, __m128i c, __m128i coefficients)
{
    const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(l, c), coefficients), 8);
    const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(l, c), coefficients), 8);
    const __m128i s = _mm_packs_epi32(lo, hi); // the shifted values lie within -223..481
    return _mm_min_epi16(_mm_max_epi16(s, _mm_setzero_si128()), _mm_set1_epi16(255));
}

// Eight pixels from L = Y - 16, U = Cb - 128, V = Cr - 128 (signed 16-bit lanes, chroma already
// repeated for both pixels of a pair).
inline __m128i YuvToRgb8(__m128i l, __m128i u, __m128i v, const SimdPacking& p)
{
    // -100 U - 208 V does not fit 16 bits, but half of it (-50 U - 104 V, within -19558..19712)
    // does, and pmaddwd multiplies it back by 2.
    const __m128i halfGreen = _mm_add_epi16(_mm_mullo_epi16(u, _mm_set1_epi16(-50)), _mm_mullo_epi16(v, _mm_set1_epi16(-104)));
    const __m128i r = Channel(l, v, _mm_set1_epi32((409 << 16) | 298));
    const __m128i g = Channel(l, halfGreen, _mm_set1_epi32((2 << 16) | 298));
    const __m128i b = Channel(l, u, _mm_set1_epi32((516 << 16) | 298));
    const __m128i red = _mm_sll_epi16(_mm_and_si128(r, _mm_set1_epi16(0xF8)), p.redShift);
    const __m128i green = _mm_sll_epi16(_mm_and_si128(g, p.greenMask), p.greenShift);
    return _mm_or_si128(_mm_or_si128(red, green), _mm_srli_epi16(b, 3));
}

// Sixteen pixels: 16 luma bytes and 8 bytes of each chroma plane.
void Sse2YV12Step(const uint8_t* yIn, const uint8_t* uIn, const uint8_t* vIn, const Packing& packing, uint8_t* out)
{
    const SimdPacking p(packing);
    const __m128i zero = _mm_setzero_si128();
    const __m128i y16 = _mm_set1_epi16(16);
    const __m128i c128 = _mm_set1_epi16(128);
    const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(yIn));
    const __m128i cb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(uIn));
    const __m128i cr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(vIn));
    const __m128i cbPairs = _mm_unpacklo_epi8(cb, cb);
    const __m128i crPairs = _mm_unpacklo_epi8(cr, cr);
    const __m128i first = YuvToRgb8(_mm_sub_epi16(_mm_unpacklo_epi8(luma, zero), y16),
                                    _mm_sub_epi16(_mm_unpacklo_epi8(cbPairs, zero), c128),
                                    _mm_sub_epi16(_mm_unpacklo_epi8(crPairs, zero), c128), p);
    const __m128i second = YuvToRgb8(_mm_sub_epi16(_mm_unpackhi_epi8(luma, zero), y16),
                                     _mm_sub_epi16(_mm_unpackhi_epi8(cbPairs, zero), c128),
                                     _mm_sub_epi16(_mm_unpackhi_epi8(crPairs, zero), c128), p);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), second);
}

// Eight pixels of a packed layout: 16 bytes, each word one luma byte and one chroma byte.
template <Layout L>
void Sse2PackedStep(const uint8_t* in, const Packing& packing, uint8_t* out)
{
    const SimdPacking p(packing);
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i luma = L == Layout::UYVY ? _mm_srli_epi16(words, 8) : _mm_and_si128(words, lowBytes);
    const __m128i chroma = _mm_sub_epi16(L == Layout::UYVY ? _mm_and_si128(words, lowBytes) : _mm_srli_epi16(words, 8),
                                         _mm_set1_epi16(128));
    // The pair's first chroma byte for both its pixels (words 0,0,2,2), then its second (1,1,3,3).
    const __m128i first = _mm_shufflehi_epi16(_mm_shufflelo_epi16(chroma, 0xA0), 0xA0);
    const __m128i second = _mm_shufflehi_epi16(_mm_shufflelo_epi16(chroma, 0xF5), 0xF5);
    const __m128i l = _mm_sub_epi16(luma, _mm_set1_epi16(16));
    const __m128i pixels = L == Layout::YVYU ? YuvToRgb8(l, second, first, p) : YuvToRgb8(l, first, second, p);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pixels);
}

void FastRgb(const uint8_t* data, size_t rowBytes, Size s, RgbMove move, uint8_t* out)
{
    const __m128i blue = _mm_set1_epi16(0x001F);
    const __m128i upper565 = _mm_set1_epi16(static_cast<short>(0xFFE0));
    const __m128i upper555 = _mm_set1_epi16(0x7FE0);
    for (int32_t y = 0; y < s.height; ++y) {
        const uint8_t* row = data + y * rowBytes;
        uint8_t* outRow = out + static_cast<size_t>(y) * s.width * 2;
        int32_t x = 0;
        if (move == RgbMove::Copy) {
            std::memcpy(outRow, row, 2 * static_cast<size_t>(s.width));
            continue;
        }
        for (; x + 8 <= s.width; x += 8) {
            const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * x));
            const __m128i moved = move == RgbMove::From555To565
                                      ? _mm_slli_epi16(_mm_and_si128(in, upper565), 1)
                                      : _mm_and_si128(_mm_srli_epi16(in, 1), upper555);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(outRow + 2 * x), _mm_or_si128(_mm_and_si128(in, blue), moved));
        }
        ReferenceRgbRow(row, move, x, s.width, outRow);
    }
}

#endif // TAVREL_CONVERT_SSE2

// ---- AVX2 loops: the SSE2 arithmetic on 16 pixels a step. Unpacks, packs and word shuffles work
// within each 128-bit half, and pack undoes unpack, so pixels come out in their order. ----
#if TAVREL_CONVERT_AVX2
#define TAVREL_AVX2 __attribute__((target("avx2")))

TAVREL_AVX2 inline __m256i Channel16(__m256i l, __m256i c, __m256i coefficients)
{
    const __m256i lo = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(l, c), coefficients), 8);
    const __m256i hi = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(l, c), coefficients), 8);
    const __m256i s = _mm256_packs_epi32(lo, hi);
    return _mm256_min_epi16(_mm256_max_epi16(s, _mm256_setzero_si256()), _mm256_set1_epi16(255));
}

TAVREL_AVX2 inline __m256i YuvToRgb16(__m256i l, __m256i u, __m256i v, const Packing& p)
{
    const __m256i halfGreen =
        _mm256_add_epi16(_mm256_mullo_epi16(u, _mm256_set1_epi16(-50)), _mm256_mullo_epi16(v, _mm256_set1_epi16(-104)));
    const __m256i r = Channel16(l, v, _mm256_set1_epi32((409 << 16) | 298));
    const __m256i g = Channel16(l, halfGreen, _mm256_set1_epi32((2 << 16) | 298));
    const __m256i b = Channel16(l, u, _mm256_set1_epi32((516 << 16) | 298));
    const __m256i red = _mm256_sll_epi16(_mm256_and_si256(r, _mm256_set1_epi16(0xF8)), _mm_cvtsi32_si128(p.redShift));
    const __m256i green = _mm256_sll_epi16(_mm256_and_si256(g, _mm256_set1_epi16(static_cast<short>(p.greenMask))),
                                           _mm_cvtsi32_si128(p.greenShift));
    return _mm256_or_si256(_mm256_or_si256(red, green), _mm256_srli_epi16(b, 3));
}

// Thirty-two pixels: 32 luma bytes and 16 bytes of each chroma plane.
TAVREL_AVX2 void Avx2YV12Step(const uint8_t* yIn, const uint8_t* uIn, const uint8_t* vIn, const Packing& p,
                              uint8_t* out)
{
    const __m256i y16 = _mm256_set1_epi16(16);
    const __m256i c128 = _mm256_set1_epi16(128);
    const __m128i luma0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(yIn));
    const __m128i luma1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(yIn + 16));
    const __m128i cb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(uIn));
    const __m128i cr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(vIn));
    const __m256i first = YuvToRgb16(_mm256_sub_epi16(_mm256_cvtepu8_epi16(luma0), y16),
                                     _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(cb, cb)), c128),
                                     _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(cr, cr)), c128), p);
    const __m256i second = YuvToRgb16(_mm256_sub_epi16(_mm256_cvtepu8_epi16(luma1), y16),
                                      _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpackhi_epi8(cb, cb)), c128),
                                      _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpackhi_epi8(cr, cr)), c128), p);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), first);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), second);
}

// Sixteen pixels of a packed layout: 32 bytes.
template <Layout L>
TAVREL_AVX2 void Avx2PackedStep(const uint8_t* in, const Packing& p, uint8_t* out)
{
    const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
    const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i luma = L == Layout::UYVY ? _mm256_srli_epi16(words, 8) : _mm256_and_si256(words, lowBytes);
    const __m256i chroma = _mm256_sub_epi16(
        L == Layout::UYVY ? _mm256_and_si256(words, lowBytes) : _mm256_srli_epi16(words, 8), _mm256_set1_epi16(128));
    const __m256i first = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(chroma, 0xA0), 0xA0);
    const __m256i second = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(chroma, 0xF5), 0xF5);
    const __m256i l = _mm256_sub_epi16(luma, _mm256_set1_epi16(16));
    const __m256i pixels = L == Layout::YVYU ? YuvToRgb16(l, second, first, p) : YuvToRgb16(l, first, second, p);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), pixels);
}

TAVREL_AVX2 void Avx2YV12(const uint8_t* data, Size s, const Packing& p, uint8_t* out)
{
    StepYV12<32, Avx2YV12Step>(data, s, p, out);
}

template <Layout L>
TAVREL_AVX2 void Avx2Packed(const uint8_t* data, size_t rowBytes, Size s, const Packing& p, uint8_t* out)
{
    StepPacked<16, L, Avx2PackedStep<L>>(data, rowBytes, s, p, out);
}

bool CpuHasAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

#endif // TAVREL_CONVERT_AVX2

void ConvertKnown(const SourcePicture& source, Size s, Layout target, Engine engine, uint8_t* out)
{
    const Packing& p = target == Layout::RGB565 ? kPack565 : kPack555;
    const size_t rowBytes = PackedRowBytes(s.width, source.bitCount);
    RgbMove move = RgbMove::Copy;
    if (source.layout != target) {
        move = source.layout == Layout::RGB555 ? RgbMove::From555To565 : RgbMove::From565To555;
    }
#if TAVREL_CONVERT_AVX2
    if (engine == Engine::Avx2) {
        switch (source.layout) {
        case Layout::YV12: Avx2YV12(source.data, s, p, out); return;
        case Layout::YUY2: Avx2Packed<Layout::YUY2>(source.data, rowBytes, s, p, out); return;
        case Layout::UYVY: Avx2Packed<Layout::UYVY>(source.data, rowBytes, s, p, out); return;
        case Layout::YVYU: Avx2Packed<Layout::YVYU>(source.data, rowBytes, s, p, out); return;
        default: break; // the 16-bit RGB moves are bound by memory; SSE2 is enough
        }
    }
#endif
#if TAVREL_CONVERT_SSE2
    if (engine == Engine::Avx2 || engine == Engine::Sse2) {
        switch (source.layout) {
        case Layout::YV12: StepYV12<16, Sse2YV12Step>(source.data, s, p, out); return;
        case Layout::YUY2: StepPacked<8, Layout::YUY2, Sse2PackedStep<Layout::YUY2>>(source.data, rowBytes, s, p, out); return;
        case Layout::UYVY: StepPacked<8, Layout::UYVY, Sse2PackedStep<Layout::UYVY>>(source.data, rowBytes, s, p, out); return;
        case Layout::YVYU: StepPacked<8, Layout::YVYU, Sse2PackedStep<Layout::YVYU>>(source.data, rowBytes, s, p, out); return;
        default: FastRgb(source.data, rowBytes, s, move, out); return;
        }
    }
#endif
    switch (source.layout) {
    case Layout::YV12: ReferenceYV12(source.data, s, p, out); return;
    case Layout::YUY2:
    case Layout::UYVY:
    case Layout::YVYU: ReferencePacked(source.data, rowBytes, s, OrderOf(source.layout), p, out); return;
    default: ReferenceRgb(source.data, rowBytes, s, move, out); return;
    }
}

} // namespace

bool EngineAvailable(Engine engine)
{
    switch (engine) {
    case Engine::Sse2:
#if TAVREL_CONVERT_SSE2
        return true;
#else
        return false;
#endif
    case Engine::Avx2:
#if TAVREL_CONVERT_AVX2
        return CpuHasAvx2();
#else
        return false;
#endif
    default:
        return true;
    }
}

size_t RequiredSourceBytes(const SourcePicture& source)
{
    if (source.width < 0 || source.width > kMaxDimension || source.height < -kMaxDimension ||
        source.height > kMaxDimension) {
        return 0;
    }
    return Required(source.layout, Size{source.width, source.height < 0 ? -source.height : source.height},
                    source.bitCount);
}

HRESULT ConvertPicture(const SourcePicture& source, Layout target, bool swapSize, std::vector<uint8_t>& buffer,
                       Engine engine)
{
    Size s{source.width, source.height};
    // A negative height marks a top-down picture; rows are kept in the source's order anyway.
    if (s.height < 0 && s.height >= -kMaxDimension) {
        s.height = -s.height;
    }
    if (swapSize) {
        std::swap(s.width, s.height);
    }
    if (target != Layout::RGB565 && target != Layout::RGB555) {
        return S_OK;
    }
    if (!REPORT_CHECK(s.width >= 0 && s.width <= kMaxDimension && s.height >= 0 && s.height <= kMaxDimension,
                      "Picture size %dx%d is out of range", s.width, s.height)) {
        buffer.clear();
        return E_FAIL;
    }
    const size_t bytes = static_cast<size_t>(s.width) * static_cast<size_t>(s.height) * 2;
    if (!IsKnownSource(source.layout)) {
        buffer.assign(bytes, 0xFF);
        return E_FAIL;
    }
    buffer.resize(bytes);
    if (bytes == 0) {
        return S_OK;
    }
    const size_t needed = Required(source.layout, s, source.bitCount);
    if (!REPORT_CHECK(source.data && source.size >= needed, "Sample holds %zu bytes, a %dx%d picture needs %zu",
                      source.data ? source.size : size_t{0}, s.width, s.height, needed)) {
        return E_FAIL;
    }
    if (engine == Engine::Auto) {
        engine = EngineAvailable(Engine::Avx2) ? Engine::Avx2 : Engine::Sse2;
    }
    ConvertKnown(source, s, target, EngineAvailable(engine) ? engine : Engine::Reference, buffer.data());
    return S_OK;
}

HRESULT Convert(const SourcePicture& source, Layout target, bool swapSize, std::vector<uint8_t>& buffer, Engine engine)
{
    ProfileScope profile(Profiler::Convert);
    return ConvertPicture(source, target, swapSize, buffer, engine);
}

Layout LayoutOf(const GUID& subtype)
{
    const struct {
        const GUID* subtype;
        Layout layout;
    } table[] = {
        {&MEDIASUBTYPE_YV12, Layout::YV12},     {&MEDIASUBTYPE_YUY2, Layout::YUY2},
        {&MEDIASUBTYPE_YVYU, Layout::YVYU},     {&MEDIASUBTYPE_UYVY, Layout::UYVY},
        {&MEDIASUBTYPE_RGB565, Layout::RGB565}, {&MEDIASUBTYPE_RGB555, Layout::RGB555},
        {&MEDIASUBTYPE_RGB24, Layout::RGB24},
    };
    for (const auto& entry : table) {
        if (*entry.subtype == subtype) {
            return entry.layout;
        }
    }
    return Layout::Unknown;
}

} // namespace FormatConverter

HRESULT ConvertData(const AM_MEDIA_TYPE* mediaType, const GUID& subtype, IMediaSample* sample,
                    std::vector<uint8_t>& buffer, bool rotated)
{
    using namespace FormatConverter;
    ProfileScope profile(Profiler::Convert);
    if (!REPORT_ASSERT_TEXT(mediaType && mediaType->pbFormat, "mediaType && mediaType->pbFormat")) {
        return E_FAIL;
    }
    if (!REPORT_CHECK(mediaType->cbFormat >= sizeof(VIDEOINFOHEADER),
                      "Format block of %u bytes is too short for a video header", mediaType->cbFormat)) {
        return E_FAIL;
    }
    const VIDEOINFOHEADER* info = reinterpret_cast<const VIDEOINFOHEADER*>(mediaType->pbFormat);
    if (mediaType->subtype == MEDIASUBTYPE_MJPG && (subtype == MEDIASUBTYPE_RGB565 || subtype == MEDIASUBTYPE_RGB555)) {
        // A camera recorded as it came: its frame decoded at a reduced scale. A damaged frame
        // leaves the last preview picture standing.
        BYTE* data = nullptr;
        if (sample && SUCCEEDED(sample->GetPointer(&data)) && data) {
            JpegPreview::Decode(data, static_cast<size_t>(std::max<LONG>(sample->GetActualDataLength(), 0)),
                                info->bmiHeader.biWidth, std::abs(info->bmiHeader.biHeight),
                                subtype == MEDIASUBTYPE_RGB565, buffer);
        }
        return S_OK;
    }
    SourcePicture source{LayoutOf(mediaType->subtype), info->bmiHeader.biWidth, info->bmiHeader.biHeight,
                         info->bmiHeader.biBitCount, nullptr, 0};
    BYTE* data = nullptr;
    if (sample && SUCCEEDED(sample->GetPointer(&data)) && data) {
        source.data = data;
        source.size = static_cast<size_t>(std::max<LONG>(sample->GetActualDataLength(), 0));
    }
    const bool swapSize = rotated && VideoSizeSwapped();
    return ConvertPicture(source, LayoutOf(subtype), swapSize, buffer);
}
