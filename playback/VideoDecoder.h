// Frame decoding for playback: JPEG frames through libjpeg, H.263 frames through the codec
// library, and the conversion of the last decoded picture into a 16-bit RGB sample.
#pragma once

#include "dodidada/dodidada.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VideoDecoding {

enum class RgbFormat { RGB565, RGB555 };

// One pixel from R, G, B (0..255), truncating each to the field's width.
inline uint16_t PackRgb(int r, int g, int b, RgbFormat format)
{
    if (format == RgbFormat::RGB565) {
        return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
    }
    return static_cast<uint16_t>(((r & 0xF8) << 7) | ((g & 0xF8) << 2) | (b >> 3));
}

// The reference conversions. Output rows are width x 2 bytes, packed, first row first.
// rgb: width x height x 3 bytes, R, G, B per pixel.
void ConvertRgb24(const uint8_t* rgb, int width, int height, RgbFormat format, uint8_t* out);
// Planar 4:2:0 with its own row pitches (bytes); pixels come in pairs sharing one chroma sample,
// so an odd width leaves the last column of every row unwritten.
void ConvertYuv420(const uint8_t* y, int yPitch, const uint8_t* cb, int cbPitch, const uint8_t* cr, int crPitch,
                   int width, int height, RgbFormat format, uint8_t* out);
// The same packing from 4 bytes per pixel (R, G, B, unused), the layout libjpeg converts colours
// into fastest; written so that the compiler turns it into vector code.
void ConvertRgbx(const uint8_t* rgbx, size_t pixels, RgbFormat format, uint8_t* out);

} // namespace VideoDecoding

// The decoders of one playback stream and the last picture either of them produced.
//
// JPEG frames are decoded by libjpeg with its default settings, except that each pixel comes out
// as 4 bytes (R, G, B, unused) instead of 3: the colour values are the same and libjpeg's vector
// code handles that layout fastest. Each strip of rows is packed into the sample while it is
// still in the cache, so a fresh frame is written once and never copied. For the picture shown
// again (not playing) the frame's compressed bytes are kept and decoded again, which gives the
// same pixels and costs a fraction of a frame time. A fatal libjpeg error (data that is not a
// JPEG image) abandons the frame through a longjmp instead of ending the process.
//
// Threads: every call comes with the owning stream's lock held; nothing here locks.
class VideoDecoder {
public:
    // api: the loaded codec library's table; it must outlive the decoder.
    VideoDecoder(const VideoAPI& api, int width, int height);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Creates the JPEG decompressor once.
    bool PrepareJpeg();
    // Creates the codec library's H.263 decoder once; reports and fails when it cannot be made
    // or is unhealthy (the decoder is then released).
    bool PrepareH263(int frameTime, const std::string& dct, const std::string& idct);
    bool HasDecoder() const { return jpeg != nullptr || h263 != nullptr; }
    bool HasJpeg() const { return jpeg != nullptr; }
    bool HasH263() const { return h263 != nullptr; }

    // One JPEG frame's payload (padding included) straight into out (width x height x 2 bytes).
    // False when the frame failed (reported here); out is then left half written.
    bool DecodeJpeg(const uint8_t* data, size_t size, uint8_t* out, VideoDecoding::RgbFormat format);
    // One H.263 frame's payload into the codec's planes; Convert then gives the picture.
    bool DecodeH263(const uint8_t* data, size_t size);

    // The last good picture into out (width x height x 2 bytes). False when nothing has been
    // decoded yet or the codec's planes are missing.
    bool Convert(uint8_t* out, VideoDecoding::RgbFormat format);

    // Releases the H.263 decoder, then the JPEG decompressor.
    void Release();

    // Decodes with the reference path (24-bit RGB, then ConvertRgb24) for comparison in tests.
    static bool DecodeJpegReference(const uint8_t* data, size_t size, int width, int height,
                                    VideoDecoding::RgbFormat format, std::vector<uint8_t>& out);

private:
    struct Jpeg;
    enum class Picture { None, Jpeg, H263 };

    bool DecodeJpegInto(const uint8_t* data, size_t size, uint8_t* out, VideoDecoding::RgbFormat format);

    const VideoAPI& api;
    int width;                     // pixels
    int height;                    // pixels
    VideoDecoderHandle h263 = nullptr;
    std::unique_ptr<Jpeg> jpeg;
    std::vector<uint8_t> lastJpeg; // compressed bytes of the last good JPEG frame
    std::vector<uint8_t> strip;    // RGBX rows fresh from libjpeg, width x 4 x 16 bytes (+ 32)
    Picture last = Picture::None;  // which decoder produced the picture shown last
};
