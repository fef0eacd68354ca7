// Picture turning and mirroring, the rotation predicates and the screen orientation operations.
#include "recording/AutoRotator.h"

#include "platform/Display.h"
#include "foundation/Config.h"
#include "foundation/Log.h"
#include "foundation/Report.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <new>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

const char* const kScreenKey = "USR/Application/Rotation.screen";
const char* const kVideoAngleKey = "USR/Application/Rotation.videoAngle";
const char* const kVideoFlipKey = "USR/Application/Rotation.videoFlip";

constexpr uint8_t kGuardByte = 0x80;
constexpr int kNoInitialOrientation = -1;

// The orientation code found at start-up; none until SaveInitialOrientation ran.
std::atomic<int> initialOrientation{kNoInitialOrientation};

// Keeps full-screen mode from acting on the window-size changes a turn of the display causes.
class RotationInProgress {
public:
    RotationInProgress() { platform::SetRotationInProgress(true); }
    ~RotationInProgress() { platform::SetRotationInProgress(false); }
    RotationInProgress(const RotationInProgress&) = delete;
    RotationInProgress& operator=(const RotationInProgress&) = delete;
};

// Sizes a working buffer; a picture too large for memory is refused with a log line rather
// than ending the streaming thread.
bool Reserve(std::vector<uint8_t>& buffer, size_t bytes, int width, int height, int bitsPerPixel)
{
    // No camera or recording gives a picture near this size (8K at 32 bits is 132 MB): a larger
    // one comes from a damaged media type and is refused without asking the allocator.
    constexpr size_t kLargestPicture = size_t{256} << 20;
    try {
        if (bytes > kLargestPicture) {
            throw std::bad_alloc();
        }
        buffer.resize(bytes);
        return true;
    } catch (const std::exception&) {
        Log::Writef(Log::Error, "AutoRotator::Rotate: no memory to turn a %dx%d picture of %d bits", width, height,
                    bitsPerPixel);
        return false;
    }
}

int Modulo4(long long value) { return static_cast<int>(((value % 4) + 4) % 4); }

} // namespace

int GetAngleValue(int orientationCode)
{
    switch (orientationCode) {
    case platform::DisplayOrientationNormal:
        return 0;
    case platform::DisplayOrientation90:
        return 1;
    case platform::DisplayOrientation180:
        return 2;
    case platform::DisplayOrientation270:
        return 3;
    default:
        REPORT_ASSERT(false);
        return 0;
    }
}

int GetRotationAmount()
{
    const int current = GetAngleValue(platform::GetDisplayOrientation());
    const int videoQuarters = Config::Value<int>(kVideoAngleKey, 0) / 90;
    return Modulo4(static_cast<long long>(current) - videoQuarters - 3);
}

bool VideoNeedsRotation() { return GetRotationAmount() != 0 || Config::Value<int>(kVideoFlipKey, 0) != 0; }

bool VideoSizeSwapped() { return GetRotationAmount() % 2 == 1; }

int ScreenOrientationCode(int screenDegrees)
{
    // The settings page counts degrees from the device's landscape position, the display settings
    // from its natural position: the two differ by a quarter turn.
    switch (screenDegrees) {
    case 0:
        return platform::DisplayOrientation270;
    case 180:
        return platform::DisplayOrientation90;
    case 270:
        return platform::DisplayOrientation180;
    default:
        return platform::DisplayOrientationNormal;
    }
}

bool ScreenNeedsRotation()
{
    return platform::GetDisplayOrientation() != ScreenOrientationCode(Config::Value<int>(kScreenKey, 0));
}

bool ApplyScreenRotation()
{
    const int wanted = ScreenOrientationCode(Config::Value<int>(kScreenKey, 0));
    if (platform::GetDisplayOrientation() == wanted) {
        return false;
    }
    RotationInProgress guard;
    platform::FullScreenWorkArea* fullScreen = platform::GetFullScreenWorkArea();
    if (fullScreen) {
        fullScreen->ApplyCurrentWorkArea();
    }
    platform::ChangeDisplayOrientation(wanted);
    if (fullScreen) {
        fullScreen->ReadCurrentWorkArea();
    }
    return true;
}

