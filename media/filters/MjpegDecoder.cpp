// MJPEG to YV12 through libjpeg-turbo.
#include "media/filters/MjpegDecoder.h"

#include "media/filters/JpegDecompressor.h"
#include "media/filters/PixelFormat.h"
#include "media/filters/PlaneCopy.h"
#include "platform/Trace.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <string>

namespace media {

namespace {

// Full-range JPEG samples to studio range.
struct RangeTables {
    std::array<uint8_t, 256> luma, chroma;
    RangeTables()
    {
        for (int i = 0; i < 256; ++i) {
            luma[i] = static_cast<uint8_t>(16 + (i * 219 + 127) / 255);
            chroma[i] = static_cast<uint8_t>(128 + ((i - 128) * 224 + (i >= 128 ? 127 : -127)) / 255);
        }
    }
};

// Rows of one pass the raw path has tables for: luma sampled twice vertically.
constexpr int kRawRowsPerPass = 2 * DCTSIZE;

const RangeTables& Range()
{
    static const RangeTables tables;
    return tables;
}

} // namespace

MjpegDecoder::MjpegDecoder() : jpeg(std::make_unique<JpegDecompressor>()) {}

MjpegDecoder::~MjpegDecoder() = default;

bool MjpegDecoder::Decode(const uint8_t* data, size_t bytes, int width, int height, uint8_t* yv12)
{
    jpeg_decompress_struct& info = jpeg->info;
    if (data == nullptr || bytes < 4 || width < 1 || height < 1) {
        platform::Trace(3, "MJPEG picture empty");
        return false;
    }
    // Everything that must survive a jump back lives in *this, not in locals of this frame.
    if (setjmp(jpeg->escape) != 0) {
        platform::Trace(3, std::string("MJPEG picture damaged: ") + jpeg->message);
        jpeg_abort_decompress(&info);
        return false;
    }
    jpeg->Begin();
    jpeg_mem_src(&info, data, static_cast<unsigned long>(bytes));
    jpeg_read_header(&info, TRUE);
    if (static_cast<int>(info.image_width) != width || static_cast<int>(info.image_height) != height) {
        platform::Trace(3, "MJPEG picture of " + std::to_string(info.image_width) + " x " +
                               std::to_string(info.image_height) + " in a stream of " + std::to_string(width) +
                               " x " + std::to_string(height));
        jpeg_abort_decompress(&info);
        return false;
    }
    // Chroma at half the luma's horizontal sampling and at its vertical sampling (4:2:2, which
    // encoders write as 2x1/1x1 or as 2x2/1x2) or at half of it (4:2:0), with luma sampled at
    // most twice vertically: the row tables of the raw path hold one 16-row pass. Taller
    // samplings (2x3/1x3, 2x4/1x2: legal in scans of one component) take the scanline path.
    const jpeg_component_info* c = info.comp_info;
    const bool raw = info.num_components == 3 && info.jpeg_color_space == JCS_YCbCr && c[0].h_samp_factor == 2 &&
                     c[1].h_samp_factor == 1 && c[2].h_samp_factor == 1 && c[1].v_samp_factor == c[2].v_samp_factor &&
                     c[0].v_samp_factor <= kRawRowsPerPass / DCTSIZE &&
                     (c[0].v_samp_factor == c[1].v_samp_factor || c[0].v_samp_factor == 2 * c[1].v_samp_factor);
    if (!(raw ? DecodeRaw(width, height, yv12) : DecodeScanlines(width, height, yv12))) {
        jpeg_abort_decompress(&info);
        return false;
    }
    // Reads on to the end-of-image marker: a picture cut short says so here at the latest.
    jpeg_finish_decompress(&info);
    if (jpeg->damage != 0) {
        // A frame cut short (USB packet loss) or with a corrupt segment decodes with its lower
        // part grey; it is dropped rather than recorded that way.
        platform::Trace(3, std::string("MJPEG picture damaged: ") + jpeg->damageMessage);
        return false;
    }
    return true;
}

// 4:2:0 and 4:2:2 pictures (what cameras send): the component planes as stored, no colour
// conversion and no upsampling.
bool MjpegDecoder::DecodeRaw(int width, int height, uint8_t* yv12)
{
    jpeg_decompress_struct& info = jpeg->info;
    info.raw_data_out = TRUE;
    info.do_fancy_upsampling = FALSE;
    info.out_color_space = JCS_YCbCr;
    jpeg_start_decompress(&info);

    const int lumaV = info.comp_info[0].v_samp_factor, chromaV = info.comp_info[1].v_samp_factor;
    const int rowsPerPass = lumaV * DCTSIZE;        // luma rows each read gives
    const int chromaRowsPerPass = chromaV * DCTSIZE; // and chroma rows
    const int paddedWidth = (width + 15) & ~15;
    const int paddedHeight = (height + rowsPerPass - 1) / rowsPerPass * rowsPerPass;
    const int chromaWidth = paddedWidth / 2;
    // One pass of rows at a time, turned into YV12 rows before the next is read: a band of 8 or
    // 16 rows stays in the cache, where a whole decoded picture would not.
    const size_t lumaBytes = static_cast<size_t>(paddedWidth) * rowsPerPass;
    const size_t chromaBytes = static_cast<size_t>(chromaWidth) * chromaRowsPerPass;
    planes.resize(lumaBytes + 2 * chromaBytes);
    uint8_t* y = planes.data();
    uint8_t* cb = y + lumaBytes;
    uint8_t* cr = cb + chromaBytes;

    std::array<JSAMPROW, kRawRowsPerPass> yRows{}, cbRows{}, crRows{};
    JSAMPARRAY components[3] = {yRows.data(), cbRows.data(), crRows.data()};
    for (int r = 0; r < rowsPerPass; ++r) {
        yRows[r] = y + static_cast<size_t>(r) * paddedWidth;
    }
    for (int r = 0; r < chromaRowsPerPass; ++r) {
        cbRows[r] = cb + static_cast<size_t>(r) * chromaWidth;
        crRows[r] = cr + static_cast<size_t>(r) * chromaWidth;
    }
    SourcePlanes band;
    band.y = y;
    band.cb = cb;
    band.cr = cr;
    band.yStride = paddedWidth;
    band.chromaStride = chromaWidth;
    band.chroma422 = lumaV == chromaV;
    band.fullRange = true;
    for (int top = 0; top < paddedHeight; top += rowsPerPass) {
        if (jpeg_read_raw_data(&info, components, static_cast<JDIMENSION>(rowsPerPass)) == 0) {
            platform::Trace(3, "MJPEG picture ends early");
            return false;
        }
        // rowsPerPass is even, so each band starts on an even row and holds whole chroma pairs.
        PlanesToYV12Rows(band, width, height, top, rowsPerPass, yv12);
    }
    return true;
}

// Any other JPEG (grey, 4:4:4, odd samplings): decoded to YCbCr rows, then subsampled.
bool MjpegDecoder::DecodeScanlines(int width, int height, uint8_t* yv12)
{
    jpeg_decompress_struct& info = jpeg->info;
    const bool grey = info.num_components == 1;
    info.out_color_space = grey ? JCS_GRAYSCALE : JCS_YCbCr;
    jpeg_start_decompress(&info);
    const int channels = grey ? 1 : 3;
    const size_t rowBytes = static_cast<size_t>(width) * channels;
    planes.resize(rowBytes * 2);

    const RangeTables& range = Range();
    const int cw = ChromaSize(width), ch = ChromaSize(height);
    uint8_t* vPlane = yv12 + static_cast<size_t>(width) * height;
    uint8_t* uPlane = vPlane + static_cast<size_t>(cw) * ch;
    for (int pairTop = 0; pairTop < height; pairTop += 2) {
        const int count = pairTop + 1 < height ? 2 : 1;
        for (int r = 0; r < count; ++r) {
            JSAMPROW row = planes.data() + rowBytes * r;
            if (jpeg_read_scanlines(&info, &row, 1) != 1) {
                platform::Trace(3, "MJPEG picture ends early");
                return false;
            }
            uint8_t* out = yv12 + static_cast<size_t>(pairTop + r) * width;
            for (int x = 0; x < width; ++x) {
                out[x] = range.luma[row[x * channels]];
            }
        }
        uint8_t* u = uPlane + static_cast<size_t>(pairTop / 2) * cw;
        uint8_t* v = vPlane + static_cast<size_t>(pairTop / 2) * cw;
        for (int cx = 0; cx < cw; ++cx) {
            if (grey) {
                u[cx] = v[cx] = 128;
                continue;
            }
            int sumB = 0, sumR = 0, n = 0;
            for (int r = 0; r < count; ++r) {
                for (int x = cx * 2; x < std::min(cx * 2 + 2, width); ++x) {
                    const uint8_t* p = planes.data() + rowBytes * r + static_cast<size_t>(x) * 3;
                    sumB += p[1];
                    sumR += p[2];
                    ++n;
                }
            }
            u[cx] = range.chroma[(sumB + n / 2) / n];
            v[cx] = range.chroma[(sumR + n / 2) / n];
        }
    }
    return true;
}

} // namespace media
