// The test pattern's JPEG, kept as restart segments and encoded again where it changes.
#include "media/filters/TestPatternJpeg.h"

#include "platform/Trace.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <jpeglib.h>

namespace media {

namespace {

// With luma sampled 2x1 and chroma 1x1 an MCU covers 16 x 8 pixels, so the planes are padded to
// these sizes and libjpeg takes eight rows of every component per write.
constexpr int kMcuWidth = 16, kMcuHeight = 8; // 4:2:2: two luma blocks side by side

// Studio-range samples (the pattern's) to JPEG's full range.
struct FullRangeTables {
    std::array<uint8_t, 256> luma, chroma;
    FullRangeTables()
    {
        for (int i = 0; i < 256; ++i) {
            // Rounded (i - 16) * 255 / 219, clamped: 16 gives 0, and 235 gives 111909 / 438 = 255.
            luma[i] = static_cast<uint8_t>(std::clamp(((i - 16) * 255 * 2 + 219) / (219 * 2), 0, 255));
            const int c = (i - 128) * 255;
            // Rounds (i - 128) * 255 / 224 half away from zero around 128: 240 gives 128 + 28672 /
            // 224 = 256, clamped to 255, and 16 gives 0.
            chroma[i] = static_cast<uint8_t>(std::clamp(128 + (c >= 0 ? c + 112 : c - 112) / 224, 0, 255));
        }
    }
};

// The tables are built on the first call only.
const FullRangeTables& FullRange()
{
    static const FullRangeTables tables;
    return tables;
}

// Start and end of each restart segment of a JPEG's scan (markers left out), and where the scan's
// data begins. False when the bytes are not a single-scan JPEG as this encoder makes them.
bool SplitScan(const std::vector<uint8_t>& jpeg, size_t& dataStart, std::vector<std::pair<size_t, size_t>>& parts)
{
    parts.clear();
    // Each marker before the scan carries a two-byte big-endian length that counts itself, so the
    // walk jumps marker to marker until SOS (0xDA). dataStart stays 0 until then, which works
    // because a real scan start is never before offset 2.
    size_t at = 2; // after SOI
    dataStart = 0;
    while (at + 4 <= jpeg.size() && dataStart == 0) {
        if (jpeg[at] != 0xFF) {
            return false;
        }
        const uint8_t marker = jpeg[at + 1];
        const size_t length = static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
        at += 2 + length;
        if (marker == 0xDA) {
            dataStart = at;
        }
    }
    if (dataStart == 0) {
        return false;
    }
    size_t begin = dataStart;
    // In the entropy data only 0xFF00 (stuffing), RST0..RST7 and EOI are expected; any other
    // marker rejects the layout.
    for (size_t i = dataStart; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] != 0xFF || jpeg[i + 1] == 0x00) {
            continue; // entropy data, or a stuffed 0xFF
        }
        const uint8_t marker = jpeg[i + 1];
        if (marker >= 0xD0 && marker <= 0xD7) {
            parts.emplace_back(begin, i);
            begin = i + 2;
            // Skips the marker byte, so the next segment starts right after the restart marker.
            ++i;
        } else if (marker == 0xD9) {
            parts.emplace_back(begin, i);
            return true;
        } else {
            return false;
        }
    }
    return false;
}

} // namespace

// Wraps one libjpeg compressor that is reused for every encode. client_data points back here so
// the callbacks, plain functions, can reach the output vector and the escape point.
struct TestPatternJpeg::Encoder {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_destination_mgr destination{};
    std::vector<uint8_t>* target = nullptr; // the output of the running encode
    std::jmp_buf escape{};
    char message[JMSG_LENGTH_MAX] = {};

