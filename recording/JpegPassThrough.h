// A camera's MJPEG frame recorded as the camera made it, with the date and time stamp written
// into the compressed picture.
//
// The frame is checked to be one whole baseline JPEG (SOI, tables, one interleaved scan, EOI) and
// made self-contained: a frame without Huffman tables (as most cameras send them) gets the
// standard tables inserted before its scan. The stamp touches only the MCUs under the stamp's
// rectangle: the scan is entropy-decoded up to them, the blocks the painter changed are moved by
// the transform of the change and quantized again, the MCUs up to the next restart marker (or, without
// restart markers, the one MCU after the stamp, whose DC prediction follows the changed blocks)
// are entropy-coded again with the frame's own tables, and the rest of the scan is appended as
// it was: byte for byte from a restart marker, or shifted bit for bit and byte-stuffed again.
// Blocks outside the changed ones keep their coefficients, so every pixel outside the stamp's
// MCU rectangle decodes exactly as the camera's.
//
// A frame whose own tables have no code for a symbol the stamp needs is coded again whole with
// the standard tables (still in the coefficient domain: no pixel outside the stamp changes).
//
// Threads: one object is used by one thread at a time (the camera's streaming thread); no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class JpegPassThrough {
public:
    enum class Outcome {
        Stamped,     // out holds the self-contained, stamped frame
        Damaged,     // cut short, a broken segment or entropy data that does not decode
        Unsupported, // valid but not what this path takes (progressive, 12-bit, several scans)
    };

    // Draws the stamp into a planar 4:2:0 picture of width x height pixels laid out as the
    // watermark takes it: the luma plane, then chroma planes of (width / 2) x (height / 2) at
    // offsets width x height and width x height x 5 / 4, in a buffer of at least
    // width x height x 3 / 2 bytes. The picture is the frame's top-left corner.
    using Painter = std::function<void(uint8_t* picture, int width, int height)>;

    // The stamp covers the top-left stampWidth x stampHeight pixels (the painter draws nowhere
    // else). A non-empty `reason` after Damaged/Unsupported says what was wrong.
    Outcome Process(const uint8_t* frame, size_t size, int stampWidth, int stampHeight, const Painter& paint,
                    std::vector<uint8_t>& out);

    const std::string& Reason() const { return reason; }
    // The picture size of the last frame that got as far as its frame header.
    int Width() const { return width; }
    int Height() const { return height; }
    // True when the last frame was coded again whole with the standard tables.
    bool Recoded() const { return recoded; }

    // The standard Huffman tables as one DHT segment (marker included), as inserted into frames
    // that bring none.
    static const std::vector<uint8_t>& StandardTables();

private:
    std::string reason;
    int width = 0, height = 0;
    bool recoded = false;
    std::vector<int16_t> blocks; // coefficients of the MCUs decoded for the stamp, zigzag order
};
