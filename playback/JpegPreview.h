// The preview of a camera whose MJPEG frames are recorded as they came: a frame decoded at a
// reduced DCT scale (1/2, 1/4 or 1/8, the smallest that still gives a picture about as wide as a
// recorder's window) and spread over the stream-sized 16-bit RGB preview picture. Only the
// preview's own frames (one per preview period) are decoded at all.
//
// Threads: any; each call uses its own decompressor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace JpegPreview {

// Pictures are decoded at least this wide where the scale allows.
constexpr int kMinDecodedWidth = 400;

// The DCT scale denominator for a stream of this width: 8, 4, 2 or 1.
int ScaleFor(int width);

// Decodes jpeg into buffer as width x height pixels of RGB565 (rgb565) or RGB555, rows top
// first. False (buffer untouched) when the frame does not decode or is not width x height.
bool Decode(const uint8_t* jpeg, size_t size, int width, int height, bool rgb565, std::vector<uint8_t>& buffer);

} // namespace JpegPreview