    Encoder()
    {
        info.err = jpeg_std_error(&errors);
        // libjpeg's error_exit must not return, so it keeps the text and jumps back into Encode.
        errors.error_exit = [](j_common_ptr common) {
            Encoder* self = static_cast<Encoder*>(common->client_data);
            (*common->err->format_message)(common, self->message);
            std::longjmp(self->escape, 1);
        };
        errors.output_message = [](j_common_ptr) {};
        info.client_data = this;
        // The error manager has to be in place before jpeg_create_compress.
        jpeg_create_compress(&info);
        // Into a vector that grows as needed and keeps its room from frame to frame.
        destination.init_destination = [](j_compress_ptr c) {
            Encoder* self = static_cast<Encoder*>(c->client_data);
            std::vector<uint8_t>& out = *self->target;
            // A vector that held 90 KB last time is sized to its capacity without reallocating; a
            // new one starts at 64 KiB.
            out.resize(std::max<size_t>(out.capacity(), 64 * 1024));
            c->dest->next_output_byte = out.data();
            c->dest->free_in_buffer = out.size();
        };
        destination.empty_output_buffer = [](j_compress_ptr c) -> boolean {
            Encoder* self = static_cast<Encoder*>(c->client_data);
            std::vector<uint8_t>& out = *self->target;
            const size_t used = out.size();
            // Called only when the whole buffer is full, so size() is the count written. The
            // pointer is taken again because resizing can move the data.
            out.resize(used * 2);
            c->dest->next_output_byte = out.data() + used;
            c->dest->free_in_buffer = out.size() - used;
            return TRUE;
        };
        destination.term_destination = [](j_compress_ptr c) {
            Encoder* self = static_cast<Encoder*>(c->client_data);
            // Trims the vector to the bytes actually written.
            self->target->resize(self->target->size() - c->dest->free_in_buffer);
        };
        info.dest = &destination;
    }
    ~Encoder() { jpeg_destroy_compress(&info); }

    // Encodes the w x h pixels at (x, y) of the planes as one JPEG with a restart marker every
    // restartMcus MCUs.
    bool Encode(const TestPatternJpeg& p, int x, int y, int w, int h, std::vector<uint8_t>& out)
    {
        // Must be set before jpeg_start_compress, which calls init_destination.
        target = &out;
        if (setjmp(escape) != 0) {
            platform::Trace(3, std::string("Test pattern JPEG not made: ") + message);
            // Resets the compressor so the next Encode can start afresh.
            jpeg_abort_compress(&info);
            return false;
        }
        info.image_width = static_cast<JDIMENSION>(w);
        info.image_height = static_cast<JDIMENSION>(h);
        info.input_components = 3;
        info.in_color_space = JCS_YCbCr;
        jpeg_set_defaults(&info);
        jpeg_set_colorspace(&info, JCS_YCbCr);
        // The planes are handed over already subsampled, so libjpeg does no colour conversion or
        // downsampling.
        info.raw_data_in = TRUE;
        info.comp_info[0].h_samp_factor = 2;
        info.comp_info[0].v_samp_factor = 1;
        for (int c = 1; c < 3; ++c) {
            info.comp_info[c].h_samp_factor = 1;
            info.comp_info[c].v_samp_factor = 1;
        }
        jpeg_set_quality(&info, kQuality, TRUE);
        // One restart segment per segmentMcus MCUs. Each restart resets the DC predictors, so a
        // segment's bytes do not depend on earlier segments; that is what lets single segments be
        // replaced.
        info.restart_interval = static_cast<unsigned int>(p.segmentMcus);
        jpeg_start_compress(&info, TRUE);
        std::array<JSAMPROW, kMcuHeight> yRows{}, cbRows{}, crRows{};
        JSAMPARRAY planes[3] = {yRows.data(), cbRows.data(), crRows.data()};
        const size_t chromaWidth = static_cast<size_t>(p.paddedWidth / 2);
        // Rows past h up to the next multiple of 8 come from the padding of the planes.
        for (int top = 0; top < h; top += kMcuHeight) {
            for (int r = 0; r < kMcuHeight; ++r) {
                const size_t row = static_cast<size_t>(y + top + r);
                yRows[r] = const_cast<uint8_t*>(p.luma.data()) + row * p.paddedWidth + x;
                cbRows[r] = const_cast<uint8_t*>(p.cb.data()) + row * chromaWidth + x / 2;
                crRows[r] = const_cast<uint8_t*>(p.cr.data()) + row * chromaWidth + x / 2;
            }
            jpeg_write_raw_data(&info, planes, kMcuHeight);
        }
        jpeg_finish_compress(&info);
        return true;
    }
};

// Encoder is a complete type only in this file, which is also why the destructor below is defined
// here.
TestPatternJpeg::TestPatternJpeg() : encoder(std::make_unique<Encoder>()) {}

