// Writes the seed corpora of the fuzz targets into fuzz/corpus/ (run from the source folder):
// small capture files in both codecs (whole, cut short, with a bad magic), single frames, and
// settings files. The frames come from the codec library's own encoders.
#include "FuzzSupport.h"

#include "dodidada/dodidada.h"
#include "foundation/Config.h"
#include "recording/CaptureFormat.h"
#include "tests/support/JpegEncode.h"

#include <cstring>
#include <sys/stat.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Paths are relative to the working directory. mkdir's failure, when the folder already exists, is
// ignored.
void Save(const std::string& folder, const std::string& name, const Bytes& bytes)
{
    ::mkdir(("fuzz/corpus/" + folder).c_str(), 0755);
    const std::string path = "fuzz/corpus/" + folder + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(file);
    // An empty corpus entry skips fwrite and is still written as an empty file.
    FUZZ_CHECK(bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    std::fclose(file);
}

// count frames of a moving grey ramp, encoded by the library.
std::vector<Bytes> Encode(const VideoAPI& api, int codec, int width, int height, int count)
{
    // FUZZ_CHECK aborts the seed maker when the library refuses these settings.
    VideoEncoderHandle encoder = api.Encoder.New(width, height, 100000, codec, 256 * 1024, 0, "AUTO", "AUTO");
    FUZZ_CHECK(encoder);
    std::vector<Bytes> frames;
    // Both chroma planes are a quarter of the luma plane and constant (128 and 90). For 16x16 that
    // is 256 luma bytes and 64 for each chroma plane.
    Bytes y(static_cast<size_t>(width) * height), cb(y.size() / 4, 128), cr(y.size() / 4, 90);
    for (int k = 0; k < count; ++k) {
        for (size_t i = 0; i < y.size(); ++i) {
            // i % width is the column, so every row holds the same ramp of 3 per column, shifted
            // by 20 per frame and wrapped by the cast. For example, width 16, column 15, frame 2
            // gives 45 + 40 = 85.
            y[i] = static_cast<uint8_t>(i % width * 3 + k * 20);
        }
        const int size = api.Encoder.Encode(encoder, y.data(), cb.data(), cr.data());
        FUZZ_CHECK(size > 0);
        // The encoder's buffer is copied into its own vector right away, before the next Encode
        // call, so each frame keeps its own bytes.
        const uint8_t* data = api.Encoder.GetData(encoder);
        frames.emplace_back(data, data + size);
    }
    api.Encoder.Release(encoder);
    return frames;
}

// Builds the header, then one record per frame: the 4-byte little-endian size s, the frame, zeros
// filling it out to s bytes, and the same 4 size bytes again.
Bytes CaptureFile(CaptureFormat::Codec codec, int width, int height, const std::vector<Bytes>& frames)
{
    const uint64_t start = 133000000000000000ull;
    CaptureFormat::Header header = CaptureFormat::MakeHeader(codec, width, height, 100000, start);
    // With three frames, the end lies 3000000 after the start.
    header.endTime = start + frames.size() * 1000000ull;
    const auto head = CaptureFormat::EncodeHeader(header);
    Bytes file(head.begin(), head.end());
    for (const Bytes& frame : frames) {
        const uint32_t s = CaptureFormat::PayloadSize(static_cast<uint32_t>(frame.size()));
        // Little-endian: s = 0x123 gives the bytes 23 01 00 00.
        const uint8_t size[4] = {static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s >> 16),
                                 static_cast<uint8_t>(s >> 24)};
        file.insert(file.end(), size, size + 4);
        file.insert(file.end(), frame.begin(), frame.end());
        file.insert(file.end(), s - frame.size(), 0);
        file.insert(file.end(), size, size + 4);
    }
    return file;
}

