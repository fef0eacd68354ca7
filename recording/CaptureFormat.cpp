// Bytes of the capture file: header coding, frame records, the close-time patch and the walks.
#include "recording/CaptureFormat.h"

#include "recording/BufferedFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace CaptureFormat {

namespace {
// Both magics are exactly four chars with no terminating zero; they are only compared or copied as
// 4 bytes with memcmp and memcpy, never used as C strings.
constexpr char kMagicMJpeg[4] = {'V', 'E', 'M', 'J'};
constexpr char kMagicH263[4] = {'V', 'E', 'H', '2'};

// Writes the least significant byte first, so the result is little-endian whatever the host order:
// 0x11223344 becomes 44 33 22 11.
void Put32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void Put64(uint8_t* out, uint64_t value)
{
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint32_t Get32(const uint8_t* in)
{
    uint32_t value = 0;
    // Walks from the highest byte down, shifting each into the bottom, so the bytes 44 33 22 11
    // give back 0x11223344.
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | in[i];
    }
    return value;
}

uint64_t Get64(const uint8_t* in)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | in[i];
    }
    return value;
}

// Reads a size field; false when the 4 bytes are not all there.
bool ReadSizeField(platform::File& file, uint64_t offset, uint32_t& size, bool& readError)
{
    uint8_t bytes[4];
    const int64_t got = file.ReadAt(bytes, sizeof bytes, offset);
    // readError is set only by a negative result; a short read of 0..3 bytes answers false with
    // readError false, which Next maps to Truncated and Previous to Damaged.
    readError = got < 0;
    if (got != static_cast<int64_t>(sizeof bytes)) {
        return false;
    }
    size = Get32(bytes);
    return true;
}
} // namespace

Header MakeHeader(Codec codec, int32_t width, int32_t height, int32_t frameTime, uint64_t startTime)
{
    Header header;
    // Any codec other than H263 gets the MJPEG magic.
    std::memcpy(header.header, codec == Codec::H263 ? kMagicH263 : kMagicMJpeg, sizeof header.header);
    header.imageWidth = width;
    header.imageHeight = height;
    header.frameTime = frameTime;
    header.startTime = startTime;
    // An end equal to the start marks the header as open until PatchHeader writes the real end;
    // IsOpenHeader depends on this.
    header.endTime = startTime;
    return header;
}

bool IsValidMagic(const Header& header)
{
    return std::memcmp(header.header, kMagicMJpeg, 4) == 0 || std::memcmp(header.header, kMagicH263, 4) == 0;
}

bool IsOpenHeader(const Header& header) { return header.endTime == header.startTime; }

Codec CodecOf(const Header& header)
{
    // Anything but the H.263 magic, including a bad magic, answers MJpeg, so callers check
    // IsValidMagic first.
    return std::memcmp(header.header, kMagicH263, 4) == 0 ? Codec::H263 : Codec::MJpeg;
}

uint32_t MaxPayload(const Header& header)
{
    if (header.imageWidth <= 0 || header.imageHeight <= 0) {
        return 0;
    }
    // The product is taken in 64 bits and clamped: 8192 x 8192 x 4 = 268,435,456 fits easily, but
    // larger sides from a damaged header could exceed 32 bits.
    const uint64_t limit = static_cast<uint64_t>(header.imageWidth) * static_cast<uint64_t>(header.imageHeight) * 4;
    return limit > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                         : static_cast<uint32_t>(limit);
}

bool IsCameraRange(const Header& header)
{
    return header.imageWidth >= 1 && header.imageWidth <= kMaxSide && header.imageHeight >= 1 &&
           header.imageHeight <= kMaxSide && header.frameTime >= 1 && header.frameTime <= kMaxFrameTime;
}

std::array<uint8_t, kHeaderSize> EncodeHeader(const Header& header)
{
    std::array<uint8_t, kHeaderSize> bytes{};
    std::memcpy(bytes.data() + kMagicOffset, header.header, 4);
    // A negative side keeps its two's-complement bits through the uint32 cast, and DecodeHeader
    // casts back, so the round trip preserves the value.
    Put32(bytes.data() + kWidthOffset, static_cast<uint32_t>(header.imageWidth));
    Put32(bytes.data() + kHeightOffset, static_cast<uint32_t>(header.imageHeight));
    Put32(bytes.data() + kFrameTimeOffset, static_cast<uint32_t>(header.frameTime));
    Put64(bytes.data() + kStartTimeOffset, header.startTime);
    Put64(bytes.data() + kEndTimeOffset, header.endTime);
    return bytes;
}