TestPatternJpeg::~TestPatternJpeg() = default;

void TestPatternJpeg::TakeRect(const uint8_t* yv12, const PictureRect& rect)
{
    const FullRangeTables& range = FullRange();
    // x0 goes down to even so chroma sample x0 / 2 covers both its columns; y0 stays as is because
    // 4:2:2 keeps a chroma row for every picture row.
    const int x0 = std::max(rect.x0, 0) & ~1, y0 = std::max(rect.y0, 0);
    const int x1 = std::min(rect.x1, width), y1 = std::min(rect.y1, height);
    const int cw = ChromaSize(width), ch = ChromaSize(height);
    // YV12 stores V before U.
    const uint8_t* vPlane = yv12 + static_cast<size_t>(width) * height;
    const uint8_t* uPlane = vPlane + static_cast<size_t>(cw) * ch;
    const size_t chromaWidth = static_cast<size_t>(paddedWidth / 2);
    for (int y = y0; y < y1; ++y) {
        const uint8_t* in = yv12 + static_cast<size_t>(y) * width;
        uint8_t* out = luma.data() + static_cast<size_t>(y) * paddedWidth;
        for (int x = x0; x < x1; ++x) {
            out[x] = range.luma[in[x]];
        }
        // 4:2:0 to 4:2:2: each chroma row serves two picture rows.
        const uint8_t* u = uPlane + static_cast<size_t>(y / 2) * cw;
        const uint8_t* v = vPlane + static_cast<size_t>(y / 2) * cw;
        uint8_t* b = cb.data() + static_cast<size_t>(y) * chromaWidth;
        uint8_t* r = cr.data() + static_cast<size_t>(y) * chromaWidth;
        // For example, columns 3..9 become x0 = 2, so chroma starts at column 1.
        for (int c = x0 / 2; c < ChromaSize(x1); ++c) {
            b[c] = range.chroma[u[c]];
            r[c] = range.chroma[v[c]];
        }
    }
}

bool TestPatternJpeg::Reset(const uint8_t* yv12, int w, int h)
{
    width = w;
    height = h;
    // For example 176 x 144 gives 11 MCUs a row; no length from 8 to 2 divides 11, so segmentMcus
    // ends at 1, with 11 columns and 18 rows of segments. 1920 x 1080 gives 15 columns of 8 MCUs
    // and 135 rows.
    paddedWidth = (w + kMcuWidth - 1) / kMcuWidth * kMcuWidth;
    paddedHeight = (h + kMcuHeight - 1) / kMcuHeight * kMcuHeight;
    const int mcus = paddedWidth / kMcuWidth;
    // Segments must not run from one MCU row into the next, so their length divides the row.
    segmentMcus = 8;
    while (mcus % segmentMcus != 0) {
        --segmentMcus;
    }
    columns = mcus / segmentMcus;
    rows = paddedHeight / kMcuHeight;
    luma.assign(static_cast<size_t>(paddedWidth) * paddedHeight, 0);
    // Chroma planes are half as wide as luma; padding is luma 0 and chroma 128.
    cb.assign(luma.size() / 2, 128);
    cr.assign(luma.size() / 2, 128);
    TakeRect(yv12, {0, 0, width, height});

    size_t dataStart = 0;
    std::vector<std::pair<size_t, size_t>> parts;
    if (!encoder->Encode(*this, 0, 0, width, height, encoded)) {
        return false;
    }
    // Segments are indexed as row * columns + column, so any other count would misplace them.
    if (!SplitScan(encoded, dataStart, parts) || parts.size() != static_cast<size_t>(rows) * columns) {
        platform::Trace(3, "Test pattern JPEG has an unexpected layout");
        return false;
    }
    // The whole picture's header, up to the scan data, is kept for every later CopyTo; updated
    // segments come from encodes with the same settings.
    header.assign(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(dataStart));
    segments.resize(parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        segments[i].assign(encoded.begin() + static_cast<std::ptrdiff_t>(parts[i].first),
                           encoded.begin() + static_cast<std::ptrdiff_t>(parts[i].second));
    }
    return true;
}