// The prefix bytes are what each target reads through fuzz::Input before Rest() hands it the file.
Bytes Prefixed(const Bytes& prefix, const Bytes& rest)
{
    Bytes out = prefix;
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A camera frame for fuzz_camera: source and target format indices, width and height.
Bytes CameraFrame(uint8_t from, uint8_t to, int width, int height, const Bytes& frame)
{
    // Width and height are stored less one, as 16-bit little-endian values. For example, 48x32
    // becomes 47, 0, 31, 0.
    const int w = width - 1, h = height - 1;
    return Prefixed({from, to, static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(h),
                     static_cast<uint8_t>(h >> 8)},
                    frame);
}

// A colourful RGB picture as a camera of that sampling would send it.
Bytes CameraJpeg(int width, int height, int lumaV, int chromaV, int lumaH = 2, bool grey = false)
{
    // Bytes of i*7 + i/97, wrapped by the cast, so neighbouring samples differ and the colour does
    // not repeat in step with the rows.
    Bytes rgb(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < rgb.size(); ++i) {
        rgb[i] = static_cast<uint8_t>(i * 7 + i / 97);
    }
    testing_support::JpegOptions options;
    options.quality = 75;
    options.lumaHSampling = lumaH;
    options.lumaVSampling = lumaV;
    options.chromaVSampling = chromaV;
    options.grayscale = grey;
    // More than 10 blocks an MCU need a scan per component.
    options.scanPerComponent = lumaH * lumaV + 2 * chromaV > 10;
    return testing_support::EncodeRgbJpeg(rgb, width, height, options);
}

void SaveCameraSeeds()
{
    // Source formats: 0 MJPEG, 1 YUY2, 2 UYVY, 3 YVYU, 4 YV12, 5 RGB565; targets: 0 YV12, 1 RGB565,
    // 2 YUY2, 3 UYVY, 4 YVYU.
    const Bytes j420 = CameraJpeg(48, 32, 2, 1);
    Save("camera", "mjpeg-420", CameraFrame(0, 0, 48, 32, j420));
    Save("camera", "mjpeg-422-yuy2", CameraFrame(0, 2, 33, 17, CameraJpeg(33, 17, 1, 1)));
    Save("camera", "mjpeg-422-2x2-1x2-rgb565", CameraFrame(0, 1, 40, 24, CameraJpeg(40, 24, 2, 2)));
    Save("camera", "mjpeg-444-uyvy", CameraFrame(0, 3, 24, 16, CameraJpeg(24, 16, 1, 1, 1)));
    Save("camera", "mjpeg-grey", CameraFrame(0, 0, 17, 9, CameraJpeg(17, 9, 1, 1, 1, true)));
    // The raw path's row tables hold 16 rows; these samplings need 24 and 32.
    Save("camera", "mjpeg-2x3-1x3", CameraFrame(0, 0, 40, 30, CameraJpeg(40, 30, 3, 3)));
    Save("camera", "mjpeg-2x4-1x2-yvyu", CameraFrame(0, 4, 32, 40, CameraJpeg(32, 40, 4, 2)));
    // Damaged variants of the 4:2:0 picture: half its bytes, 300 zero bytes after its end, and its
    // bytes declared as a 64x32 frame.
    Save("camera", "mjpeg-cut", CameraFrame(0, 0, 48, 32, Bytes(j420.begin(), j420.begin() + j420.size() / 2)));
    Bytes padded = j420;
    padded.insert(padded.end(), 300, 0);
    Save("camera", "mjpeg-padded", CameraFrame(0, 1, 48, 32, padded));
    Save("camera", "mjpeg-other-size", CameraFrame(0, 0, 64, 32, j420));
    // 33*2*17 = 1122 bytes of i*13, wrapped. The odd-width YUY2 seed takes all of it. The UYVY
    // seed takes 5 fewer. The 16x8 YVYU seed gets far more than the 256 bytes of two per pixel.
    Bytes raw(static_cast<size_t>(33) * 2 * 17);
    for (size_t i = 0; i < raw.size(); ++i) {
        raw[i] = static_cast<uint8_t>(i * 13);
    }
    Save("camera", "yuy2-odd", CameraFrame(1, 0, 33, 17, raw));
    Save("camera", "uyvy-short", CameraFrame(2, 1, 33, 17, Bytes(raw.begin(), raw.end() - 5)));
    Save("camera", "yvyu-padded", CameraFrame(3, 3, 16, 8, raw));
    // 21*11 luma bytes plus two chroma planes of 11x6, the halves rounded up: 231 + 132 = 363
    // bytes.
    Save("camera", "yv12", CameraFrame(4, 1, 21, 11, Bytes(raw.begin(), raw.begin() + 21 * 11 + 2 * 11 * 6)));
    Save("camera", "rgb565", CameraFrame(5, 2, 15, 7, Bytes(raw.begin(), raw.begin() + 15 * 7 * 2)));
}

} // namespace

