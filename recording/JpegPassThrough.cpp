// Parses the frame's segments, splices the stamped MCUs into its scan and appends the rest.
#include "recording/JpegPassThrough.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// Zigzag position -> natural (row * 8 + column) position.
constexpr std::array<uint8_t, 64> kNatural = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The standard tables: class/id byte, 16 code counts, then the symbols; in the order libjpeg
// writes them.
constexpr uint8_t kStandardDht[] = {
    // luma DC
    0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
    // luma AC
    0x10, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d,
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07,
    0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0,
    0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
    0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
    0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
    0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
    0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5,
    0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
    0xf9, 0xfa,
    // chroma DC
    0x01, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
    // chroma AC
    0x11, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77,
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71,
    0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0,
    0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26,
    0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
    0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68,
    0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
    0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5,
    0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
    0xf9, 0xfa,
};

// One Huffman table, for decoding (canonical code ranges per length) and for encoding (code and
// length per symbol; length 0: the table has no code for it).
struct Huffman {
    bool defined = false;
    // Indexes 1 to 16 hold the largest code of that length, or -1 when the length has no codes, so
    // no code (always 0 or more) can match it in DecodeSymbol.
    int32_t maxCode[18] = {};
    // Per length, the index in values of the first symbol with that length; together with minCode
    // it turns a matched code into a symbol.
    int32_t valueOffset[17] = {};
    // Per length, the first canonical code of that length.
    int32_t minCode[17] = {};
    uint8_t values[256] = {};
    // The encoder's view, indexed by symbol: code and length are filled while the decoder arrays
    // are built, so one Define serves both directions.
    uint16_t code[256] = {};
    uint8_t length[256] = {};

    // Reads one table from p (class/id byte excluded) within `available` bytes; the bytes it
    // took, 0 when it is malformed.
    size_t Define(const uint8_t* p, size_t available)
    {
        // The 16 code counts must all be present before they are summed.
        if (available < 16) {
            return 0;
        }
        int total = 0;
        for (int i = 0; i < 16; ++i) {
            total += p[i];
        }
        // At most 256 symbols fit in values, and all of them must lie inside the bytes given.
        if (total > 256 || available < 16 + static_cast<size_t>(total)) {
            return 0;
        }
        // A table id can be defined again; clearing the lengths keeps symbols of the old table
        // from staying encodable.
        std::memset(length, 0, sizeof length);
        std::memcpy(values, p + 16, static_cast<size_t>(total));
        // Canonical codes: consecutive within a length, then doubled for the next one. With counts
        // 0 at length 1 and 2 at length 2, the codes are 00 and 01; next becomes 2, doubles to 4,
        // and the first length-3 code is 100.
        int32_t next = 0;
        int k = 0;
        for (int bits = 1; bits <= 16; ++bits) {
            const int count = p[bits - 1];
            valueOffset[bits] = k;
            minCode[bits] = next;
            for (int i = 0; i < count; ++i, ++k, ++next) {
                code[values[k]] = static_cast<uint16_t>(next);
                length[values[k]] = static_cast<uint8_t>(bits);
            }
            // Too many codes for the length, e.g. three codes of length 1 leave next at 3, above
            // 2.
            if (next > (1 << bits)) {
                return 0; // more codes than the length holds
            }
            maxCode[bits] = count ? next - 1 : -1;
            next <<= 1;
        }
        maxCode[17] = 0x7fffffff;
        defined = true;
        // The bytes consumed, so a caller can step to the next table in the same segment.
        return 16 + static_cast<size_t>(total);
    }
};

// One image component as the frame header describes it; the table ids stay -1 until the scan
// header names them, and Process refuses a component still at -1.
struct Component {
    int id = 0;
    int h = 1, v = 1;   // sampling factors
    int quant = 0;      // quantization table
    int dcTable = -1, acTable = -1;
};

// Reads entropy-coded data bit by bit, taking stuffed zero bytes out; a marker (or the end)
// yields ones and sets `hitMarker`.
class BitReader {
public:
    // Loading at once sets atMarker when the scan starts directly on a marker.
    BitReader(const uint8_t* data, size_t begin, size_t end) : data(data), pos(begin), end(end) { Load(); }

    // Runs out the current byte, then advances. At a marker it keeps returning ones and latches
    // hitMarker, so DecodeBlock can tell real data from padding it invented.
    int Bit()
    {
        if (bitsLeft == 0) {
            Advance();
        }
        if (atMarker) {
            hitMarker = true;
            return 1;
        }
        --bitsLeft;
        return (current >> bitsLeft) & 1;
    }
    // Most significant bit first; n = 0 yields 0, which is how DC category 0 and empty magnitudes
    // read.
    int Bits(int n)
    {
        int value = 0;
        for (int i = 0; i < n; ++i) {
            value = (value << 1) | Bit();
        }
        return value;
    }
    // Leaves the rest of the current byte (the padding before a marker).
    void Align()
    {
        // With bitsLeft at 8 the byte is untouched and nothing is skipped; with fewer, the
        // remaining padding bits are dropped and the next byte is loaded.
        if (!atMarker && bitsLeft < 8) {
            bitsLeft = 0;
            Advance();
        }
    }
    // At a byte boundary in front of a marker: its code, or -1. Fill bytes (0xFF) may come
    // before the marker.
    int MarkerHere() const
    {
        // MarkerCode steps past any fill 0xFF bytes after pos; a code at or beyond end does not
        // count as a marker.
        const size_t code = MarkerCode();
        return atMarker && code < end ? data[code] : -1;
    }
    void SkipMarker()
    {
        // Resumes right after the marker's code byte; Load then decides whether that byte is data
        // or another marker.
        pos = MarkerCode() + 1;
        Load();
    }
    // Position of the current byte and how many of its bits are still unread.
    size_t Position() const { return pos; }
    int BitsLeft() const { return atMarker ? 0 : bitsLeft; }
    bool AtMarker() const { return atMarker; }
    // Public so a restart can clear it once the expected marker has been consumed.
    bool hitMarker = false;

private:
    size_t MarkerCode() const
    {
        size_t code = pos + 1;
        while (code < end && data[code] == 0xFF) {
            ++code;
        }
        return code;
    }
    void Load()
    {
        // 0xFF followed by 0x00 is a stuffed data byte; 0xFF followed by anything else, or by
        // nothing, is a marker, as is running past end.
        atMarker = pos >= end || (data[pos] == 0xFF && (pos + 1 >= end || data[pos + 1] != 0x00));
        if (!atMarker) {
            current = data[pos];
            bitsLeft = 8;
        } else {
            bitsLeft = 0;
        }
    }
    void Advance()
    {
        if (atMarker) {
            return;
        }
        // A data byte 0xFF carries a stuffed zero behind it, which is skipped.
        pos += data[pos] == 0xFF ? 2 : 1;
        Load();
    }

