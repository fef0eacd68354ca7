// Baseline JPEG images for fixtures, from packed RGB pixels (3 bytes a pixel, rows top first).
// Header-only: only test programs that link the JPEG library use it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace testing_support {

struct JpegOptions {
    int quality = 95;
    int lumaHSampling = 2; // the luma sampling factors: 2 x 2 gives 4:2:0
    int lumaVSampling = 2;
    int chromaVSampling = 1; // 2 with luma 2 x 2: 4:2:2 as some encoders write it
    bool grayscale = false;
    bool scanPerComponent = false; // one scan per component: samplings of more than 10 blocks an MCU
    int restartRows = 0;           // a restart marker every this many MCU rows (0: none)
    int restartBlocks = 0;         // or every this many MCUs
    bool optimizeTables = false;   // Huffman tables made for the picture, not the standard ones
    bool progressive = false;
};

inline std::vector<uint8_t> EncodeRgbJpeg(const std::vector<uint8_t>& rgb, int width, int height,
                                          const JpegOptions& options = {})
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.quality, TRUE);
    if (options.grayscale) {
        jpeg_set_colorspace(&info, JCS_GRAYSCALE);
    } else {
        info.comp_info[0].h_samp_factor = options.lumaHSampling;
        info.comp_info[0].v_samp_factor = options.lumaVSampling;
        info.comp_info[1].v_samp_factor = info.comp_info[2].v_samp_factor = options.chromaVSampling;
    }
    jpeg_scan_info scans[3] = {};
    if (options.scanPerComponent && !options.grayscale) {
        for (int c = 0; c < 3; ++c) {
            scans[c].comps_in_scan = 1;
            scans[c].component_index[0] = c;
            scans[c].Se = 63;
        }
        info.scan_info = scans;
        info.num_scans = 3;
    }
    info.restart_in_rows = options.restartRows;
    info.restart_interval = static_cast<unsigned>(options.restartBlocks);
    info.optimize_coding = options.optimizeTables ? TRUE : FALSE;
    if (options.progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + static_cast<size_t>(info.next_scanline) * width * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> bytes(out, out + size);
    std::free(out);
    jpeg_destroy_compress(&info);
    return bytes;
}

// The frame without its Huffman tables, as most cameras send it.
inline std::vector<uint8_t> WithoutHuffmanTables(const std::vector<uint8_t>& jpeg)
{
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at + 1] != 0xDA) {
        const size_t length = static_cast<size_t>(jpeg[at + 2] << 8 | jpeg[at + 3]);
        if (jpeg[at + 1] != 0xC4) {
            out.insert(out.end(), jpeg.begin() + static_cast<long>(at), jpeg.begin() + static_cast<long>(at + 2 + length));
        }
        at += 2 + length;
    }
    out.insert(out.end(), jpeg.begin() + static_cast<long>(at), jpeg.end());
    return out;
}

} // namespace testing_support
