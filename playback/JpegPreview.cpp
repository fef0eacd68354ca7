// Reduced-scale decoding of camera frames for the preview.
#include "playback/JpegPreview.h"

#include "media/filters/JpegDecompressor.h"

#include <algorithm>
#include <csetjmp>

namespace JpegPreview {

// Tries the largest denominator first and returns the first whose quotient still reaches
// kMinDecodedWidth. A 1920-wide stream gives 240 at 8, then 480 at 4, so 4. A 640-wide stream
// stays below 400 at every step, so 1.
int ScaleFor(int width)
{
    for (int denominator : {8, 4, 2}) {
        if (width / denominator >= kMinDecodedWidth) {
            return denominator;
        }
    }
    return 1;
}

namespace {

// The libjpeg calls, in a frame without destructors (a damaged frame jumps back here).
bool DecodeRows(media::JpegDecompressor& jpeg, const uint8_t* data, size_t size, int width, int height,
                std::vector<uint8_t>& rgb, int& outWidth, int& outHeight)
{
    jpeg_decompress_struct& info = jpeg.info;
    // setjmp returns nonzero when a later libjpeg call jumps back through jpeg.escape. So it must
    // run before any of them, and the abort there leaves rgb unusable.
    if (setjmp(jpeg.escape) != 0) {
        jpeg_abort_decompress(&info);
        return false;
    }
    jpeg.Begin();
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // A frame whose header disagrees with the stream size fails here, before anything is decoded.
    if (static_cast<int>(info.image_width) != width || static_cast<int>(info.image_height) != height) {
        jpeg_abort_decompress(&info);
        return false;
    }
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned>(ScaleFor(width));
    info.out_color_space = JCS_RGB;
    info.dct_method = JDCT_IFAST;
    jpeg_start_decompress(&info);
    outWidth = static_cast<int>(info.output_width);
    outHeight = static_cast<int>(info.output_height);
    // These are the scaled sizes. A 1920x1080 frame at 1/4 decodes to 480x270.
    rgb.resize(static_cast<size_t>(outWidth) * outHeight * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rgb.data() + static_cast<size_t>(info.output_scanline) * outWidth * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return jpeg.damage == 0; // a frame cut short decodes grey below the cut

}

} // namespace

bool Decode(const uint8_t* jpeg, size_t size, int width, int height, bool rgb565, std::vector<uint8_t>& buffer)
{
    if (!jpeg || size < 4 || width <= 0 || height <= 0) {
        return false;
    }
    media::JpegDecompressor decompressor;
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    // Decoding goes into a local vector, so buffer is changed only after a whole frame succeeded.
    if (!DecodeRows(decompressor, jpeg, size, width, height, rgb, w, h) || w <= 0 || h <= 0) {
        return false;
    }
    buffer.resize(static_cast<size_t>(width) * height * 2);
    // Nearest-neighbour stretch, precomputed per column. With width 1920 and w 480, x = 5 maps to
    // 5*480/1920 = 1. The min keeps the last column inside the decoded row.
    std::vector<int> columns(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        columns[static_cast<size_t>(x)] = std::min(w - 1, static_cast<int>(static_cast<long>(x) * w / width));
    }
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = rgb.data() + static_cast<size_t>(std::min(h - 1, static_cast<int>(static_cast<long>(y) * h / height))) * w * 3;
        uint8_t* target = buffer.data() + static_cast<size_t>(y) * width * 2;
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = source + columns[static_cast<size_t>(x)] * 3;
            // RGB565 keeps 5 bits of red at bit 11, 6 bits of green at bit 5 and 5 bits of blue.
            // RGB555 keeps 5 bits each, with red at bit 10 and the top bit 0.
            const uint16_t pixel = rgb565 ? static_cast<uint16_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3)
                                          : static_cast<uint16_t>((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | p[2] >> 3);
            // Low byte first: little-endian rows.
            target[2 * x] = static_cast<uint8_t>(pixel);
            target[2 * x + 1] = static_cast<uint8_t>(pixel >> 8);
        }
    }
    return true;
}

} // namespace JpegPreview
