// The capture file (".cpt"): the one description of its bytes, used by everything that writes,
// lists, plays or exports recordings. No other code should know an offset of this format.
//
// Layout (all integers little-endian):
//   header, 32 bytes at offset 0:
//     0  magic       4 characters, "VEMJ" (a JPEG image per frame) or "VEH2" (an H.263 frame)
//     4  width       int32, pixels as stored
//     8  height      int32, pixels as stored
//     12 frame time  int32, microseconds per frame: nominal while written, measured at close
//     16 start time  uint64 file time (100-ns units since 1601, UTC)
//     24 end time    uint64 file time; equal to the start time until the file is closed
//   frame records, back to back from offset 32 to the end of the file, no index, no trailer:
//     0      size S   uint32, payload bytes, a multiple of 4 and above 0
//     4      payload  the encoded frame (n bytes) and 0..3 zero bytes, S = n rounded up to 4
//     4 + S  size S   uint32 again, so a record can be stepped over backwards
// Frame k of a file begins at start time + k x frame time x 10.
//
// Writing (the capturer): WriteHeader once, WriteFrameRecord per frame, then at close
// PatchHeader(file, MeasuredFrameTime(start, end, frames), end).
// Listing (the recordings list): ReadHeader, then startTime and endTime.
// Reading (the reader, its seeking, the export): ReadHeader, then a RecordWalker over the open
// file: Next from FirstRecordOffset walks forward, Previous walks back; each answer says whether
// a whole record was found, the file ended cleanly, or why the record is unusable (empty, too
// large, cut short by a file left open, damaged), with its offset and size for the log line.
// None of these functions logs; the callers write their own reports.
#pragma once

#include "platform/Files.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class BufferedFile;

