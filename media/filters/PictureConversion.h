// One picture of a negotiated format turned into another: an MJPEG frame decoded, a raw frame
// converted. The colour converter's work per sample, kept apart from the filter so that the
// camera path's fuzz target drives exactly what a camera's frames go through.
// A picture that cannot be converted (short, damaged, cut short) is dropped with a log line and
// counted (DroppedPictures.h).
//
// Threads: one thread at a time per object.
#pragma once

#include "media/filters/MjpegDecoder.h"
#include "media/filters/PixelFormat.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace media {

class PictureConversion {
public:
    // Converts the length bytes at src, a picture of `from`, into dst (ImageBytes(to, from.width,
    // from.height) bytes). False when the picture is dropped.
    bool Convert(const VideoFormat& from, PixelFormat to, const uint8_t* src, size_t length, uint8_t* dst);

private:
    MjpegDecoder decoder;
    std::vector<uint8_t> scratch; // a decoded MJPEG picture on its way to a format other than YV12
};

} // namespace media