void SaveInitialOrientation() { initialOrientation.store(platform::GetDisplayOrientation()); }

void RestoreInitialOrientation()
{
    const int initial = initialOrientation.load();
    if (initial == kNoInitialOrientation) {
        return; // never saved: there is nothing known to go back to
    }
    if (Modulo4(GetAngleValue(platform::GetDisplayOrientation()) - GetAngleValue(initial)) == 0) {
        return;
    }
    RotationInProgress guard;
    platform::ChangeDisplayOrientation(initial);
    if (platform::FullScreenWorkArea* fullScreen = platform::GetFullScreenWorkArea()) {
        fullScreen->ApplyFirstWorkArea();
    }
}

bool AutoRotator::Rotate(AutoRotator& rotator, uint8_t* picture, int width, int height, int bitsPerPixel)
{
    rotator.result = picture;
    if (!REPORT_ASSERT(picture && width > 0 && height > 0 && bitsPerPixel > 0)) {
        return false;
    }
    const int amount = GetRotationAmount();
    const size_t bytesPerPixel = (static_cast<size_t>(bitsPerPixel) + 7) / 8;
    const size_t pictureBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * bytesPerPixel;

    std::vector<uint8_t>& rotBuffer = rotator.rotBuffer;
    if (!Reserve(rotBuffer, pictureBytes + 2, width, height, bitsPerPixel)) {
        return false;
    }
    rotBuffer.front() = kGuardByte;
    rotBuffer.back() = kGuardByte;

    if (amount != 0) {
        AutoRotatorDetail::Turn(picture, rotBuffer.data() + 1, width, height, bytesPerPixel, amount);
        rotator.result = rotBuffer.data() + 1;
        REPORT_ASSERT(rotBuffer.front() == 0x80 && rotBuffer.back() == 0x80);
    }
    // The swap follows from the amount just used, so a setting changed meanwhile cannot make the
    // mirror below disagree with the turn above.
    if (amount % 2 == 1) {
        std::swap(width, height);
    }

    const int flip = Config::Value<int>(kVideoFlipKey, 0);
    if (flip == 0) {
        return true;
    }
    if (!Reserve(rotator.flipBuffer, pictureBytes, width, height, bitsPerPixel)) {
        rotator.result = picture;
        return false;
    }
    AutoRotatorDetail::Mirror(rotator.result, rotator.flipBuffer.data(), width, height, bytesPerPixel, flip);
    rotator.result = rotator.flipBuffer.data();
    return true;
}

namespace AutoRotatorDetail {

namespace {

// A pixel of B bytes with byte alignment: the turned picture starts at an odd address.
template <size_t B>
struct Pixel {
    uint8_t bytes[B];
};

// Tiles of kTile x kTile pixels for the plain quarter turn: the source rows of one tile stay in
// the cache while its columns are written out as destination rows.
constexpr int kTile = 32;

// Quarter turn (amount 1 clockwise, 3 the other way) of the source region x0..x1, y0..y1,
// one pixel at a time: destination rows are source columns.
template <class P>
void TurnRegion(const P* src, P* dst, int width, int height, bool clockwise, int x0, int x1, int y0, int y1)
{
    for (int yb = y0; yb < y1; yb += kTile) {
        const int ye = std::min(y1, yb + kTile);
        for (int xb = x0; xb < x1; xb += kTile) {
            const int xe = std::min(x1, xb + kTile);
            for (int x = xb; x < xe; ++x) {
                const P* column = src + x;
                if (clockwise) {
                    // D(H - 1 - y, x) = S(x, y)
                    P* row = dst + static_cast<size_t>(x) * height + (height - 1);
                    for (int y = yb; y < ye; ++y) {
                        row[-y] = column[static_cast<size_t>(y) * width];
                    }
                } else {
                    // D(y, W - 1 - x) = S(x, y)
                    P* row = dst + static_cast<size_t>(width - 1 - x) * height;
                    for (int y = yb; y < ye; ++y) {
                        row[y] = column[static_cast<size_t>(y) * width];
                    }
                }
            }
        }
    }
}

#if defined(__SSE2__)

// Quarter turns in blocks of 8 x 8 pixels transposed in registers. The eight source rows of a
// block are loaded bottom-up for a clockwise turn, so that each transposed column already runs
// in the order its destination row wants.

// Eight rows of eight 16-bit pixels become eight columns.
inline void Transpose8x8x16(__m128i r[8])
{
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]);
    const __m128i a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]);
    const __m128i a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]);
    const __m128i a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]);
    const __m128i a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2);
    const __m128i b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3);
    const __m128i b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6);
    const __m128i b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7);
    const __m128i b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

