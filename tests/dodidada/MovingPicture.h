// A moving test picture in planar 4:2:0 (gradients, fine texture and a box crossing the
// frame) for the codec tests and benchmarks, and the luma PSNR between two pictures.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

struct Picture420 {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes; // Y, then Cb, then Cr, rows packed

    const uint8_t* Y() const { return bytes.data(); }
    const uint8_t* Cb() const { return bytes.data() + static_cast<size_t>(width) * height; }
    const uint8_t* Cr() const { return bytes.data() + static_cast<size_t>(width) * height * 5 / 4; }
};

// Frame `index` of the moving picture: everything shifts a little from frame to frame, as a
// road seen from a car does, so that neither codec gets a still picture for free. `noise`
// (grey levels) adds the grain of a camera sensor to the luma, different in every frame.
inline Picture420 MovingPicture(int width, int height, int index, int noise = 0)
{
    uint32_t seed = 2166136261u ^ static_cast<uint32_t>(index);
    Picture420 picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3 / 2)};
    uint8_t* y = picture.bytes.data();
    const int boxX = (index * 7) % (width > 32 ? width - 32 : 1);
    const int boxY = (index * 3) % (height > 24 ? height - 24 : 1);
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            const int shifted = col + index * 2;
            int value = 40 + (shifted * 140) / (width + 1) + (row * 60) / (height + 1);
            value += static_cast<int>(12 * std::sin((shifted + row * 0.5) * 0.35)); // texture
            value += ((shifted / 8 + row / 8) & 1) * 10;                            // checkers
            if (col >= boxX && col < boxX + 32 && row >= boxY && row < boxY + 24) {
                value = 230 - value / 4;
            }
            if (noise > 0) {
                seed = seed * 1664525u + 1013904223u;
                value += static_cast<int>(seed >> 16) % (2 * noise + 1) - noise;
            }
            y[static_cast<size_t>(row) * width + col] = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
        }
    }
    uint8_t* cb = y + static_cast<size_t>(width) * height;
    uint8_t* cr = cb + static_cast<size_t>(width / 2) * (height / 2);
    for (int row = 0; row < height / 2; ++row) {
        for (int col = 0; col < width / 2; ++col) {
            const size_t at = static_cast<size_t>(row) * (width / 2) + col;
            cb[at] = static_cast<uint8_t>(128 + ((col + index) * 60) / (width / 2 + 1) - 30);
            cr[at] = static_cast<uint8_t>(128 + (row * 50) / (height / 2 + 1) - 25);
        }
    }
    return picture;
}

// PSNR in dB of a decoded plane against a source plane of width x height samples (rows
// packed). `step` samples the decoded plane at every step-th column and row, which compares a
// full-size decoded chroma channel with the quarter-size source chroma.
inline double PlanePsnr(const uint8_t* source, int width, int height, const uint8_t* decoded, int decodedPitch,
                        int step = 1)
{
    double squares = 0;
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            const double d = double(source[static_cast<size_t>(row) * width + col]) -
                             decoded[static_cast<size_t>(row) * step * decodedPitch + static_cast<size_t>(col) * step];
            squares += d * d;
        }
    }
    const double mse = squares / (double(width) * height);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

inline double LumaPsnr(const Picture420& source, const uint8_t* decoded, int decodedPitch)
{
    return PlanePsnr(source.Y(), source.width, source.height, decoded, decodedPitch);
}

} // namespace testing_support