int main()
{
    VideoAPI api{};
    VideoAPIHandle handle;
    // Without the codec library's function table no frame can be encoded, so the seed maker
    // aborts.
    FUZZ_CHECK(GetVideoAPI(&api, &handle));
    ::mkdir("fuzz/corpus", 0755);

    const std::vector<Bytes> jpeg = Encode(api, VideoAPI::MJPEG, 16, 16, 3);
    const std::vector<Bytes> h263 = Encode(api, VideoAPI::H263, 64, 48, 3);
    const Bytes mjpegFile = CaptureFile(CaptureFormat::Codec::MJpeg, 16, 16, jpeg);
    const Bytes h263File = CaptureFile(CaptureFormat::Codec::H263, 64, 48, h263);
    // Nine bytes short: the last record loses its trailing size copy and 5 more bytes.
    Bytes cutFile(mjpegFile.begin(), mjpegFile.end() - 9);
    Bytes badMagic = mjpegFile;
    badMagic[3] = 'X';

    const struct {
        const char* name;
        const Bytes* file;
    } files[] = {{"mjpeg", &mjpegFile}, {"h263", &h263File}, {"cut", &cutFile}, {"badmagic", &badMagic}};
    for (const auto& f : files) {
        // The three leading bytes are the export target's operation bytes. Zeros are the plain
        // case; 3, 1, 2 is the variant named two-span.
        Save("catalogue_export", f.name, Prefixed({0, 0, 0}, *f.file));
        Save("catalogue_export", std::string(f.name) + "-two-span", Prefixed({3, 1, 2}, *f.file));
        // Read by FuzzReader as eight operations. 0x20 seeks to (8 - 8)/48 of the duration, the
        // start. 1, 1 and 2 step forward twice and back once. 3 plays normally, 0x07 plays fast
        // (bit 4 set). 0x80 seeks to (32 - 8)/48, half way. 0 seeks before the start.
        Save("reader", f.name, Prefixed({0x20, 1, 1, 2, 3, 0x07, 0x80, 0}, *f.file));
    }

    // Mode, width and height bytes for FuzzDecode. 15 gives 1 + 15 = 16 pixels, and 63, 47 give
    // 64x48. Mode 0x06 has bit 1 set for RGB555 and (6 >> 2) % 6 = 1 for YUY2. Mode 0x0D has bit 0
    // set for H.263 and (13 >> 2) = 3 for UYVY.
    Save("decode", "jpeg", Prefixed({0x00, 15, 15}, jpeg[0]));
    Save("decode", "jpeg-555-yuy2", Prefixed({0x06, 15, 15}, jpeg[1]));
    Save("decode", "h263", Prefixed({0x01, 63, 47}, h263[0]));
    Save("decode", "h263-uyvy", Prefixed({0x0D, 63, 47}, h263[0]));

    SaveCameraSeeds();

    Save("config", "readme", Text(R"(<?xml version="1.0" encoding="utf-8"?>
<root>
  <Application>
    <Output maxFileSize="16384" maxTotalSize="2097152"/>
    <Camera format="640 x 480 @ 15"/>
  </Application>
  <Encoder><Mpeg bitrate="2048" maxFps="15"/></Encoder>
</root>
)"));
    Save("config", "builtin", Text(Config::BuiltInDocument()));
    // Entity references, raw non-ASCII bytes, a number with trailing letters, a single-quoted
    // attribute and an XML comment, all in one document.
    Save("config", "entities", Text("<root><Application><Name>A &amp; B &lt;\xc3\xa4&gt;</Name>"
                                    "<Output bufferSize=\"12abc\" x='&quot;'/><!-- note --></Application></root>"));
    return 0;
}