// Eight rows of eight bytes (low halves of r) become eight columns: column 2k in the low and
// column 2k + 1 in the high half of c[k].
inline void Transpose8x8x8(const __m128i r[8], __m128i c[4])
{
    const __m128i a0 = _mm_unpacklo_epi8(r[0], r[1]);
    const __m128i a1 = _mm_unpacklo_epi8(r[2], r[3]);
    const __m128i a2 = _mm_unpacklo_epi8(r[4], r[5]);
    const __m128i a3 = _mm_unpacklo_epi8(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi16(a0, a1);
    const __m128i b1 = _mm_unpackhi_epi16(a0, a1);
    const __m128i b2 = _mm_unpacklo_epi16(a2, a3);
    const __m128i b3 = _mm_unpackhi_epi16(a2, a3);
    c[0] = _mm_unpacklo_epi32(b0, b2);
    c[1] = _mm_unpackhi_epi32(b0, b2);
    c[2] = _mm_unpacklo_epi32(b1, b3);
    c[3] = _mm_unpackhi_epi32(b1, b3);
}

// Source columns are taken in strips of kStrip pixels from top to bottom: the destination lines
// a strip is filling (one per column, 16 kB) stay in the first-level cache until they are full,
// and each source row segment is several whole lines, which the hardware prefetcher follows down
// the picture when frames come from memory.
constexpr int kStrip = 256;

// The destination row of source column x and the place in it of the block starting at row yb.
template <size_t B, int kRows = 8>
inline uint8_t* BlockTarget(uint8_t* dst, int width, int height, bool clockwise, int x, int yb)
{
    const size_t row = clockwise ? static_cast<size_t>(x) : static_cast<size_t>(width - 1 - x);
    const size_t column = clockwise ? static_cast<size_t>(height - kRows - yb) : static_cast<size_t>(yb);
    return dst + (row * height + column) * B;
}

// Calls block(rows, rowStep, out, outStep) for every 8 x 8 block: rows addresses the block's
// first source row in load order, out the destination of its first column.
template <size_t B, class Block>
void ForEachBlock(const uint8_t* src, uint8_t* dst, int width, int height, bool clockwise, int blocksX, int rowBegin,
                  int rowEnd, Block block)
{
    const ptrdiff_t stride = static_cast<ptrdiff_t>(width) * B;
    const ptrdiff_t rowStep = clockwise ? -stride : stride;
    const ptrdiff_t outStep = (clockwise ? 1 : -1) * static_cast<ptrdiff_t>(height) * B;
    for (int strip = 0; strip < blocksX * 8; strip += kStrip) {
        const int stripEnd = std::min(blocksX * 8, strip + kStrip);
        for (int yb = rowBegin; yb + 8 <= rowEnd; yb += 8) {
            const uint8_t* rows = src + (clockwise ? yb + 7 : yb) * stride;
            for (int xb = strip; xb < stripEnd; xb += 8) {
                block(rows + xb * B, rowStep, BlockTarget<B>(dst, width, height, clockwise, xb, yb), outStep);
            }
        }
    }
}

// Rows rowBegin..rowEnd-1, a multiple of eight of them.
void TurnBlocks16(const uint8_t* src, uint8_t* dst, int width, int height, bool clockwise, int blocksX, int rowBegin,
                  int rowEnd)
{
    ForEachBlock<2>(src, dst, width, height, clockwise, blocksX, rowBegin, rowEnd,
                    [](const uint8_t* rows, ptrdiff_t rowStep, uint8_t* out, ptrdiff_t outStep) {
                        __m128i r[8];
                        for (int i = 0; i < 8; ++i) {
                            r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + i * rowStep));
                        }
                        Transpose8x8x16(r);
                        for (int j = 0; j < 8; ++j) {
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j * outStep), r[j]);
                        }
                    });
}

