// JPEG pictures decoded for checks: Y, Cb and Cr per pixel, whatever the sampling.
// Header-only: only test programs that link the JPEG library use it.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace testing_support {

struct JpegDecodeError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Decodes a JPEG to Y, Cb, Cr per pixel (3 bytes each, rows top first); false when it is no JPEG.
inline bool DecodeYCbCr(const uint8_t* data, size_t size, int& w, int& h, std::vector<uint8_t>& out)
{
    jpeg_decompress_struct info{};
    JpegDecodeError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = [](j_common_ptr common) {
        std::longjmp(reinterpret_cast<JpegDecodeError*>(common->err)->jump, 1);
    };
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_YCbCr;
    jpeg_start_decompress(&info);
    w = static_cast<int>(info.output_width);
    h = static_cast<int>(info.output_height);
    out.resize(static_cast<size_t>(w) * h * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &out[static_cast<size_t>(info.output_scanline) * w * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace testing_support
