// One frame record through frame decoding, and the fast pixel loops held against the reference
// loops. Input: a mode byte (codec, RGB565 or RGB555, picture layout), width and height bytes,
// then the record's payload.
// Properties: nothing crashes or reads out of bounds; libjpeg's fast path (RGBX strips packed in
// the cache) gives the reference path's pixels, and so does showing the last picture again;
// every converter engine this processor runs gives the reference engine's bytes.
#include "FuzzCodecLibrary.h"

#include "media/framework/MediaResult.h"
#include "playback/FormatConverter.h"
#include "playback/VideoDecoder.h"

#include <cstring>

namespace {

using FormatConverter::Engine;
using FormatConverter::Layout;
using VideoDecoding::RgbFormat;

void CheckEngines(const FormatConverter::SourcePicture& picture, Layout target)
{
    std::vector<uint8_t> reference;
    const HRESULT referenceResult = FormatConverter::ConvertPicture(picture, target, false, reference, Engine::Reference);
    for (const Engine engine : {Engine::Sse2, Engine::Avx2}) {
        if (!FormatConverter::EngineAvailable(engine)) {
            continue;
        }
        std::vector<uint8_t> fast;
        const HRESULT fastResult = FormatConverter::ConvertPicture(picture, target, false, fast, engine);
        FUZZ_CHECK(fastResult == referenceResult);
        if (SUCCEEDED(referenceResult)) {
            FUZZ_CHECK(fast == reference);
        }
    }
}

} // namespace

FUZZ_KEEP_CODEC_LIBRARY

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const uint8_t mode = input.Byte();
    const int width = 1 + input.Byte() % 96;
    const int height = 1 + input.Byte() % 96;
    const uint8_t* payload = input.Rest();
    const size_t payloadSize = input.RestSize();
    const RgbFormat format = (mode & 2) ? RgbFormat::RGB555 : RgbFormat::RGB565;
    const size_t pictureBytes = static_cast<size_t>(width) * height * 2;

    VideoDecoder decoder(fuzz::CodecLibrary(), width, height);
    std::vector<uint8_t> fast(pictureBytes);
    if ((mode & 1) == 0) {
        FUZZ_CHECK(decoder.PrepareJpeg());
        const bool fastOk = decoder.DecodeJpeg(payload, payloadSize, fast.data(), format);
        std::vector<uint8_t> reference;
        const bool referenceOk = VideoDecoder::DecodeJpegReference(payload, payloadSize, width, height, format, reference);
        FUZZ_CHECK(fastOk == referenceOk);
        if (fastOk) {
            FUZZ_CHECK(fast == reference);
            std::vector<uint8_t> again(pictureBytes);
            FUZZ_CHECK(decoder.Convert(again.data(), format));
            FUZZ_CHECK(again == fast);
        }
    } else if (decoder.PrepareH263(66666, "AUTO", "AUTO")) {
        if (decoder.DecodeH263(payload, payloadSize)) {
            FUZZ_CHECK(decoder.Convert(fast.data(), format));
        }
    }

    // The payload as pixels: RGBX packing against the per-pixel reference...
    const size_t pixels = payloadSize / 4;
    std::vector<uint8_t> packed(pixels * 2);
    VideoDecoding::ConvertRgbx(payload, pixels, format, packed.data());
    for (size_t i = 0; i < pixels; ++i) {
        const uint16_t expected =
            VideoDecoding::PackRgb(payload[4 * i], payload[4 * i + 1], payload[4 * i + 2], format);
        FUZZ_CHECK(packed[2 * i] == static_cast<uint8_t>(expected) && packed[2 * i + 1] == (expected >> 8));
    }
    // ...and as a camera picture through every converter engine.
    static const struct {
        Layout layout;
        uint16_t bits;
    } kLayouts[] = {{Layout::YV12, 12}, {Layout::YUY2, 16}, {Layout::YVYU, 16},
                    {Layout::UYVY, 16}, {Layout::RGB565, 16}, {Layout::RGB555, 16}};
    const auto& chosen = kLayouts[(mode >> 2) % 6];
    FormatConverter::SourcePicture picture;
    picture.layout = chosen.layout;
    picture.width = width;
    picture.height = (mode & 0x80) ? -height : height;
    picture.bitCount = chosen.bits;
    picture.data = payload;
    picture.size = payloadSize;
    CheckEngines(picture, (mode & 0x40) ? Layout::RGB555 : Layout::RGB565);
    return 0;
}
