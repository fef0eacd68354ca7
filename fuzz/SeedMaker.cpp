// Writes the seed corpora of the fuzz targets into fuzz/corpus/ (run from the source folder):
// small capture files in both codecs (whole, cut short, with a bad magic), single frames, and
// settings files. The frames come from the codec library's own encoders.
#include "FuzzSupport.h"

#include "dodidada/dodidada.h"
#include "foundation/Config.h"
#include "recording/CaptureFormat.h"

#include <cstring>
#include <sys/stat.h>

namespace {

using Bytes = std::vector<uint8_t>;

void Save(const std::string& folder, const std::string& name, const Bytes& bytes)
{
    ::mkdir(("fuzz/corpus/" + folder).c_str(), 0755);
    const std::string path = "fuzz/corpus/" + folder + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(file);
    FUZZ_CHECK(bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    std::fclose(file);
}

// count frames of a moving grey ramp, encoded by the library.
std::vector<Bytes> Encode(const VideoAPI& api, int codec, int width, int height, int count)
{
    VideoEncoderHandle encoder = api.Encoder.New(width, height, 100000, codec, 256 * 1024, 0, "AUTO", "AUTO");
    FUZZ_CHECK(encoder);
    std::vector<Bytes> frames;
    Bytes y(static_cast<size_t>(width) * height), cb(y.size() / 4, 128), cr(y.size() / 4, 90);
    for (int k = 0; k < count; ++k) {
        for (size_t i = 0; i < y.size(); ++i) {
            y[i] = static_cast<uint8_t>(i % width * 3 + k * 20);
        }
        const int size = api.Encoder.Encode(encoder, y.data(), cb.data(), cr.data());
        FUZZ_CHECK(size > 0);
        const uint8_t* data = api.Encoder.GetData(encoder);
        frames.emplace_back(data, data + size);
    }
    api.Encoder.Release(encoder);
    return frames;
}

Bytes CaptureFile(CaptureFormat::Codec codec, int width, int height, const std::vector<Bytes>& frames)
{
    const uint64_t start = 133000000000000000ull;
    CaptureFormat::Header header = CaptureFormat::MakeHeader(codec, width, height, 100000, start);
    header.endTime = start + frames.size() * 1000000ull;
    const auto head = CaptureFormat::EncodeHeader(header);
    Bytes file(head.begin(), head.end());
    for (const Bytes& frame : frames) {
        const uint32_t s = CaptureFormat::PayloadSize(static_cast<uint32_t>(frame.size()));
        const uint8_t size[4] = {static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s >> 16),
                                 static_cast<uint8_t>(s >> 24)};
        file.insert(file.end(), size, size + 4);
        file.insert(file.end(), frame.begin(), frame.end());
        file.insert(file.end(), s - frame.size(), 0);
        file.insert(file.end(), size, size + 4);
    }
    return file;
}

Bytes Prefixed(const Bytes& prefix, const Bytes& rest)
{
    Bytes out = prefix;
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

} // namespace

int main()
{
    VideoAPI api{};
    VideoAPIHandle handle;
    FUZZ_CHECK(GetVideoAPI(&api, &handle));
    ::mkdir("fuzz/corpus", 0755);

    const std::vector<Bytes> jpeg = Encode(api, VideoAPI::MJPEG, 16, 16, 3);
    const std::vector<Bytes> h263 = Encode(api, VideoAPI::H263, 64, 48, 3);
    const Bytes mjpegFile = CaptureFile(CaptureFormat::Codec::MJpeg, 16, 16, jpeg);
    const Bytes h263File = CaptureFile(CaptureFormat::Codec::H263, 64, 48, h263);
    Bytes cutFile(mjpegFile.begin(), mjpegFile.end() - 9);
    Bytes badMagic = mjpegFile;
    badMagic[3] = 'X';

    const struct {
        const char* name;
        const Bytes* file;
    } files[] = {{"mjpeg", &mjpegFile}, {"h263", &h263File}, {"cut", &cutFile}, {"badmagic", &badMagic}};
    for (const auto& f : files) {
        Save("catalogue_export", f.name, Prefixed({0, 0, 0}, *f.file));
        Save("catalogue_export", std::string(f.name) + "-two-span", Prefixed({3, 1, 2}, *f.file));
        Save("reader", f.name, Prefixed({0x20, 1, 1, 2, 3, 0x07, 0x80, 0}, *f.file));
    }

    Save("decode", "jpeg", Prefixed({0x00, 15, 15}, jpeg[0]));
    Save("decode", "jpeg-555-yuy2", Prefixed({0x06, 15, 15}, jpeg[1]));
    Save("decode", "h263", Prefixed({0x01, 63, 47}, h263[0]));
    Save("decode", "h263-uyvy", Prefixed({0x0D, 63, 47}, h263[0]));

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
    Save("config", "entities", Text("<root><Application><Name>A &amp; B &lt;\xc3\xa4&gt;</Name>"
                                    "<Output bufferSize=\"12abc\" x='&quot;'/><!-- note --></Application></root>"));
    return 0;
}