void TurnBlocks8(const uint8_t* src, uint8_t* dst, int width, int height, bool clockwise, int blocksX, int blocksY)
{
    ForEachBlock<1>(src, dst, width, height, clockwise, blocksX, 0, blocksY * 8,
                    [](const uint8_t* rows, ptrdiff_t rowStep, uint8_t* out, ptrdiff_t outStep) {
                        __m128i r[8];
                        for (int i = 0; i < 8; ++i) {
                            r[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows + i * rowStep));
                        }
                        __m128i c[4];
                        Transpose8x8x8(r, c);
                        for (int k = 0; k < 4; ++k) {
                            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (2 * k) * outStep), c[k]);
                            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (2 * k + 1) * outStep),
                                             _mm_srli_si128(c[k], 8));
                        }
                    });
}

#if defined(__x86_64__) || defined(__i386__)
#define TAVREL_WIDE_VECTORS 1

// 16-bit pixels in blocks of 16 rows x 8 columns with 256-bit registers: rows i and i + 8 of a
// block share a register, one in each half, so the in-half transpose gives each column's sixteen
// pixels in one register, stored with one write. Half the shuffles of the 8 x 8 blocks.
__attribute__((target("avx2"))) void TurnBlocks16Wide(const uint8_t* src, uint8_t* dst, int width, int height,
                                                      bool clockwise, int blocksX, int blocksY16)
{
    const ptrdiff_t stride = static_cast<ptrdiff_t>(width) * 2;
    const ptrdiff_t rowStep = clockwise ? -stride : stride;
    const ptrdiff_t outStep = (clockwise ? 1 : -1) * static_cast<ptrdiff_t>(height) * 2;
    for (int strip = 0; strip < blocksX * 8; strip += kStrip) {
        const int stripEnd = std::min(blocksX * 8, strip + kStrip);
        for (int yb = 0; yb < blocksY16 * 16; yb += 16) {
            const uint8_t* rows = src + (clockwise ? yb + 15 : yb) * stride;
            for (int xb = strip; xb < stripEnd; xb += 8) {
                const uint8_t* first = rows + xb * 2;
                __m256i r[8];
                for (int i = 0; i < 8; ++i) {
                    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + i * rowStep));
                    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + (i + 8) * rowStep));
                    r[i] = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
                }
                const __m256i a0 = _mm256_unpacklo_epi16(r[0], r[1]);
                const __m256i a1 = _mm256_unpackhi_epi16(r[0], r[1]);
                const __m256i a2 = _mm256_unpacklo_epi16(r[2], r[3]);
                const __m256i a3 = _mm256_unpackhi_epi16(r[2], r[3]);
                const __m256i a4 = _mm256_unpacklo_epi16(r[4], r[5]);
                const __m256i a5 = _mm256_unpackhi_epi16(r[4], r[5]);
                const __m256i a6 = _mm256_unpacklo_epi16(r[6], r[7]);
                const __m256i a7 = _mm256_unpackhi_epi16(r[6], r[7]);
                const __m256i b0 = _mm256_unpacklo_epi32(a0, a2);
                const __m256i b1 = _mm256_unpackhi_epi32(a0, a2);
                const __m256i b2 = _mm256_unpacklo_epi32(a1, a3);
                const __m256i b3 = _mm256_unpackhi_epi32(a1, a3);
                const __m256i b4 = _mm256_unpacklo_epi32(a4, a6);
                const __m256i b5 = _mm256_unpackhi_epi32(a4, a6);
                const __m256i b6 = _mm256_unpacklo_epi32(a5, a7);
                const __m256i b7 = _mm256_unpackhi_epi32(a5, a7);
                const __m256i c[8] = {
                    _mm256_unpacklo_epi64(b0, b4), _mm256_unpackhi_epi64(b0, b4), _mm256_unpacklo_epi64(b1, b5),
                    _mm256_unpackhi_epi64(b1, b5), _mm256_unpacklo_epi64(b2, b6), _mm256_unpackhi_epi64(b2, b6),
                    _mm256_unpacklo_epi64(b3, b7), _mm256_unpackhi_epi64(b3, b7),
                };
                uint8_t* out = BlockTarget<2, 16>(dst, width, height, clockwise, xb, yb);
                for (int j = 0; j < 8; ++j) {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j * outStep), c[j]);
                }
            }
        }
    }
}

