// One camera frame through the colour converter's per-picture work: MJPEG frames through the
// MJPEG decoder (every sampling, cut short, padded, of another size than the stream's), raw
// frames of every camera format through the pixel loops, with buffers shorter or longer than the
// negotiated format and odd picture sizes.
// Input: the source format byte, the target format byte, width and height (two bytes each,
// little-endian), then the frame as the camera gave it.
// Properties: nothing crashes, reads or writes out of bounds (the buffers are exactly as large as
// the formats say); a converted raw frame has the reference loops' bytes; a decoded MJPEG frame
// has its luma in the studio range, and decoding it to another format gives the YV12 picture
// converted to that format.
#include "FuzzSupport.h"

#include "media/filters/ColourConversion.h"
#include "media/filters/PictureConversion.h"

#include <algorithm>
#include <vector>

namespace {

using media::PixelFormat;

constexpr PixelFormat kSources[] = {PixelFormat::MJPEG, PixelFormat::YUY2, PixelFormat::UYVY,
                                    PixelFormat::YVYU,  PixelFormat::YV12, PixelFormat::RGB565};
// What the converter's output offers.
constexpr PixelFormat kTargets[] = {PixelFormat::YV12, PixelFormat::RGB565, PixelFormat::YUY2, PixelFormat::UYVY,
                                    PixelFormat::YVYU};
// Up to VGA: every sampling's blocks and odd sizes, at a speed that keeps the fuzzer busy.
constexpr int kMaxSide = 640;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    media::VideoFormat from;
    from.format = kSources[input.Byte() % std::size(kSources)];
    PixelFormat to = kTargets[input.Byte() % std::size(kTargets)];
    from.width = 1 + (input.Byte() | (input.Byte() << 8)) % kMaxSide;
    from.height = 1 + (input.Byte() | (input.Byte() << 8)) % kMaxSide;
    from.frameTime = 333333;
    if (to == from.format) {
        to = PixelFormat::YV12 == from.format ? PixelFormat::RGB565 : PixelFormat::YV12;
    }
    // The frame in a buffer of its own size, so that a read past it is caught.
    const std::vector<uint8_t> frame(input.Rest(), input.Rest() + input.RestSize());
    const int w = from.width, h = from.height;
    std::vector<uint8_t> out(media::ImageBytes(to, w, h));

    media::PictureConversion conversion;
    const bool converted = conversion.Convert(from, to, frame.data(), frame.size(), out.data());
    if (from.format != PixelFormat::MJPEG) {
        FUZZ_CHECK(converted == (frame.size() >= media::ImageBytes(from.format, w, h)));
        if (converted) {
            std::vector<uint8_t> expected(out.size());
            FUZZ_CHECK(media::reference::ConvertPicture(from.format, frame.data(), to, expected.data(), w, h));
            FUZZ_CHECK(out == expected);
        }
        return 0;
    }
    if (!converted) {
        return 0;
    }
    std::vector<uint8_t> yv12(media::ImageBytes(PixelFormat::YV12, w, h));
    FUZZ_CHECK(conversion.Convert(from, PixelFormat::YV12, frame.data(), frame.size(), yv12.data()));
    const auto [lo, hi] = std::minmax_element(yv12.begin(), yv12.begin() + static_cast<size_t>(w) * h);
    FUZZ_CHECK(*lo >= 16 && *hi <= 235);
    if (to != PixelFormat::YV12) {
        std::vector<uint8_t> expected(out.size());
        FUZZ_CHECK(media::ConvertPicture(PixelFormat::YV12, yv12.data(), to, expected.data(), w, h));
        FUZZ_CHECK(out == expected);
    } else {
        FUZZ_CHECK(out == yv12);
    }
    return 0;
}