bool TestPatternJpeg::Update(const uint8_t* yv12, const std::vector<PictureRect>& changed)
{
    // Empty until Reset has succeeded.
    if (segments.empty()) {
        return false;
    }
    const int segmentWidth = segmentMcus * kMcuWidth;
    dirty.assign(segments.size(), false);
    for (const PictureRect& r : changed) {
        const int x0 = std::max(r.x0, 0), y0 = std::max(r.y0, 0);
        const int x1 = std::min(r.x1, width), y1 = std::min(r.y1, height);
        if (x1 <= x0 || y1 <= y0) {
            continue;
        }
        TakeRect(yv12, {x0, y0, x1, y1});
        // For example, with 128-pixel segments, a rect x 100..140, y 20..30 marks MCU rows 2 and 3
        // in columns 0 and 1.
        for (int row = y0 / kMcuHeight; row < (y1 + kMcuHeight - 1) / kMcuHeight; ++row) {
            for (int column = x0 / segmentWidth; column < (x1 + segmentWidth - 1) / segmentWidth; ++column) {
                dirty[static_cast<size_t>(row) * columns + column] = true;
            }
        }
    }
    // Each run of consecutive dirty rows in a column is encoded as one strip.
    for (int column = 0; column < columns; ++column) {
        for (int row = 0; row < rows;) {
            if (!dirty[static_cast<size_t>(row) * columns + column]) {
                ++row;
                continue;
            }
            int end = row;
            while (end < rows && dirty[static_cast<size_t>(end) * columns + column]) {
                ++end;
            }
            if (!EncodeColumn(column, row, end)) {
                return false;
            }
            row = end;
        }
    }
    return true;
}

bool TestPatternJpeg::EncodeColumn(int column, int firstRow, int lastRow)
{
    // The same edges as in the whole picture, so that partial MCUs at the right and bottom are
    // filled the same way.
    const int x = column * segmentMcus * kMcuWidth, y = firstRow * kMcuHeight;
    // lastRow is exclusive. For example, width 1000 pads to 63 MCUs, giving segmentMcus 7 and
    // 112-pixel segments; column 8 then starts at x 896 with w 104. A strip one segment wide gives
    // one segment per MCU row.
    const int w = std::min(segmentMcus * kMcuWidth, width - x), h = std::min(lastRow * kMcuHeight, height) - y;
    size_t dataStart = 0;
    std::vector<std::pair<size_t, size_t>> parts;
    if (!encoder->Encode(*this, x, y, w, h, encoded)) {
        return false;
    }
    // Only the strip's segments are kept, not its own header.
    if (!SplitScan(encoded, dataStart, parts) || parts.size() != static_cast<size_t>(lastRow - firstRow)) {
        platform::Trace(3, "Test pattern JPEG segment has an unexpected layout");
        return false;
    }
    for (int row = firstRow; row < lastRow; ++row) {
        const auto& part = parts[static_cast<size_t>(row - firstRow)];
        segments[static_cast<size_t>(row) * columns + column].assign(
            encoded.begin() + static_cast<std::ptrdiff_t>(part.first), encoded.begin() + static_cast<std::ptrdiff_t>(part.second));
    }
    return true;
}

size_t TestPatternJpeg::CopyTo(uint8_t* out, size_t capacity) const
{
    // Two marker bytes follow each segment: a restart marker between segments and EOI after the
    // last.
    size_t size = header.size() + 2 * segments.size(); // a marker after each segment, EOI last
    for (const std::vector<uint8_t>& s : segments) {
        size += s.size();
    }
    // 0 when Reset has not succeeded or the picture does not fit.
    if (segments.empty() || size > capacity) {
        return 0;
    }
    uint8_t* at = std::copy(header.begin(), header.end(), out);
    for (size_t i = 0; i < segments.size(); ++i) {
        at = std::copy(segments[i].begin(), segments[i].end(), at);
        *at++ = 0xFF;
        *at++ = i + 1 < segments.size() ? static_cast<uint8_t>(0xD0 + i % 8) : 0xD9;
    }
    return size;
}

bool TestPatternJpeg::EncodeWhole(std::vector<uint8_t>& jpeg)
{
    // Encodes the current planes in one pass and leaves the stored segments unchanged.
    return !segments.empty() && encoder->Encode(*this, 0, 0, width, height, jpeg);
}

} // namespace media