std::atomic<bool> wideVectorsAllowed{true};

bool UseWide()
{
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported && wideVectorsAllowed.load(std::memory_order_relaxed);
}
#endif

#endif

template <size_t B>
void TurnQuarter(const uint8_t* src, uint8_t* dst, int width, int height, bool clockwise)
{
    const Pixel<B>* s = reinterpret_cast<const Pixel<B>*>(src);
    Pixel<B>* d = reinterpret_cast<Pixel<B>*>(dst);
    int doneX = 0; // columns 0..doneX-1 of rows 0..doneY-1 are turned
    int doneY = 0;
#if defined(__SSE2__)
    if constexpr (B == 1 || B == 2) {
        const int blocksX = width / 8;
        const int blocksY = height / 8;
        if (B == 2) {
#if defined(TAVREL_WIDE_VECTORS)
            if (UseWide()) {
                const int blocksY16 = height / 16;
                TurnBlocks16Wide(src, dst, width, height, clockwise, blocksX, blocksY16);
                // An odd band of eight rows left below the wide blocks.
                if (blocksY16 * 16 + 8 <= height) {
                    TurnBlocks16(src, dst, width, height, clockwise, blocksX, blocksY16 * 16, blocksY16 * 16 + 8);
                }
            } else
#endif
            {
                TurnBlocks16(src, dst, width, height, clockwise, blocksX, 0, blocksY * 8);
            }
        } else {
            TurnBlocks8(src, dst, width, height, clockwise, blocksX, blocksY);
        }
        doneX = blocksX * 8;
        doneY = blocksY * 8;
    }
#endif
    // What the blocks left: the columns right of them, then the rows below them.
    TurnRegion(s, d, width, height, clockwise, doneX, width, 0, height);
    TurnRegion(s, d, width, height, clockwise, 0, doneX, doneY, height);
}

template <size_t B>
inline uint64_t ReverseUnits(uint64_t v)
{
    v = __builtin_bswap64(v);
    if constexpr (B == 2) {
        v = ((v >> 8) & 0x00FF00FF00FF00FFull) | ((v & 0x00FF00FF00FF00FFull) << 8);
    } else if constexpr (B == 4) {
        v = ((v >> 8) & 0x00FF00FF00FF00FFull) | ((v & 0x00FF00FF00FF00FFull) << 8);
        v = ((v >> 16) & 0x0000FFFF0000FFFFull) | ((v & 0x0000FFFF0000FFFFull) << 16);
    }
    return v;
}

// d[count - 1 - i] = s[i] for count pixels of B bytes, sixteen or eight bytes at a time where B
// divides them.
template <size_t B>
void ReverseCopy(const uint8_t* src, uint8_t* dst, size_t count)
{
    size_t i = 0;
#if defined(__SSE2__)
    if constexpr (16 % B == 0 && B != 16) {
        constexpr size_t kPerVector = 16 / B;
        for (; i + kPerVector <= count; i += kPerVector) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * B));
            if constexpr (B == 4) {
                v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
            } else {
                // Eight 16-bit units reversed; bytes then swapped inside each unit for B == 1.
                v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
                v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
                v = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
                if constexpr (B == 1) {
                    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
                }
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (count - i - kPerVector) * B), v);
        }
    }
