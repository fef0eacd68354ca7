// The test-pattern camera's MJPEG pictures: 4:2:2 baseline JPEG made with libjpeg-turbo, as USB
// cameras send them. The picture carries a restart marker every few MCUs, at the same columns
// in every MCU row, which cuts its entropy-coded data into independent segments of 16 x 8n
// pixels; each frame only the segments that a changed rectangle touches are encoded again (as a
// narrow picture of their own, with the same tables), and the frame is the stored segments put
// together. The result is byte for byte the JPEG that encoding the whole picture gives.
//
// Threads: one thread at a time (the camera's streaming thread).
#pragma once

#include "media/filters/PixelFormat.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace media {

class TestPatternJpeg {
public:
    TestPatternJpeg();
    ~TestPatternJpeg();
    TestPatternJpeg(const TestPatternJpeg&) = delete;
    TestPatternJpeg& operator=(const TestPatternJpeg&) = delete;

    // Takes a new YV12 picture and encodes all of it. False (logged) when the encoder fails.
    bool Reset(const uint8_t* yv12, int width, int height);
    // Takes the changed rectangles of the picture given to Reset (same size) and encodes the
    // segments they touch again. False (logged) when the encoder fails.
    bool Update(const uint8_t* yv12, const std::vector<PictureRect>& changed);
    // Copies the current JPEG out; its size in bytes, 0 when it does not fit.
    size_t CopyTo(uint8_t* out, size_t capacity) const;
    // The current picture encoded whole, for checking the segments against.
    bool EncodeWhole(std::vector<uint8_t>& jpeg);

    static constexpr int kQuality = 85;

private:
    struct Encoder;
    void TakeRect(const uint8_t* yv12, const PictureRect& rect);
    // Encodes MCU rows firstRow..lastRow - 1 of the segment column `column` into its segments.
    bool EncodeColumn(int column, int firstRow, int lastRow);

    std::unique_ptr<Encoder> encoder;
    int width = 0, height = 0;      // pixels
    int paddedWidth = 0;            // luma plane width, whole MCUs
    int paddedHeight = 0;           // plane height, whole MCUs
    int segmentMcus = 0;            // MCUs between restart markers
    int columns = 0, rows = 0;      // segments across and MCU rows down
    std::vector<uint8_t> luma, cb, cr; // full-range 4:2:2 planes, paddedWidth (cb, cr: half) wide
    std::vector<uint8_t> header;       // SOI to the end of the SOS segment
    std::vector<std::vector<uint8_t>> segments; // entropy-coded data, row by row, without markers
    std::vector<uint8_t> encoded;      // one encoder output
    std::vector<bool> dirty;           // per segment, during Update
};

} // namespace media