    const uint8_t* data;
    size_t pos;
    size_t end; // the scan's end (the marker after it)
    uint8_t current = 0;
    int bitsLeft = 0;
    bool atMarker = false;
};

// Writes entropy-coded data with 0xFF bytes stuffed.
class BitWriter {
public:
    // Writes straight into out; restart markers and the end of image are pushed to the same
    // vector, only after Flush has emptied the partial byte.
    explicit BitWriter(std::vector<uint8_t>& out) : out(out) {}
    void Put(uint32_t bits, int count)
    {
        // Most significant bit first, so codes and magnitudes keep the order the decoder reads
        // them in.
        for (int i = count - 1; i >= 0; --i) {
            current = static_cast<uint8_t>((current << 1) | ((bits >> i) & 1));
            if (++filled == 8) {
                Emit(current);
                current = 0;
                filled = 0;
            }
        }
    }
    // A whole byte of data, at any bit offset.
    void PutByte(uint8_t byte)
    {
        // With pending bits, the top 8 - filled bits of byte complete the current byte and its low
        // filled bits stay pending. For filled 3, current 101 and byte 0xF0: 0xA0 | 0x1E emits
        // 0xBE, and current becomes 0.
        if (filled == 0) {
            Emit(byte);
            return;
        }
        const uint8_t full = static_cast<uint8_t>((current << (8 - filled)) | (byte >> filled));
        Emit(full);
        current = static_cast<uint8_t>(byte & ((1 << filled) - 1));
    }
    // Pads the last byte with ones.
    void Flush()
    {
        if (filled) {
            // For filled 3 this puts five one bits, finishing the byte.
            Put((1u << (8 - filled)) - 1, 8 - filled);
        }
    }
    bool Aligned() const { return filled == 0; }

private:
    // Stuffing a zero after every 0xFF keeps a data byte from being read as a marker.
    void Emit(uint8_t byte)
    {
        out.push_back(byte);
        if (byte == 0xFF) {
            out.push_back(0x00);
        }
    }
    std::vector<uint8_t>& out;
    uint8_t current = 0;
    int filled = 0;
};

uint16_t BigEndian(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Bits needed for the magnitude, which is JPEG's size category: 0 gives 0, -5 gives 3, 255 gives
// 8.
int Category(int value)
{
    int magnitude = value < 0 ? -value : value;
    int bits = 0;
    while (magnitude) {
        ++bits;
        magnitude >>= 1;
    }
    return bits;
}

// Decodes one symbol; -1 on a code the table does not have.
int DecodeSymbol(BitReader& reader, const Huffman& table)
{
    // Lengthens the code one bit at a time until it is no larger than the table's largest code of
    // that length; the symbol is then found at valueOffset plus the code's distance from minCode.
    int32_t code = reader.Bit();
    int bits = 1;
    while (bits <= 16 && code > table.maxCode[bits]) {
        code = (code << 1) | reader.Bit();
        ++bits;
    }
    // No length up to 16 matched, so the table has no such code.
    if (bits > 16) {
        return -1;
    }
    return table.values[table.valueOffset[bits] + code - table.minCode[bits]];
}

// A magnitude whose top bit is clear stands for a negative number: with 3 bits, 2 becomes 2 - 8 +
// 1 = -5, while 5 stays 5.
int Extend(int value, int bits) { return bits && value < (1 << (bits - 1)) ? value - (1 << bits) + 1 : value; }

// One block in zigzag order; false on damage.
bool DecodeBlock(BitReader& reader, const Huffman& dc, const Huffman& ac, int& predictor, int16_t* coef)
{
    // Cleared first, since the coded data only sets the nonzero coefficients.
    std::fill(coef, coef + 64, int16_t{0});
    const int s = DecodeSymbol(reader, dc);
    // DC categories above 11 cannot occur with 8-bit samples.
    if (s < 0 || s > 11) {
        return false;
    }
    // DC is coded as a difference from the previous block of the same component; predictor carries
    // it from block to block.
    predictor += Extend(reader.Bits(s), s);
    coef[0] = static_cast<int16_t>(predictor);
    for (int k = 1; k < 64;) {
        const int rs = DecodeSymbol(reader, ac);
        if (rs < 0) {
            return false;
        }
        const int run = rs >> 4, size = rs & 15;
        // Size 0 with run 15 is sixteen zeros; any other run with size 0 ends the block.
        if (size == 0) {
            if (run != 15) {
                break;
            }
            k += 16;
            continue;
        }
        // A run that carries past the last coefficient is damage and is not written out of range.
        k += run;
        if (k > 63) {
            return false;
        }
        coef[k++] = static_cast<int16_t>(Extend(reader.Bits(size), size));
    }
    // Bits that came from a marker instead of data mean the block ran into the end of its segment.
    return !reader.hitMarker;
}

// One block; false when a table has no code for a symbol it needs.
bool EncodeBlock(BitWriter& writer, const Huffman& dc, const Huffman& ac, int& predictor, const int16_t* coef)
{
    // The predictor moves to this block's DC whatever happens next, matching what a decoder
    // accumulates.
    const int diff = coef[0] - predictor;
    predictor = coef[0];
    const int s = Category(diff);
    // Length 0 means the table has no code for the category; the caller then sees false with no
    // reason set.
    if (!dc.length[s]) {
        return false;
    }
    writer.Put(dc.code[s], dc.length[s]);
    // Negatives are written as value - 1 in s bits, the inverse of Extend: -5 in 3 bits gives -6 &
    // 7 = 2, and Extend(2, 3) gives -5 back.
    writer.Put(static_cast<uint32_t>(diff < 0 ? diff - 1 : diff) & ((1u << s) - 1), s);
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        const int value = coef[k];
        if (value == 0) {
            ++run;
            continue;
        }
        // A run longer than 15 needs one 0xF0 symbol for each 16 zeros before the next value.
        while (run > 15) {
            if (!ac.length[0xF0]) {
                return false;
            }
            writer.Put(ac.code[0xF0], ac.length[0xF0]);
            run -= 16;
        }
        const int size = Category(value);
        const int symbol = run << 4 | size;
        if (!ac.length[symbol]) {
            return false;
        }
        writer.Put(ac.code[symbol], ac.length[symbol]);
        writer.Put(static_cast<uint32_t>(value < 0 ? value - 1 : value) & ((1u << size) - 1), size);
        run = 0;
    }
    // Trailing zeros end with symbol 0; a nonzero last coefficient needs none.
    if (run) {
        if (!ac.length[0]) {
            return false;
        }
        writer.Put(ac.code[0], ac.length[0]);
    }
    return true;
}

