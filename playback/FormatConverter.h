// Turns one video picture, in any of the formats the camera or the recording reader delivers,
// into tightly packed 16-bit RGB rows (little-endian, one row after the other) for a bitmap.
//
// Threads: no shared state besides the profiler's atomics; callers own their buffers, so the
// camera's streaming thread and the reader's worker thread may convert at the same time.
#pragma once

#include "media/framework/MediaType.h"
#include "platform/Result.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace FormatConverter {

// Pixel layouts of sources and targets. RGB24 is only ever a target that is not converted to;
// as a source it is as unknown as Unknown.
enum class Layout { Unknown, YV12, YUY2, YVYU, UYVY, RGB565, RGB555, RGB24 };

// Which loops do the work. Auto takes the fastest loops this processor runs; the others exist so
// that tests and benchmarks can hold them against each other.
enum class Engine { Auto, Reference, Sse2, Avx2 };

// Largest width or height accepted from a format block, in pixels: a larger value is a damaged
// header, and its buffer would not fit in memory.
constexpr int32_t kMaxDimension = 16384;

struct SourcePicture {
    Layout layout = Layout::Unknown;
    int32_t width = 0;             // pixels, from the bitmap header
    int32_t height = 0;            // pixels, from the bitmap header; negative for a top-down picture
    uint16_t bitCount = 0;         // bits per pixel, from the bitmap header (sets the packed row length)
    const uint8_t* data = nullptr; // first byte of the picture
    size_t size = 0;               // bytes valid at data
};

// Bytes the source must hold for its width, height and bit count (0 for an unknown layout).
size_t RequiredSourceBytes(const SourcePicture& source);

// Converts source into buffer as target (RGB565 or RGB555), timed as the "Convert" profiler
// section. swapSize exchanges width and height first (the picture has been turned a quarter).
//   S_OK    converted; or target is not a 16-bit RGB layout, buffer untouched
//   E_FAIL  unknown source layout: buffer holds width x height x 2 bytes of 0xFF
//   E_FAIL  reported: size out of range (buffer emptied), or the data is missing or shorter
//           than the picture needs (buffer resized, its old bytes kept)
HRESULT Convert(const SourcePicture& source, Layout target, bool swapSize, std::vector<uint8_t>& buffer,
                Engine engine = Engine::Auto);

// Converts without the profiler section, for callers that time themselves.
HRESULT ConvertPicture(const SourcePicture& source, Layout target, bool swapSize, std::vector<uint8_t>& buffer,
                       Engine engine = Engine::Auto);

// The layout of a media subtype; Unknown for any subtype outside the table.
Layout LayoutOf(const GUID& subtype);

// True when this build and processor run the engine's loops (Auto and Reference always run).
// An engine that is not available falls back to the reference loops.
bool EngineAvailable(Engine engine);

} // namespace FormatConverter

struct IMediaSample;

// Converts one sample, described by mediaType (whose format block is a VIDEOINFOHEADER), into
// buffer as the 16-bit RGB subtype given, timed as the "Convert" profiler section. With rotated
// set, width and height are exchanged when the rotation turns pictures an odd number of quarter
// turns (the sample already holds the turned picture). Results as FormatConverter::Convert; E_FAIL
// with a report when mediaType or its format block is missing or too short.
HRESULT ConvertData(const AM_MEDIA_TYPE* mediaType, const GUID& subtype, IMediaSample* sample,
                    std::vector<uint8_t>& buffer, bool rotated);