Header DecodeHeader(const uint8_t* bytes)
{
    Header header;
    std::memcpy(header.header, bytes + kMagicOffset, 4);
    header.imageWidth = static_cast<int32_t>(Get32(bytes + kWidthOffset));
    header.imageHeight = static_cast<int32_t>(Get32(bytes + kHeightOffset));
    header.frameTime = static_cast<int32_t>(Get32(bytes + kFrameTimeOffset));
    header.startTime = Get64(bytes + kStartTimeOffset);
    header.endTime = Get64(bytes + kEndTimeOffset);
    return header;
}

// Adds 0..3 bytes of padding: n = 5 gives (4 - 1) % 4 = 3, so S = 8; n = 8 gives (4 - 0) % 4 = 0,
// so S stays 8.
uint32_t PayloadSize(uint32_t n) { return n + ((4 - n % 4) % 4); }

uint64_t RecordSize(uint32_t n) { return static_cast<uint64_t>(PayloadSize(n)) + kRecordOverhead; }

int32_t MeasuredFrameTime(uint64_t startTime, uint64_t endTime, uint32_t frames)
{
    // An end before the start, as after a clock change, answers 0 rather than a wrapped huge span.
    // Example: a 1 s span of 10,000,000 file-time units over 25 frames gives 1,000,000 / 25 =
    // 40,000 µs.
    if (frames == 0 || endTime < startTime) {
        return 0;
    }
    // A file with frames never gets a frame time of 0 (readers take that for a damaged header),
    // even when its span is shorter than a microsecond a frame.
    return static_cast<int32_t>(std::max<uint64_t>(((endTime - startTime) / 10) / frames, 1));
}

void WriteHeader(BufferedFile& file, const Header& header)
{
    const std::array<uint8_t, kHeaderSize> bytes = EncodeHeader(header);
    file.write(bytes.data(), 1, bytes.size());
}

uint32_t WriteFrameRecord(BufferedFile& file, const void* data, uint32_t n)
{
    // Sizes above max - 3 are refused so that rounding up to a multiple of 4 cannot wrap past the
    // uint32 range.
    if (n == 0 || n > std::numeric_limits<uint32_t>::max() - 3) {
        return 0;
    }
    const uint32_t size = PayloadSize(n);
    uint8_t field[4];
    Put32(field, size);
    static constexpr uint8_t kPadding[4] = {0, 0, 0, 0};
    // Leading size, payload, zero padding, trailing size: both size fields hold S, not n, which is
    // what lets Previous match the trailing copy against the leading one.
    file.write(field, 1, sizeof field);
    file.write(data, 1, n);
    file.write(kPadding, 1, size - n);
    file.write(field, 1, sizeof field);
    // Answers S, the padded payload size, not the frame's own n.
    return size;
}

bool PatchHeader(BufferedFile& file, int32_t frameTime, uint64_t endTime)
{
    uint8_t frameTimeBytes[4];
    Put32(frameTimeBytes, static_cast<uint32_t>(frameTime));
    uint8_t endTimeBytes[8];
    Put64(endTimeBytes, endTime);
    // writeAt flushes first, so the patch lands on bytes already in the file.
    const bool frameTimeWritten = file.writeAt(kFrameTimeOffset, frameTimeBytes, sizeof frameTimeBytes);
    // The end time is written even when the frame time failed; the answer is true only when both
    // writes succeed.
    const bool endTimeWritten = file.writeAt(kEndTimeOffset, endTimeBytes, sizeof endTimeBytes);
    return frameTimeWritten && endTimeWritten;
}

bool PatchHeader(platform::File& file, int32_t frameTime, uint64_t endTime)
{
    uint8_t frameTimeBytes[4];
    Put32(frameTimeBytes, static_cast<uint32_t>(frameTime));
    uint8_t endTimeBytes[8];
    Put64(endTimeBytes, endTime);
    // platform::File::WriteAt takes data, size, then offset, unlike BufferedFile::writeAt, which
    // takes the offset first.
    const bool frameTimeWritten = file.WriteAt(frameTimeBytes, sizeof frameTimeBytes, kFrameTimeOffset);
    const bool endTimeWritten = file.WriteAt(endTimeBytes, sizeof endTimeBytes, kEndTimeOffset);
    return frameTimeWritten && endTimeWritten;
}