namespace CaptureFormat {

constexpr uint32_t kHeaderSize = 32;
constexpr uint64_t kMagicOffset = 0;
constexpr uint64_t kWidthOffset = 4;
constexpr uint64_t kHeightOffset = 8;
constexpr uint64_t kFrameTimeOffset = 12;
constexpr uint64_t kStartTimeOffset = 16;
constexpr uint64_t kEndTimeOffset = 24;
constexpr uint64_t kFirstRecordOffset = kHeaderSize;
constexpr uint32_t kRecordOverhead = 8; // the two size fields around a payload

enum class Codec { MJpeg, H263 };

// The header as a record in memory; `cptHeader` in the export. Its layout mirrors the disk, but
// the bytes are always converted explicitly (EncodeHeader / DecodeHeader).
struct Header {
    char header[4] = {'V', 'E', 'M', 'J'}; // magic
    int32_t imageWidth = 0;                // pixels
    int32_t imageHeight = 0;               // pixels
    int32_t frameTime = 0;                 // microseconds per frame
    uint64_t startTime = 0;                // file time, UTC, 100-ns units
    uint64_t endTime = 0;                  // file time, UTC, 100-ns units
};
static_assert(sizeof(Header) == kHeaderSize);
static_assert(offsetof(Header, header) == kMagicOffset);
static_assert(offsetof(Header, imageWidth) == kWidthOffset);
static_assert(offsetof(Header, imageHeight) == kHeightOffset);
static_assert(offsetof(Header, frameTime) == kFrameTimeOffset);
static_assert(offsetof(Header, startTime) == kStartTimeOffset);
static_assert(offsetof(Header, endTime) == kEndTimeOffset);

// The header of a file being opened: the codec's magic, end time = start time.
Header MakeHeader(Codec codec, int32_t width, int32_t height, int32_t frameTime, uint64_t startTime);
// True for "VEMJ" and "VEH2".
bool IsValidMagic(const Header& header);
// True while the header is as it was opened (end time = start time): the file is being written,
// or was left open by a crash or a power cut and its end is known only from its records.
bool IsOpenHeader(const Header& header);
// H.263 for "VEH2", MJPEG otherwise.
Codec CodecOf(const Header& header);
// The largest payload a reader accepts for this header: width x height x 4 (0 for a bad size).
uint32_t MaxPayload(const Header& header);

// Picture sizes and frame times a camera can give: 1..kMaxSide pixels a side, a frame time of
// 1 µs to kMaxFrameTime. A header outside them is damage, not a recording.
constexpr int32_t kMaxSide = 8192;
constexpr int32_t kMaxFrameTime = 60000000; // a minute
bool IsCameraRange(const Header& header);

std::array<uint8_t, kHeaderSize> EncodeHeader(const Header& header);
Header DecodeHeader(const uint8_t* bytes); // kHeaderSize bytes

// S for an encoded frame of n bytes: n rounded up to a multiple of 4.
uint32_t PayloadSize(uint32_t n);
// Bytes a record of an encoded frame of n bytes occupies: S + 8.
uint64_t RecordSize(uint32_t n);

// ((end - start) / 10) / frames, 64-bit and truncating: the measured microseconds per frame.
// frames 0 gives 0 (a file without records is deleted, not patched).
int32_t MeasuredFrameTime(uint64_t startTime, uint64_t endTime, uint32_t frames);

// Appends the 32-byte header.
void WriteHeader(BufferedFile& file, const Header& header);
// Appends one record for an encoded frame of n bytes and answers S. An empty frame is refused
// (nothing written, answer 0): readers would take a record of size 0 for damage.
uint32_t WriteFrameRecord(BufferedFile& file, const void* data, uint32_t n);
// The close: flushes everything, then writes the frame time at offset 12 and the end time at
// offset 24; the start time stays. False when a write failed.
bool PatchHeader(BufferedFile& file, int32_t frameTime, uint64_t endTime);
// The same patch on a file opened for writing, with positioned writes (repairing a file left open).
bool PatchHeader(platform::File& file, int32_t frameTime, uint64_t endTime);

enum class HeaderStatus {
    Ok,
    Unreadable, // fewer than 32 bytes could be read
    BadMagic,   // neither "VEMJ" nor "VEH2" (header is still filled in)
};
// Reads the header at offset 0 without moving the file position.
HeaderStatus ReadHeader(platform::File& file, Header& header);

// Where a frame record lies.
struct Record {
    uint64_t offset = 0; // bytes from the file start to its leading size field
    uint32_t size = 0;   // payload S, bytes

    uint64_t payloadOffset() const { return offset + 4; }
    uint64_t next() const { return offset + kRecordOverhead + size; } // where the following record starts
};

enum class RecordStatus {
    Ok,        // a whole record
    End,       // no further record: the end of the file (Next) or the first record (Previous)
    Truncated, // the record runs past the end of the file: a file left open; the records before it are whole
    Empty,     // its size field is 0 (offset filled in)
    TooLarge,  // its size is above the reader's limit (offset and size filled in)
    Damaged,   // not a multiple of 4, or (Previous) the size copy does not lead to a matching record
    ReadError, // the file could not be read
};

// Steps over the records of one open capture file with positioned reads; the file position is
// not used or moved. The file's length is taken when the walker is made.
class RecordWalker {
public:
    // maxPayload: the largest size accepted, MaxPayload of the file's header.
    RecordWalker(platform::File& file, uint32_t maxPayload);

    // The record that starts at offset (FirstRecordOffset for the first one).
    RecordStatus Next(uint64_t offset, Record& record);
    // The record that ends right before offset, which must be the start of a record or the end
    // of the last whole record; End at the first record.
    RecordStatus Previous(uint64_t offset, Record& record);
    // The S payload bytes of a record found by Next or Previous.
    bool ReadPayload(const Record& record, std::vector<uint8_t>& payload);

    uint64_t FileSize() const { return fileSize; }

private:
    RecordStatus CheckSize(Record& record) const;

    platform::File& file;
    uint32_t maxPayload; // bytes
    uint64_t fileSize;   // bytes, when the walker was made
};

} // namespace CaptureFormat
