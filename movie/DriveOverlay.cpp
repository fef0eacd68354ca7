// The speed and position band of a recording playback (see the header).
#include "movie/DriveOverlay.h"

#include "foundation/Util.h"
#include "platform/Files.h"
#include "recording/CaptureFormat.h"
#include "recording/DriveSensors.h"
#include "recording/Watermark.h"

#include <algorithm>
#include <vector>

namespace {

// The values are 16-bit pixels written straight into the band bitmap, which Follow creates at 16
// bits per pixel.
constexpr uint16_t kInkColour = 0xFFFF;  // white
constexpr uint16_t kRingColour = 0x0000; // black
constexpr uint16_t kBandColour = 0x2104; // dark grey
// The ink and ring buffers that Watermark::DrawLine fills have this full size. The bitmap is then
// cut down to the columns in use.
constexpr int32_t kBandWidth = Watermark::kSecondLineWidth;
constexpr int32_t kBandHeight = Watermark::kImageHeight;

} // namespace

// It is defined here, where Watermark is a complete type, because the header only declares
// Watermark and the unique_ptr needs the complete type to delete it.
DriveOverlay::~DriveOverlay() = default;

std::unique_ptr<DriveOverlay> DriveOverlay::Open(const std::string& source)
{
    // Empty pieces are skipped, so "a\t\tb" gives two files and an empty source gives none, which
    // returns null.
    const Util::StringList files = Util::SplitString(source, "\t", Util::kSkipEmpty);
    if (files.empty()) {
        return nullptr;
    }
    auto overlay = std::make_unique<DriveOverlay>();
    overlay->track = DriveTrack::ForFiles(files);
    platform::File first(files.front(), platform::File::Mode::Read);
    CaptureFormat::Header header;
    // Any of three failures drops the overlay: no track, a first file that does not open, or a
    // header that does not read. The caller then gets null and shows no band.
    if (overlay->track.Empty() || !first.IsOpen() ||
        CaptureFormat::ReadHeader(first, header) != CaptureFormat::HeaderStatus::Ok) {
        return nullptr;
    }
    // The first file's start time is what the reader's position 0 stands for. Follow adds the
    // position to it.
    overlay->recordingStart = header.startTime;
    overlay->metric = DriveTrack::MetricUnits();
    overlay->font = std::make_unique<Watermark>();
    return overlay;
}

void DriveOverlay::Follow(int64_t position)
{
    // A negative position is clamped to 0, so it looks up the fix at the recording's start.
    const uint64_t time = recordingStart + static_cast<uint64_t>(std::max<int64_t>(0, position));
    const GpsFix* fix = track.FixAt(time);
    // With no fix for this time, a default GpsFix is formatted, so the band still shows a line.
    std::string wanted = DriveSensors::FormatLine(fix ? *fix : GpsFix{}, metric);
    // The band is kept when the text has not changed and a band exists. After a failed draw the
    // context is null, so the same text is drawn again on the next call.
    if (wanted == text && context) {
        return;
    }
    text = std::move(wanted);
    std::vector<uint8_t> ink(static_cast<size_t>(kBandWidth) * kBandHeight);
    std::vector<uint8_t> ring(ink.size());
    // When drawing fails, the context is cleared so that Draw shows nothing instead of an old
    // band.
    if (!font || !font->DrawLine(text, ink.data(), ring.data(), kBandWidth)) {
        context.reset();
        return;
    }
    // The band ends a few pixels after the last ink, so a short line gets a short band.
    int32_t used = 0;
    // The band's width is taken from the rightmost ring column. For example, a ring pixel at x =
    // 40 gives used = 41 and width = 44, and the width never exceeds kBandWidth.
    for (int32_t y = 0; y < kBandHeight; ++y) {
        for (int32_t x = 0; x < kBandWidth; ++x) {
            if (ring[y * kBandWidth + x] == Watermark::kInk) {
                used = std::max(used, x + 1);
            }
        }
    }
    width = std::min(kBandWidth, used + 3);
    height = kBandHeight;
    std::vector<uint16_t> pixels(static_cast<size_t>(width) * height, kBandColour);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // The source buffers have rows kBandWidth wide and the band has rows width wide, hence
            // the two strides. Ink takes precedence over ring where both are set.
            if (ink[y * kBandWidth + x] == Watermark::kInk) {
                pixels[y * width + x] = kInkColour;
            } else if (ring[y * kBandWidth + x] == Watermark::kInk) {
                pixels[y * width + x] = kRingColour;
            }
        }
    }
    bitmap = platform::CreateBitmap(width, height, 1, 16, pixels.data());
    // A context is made only when the bitmap exists. Selecting the bitmap into it is what Draw
    // copies from.
    context = bitmap ? platform::CreateCompatibleDC(nullptr) : nullptr;
    if (context) {
        platform::SelectObject(context, bitmap);
    }
}

void DriveOverlay::Draw(const platform::HDC& dc, int32_t windowWidth, int32_t windowHeight, int32_t b) const
{
    if (!context || width <= 0) {
        return;
    }
    // Twice the stamp's size from a 480-line screen up, so it reads from the driver's seat.
    const int32_t scale = std::max(1, windowHeight / 240);
    const int32_t margin = b / 2;
    const int32_t w = std::min(width * scale, windowWidth - 2 * margin);
    // The band's bottom sits 2*b + margin above the window's bottom. For example, with a height of
    // 480 and b = 40, the margin is 20 and top = 480 - 100 - 2*height.
    const int32_t top = windowHeight - 2 * b - margin - height * scale;
    // The band is not drawn when it has no width left in the window or would start above the top.
    if (w <= 0 || top < 0) {
        return;
    }
    // The source width is w/scale. When the window is narrow, the band is cropped on the right
    // rather than squeezed.
    platform::StretchBlt(dc, margin, top, w, height * scale, context, 0, 0, w / scale, height, platform::SRCCOPY);
}