HeaderStatus ReadHeader(platform::File& file, Header& header)
{
    uint8_t bytes[kHeaderSize];
    // A read error and a file shorter than 32 bytes both answer Unreadable.
    if (file.ReadAt(bytes, sizeof bytes, 0) != static_cast<int64_t>(sizeof bytes)) {
        return HeaderStatus::Unreadable;
    }
    // Decoded before the magic check, so on BadMagic the caller still gets the fields.
    header = DecodeHeader(bytes);
    return IsValidMagic(header) ? HeaderStatus::Ok : HeaderStatus::BadMagic;
}

RecordWalker::RecordWalker(platform::File& file_, uint32_t maxPayload_)
    : file(file_), maxPayload(maxPayload_), fileSize(0)
{
    const int64_t length = file.Size();
    // A failed size query counts as an empty file, so the first Next answers End.
    fileSize = length < 0 ? 0 : static_cast<uint64_t>(length);
}

RecordStatus RecordWalker::CheckSize(Record& record) const
{
    // With a bad picture size MaxPayload is 0, so any size other than 0 is reported TooLarge
    // before alignment is checked.
    if (record.size == 0) {
        return RecordStatus::Empty;
    }
    if (record.size > maxPayload) {
        return RecordStatus::TooLarge;
    }
    if (record.size % 4 != 0) {
        return RecordStatus::Damaged;
    }
    return RecordStatus::Ok;
}

RecordStatus RecordWalker::Next(uint64_t offset, Record& record)
{
    // The offset is filled in before any check, so every failure still carries the offset for the
    // caller's log line.
    record = Record{offset, 0};
    if (offset >= fileSize) {
        return RecordStatus::End;
    }
    bool readError = false;
    if (!ReadSizeField(file, offset, record.size, readError)) {
        return readError ? RecordStatus::ReadError : RecordStatus::Truncated;
    }
    const RecordStatus status = CheckSize(record);
    if (status != RecordStatus::Ok) {
        return status;
    }
    // next() is offset + 8 + S: a record at 32 of size 100 ends at 140, and a file of 139 bytes
    // makes it Truncated.
    return record.next() > fileSize ? RecordStatus::Truncated : RecordStatus::Ok;
}

RecordStatus RecordWalker::Previous(uint64_t offset, Record& record)
{
    record = Record{offset, 0};
    if (offset <= kFirstRecordOffset) {
        return RecordStatus::End;
    }
    // An offset past the file's length cannot be the end of a record; size 0 below the usual
    // minimum is left to CheckSize.
    if (offset > fileSize || offset < kFirstRecordOffset + kRecordOverhead) {
        return RecordStatus::Damaged;
    }
    bool readError = false;
    uint32_t size = 0;
    // Offset is at most fileSize here, so a short read of the trailing copy means damage, not a
    // file left open.
    if (!ReadSizeField(file, offset - 4, size, readError)) {
        return readError ? RecordStatus::ReadError : RecordStatus::Damaged;
    }
    record.size = size;
    const RecordStatus status = CheckSize(record);
    if (status != RecordStatus::Ok) {
        record.offset = offset - 4; // the size copy that was read, for the caller's log line
        return status;
    }
    // Example: offset 140 with size 100 needs 108 bytes and 140 - 32 = 108 are available, so the
    // record starts at 140 - 8 - 100 = 32.
    if (static_cast<uint64_t>(size) + kRecordOverhead > offset - kFirstRecordOffset) {
        return RecordStatus::Damaged; // would start inside the header
    }
    record.offset = offset - kRecordOverhead - size;
    // The leading size must agree, or the bytes before offset were not a record's end.
    uint32_t leading = 0;
    if (!ReadSizeField(file, record.offset, leading, readError)) {
        return readError ? RecordStatus::ReadError : RecordStatus::Damaged;
    }
    return leading == size ? RecordStatus::Ok : RecordStatus::Damaged;
}

bool RecordWalker::ReadPayload(const Record& record, std::vector<uint8_t>& payload)
{
    // S bytes are read, so the payload includes the 0..3 padding bytes; on a short read the answer
    // is false and the contents are only partly filled.
    payload.resize(record.size);
    return file.ReadAt(payload.data(), record.size, record.payloadOffset()) == static_cast<int64_t>(record.size);
}

} // namespace CaptureFormat