#endif
    if constexpr (8 % B == 0) {
        constexpr size_t kPerWord = 8 / B;
        for (; i + kPerWord <= count; i += kPerWord) {
            uint64_t word;
            std::memcpy(&word, src + i * B, 8);
            word = ReverseUnits<B>(word);
            std::memcpy(dst + (count - i - kPerWord) * B, &word, 8);
        }
    }
    const Pixel<B>* s = reinterpret_cast<const Pixel<B>*>(src);
    Pixel<B>* d = reinterpret_cast<Pixel<B>*>(dst);
    for (; i < count; ++i) {
        d[count - 1 - i] = s[i];
    }
}

template <size_t B>
void TurnTyped(const uint8_t* src, uint8_t* dst, int width, int height, int amount)
{
    if (amount == 2) {
        // D(W - 1 - x, H - 1 - y) = S(x, y): the whole picture in reverse pixel order.
        ReverseCopy<B>(src, dst, static_cast<size_t>(width) * height);
    } else {
        TurnQuarter<B>(src, dst, width, height, amount == 1);
    }
}

template <size_t B>
void ReverseRows(const uint8_t* src, uint8_t* dst, int width, int height)
{
    const size_t rowBytes = static_cast<size_t>(width) * B;
    for (int y = 0; y < height; ++y) {
        ReverseCopy<B>(src + y * rowBytes, dst + y * rowBytes, static_cast<size_t>(width));
    }
}

void CopyPixel(const uint8_t* src, uint8_t* dst, size_t bytesPerPixel) { std::memcpy(dst, src, bytesPerPixel); }

} // namespace

void AllowWideVectors(bool allow)
{
#if defined(TAVREL_WIDE_VECTORS)
    wideVectorsAllowed.store(allow);
#else
    (void)allow;
#endif
}

void Turn(const uint8_t* src, uint8_t* dst, int width, int height, size_t bytesPerPixel, int amount)
{
    if (amount < 1 || amount > 3) {
        return;
    }
    switch (bytesPerPixel) {
    case 1:
        TurnTyped<1>(src, dst, width, height, amount);
        break;
    case 2:
        TurnTyped<2>(src, dst, width, height, amount);
        break;
    case 3:
        TurnTyped<3>(src, dst, width, height, amount);
        break;
    case 4:
        TurnTyped<4>(src, dst, width, height, amount);
        break;
    default:
        TurnReference(src, dst, width, height, bytesPerPixel, amount);
        break;
    }
}

void TurnReference(const uint8_t* src, uint8_t* dst, int width, int height, size_t bytesPerPixel, int amount)
{
    const size_t b = bytesPerPixel;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* s = src + (static_cast<size_t>(y) * width + x) * b;
            size_t d = 0;
            switch (amount) {
            case 1: // D(H - 1 - y, x), rows of H pixels
                d = static_cast<size_t>(x) * height + (height - 1 - y);
                break;
            case 2: // D(W - 1 - x, H - 1 - y), rows of W pixels
                d = static_cast<size_t>(height - 1 - y) * width + (width - 1 - x);
                break;
            case 3: // D(y, W - 1 - x), rows of H pixels
                d = static_cast<size_t>(width - 1 - x) * height + y;
                break;
            default:
                return;
            }
            CopyPixel(s, dst + d * b, b);
        }
    }
}

void Mirror(const uint8_t* src, uint8_t* dst, int width, int height, size_t bytesPerPixel, int flip)
{
    const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
    if (flip != 1) {
        // F(x, H - 1 - y) = R(x, y)
        for (int y = 0; y < height; ++y) {
            std::memcpy(dst + static_cast<size_t>(height - 1 - y) * rowBytes, src + static_cast<size_t>(y) * rowBytes,
                        rowBytes);
        }
        return;
    }
    // F(W - 1 - x, y) = R(x, y)
    switch (bytesPerPixel) {
    case 1:
        ReverseRows<1>(src, dst, width, height);
        break;
    case 2:
        ReverseRows<2>(src, dst, width, height);
        break;
    case 3:
        ReverseRows<3>(src, dst, width, height);
        break;
    case 4:
        ReverseRows<4>(src, dst, width, height);
        break;
    default:
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                CopyPixel(src + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * bytesPerPixel,
                          dst + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(width - 1 - x) * bytesPerPixel,
                          bytesPerPixel);
            }
        }
        break;
    }
}

} // namespace AutoRotatorDetail