// Holds the normalization and the C(0) factor, which makes the matrix orthonormal; Inverse and
// Forward use the same table, once through u and once through x.
struct CosineTable {
    double c[8][8]; // c[x][u] = C(u) / 2 * cos((2x + 1) u pi / 16)
    CosineTable()
    {
        for (int x = 0; x < 8; ++x) {
            for (int u = 0; u < 8; ++u) {
                const double scale = u == 0 ? std::sqrt(0.5) : 1.0;
                c[x][u] = scale / 2 * std::cos((2 * x + 1) * u * M_PI / 16);
            }
        }
    }
};
const CosineTable kCosine;

// Natural-order coefficients (dequantized) -> 8 x 8 samples (level shift not applied).
void Inverse(const double* in, double* out)
{
    double rows[64];
    for (int v = 0; v < 8; ++v) {
        for (int x = 0; x < 8; ++x) {
            double sum = 0;
            for (int u = 0; u < 8; ++u) {
                sum += kCosine.c[x][u] * in[v * 8 + u];
            }
            rows[v * 8 + x] = sum;
        }
    }
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 8; ++y) {
            double sum = 0;
            for (int v = 0; v < 8; ++v) {
                sum += kCosine.c[y][v] * rows[v * 8 + x];
            }
            out[y * 8 + x] = sum;
        }
    }
}

// 8 x 8 samples -> natural-order coefficients.
void Forward(const double* in, double* out)
{
    double rows[64];
    for (int y = 0; y < 8; ++y) {
        for (int u = 0; u < 8; ++u) {
            double sum = 0;
            for (int x = 0; x < 8; ++x) {
                sum += kCosine.c[x][u] * in[y * 8 + x];
            }
            rows[y * 8 + u] = sum;
        }
    }
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) {
            double sum = 0;
            for (int y = 0; y < 8; ++y) {
                sum += kCosine.c[y][v] * rows[y * 8 + u];
            }
            out[v * 8 + u] = sum;
        }
    }
}

// Everything the frame's segments said.
struct FrameInfo {
    int width = 0, height = 0;
    std::vector<Component> components;
    // DQT stores entries in zigzag order and blocks are kept in zigzag order too, so entry k
    // dequantizes coefficient k directly.
    uint16_t quant[4][64] = {}; // zigzag order
    bool quantDefined[4] = {};
    Huffman dc[4], ac[4];
    bool brought[2][4] = {}; // [class][id] defined by the frame itself
    int restartInterval = 0;
    // sosStart is the 0xFF of the scan header's marker, scanStart the first coded byte, and
    // scanEnd the end of the coded data, not counting fill bytes or the end-of-image marker.
    size_t sosStart = 0, scanStart = 0, scanEnd = 0;
    std::vector<int> scanOrder; // indexes into components, as the scan lists them
};

// The standard tables, read once.
struct StandardHuffman {
    Huffman dc[2], ac[2];
};

// Built on the first call; each table's class/id byte picks its slot, and Define's byte count
// steps to the next table.
const StandardHuffman& Standard()
{
    static const StandardHuffman tables = [] {
        StandardHuffman t;
        const std::vector<uint8_t>& dht = JpegPassThrough::StandardTables();
        // Past the marker and the length bytes.
        size_t at = 4;
        while (at < dht.size()) {
            const int tableClass = dht[at] >> 4, id = dht[at] & 15;
            at += 1 + (tableClass ? t.ac[id] : t.dc[id]).Define(dht.data() + at + 1, dht.size() - at - 1);
        }
        return t;
    }();
    return tables;
}

} // namespace

