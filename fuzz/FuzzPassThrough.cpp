// One camera MJPEG frame recorded as it came, with a stamp written into its compressed picture.
// Input: the stamp's width and height (one byte each, in MCU-sized steps of 8 pixels), then the
// frame as the camera gave it.
// Properties: nothing crashes or reads out of bounds; a frame taken is one whole JPEG that
// decodes, and where the camera's frame decodes cleanly every sample outside the stamp's MCU
// rectangle is the camera's; a frame taken once is taken again unchanged when nothing is stamped
// (it is self-contained).
#include "FuzzSupport.h"

#include "media/filters/JpegDecompressor.h"
#include "recording/JpegPassThrough.h"

#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <vector>

namespace {

// Pictures up to this many pixels are decoded to check them; larger ones only go through.
constexpr long kMaxCheckedPixels = 640L * 480;

struct Picture {
    bool ok = false;
    int width = 0, height = 0, hMax = 1, vMax = 1;
    std::vector<uint8_t> samples; // Y, Cb, Cr per pixel, chroma not smoothed
};

media::JpegDecompressor* decoder = nullptr;

// Hands libjpeg the picture a few bytes at a time. With the whole picture in its buffer,
// libjpeg-turbo decodes through its fast Huffman path, which reads a code no table has as 0
// without a warning; so whether a damaged picture is reported would depend on how far its damage
// lies from the end of the data, and a stamped frame (whose coded data ends a few bytes earlier or
// later) could be reported where the camera's was not. In small pieces every code takes the
// path that reports it.
struct PieceSource {
    static constexpr size_t kPiece = 64;
    jpeg_source_mgr manager{};
    const uint8_t* data = nullptr;
    size_t size = 0, given = 0;

    void Attach(jpeg_decompress_struct& info, const uint8_t* bytes, size_t count)
    {
        data = bytes;
        size = count;
        given = 0;
        manager.next_input_byte = nullptr;
        manager.bytes_in_buffer = 0;
        manager.init_source = [](j_decompress_ptr) {};
        manager.fill_input_buffer = &Fill;
        manager.skip_input_data = [](j_decompress_ptr info, long count) {
            while (count > static_cast<long>(info->src->bytes_in_buffer)) {
                count -= static_cast<long>(info->src->bytes_in_buffer);
                Fill(info);
            }
            info->src->next_input_byte += count;
            info->src->bytes_in_buffer -= static_cast<size_t>(count);
        };
        manager.resync_to_restart = jpeg_resync_to_restart;
        manager.term_source = [](j_decompress_ptr) {};
        info.src = &manager;
    }
    static boolean Fill(j_decompress_ptr info)
    {
        PieceSource* self = reinterpret_cast<PieceSource*>(info->src); // manager is the first member
        static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
        if (self->given >= self->size) {
            WARNMS(info, JWRN_JPEG_EOF); // as libjpeg's own sources do at the end
            self->manager.next_input_byte = kEnd;
            self->manager.bytes_in_buffer = sizeof kEnd;
            return TRUE;
        }
        const size_t piece = std::min(kPiece, self->size - self->given);
        self->manager.next_input_byte = self->data + self->given;
        self->manager.bytes_in_buffer = piece;
        self->given += piece;
        return TRUE;
    }
};
PieceSource source;

// Decodes into `picture`; libjpeg's jump lands here, so nothing with a destructor is made in
// this frame after setjmp.
void Decode(const uint8_t* data, size_t size, Picture& picture)
{
    jpeg_decompress_struct& info = decoder->info;
    picture.ok = false;
    if (setjmp(decoder->escape) != 0) {
        jpeg_abort_decompress(&info);
        return;
    }
    decoder->Begin();
    source.Attach(info, data, size);
    jpeg_read_header(&info, TRUE);
    if (static_cast<long>(info.image_width) * info.image_height > kMaxCheckedPixels) {
        jpeg_abort_decompress(&info);
        return;
    }
    info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
    info.do_fancy_upsampling = FALSE;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    picture.width = static_cast<int>(info.output_width);
    picture.height = static_cast<int>(info.output_height);
    picture.hMax = info.max_h_samp_factor;
    picture.vMax = info.max_v_samp_factor;
    const int components = info.output_components;
    picture.samples.assign(static_cast<size_t>(picture.width) * picture.height * components, 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = picture.samples.data() + static_cast<size_t>(info.output_scanline) * picture.width * components;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    picture.ok = decoder->damage == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static media::JpegDecompressor jpeg;
    static JpegPassThrough pass;
    static std::vector<uint8_t> out, again;
    static Picture camera, stamped;
    decoder = &jpeg;

    fuzz::Input input(data, size);
    const int stampWidth = input.Byte() % 32 * 8;
    const int stampHeight = input.Byte() % 8 * 8;
    const JpegPassThrough::Painter paint = [](uint8_t* picture, int w, int h) {
        for (size_t i = 0; i < static_cast<size_t>(w) * h * 3 / 2; i += 3) {
            picture[i] = static_cast<uint8_t>(255 - picture[i]);
        }
    };
    if (pass.Process(input.Rest(), input.RestSize(), stampWidth, stampHeight, paint, out) !=
        JpegPassThrough::Outcome::Stamped) {
        FUZZ_CHECK(out.empty());
        return 0;
    }
    FUZZ_CHECK(out.size() >= 4 && out[0] == 0xFF && out[1] == 0xD8 && out[out.size() - 2] == 0xFF &&
               out.back() == 0xD9);
    FUZZ_CHECK(pass.Process(out.data(), out.size(), 0, 0, nullptr, again) == JpegPassThrough::Outcome::Stamped);
    FUZZ_CHECK(again == out);

    Decode(input.Rest(), input.RestSize(), camera);
    if (!camera.ok) {
        return 0;
    }
    Decode(out.data(), out.size(), stamped);
    FUZZ_CHECK(stamped.ok);
    FUZZ_CHECK(stamped.width == camera.width && stamped.height == camera.height);
    const int mcuW = 8 * camera.hMax, mcuH = 8 * camera.vMax;
    const int rectW = (stampWidth + mcuW - 1) / mcuW * mcuW, rectH = (stampHeight + mcuH - 1) / mcuH * mcuH;
    const size_t components = camera.samples.size() / (static_cast<size_t>(camera.width) * camera.height);
    for (int y = 0; y < camera.height; ++y) {
        for (int x = 0; x < camera.width; ++x) {
            if (x < rectW && y < rectH) {
                continue;
            }
            const size_t at = (static_cast<size_t>(y) * camera.width + x) * components;
            for (size_t c = 0; c < components; ++c) {
                FUZZ_CHECK(camera.samples[at + c] == stamped.samples[at + c]);
            }
        }
    }
    return 0;
}
