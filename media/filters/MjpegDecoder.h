// Turns the JPEG pictures of an MJPEG camera into YV12 through libjpeg-turbo. A damaged picture
// is refused (false and a log line) instead of ending the process (JpegDecompressor). Motion-JPEG frames that leave out the standard Huffman
// tables decode as well (libjpeg-turbo supplies them).
// JPEG's YCbCr uses the full 0..255 range; the YV12 picture gets the studio range that the
// rest of the system reads (Y 16..235, chroma 16..240).
//
// Threads: one thread at a time (the converter's streaming thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace media {

class JpegDecompressor;

class MjpegDecoder {
public:
    MjpegDecoder();
    ~MjpegDecoder();
    MjpegDecoder(const MjpegDecoder&) = delete;
    MjpegDecoder& operator=(const MjpegDecoder&) = delete;

    // Decodes one picture of exactly width x height into yv12 (ImageBytes of YV12). False for a
    // damaged picture (also one cut short or with a corrupt segment that libjpeg would get
    // through with grey in place of the lost part) or another size; yv12 is then left in an
    // unspecified state.
    bool Decode(const uint8_t* data, size_t bytes, int width, int height, uint8_t* yv12);

private:
    bool DecodeRaw(int width, int height, uint8_t* yv12);
    bool DecodeScanlines(int width, int height, uint8_t* yv12);

    std::unique_ptr<JpegDecompressor> jpeg;
    std::vector<uint8_t> planes;  // one pass of decoded component rows (or two picture rows), padded to whole blocks
};

} // namespace media