// The length field counts itself but not the marker, so it is the size minus 2.
const std::vector<uint8_t>& JpegPassThrough::StandardTables()
{
    static const std::vector<uint8_t> segment = [] {
        std::vector<uint8_t> s = {0xFF, 0xC4, 0, 0};
        s.insert(s.end(), std::begin(kStandardDht), std::end(kStandardDht));
        const size_t length = s.size() - 2;
        s[2] = static_cast<uint8_t>(length >> 8);
        s[3] = static_cast<uint8_t>(length & 0xFF);
        return s;
    }();
    return segment;
}

// Each call resets reason, out, recoded and the size first, so nothing stays from an earlier
// frame. Damaged and Unsupported set reason; Stamped leaves out holding a whole image.
JpegPassThrough::Outcome JpegPassThrough::Process(const uint8_t* data, size_t size, int stampWidth, int stampHeight,
                                                  const Painter& paint, std::vector<uint8_t>& out)
{
    reason.clear();
    out.clear();
    recoded = false;
    width = height = 0;
    const auto damaged = [this](const char* why) {
        reason = why;
        return Outcome::Damaged;
    };
    const auto unsupported = [this](const char* why) {
        reason = why;
        return Outcome::Unsupported;
    };
    // The image must start with the start-of-image marker.
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
        return damaged("no start of image");
    }

    // ---- segments up to the scan
    FrameInfo f;
    bool haveFrame = false;
    size_t pos = 2;
    while (true) {
        // Skips all but the last 0xFF of a run, so pos lands on the 0xFF just before the marker
        // code.
        while (pos < size && data[pos] == 0xFF && pos + 1 < size && data[pos + 1] == 0xFF) {
            ++pos; // fill bytes
        }
        if (pos + 4 > size) {
            return damaged("cut short before its scan");
        }
        if (data[pos] != 0xFF) {
            return damaged("bytes where a segment should start");
        }
        const uint8_t marker = data[pos + 1];
        const size_t length = BigEndian(data + pos + 2);
        // The length includes its own two bytes, so anything below 2 is impossible.
        if (length < 2 || pos + 2 + length > size) {
            return damaged("a segment runs past the end");
        }
        const uint8_t* p = data + pos + 4;
        const size_t n = length - 2;
        // Baseline and extended sequential Huffman frames are decoded; p[0] is the sample
        // precision.
        if (marker == 0xC0 || marker == 0xC1) {
            if (n < 6) {
                return damaged("broken frame header");
            }
            if (p[0] != 8) {
                return unsupported("not 8-bit samples");
            }
            f.height = BigEndian(p + 1);
            f.width = BigEndian(p + 3);
            const int count = p[5];
            // Between one and four components, each with three bytes of its own.
            if (f.width == 0 || f.height == 0 || count < 1 || count > 4 || n < 6 + 3 * static_cast<size_t>(count)) {
                return damaged("broken frame header");
            }
            for (int i = 0; i < count; ++i) {
                Component c;
                c.id = p[6 + 3 * i];
                c.h = p[7 + 3 * i] >> 4;
                c.v = p[7 + 3 * i] & 15;
                c.quant = p[8 + 3 * i];
                // Sampling factors of 1 to 4 and quantization ids of 0 to 3 are all the arrays
                // hold.
                if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.quant > 3) {
                    return damaged("broken frame header");
                }
                f.components.push_back(c);
            }
            haveFrame = true;
            // The size is kept even if the frame is refused later.
            width = f.width;
            height = f.height;
        } else if ((marker >= 0xC2 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            return unsupported("not a baseline frame");
        } else if (marker == 0xCC) {
            return unsupported("arithmetic coding");
        } else if (marker == 0xC4) {
            // One segment may hold several tables, one after another.
            size_t at = 0;
            while (at < n) {
                const int tableClass = p[at] >> 4, id = p[at] & 15;
                if (tableClass > 1 || id > 3) {
                    return damaged("broken Huffman table");
                }
                Huffman& table = tableClass ? f.ac[id] : f.dc[id];
                const size_t used = table.Define(p + at + 1, n - at - 1);
                if (!used) {
                    return damaged("broken Huffman table");
                }
                f.brought[tableClass][id] = true;
                at += 1 + used;
            }
        } else if (marker == 0xDB) {
            // Precision 0 means one byte per entry, 1 means two.
            size_t at = 0;
            while (at < n) {
                const int precision = p[at] >> 4, id = p[at] & 15;
                const size_t bytes = precision ? 128 : 64;
                if (precision > 1 || id > 3 || at + 1 + bytes > n) {
                    return damaged("broken quantization table");
                }
                for (int k = 0; k < 64; ++k) {
                    f.quant[id][k] = precision ? BigEndian(p + at + 1 + 2 * k) : p[at + 1 + k];
                    // A zero entry is refused, since requantizing after painting divides by it.
                    if (f.quant[id][k] == 0) {
                        return damaged("broken quantization table");
                    }
                }
                f.quantDefined[id] = true;
                at += 1 + bytes;
            }
        } else if (marker == 0xDD) {
            if (n < 2) {
                return damaged("broken restart interval");
            }
            // The MCUs between restart markers; 0 means there are none.
            f.restartInterval = BigEndian(p);
        } else if (marker == 0xDA) {
            if (!haveFrame) {
                return damaged("a scan before the frame header");
            }
            // The number of components this scan codes.
            const size_t count = n ? p[0] : 0;
            // One count byte, two bytes per component, then the spectral start, end and
            // approximation bytes.
            if (n < 1 + 2 * count + 3 || count < 1) {
                return damaged("broken scan header");
            }
            // Only one interleaved scan with every component can be spliced.
            if (count != f.components.size()) {
                return unsupported("one scan per component");
            }
            for (size_t i = 0; i < count; ++i) {
                const int id = p[1 + 2 * i];
                auto it = std::find_if(f.components.begin(), f.components.end(),
                                       [id](const Component& c) { return c.id == id; });
                if (it == f.components.end()) {
                    return damaged("a scan names a component the frame has not");
                }
                // High nibble selects the DC table, low nibble the AC table.
                it->dcTable = p[2 + 2 * i] >> 4;
                it->acTable = p[2 + 2 * i] & 15;
                if (it->dcTable > 3 || it->acTable > 3) {
                    return damaged("broken scan header");
                }
                // Kept in the scan's order, which is the order the blocks of an MCU are coded in.
                f.scanOrder.push_back(static_cast<int>(it - f.components.begin()));
            }
            const uint8_t* tail = p + 1 + 2 * count;
            // Spectral range 0 to 63 with no approximation is a sequential scan.
            if (tail[0] != 0 || tail[1] != 63 || tail[2] != 0) {
                return unsupported("not a sequential scan");
            }
            f.sosStart = pos;
            // The coded data starts right after the scan header.
            f.scanStart = pos + 2 + length;
            break;
        } else if (marker == 0xD9 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            return damaged("a marker out of place before the scan");
        }
        pos += 2 + length;
    }

    // ---- the scan's end, and the end of the image right after it
    // Fill bytes (0xFF) may come before a marker; before a stuffed zero they are not JPEG (a
    // decoder would read the run as one data byte, a copy of the scan as several), so such a
    // frame is refused. The fill before the end of the image is left out of the scan.
    size_t scanEnd = f.scanStart;
    // Where the byte after a run of 0xFF sits.
    size_t markerCode = 0;
    // Walks the coded data: stuffed zeros and restart markers belong to the scan, and the first
    // other marker ends it, leaving scanEnd at the first 0xFF of that marker's run.
    while (true) {
        if (scanEnd + 1 >= size) {
            return damaged("cut short in its scan");
        }
        if (data[scanEnd] != 0xFF) {
            ++scanEnd;
            continue;
        }
        markerCode = scanEnd + 1;
        while (markerCode < size && data[markerCode] == 0xFF) {
            ++markerCode;
        }
        if (markerCode >= size) {
            return damaged("cut short in its scan");
        }
        const uint8_t next = data[markerCode];
        // A run such as FF FF 00 is refused, because decoders disagree on what it holds.
        if (next == 0x00 && markerCode != scanEnd + 1) {
            return damaged("fill bytes inside its coded data");
        }
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
            scanEnd = markerCode + 1;
            continue;
        }
        break;
    }
    f.scanEnd = scanEnd;
    // Only the end of image may follow; another scan header or Huffman table means further scans.
    if (data[markerCode] != 0xD9) {
        return data[markerCode] == 0xDA || data[markerCode] == 0xC4 ? unsupported("more than one scan")
                                                                    : damaged("no end of image after its scan");
    }

    // ---- tables: the frame's own, or the standard ones where it brings none
    bool insertStandard = false;
    // A table the frame lacks gets a standard table copied into its slot, so decoding and the
    // first re-encoding both use it.
    bool substituted[2][2] = {}; // [class][id]: a standard table stands in for one the frame lacks
    const StandardHuffman& standard = Standard();
    for (const Component& c : f.components) {
        // Every component needs its quantization table, both to decode the stamp and to requantize
        // it.
        if (!f.quantDefined[c.quant]) {
            return damaged("no quantization table for a component");
        }
        // A table id still at -1 marks a component the scan did not list.
        if (c.dcTable < 0 || c.acTable < 0) {
            return unsupported("a component the scan leaves out");
        }
        for (int tableClass = 0; tableClass < 2; ++tableClass) {
            const int id = tableClass ? c.acTable : c.dcTable;
            Huffman& table = tableClass ? f.ac[id] : f.dc[id];
            if (table.defined) {
                continue;
            }
            // Only ids 0 and 1 have a standard table to fall back on.
            if (id > 1) {
                return damaged("no Huffman table for a component");
            }
            table = tableClass ? standard.ac[id] : standard.dc[id];
            substituted[tableClass][id] = true;
            insertStandard = true;
        }
    }

    // ---- MCU geometry
    int hMax = 1, vMax = 1, blocksPerMcu = 0;
    for (const Component& c : f.components) {
        hMax = std::max(hMax, c.h);
        vMax = std::max(vMax, c.v);
    }
    const bool single = f.components.size() == 1;
    // A single-component scan is not interleaved, so each MCU is one 8 x 8 block whatever the
    // sampling factors say.
    if (single) {
        f.components[0].h = f.components[0].v = hMax = vMax = 1; // one block per MCU
    }
    for (const Component& c : f.components) {
        blocksPerMcu += c.h * c.v;
    }
    // Ten blocks per MCU is the limit for sequential JPEG.
    if (blocksPerMcu > 10) {
        return damaged("more blocks in an MCU than allowed");
    }
    const int mcuW = 8 * hMax, mcuH = 8 * vMax;
    // Rounded up: a width of 100 with MCUs 16 wide gives 7 MCU columns.
    const int mcusX = (f.width + mcuW - 1) / mcuW;
    const int mcusY = (f.height + mcuH - 1) / mcuH;
    const long totalMcus = static_cast<long>(mcusX) * mcusY;
    // The stamp is clamped to the image and covers whole MCUs from the top-left corner; a width of
    // 100 with 16-pixel MCUs covers 7 columns.
    const int stampW = std::clamp(stampWidth, 0, f.width), stampH = std::clamp(stampHeight, 0, f.height);
    const int stampCols = (stampW + mcuW - 1) / mcuW, stampRows = (stampH + mcuH - 1) / mcuH;
    const bool stamping = stampCols > 0 && stampRows > 0 && paint;
    // MCUs decoded and coded again: through the stamp and its next MCU, or to the end of the
    // restart interval the stamp ends in.
    const long lastStamped = stamping ? static_cast<long>(stampRows - 1) * mcusX + stampCols - 1 : -1;
    long stop = stamping ? std::min(totalMcus, lastStamped + 2) : 0;
    // With restarts, decoding runs to the end of the stamp's interval so the rest starts at a
    // marker: interval 10 and last stamped MCU 46 give stop 50.
    if (f.restartInterval && stamping) {
        stop = std::min(totalMcus, (lastStamped / f.restartInterval + 1) * f.restartInterval);
    }

    // ---- decode the first MCUs
    blocks.assign(static_cast<size_t>(stop) * blocksPerMcu * 64, 0);
    BitReader reader(data, f.scanStart, f.scanEnd);
    std::vector<int> predictors(f.components.size(), 0);
    // Restart markers count RST0 to RST7 and wrap after 7.
    int expectedRestart = 0;
    // A marker comes before every MCU that is a nonzero multiple of the interval.
    const auto restartBefore = [&](long mcu) {
        return f.restartInterval && mcu > 0 && mcu % f.restartInterval == 0;
    };
    // Drops the padding, checks the marker is the expected one, and resets the DC predictors as a
    // decoder must after a restart.
    const auto readRestart = [&]() {
        reader.Align();
        if (reader.MarkerHere() != 0xD0 + expectedRestart) {
            return false;
        }
        reader.SkipMarker();
        // A latch from reading up to the marker would otherwise fail the next block.
        reader.hitMarker = false;
        expectedRestart = (expectedRestart + 1) & 7;
        std::fill(predictors.begin(), predictors.end(), 0);
        return true;
    };
    for (long mcu = 0; mcu < stop; ++mcu) {
        if (restartBefore(mcu) && !readRestart()) {
            return damaged("a restart marker missing in its scan");
        }
        // Each MCU's blocks start blocksPerMcu * 64 coefficients after the previous MCU's.
        int16_t* block = blocks.data() + static_cast<size_t>(mcu) * blocksPerMcu * 64;
        for (int index : f.scanOrder) {
            const Component& c = f.components[index];
            for (int b = 0; b < c.h * c.v; ++b, block += 64) {
                if (!DecodeBlock(reader, f.dc[c.dcTable], f.ac[c.acTable], predictors[index], block)) {
                    return damaged("entropy data that does not decode");
                }
            }
        }
    }

    // ---- the stamp: decode the stamp's MCUs to pixels, paint, move the changed blocks
    if (stamping) {
        // The stamp's MCUs clipped to the image; the painter sees this area only.
        const int regionW = std::min(f.width, stampCols * mcuW);
        const int regionH = std::min(f.height, stampRows * mcuH);
        const size_t lumaBytes = static_cast<size_t>(regionW) * regionH;
        // Half size, rounded down, as the painter's 4:2:0 layout has it.
        const int chromaW = regionW / 2, chromaH = regionH / 2;
        // The painter's layout: chroma planes at width x height and at width x height x 5 / 4.
        const size_t secondChroma = lumaBytes * 5 / 4;
        const size_t chromaBytes = static_cast<size_t>(chromaW) * chromaH;
        // Sized for both layouts at once and filled with 128, the neutral chroma. With a 112 x 32
        // region: luma 3584 bytes, chroma 56 x 16 = 896, the second chroma at 4480, and 5376 bytes
        // in all.
        std::vector<uint8_t> picture(std::max(lumaBytes * 3 / 2, secondChroma + chromaBytes), 128);
        // Per component, its samples over the stamp's MCUs (before painting).
        struct Plane {
            int width = 0, height = 0;
            std::vector<double> samples;
        };
        std::vector<Plane> planes(f.components.size());
        for (size_t i = 0; i < f.components.size(); ++i) {
            const Component& c = f.components[i];
            planes[i].width = stampCols * c.h * 8;
            planes[i].height = stampRows * c.v * 8;
            planes[i].samples.assign(static_cast<size_t>(planes[i].width) * planes[i].height, 0);
        }
        // Visits every block of the stamp's MCUs: component index, its plane position, coefficients.
        const auto forEachBlock = [&](auto&& visit) {
            for (int my = 0; my < stampRows; ++my) {
                for (int mx = 0; mx < stampCols; ++mx) {
                    int16_t* block = blocks.data() + (static_cast<size_t>(my) * mcusX + mx) * blocksPerMcu * 64;
                    for (int index : f.scanOrder) {
                        const Component& c = f.components[index];
                        for (int by = 0; by < c.v; ++by) {
                            for (int bx = 0; bx < c.h; ++bx, block += 64) {
                                visit(index, (mx * c.h + bx) * 8, (my * c.v + by) * 8, block);
                            }
                        }
                    }
                }
            }
        };
        // Dequantizes in zigzag order into natural order, inverts, then adds the level shift of
        // 128 and rounds into the byte range.
        forEachBlock([&](int index, int x0, int y0, int16_t* block) {
            const uint16_t* q = f.quant[f.components[index].quant];
            double coef[64], samples[64];
            for (int k = 0; k < 64; ++k) {
                coef[kNatural[k]] = static_cast<double>(block[k]) * q[k];
            }
            Inverse(coef, samples);
            Plane& plane = planes[index];
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    plane.samples[static_cast<size_t>(y0 + y) * plane.width + x0 + x] =
                        std::clamp(std::round(samples[y * 8 + x] + 128), 0.0, 255.0);
                }
            }
        });
        // Where a component's sample lies in the painter's 4:2:0 picture: its offset, or -1.
        const auto pictureOffset = [&](size_t index, int x, int y) -> long {
            const Component& c = f.components[index];
            const int lx = x * hMax / c.h, ly = y * vMax / c.v;
            if (index == 0) {
                return lx < regionW && ly < regionH ? static_cast<long>(ly) * regionW + lx : -1;
            }
            if (index > 2 || lx / 2 >= chromaW || ly / 2 >= chromaH) {
                return -1;
            }
            return static_cast<long>(index == 1 ? lumaBytes : secondChroma) + static_cast<long>(ly / 2) * chromaW +
                   lx / 2;
        };
        for (size_t i = 0; i < planes.size(); ++i) {
            const Plane& plane = planes[i];
            for (int y = 0; y < plane.height; ++y) {
                for (int x = 0; x < plane.width; ++x) {
                    const Component& c = f.components[i];
                    // Chroma of the 4:2:0 picture from the sample at its own top-left.
                    if (i > 0 && ((x * hMax / c.h) % 2 || (y * vMax / c.v) % 2)) {
                        continue;
                    }
                    const long at = pictureOffset(i, x, y);
                    if (at >= 0) {
                        picture[static_cast<size_t>(at)] =
                            static_cast<uint8_t>(plane.samples[static_cast<size_t>(y) * plane.width + x]);
                    }
                }
            }
        }
        // The snapshot shows which pixels the painter touched.
        const std::vector<uint8_t> before = picture;
        paint(picture.data(), regionW, regionH);
        // Only pixels the painter changed give a delta; all others stay 0, so a block with no
        // changed pixel keeps its coefficients bit for bit.
        forEachBlock([&](int index, int x0, int y0, int16_t* block) {
            const Plane& plane = planes[index];
            double change[64];
            bool changed = false;
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    const long at = pictureOffset(static_cast<size_t>(index), x0 + x, y0 + y);
                    double delta = 0;
                    if (at >= 0 && picture[static_cast<size_t>(at)] != before[static_cast<size_t>(at)]) {
                        delta = picture[static_cast<size_t>(at)] -
                                plane.samples[static_cast<size_t>(y0 + y) * plane.width + x0 + x];
                        changed = true;
                    }
                    change[y * 8 + x] = delta;
                }
            }
            if (!changed) {
                return;
            }
            double moved[64];
            // The transform is linear, so adding the delta's coefficients equals transforming the
            // painted samples, without the rounding of untouched pixels.
            Forward(change, moved);
            const uint16_t* q = f.quant[f.components[index].quant];
            for (int k = 0; k < 64; ++k) {
                // Old dequantized value plus the change, quantized again with the same entry;
                // moved is in natural order, the block in zigzag order.
                const double value = (static_cast<double>(block[k]) * q[k] + moved[kNatural[k]]) / q[k];
                // A quantized DC of at most 2047 / q keeps the dequantized DC within 11 bits (q =
                // 16 gives about ±127); AC is held to 1023, category 10.
                const double limit = k == 0 ? 2047.0 / q[k] : 1023.0;
                block[k] = static_cast<int16_t>(std::clamp(std::round(value), -limit, limit));
            }
        });
    }

    // ---- the output: segments (standard tables added or in place of the frame's), the scan
    const auto writeFrame = [&](bool standardOnly) {
        out.clear();
        out.reserve(size + StandardTables().size() + 64);
        // The start-of-image marker.
        out.insert(out.end(), data, data + 2);
        size_t at = 2;
        while (true) {
            while (data[at] == 0xFF && data[at + 1] == 0xFF) {
                ++at; // fill bytes, left out
            }
            // The first scan header ends the segment copy.
            if (at >= f.sosStart) {
                break;
            }
            const size_t length = BigEndian(data + at + 2);
            // In standard-only mode all of the frame's table segments are left out.
            if (!(standardOnly && data[at + 1] == 0xC4)) {
                out.insert(out.end(), data + at, data + at + 2 + length);
            }
            at += 2 + length;
        }
        if (standardOnly) {
            out.insert(out.end(), StandardTables().begin(), StandardTables().end());
        } else if (insertStandard) {
            // Only the tables the frame lacks: a standard table of the same class and id written
            // after the frame's own would replace it for the decoder.
            const std::vector<uint8_t>& dht = StandardTables();
            const size_t segmentStart = out.size();
            out.insert(out.end(), {0xFF, 0xC4, 0, 0});
            // Each table in the standard segment spans its class/id byte, 16 counts and as many
            // symbols as the counts add up to.
            for (size_t table = 4; table < dht.size();) {
                const int tableClass = dht[table] >> 4, id = dht[table] & 15;
                size_t bytes = 1 + 16;
                for (int i = 0; i < 16; ++i) {
                    bytes += dht[table + 1 + static_cast<size_t>(i)];
                }
                if (substituted[tableClass][id]) {
                    out.insert(out.end(), dht.begin() + static_cast<ptrdiff_t>(table),
                               dht.begin() + static_cast<ptrdiff_t>(table + bytes));
                }
                table += bytes;
            }
            // The new segment's length field, counting itself but not the marker.
            const size_t length = out.size() - segmentStart - 2;
            out[segmentStart + 2] = static_cast<uint8_t>(length >> 8);
            out[segmentStart + 3] = static_cast<uint8_t>(length & 0xFF);
        }
        const size_t scanHeader = out.size();
        out.insert(out.end(), data + f.sosStart, data + f.scanStart);
        if (standardOnly) {
            // The scan header names the tables it is coded with: the standard luma ones for the
            // first component, the chroma ones for the others.
            for (size_t i = 0; i < f.scanOrder.size(); ++i) {
                // Five bytes of marker, length and count come before the pairs, so pair i's
                // selector byte sits at 6 + 2i; 0x11 selects table 1 for DC and AC, and 0x00 table
                // 0.
                out[scanHeader + 6 + 2 * i] = f.scanOrder[i] ? 0x11 : 0x00;
            }
        }
        const Huffman* dcTables = standardOnly ? standard.dc : f.dc;
        const Huffman* acTables = standardOnly ? standard.ac : f.ac;
        BitWriter writer(out);
        std::vector<int> outPredictors(f.components.size(), 0);
        int outRestart = 0;
        // Flush pads with ones so the marker starts on a byte boundary; the marker goes straight
        // to out, so it is not stuffed.
        const auto writeRestart = [&]() {
            writer.Flush();
            out.push_back(0xFF);
            out.push_back(static_cast<uint8_t>(0xD0 + outRestart));
            outRestart = (outRestart + 1) & 7;
            std::fill(outPredictors.begin(), outPredictors.end(), 0);
        };
        // Uses the same component and block order as decoding; false means a table had no code for
        // a symbol.
        const auto encodeMcu = [&](const int16_t* block) {
            for (int index : f.scanOrder) {
                const Component& c = f.components[index];
                const int dcId = standardOnly ? (index ? 1 : 0) : c.dcTable;
                const int acId = standardOnly ? (index ? 1 : 0) : c.acTable;
                for (int b = 0; b < c.h * c.v; ++b, block += 64) {
                    if (!EncodeBlock(writer, dcTables[dcId], acTables[acId], outPredictors[index], block)) {
                        return false;
                    }
                }
            }
            return true;
        };
        for (long mcu = 0; mcu < stop; ++mcu) {
            if (restartBefore(mcu)) {
                writeRestart();
            }
            if (!encodeMcu(blocks.data() + static_cast<size_t>(mcu) * blocksPerMcu * 64)) {
                return false;
            }
        }
        // No stamp: nothing was decoded, and the coded data is copied unchanged.
        if (stop == 0 && !standardOnly) {
            out.insert(out.end(), data + f.scanStart, data + f.scanEnd);
        } else if (stop < totalMcus && standardOnly) {
            // The rest decoded with the frame's tables and coded with the standard ones.
            std::vector<int16_t> block(static_cast<size_t>(blocksPerMcu) * 64);
            for (long mcu = stop; mcu < totalMcus; ++mcu) {
                if (restartBefore(mcu)) {
                    if (!readRestart()) {
                        reason = "a restart marker missing in its scan";
                        return false;
                    }
                    writeRestart();
                }
                int16_t* b = block.data();
                for (int index : f.scanOrder) {
                    const Component& c = f.components[index];
                    for (int k = 0; k < c.h * c.v; ++k, b += 64) {
                        if (!DecodeBlock(reader, f.dc[c.dcTable], f.ac[c.acTable], predictors[index], b)) {
                            reason = "entropy data that does not decode";
                            return false;
                        }
                    }
                }
                if (!encodeMcu(block.data())) {
                    return false;
                }
            }
            writer.Flush();
        } else if (stop < totalMcus && f.restartInterval && stop % f.restartInterval == 0) {
            // From the restart marker on, byte for byte.
            writer.Flush();
            reader.Align();
            if (reader.MarkerHere() != 0xD0 + expectedRestart || expectedRestart != outRestart) {
                reason = "a restart marker missing in its scan";
                return false;
            }
            // After Align the position is the marker's 0xFF, so the marker is copied too.
            out.insert(out.end(), data + reader.Position(), data + f.scanEnd);
        } else if (stop < totalMcus) {
            // The rest of the scan, shifted to where the coded MCUs end.
            int left = reader.BitsLeft();
            if (left > 0) {
                // First the unread bits of the reader's current byte, so no coded bit is lost.
                writer.Put(static_cast<uint32_t>(reader.Bits(left)), left);
            }
            reader.Align();
            size_t at = reader.Position();
            if (writer.Aligned()) {
                out.insert(out.end(), data + at, data + f.scanEnd);
            } else {
                // Each data byte is placed at the writer's bit offset; the stuffed zero is skipped
                // on reading, and Emit stuffs again wherever a shifted byte comes out as 0xFF.
                while (at < f.scanEnd) {
                    writer.PutByte(data[at]);
                    at += data[at] == 0xFF ? 2 : 1;
                }
                writer.Flush();
            }
        } else {
            // Every MCU was coded again, so only the last byte needs padding.
            writer.Flush();
        }
        // The end-of-image marker closes the output.
        out.push_back(0xFF);
        out.push_back(0xD9);
        return true;
    };
    // The reader's state after the first MCUs, for a second try.
    const BitReader afterDecoded = reader;
    const std::vector<int> decodedPredictors = predictors;
    const int decodedRestart = expectedRestart;
    // First try: the frame's own tables, so the rest of the scan can be reused without decoding
    // it.
    if (writeFrame(false)) {
        return Outcome::Stamped;
    }
    // A reason here means damage found while reading the rest; an empty reason means only that a
    // table lacked a symbol.
    if (!reason.empty()) {
        out.clear();
        return Outcome::Damaged;
    }
    reader = afterDecoded;
    predictors = decodedPredictors;
    expectedRestart = decodedRestart;
    // Marks that the whole scan was coded again with the standard tables.
    recoded = true;
    if (writeFrame(true)) {
        return Outcome::Stamped;
    }
    out.clear();
    // Only a missing code is left as the cause.
    if (reason.empty()) {
        reason = "a coefficient no table can code";
    }
    return Outcome::Damaged;
}
