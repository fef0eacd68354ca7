// What the camera's own MJPEG costs on the card per hour when it is recorded as it came: reads
// packed RGB pictures (3 bytes a pixel, rows top first) of WIDTH x HEIGHT from standard input,
// makes each the JPEG a USB camera sends (libjpeg-turbo at QUALITY, 4:2:2, no Huffman tables),
// stamps it through the recorder's pass-through with today's date and time stamp, and prints the
// mean camera frame, the mean recorded frame (with its record's size fields) and the storage per
// hour at 30 and at 15 frames a second. MJPEG codes each picture by itself, so motion changes
// nothing here; the picture's detail and noise do. bench/storage_per_hour.sh feeds it scenes.
// Usage: bench_storage WIDTH HEIGHT [QUALITY] < pictures.rgb
#include "recording/CaptureFormat.h"
#include "recording/JpegPassThrough.h"
#include "recording/Watermark.h"
#include "support/JpegEncode.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// A camera's frame: the encoder's output without its DHT segment.
std::vector<uint8_t> CameraFrame(const std::vector<uint8_t>& rgb, int width, int height, int quality)
{
    testing_support::JpegOptions options;
    options.lumaVSampling = 1;
    options.quality = quality;
    const std::vector<uint8_t> jpeg = testing_support::EncodeRgbJpeg(rgb, width, height, options);
    return testing_support::WithoutHuffmanTables(jpeg);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_storage WIDTH HEIGHT [QUALITY] < pictures.rgb\n");
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    const int quality = argc > 3 ? std::atoi(argv[3]) : 85;
    if (width <= 0 || height <= 0 || quality < 1 || quality > 100) {
        std::fprintf(stderr, "bench_storage: WIDTH and HEIGHT above 0, QUALITY 1 to 100\n");
        return 2;
    }
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    Watermark watermark;
    JpegPassThrough pass;
    const JpegPassThrough::Painter paint = [&](uint8_t* p, int w, int h) { watermark.Apply(p, w, h); };
    std::vector<uint8_t> recorded;
    double cameraBytes = 0, recordedBytes = 0;
    long frames = 0;
    while (std::fread(rgb.data(), 1, rgb.size(), stdin) == rgb.size()) {
        const std::vector<uint8_t> frame = CameraFrame(rgb, width, height, quality);
        if (pass.Process(frame.data(), frame.size(), Watermark::kImageWidth, Watermark::kImageHeight, paint, recorded) !=
            JpegPassThrough::Outcome::Stamped) {
            std::fprintf(stderr, "bench_storage: frame %ld not taken: %s\n", frames, pass.Reason().c_str());
            return 1;
        }
        cameraBytes += static_cast<double>(frame.size());
        recordedBytes += static_cast<double>(recorded.size() + CaptureFormat::kRecordOverhead);
        ++frames;
    }
    if (frames == 0) {
        std::fprintf(stderr, "bench_storage: no whole picture of %d x %d on standard input\n", width, height);
        return 1;
    }
    const double perFrame = recordedBytes / static_cast<double>(frames);
    const double gb30 = perFrame * 30 * 3600 / 1e9, gb15 = perFrame * 15 * 3600 / 1e9;
    std::printf("%dx%d q%d: %ld frames, camera frame %.1f KB, recorded frame %.1f KB, %.1f Mbit/s at 30 fps, "
                "%.1f GB/h at 30 fps, %.1f GB/h at 15 fps\n",
                width, height, quality, frames, cameraBytes / static_cast<double>(frames) / 1024, perFrame / 1024,
                perFrame * 30 * 8 / 1e6, gb30, gb15);
    return 0;
}
