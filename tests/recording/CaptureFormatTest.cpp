// The capture file's bytes: records and their padding, the header and its close-time patch, and
// walking records both ways through whole, cut and damaged files.
#include "recording/CaptureFormat.h"

#include "recording/BufferedFile.h"
#include "foundation/Util.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

using namespace CaptureFormat;
using testing_support::ReadBytes;
using testing_support::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

// Replaces the file with exactly these bytes (trunc), so a whole, cut or damaged file can be
// planted before a reader opens it. The stream closes at the end of the function, so the bytes are
// on disk by then.
void WriteAll(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

uint32_t Le32(const Bytes& bytes, size_t at)
{
    // Builds the value byte by byte, so the result does not depend on host byte order. The top
    // byte is cast to uint32_t before the shift by 24 so that a byte such as 0xFF is shifted as an
    // unsigned value and not as a promoted int.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Low word at `at`, high word at `at + 4`. The start and end times at offsets 16 and 24 are read
// this way.
uint64_t Le64(const Bytes& bytes, size_t at) { return Le32(bytes, at) | static_cast<uint64_t>(Le32(bytes, at + 4)) << 32; }

// A frame of n non-zero bytes, so padding and payload can be told apart.
Bytes Frame(uint32_t n, uint8_t seed) { return Bytes(n, static_cast<uint8_t>(0x80 | seed)); }

// Times in these tests are in 100-ns units, the same unit as the spans in MeasuredFrameTime.
constexpr uint64_t kStart = 129184985220000000ull; // 2010-05-17 06:28:42 UTC
// MJpeg at 64 x 48, nominal frame time 66666 µs, start time kStart, and end time equal to start
// until a close. MaxPayload of this header is 64 * 48 * 4 = 12288, the cap the record walkers
// below check sizes against.
const Header kHeader = MakeHeader(Codec::MJpeg, 64, 48, 66666, kStart);

// A capture file with one record per frame size.
Bytes CaptureFile(const std::string& path, const std::vector<uint32_t>& frames)
{
    {
        // The inner scope destroys the file before ReadBytes, so the buffered header and records
        // are on disk when they are read back.
        BufferedFile file(Util::AnsiToUnicode(path), 512, true);
        WriteHeader(file, kHeader);
        // Each frame gets its own fill byte (0x81, 0x82, 0x83, ...), so a payload that lands in
        // the wrong record would show.
        uint8_t seed = 1;
        for (uint32_t n : frames) {
            const Bytes frame = Frame(n, seed++);
            // Each record is laid out as a leading size, the payload padded with zeros to a
            // multiple of 4, then a trailing copy of the size.
            WriteFrameRecord(file, frame.data(), n);
        }
    }
    return ReadBytes(path);
}

} // namespace

TEST(CaptureFormatTest, RecordIsPaddedToFourBytesAndFramedBySize)
{
    struct Case {
        uint32_t n;
        uint32_t payload;
    };
    // PayloadSize rounds up to a multiple of 4: 5 becomes 8 and 4097 becomes 4100, while 4 and
    // 4096 stay as they are. RecordSize adds 8 for the two size fields.
    const Case cases[] = {{1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 8}, {6, 8}, {7, 8}, {4096, 4096}, {4097, 4100}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(PayloadSize(c.n), c.payload);
        EXPECT_EQ(RecordSize(c.n), c.payload + 8u);
        const Bytes frame = Frame(c.n, 3);
        {
            BufferedFile file(Util::AnsiToUnicode(dir.File("r.bin")), 512, false);
            EXPECT_EQ(WriteFrameRecord(file, frame.data(), c.n), c.payload);
            // file.size() includes bytes still in the 512-byte buffer, so it already equals the
            // whole record before anything reaches the disk.
            EXPECT_EQ(file.size(), c.payload + 8u);
        }
        // The expected record for n = 5 is 08 00 00 00, five bytes of 0x83 (seed 3), three zero
        // bytes of padding, then 08 00 00 00: 16 bytes in all.
        Bytes expected(4 + c.payload + 4, 0);
        std::memcpy(expected.data(), &c.payload, 4); // the test host is little-endian
        std::copy(frame.begin(), frame.end(), expected.begin() + 4);
        std::memcpy(expected.data() + 4 + c.payload, &c.payload, 4);
        EXPECT_EQ(ReadBytes(dir.File("r.bin")), expected);
    }
}

TEST(CaptureFormatTest, EmptyFrameIsNotWritten)
{
    TempDir dir;
    EXPECT_EQ(PayloadSize(0), 0u);
    BufferedFile file(Util::AnsiToUnicode(dir.File("r.bin")), 512, false);
    const uint8_t byte = 0;
    // A zero-length frame returns 0 and adds no bytes. A record with a size of 0 is what the
    // walker reports as Empty, so none is ever written.
    EXPECT_EQ(WriteFrameRecord(file, &byte, 0), 0u);
    EXPECT_EQ(file.size(), 0u);
}

TEST(CaptureFormatTest, HeaderBytesAndFileLengths)
{
    struct Case {
        std::vector<uint32_t> frames;
        size_t length;
    };
    // Each file is the 32-byte header plus RecordSize of each frame. For 5, 4096 and 13 that is 16
    // + 4104 + 24.
    const Case cases[] = {{{5}, 32 + 8 + 8}, {{4096}, 32 + 4096 + 8}, {{5, 4096, 13}, 32 + 16 + 4104 + 24}};
    TempDir dir;
    for (const Case& c : cases) {
        const Bytes bytes = CaptureFile(dir.File("c.cpt"), c.frames);
        ASSERT_EQ(bytes.size(), c.length);
        // Header layout as read here: magic at 0, width at 4, height at 8, frame time at 12, start
        // at 16, end at 24. The first record's leading size follows at 32.
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "VEMJ");
        EXPECT_EQ(Le32(bytes, 4), 64u);
        EXPECT_EQ(Le32(bytes, 8), 48u);
        EXPECT_EQ(Le32(bytes, 12), 66666u);
        EXPECT_EQ(Le64(bytes, 16), kStart);
        EXPECT_EQ(Le64(bytes, 24), kStart) << "end time equals start time until the close";
        EXPECT_EQ(Le32(bytes, 32), PayloadSize(c.frames[0]));
    }
}

// A file with frames gets at least 1 µs a frame: readers refuse a frame time of 0 as damaged.
TEST(CaptureFormatTest, MeasuredFrameTime)
{
    struct Case {
        uint64_t span; // 100-ns
        uint32_t frames;
        int32_t frameTime;
    };
    // The span per frame, in 100-ns units, is turned into µs: 15000000 / 3 gives 5000000 units,
    // which is 500000 µs. 10000001 / 7 truncates to 142857. A result under 1 µs (9 units, or a
    // span of 0) is raised to 1. Zero frames gives 0.
    const Case cases[] = {{15000000, 3, 500000}, {40000000, 100, 40000}, {10000001, 7, 142857}, {9, 1, 1}, {0, 2, 1}, {15000000, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(MeasuredFrameTime(kStart, kStart + c.span, c.frames), c.frameTime) << c.span << "/" << c.frames;
    }
}

// Three records over 1.5 s: the close writes 500000 at offset 12 and the end time at 24, and
// leaves every other byte alone.
TEST(CaptureFormatTest, CloseFlushesAndPatchesFrameTimeAndEndTime)
{
    TempDir dir;
    const std::string path = dir.File("p.cpt");
    const uint64_t end = kStart + 15000000;
    Bytes before;
    {
        BufferedFile file(Util::AnsiToUnicode(path), 512, true);
        WriteHeader(file, kHeader);
        for (uint32_t n : {5u, 4096u, 13u}) {
            const Bytes frame = Frame(n, 9);
            WriteFrameRecord(file, frame.data(), n);
        }
        EXPECT_EQ(ReadBytes(path).size(), 0u) << "still in the buffer";
        // The patch writes through the same BufferedFile, so it must flush the buffered records
        // before seeking back to the header.
        EXPECT_TRUE(PatchHeader(file, MeasuredFrameTime(kStart, end, 3), end));
        before = ReadBytes(path);
        EXPECT_EQ(before.size(), file.size()) << "the patch flushed everything first";
    }
    const Bytes after = ReadBytes(path);
    // 32 + 16 + 4104 + 24 = 4176: the three records follow the header unchanged.
    ASSERT_EQ(after.size(), 32u + 16 + 4104 + 24);
    EXPECT_EQ(Le32(after, 12), 500000u);
    EXPECT_EQ(Le64(after, 16), kStart);
    EXPECT_EQ(Le64(after, 24), end);
    // Everything from offset 32 on still matches the snapshot taken right after the patch, so
    // destroying the file adds nothing to the records.
    EXPECT_TRUE(std::equal(after.begin() + 32, after.end(), before.begin() + 32));

    platform::File file(path, platform::File::Mode::Read);
    Header header;
    ASSERT_EQ(ReadHeader(file, header), HeaderStatus::Ok);
    EXPECT_EQ(header.frameTime, 500000);
    EXPECT_EQ(header.endTime, end);
}

TEST(CaptureFormatTest, ReadHeaderValidates)
{
    // Width -1 and height 0x01020304 make each field's byte order visible in the encoding: FF FF
    // FF FF and 04 03 02 01. The end time starts out equal to the start time, 77.
    const Header h263 = MakeHeader(Codec::H263, -1, 0x01020304, 100000, 77);
    const auto encoded = EncodeHeader(h263);
    Bytes good(encoded.begin(), encoded.end());
    EXPECT_EQ(Bytes(good.begin() + 4, good.begin() + 12), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01}));
    // Both variants keep every field and change only the magic. "vemj" shows that the magic check
    // tells upper from lower case.
    Bytes riff = good;
    std::memcpy(riff.data(), "RIFF", 4);
    Bytes lower = good;
    std::memcpy(lower.data(), "vemj", 4);

    struct Case {
        const char* name;
        Bytes bytes;
        HeaderStatus status;
    };
    // A header needs all 32 bytes. A 31-byte file is Unreadable, not BadMagic, even though its
    // magic is intact.
    const Case cases[] = {{"VEH2", good, HeaderStatus::Ok},
                          {"RIFF", riff, HeaderStatus::BadMagic},
                          {"vemj", lower, HeaderStatus::BadMagic},
                          {"31 bytes", Bytes(good.begin(), good.end() - 1), HeaderStatus::Unreadable},
                          {"empty", Bytes{}, HeaderStatus::Unreadable}};
    TempDir dir;
    for (const Case& c : cases) {
        WriteAll(dir.File("h.cpt"), c.bytes);
        platform::File file(dir.File("h.cpt"), platform::File::Mode::Read);
        Header header;
        EXPECT_EQ(ReadHeader(file, header), c.status) << c.name;
        if (c.status == HeaderStatus::Ok) {
            EXPECT_EQ(CodecOf(header), Codec::H263);
            EXPECT_EQ(header.imageWidth, -1);
            EXPECT_EQ(header.imageHeight, 0x01020304);
            EXPECT_EQ(header.frameTime, 100000);
            EXPECT_EQ(header.startTime, 77u);
            EXPECT_EQ(header.endTime, 77u);
            EXPECT_EQ(MaxPayload(header), 0u) << "a negative width accepts no record";
        }
    }
    EXPECT_EQ(CodecOf(kHeader), Codec::MJpeg);
    // 64 * 48 * 4 = 12288.
    EXPECT_EQ(MaxPayload(kHeader), 64u * 48 * 4);
}

// Records of 5, 4096 and 13 bytes, the file whole or cut short at the end the way a power loss
// leaves it: every whole record is found forwards and backwards, the cut one is reported.
TEST(CaptureFormatTest, WalksForwardAndBackwardOverWholeAndCutFiles)
{
    TempDir dir;
    const std::string path = dir.File("w.cpt");
    const Bytes whole = CaptureFile(path, {5, 4096, 13});
    // 32 is the header's end; 32 + 16 = 48 and 48 + 4104 = 4152. The last record takes 24 bytes,
    // so the whole file is 4176.
    const std::vector<uint64_t> starts = {32, 48, 4152};
    const uint64_t lastStart = starts.back();
    struct Case {
        const char* name;
        size_t cut; // bytes removed from the end
        RecordStatus last;
    };
    // Cut 1 removes one byte of the trailing size, and cut 10 reaches into the payload. Cut 22
    // leaves 2 bytes of the leading size, and cut 20 leaves only the leading size. Cut 24 removes
    // the last record, so the walk reaches End exactly at 4152.
    const Case cases[] = {{"whole", 0, RecordStatus::Ok},
                          {"trailing size cut", 1, RecordStatus::Truncated},
                          {"payload cut", 10, RecordStatus::Truncated},
                          {"leading size cut", 24 - 2, RecordStatus::Truncated},
                          {"only the leading size", 24 - 4, RecordStatus::Truncated},
                          {"record gone", 24, RecordStatus::End}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(path, Bytes(whole.begin(), whole.end() - c.cut));
        platform::File file(path, platform::File::Mode::Read);
        RecordWalker walker(file, MaxPayload(kHeader));

        Record record;
        uint64_t offset = kFirstRecordOffset;
        // The first two records are never touched by any cut, so they must always walk as Ok.
        for (size_t i = 0; i + 1 < starts.size(); ++i) {
            ASSERT_EQ(walker.Next(offset, record), RecordStatus::Ok);
            EXPECT_EQ(record.offset, starts[i]);
            offset = record.next();
        }
        EXPECT_EQ(walker.Next(offset, record), c.last);
        // record.offset is set to the place that was looked at even when the status is not Ok, so
        // a caller can report where the trouble lies.
        EXPECT_EQ(record.offset, lastStart);
        // Backward walking starts from the end of the last whole record: 4176 when the file is
        // whole, 4152 otherwise.
        const uint64_t endOfWhole = c.last == RecordStatus::Ok ? record.next() : lastStart;
        if (c.last == RecordStatus::Ok) {
            EXPECT_EQ(walker.Next(record.next(), record), RecordStatus::End);
            std::vector<uint8_t> payload;
            // 13 bytes of 0x83 (third frame, seed 3) followed by 3 bytes of zero padding:
            // ReadPayload returns the padded 16 bytes.
            ASSERT_TRUE(walker.ReadPayload(Record{lastStart, 16}, payload));
            EXPECT_EQ(payload, (Bytes{0x83, 0x83, 0x83, 0x83, 0x83, 0x83, 0x83, 0x83, 0x83, 0x83, 0x83, 0x83, 0x83, 0, 0, 0}));
        }

        // Backward from the end of the last whole record down to the first record.
        std::vector<uint64_t> back;
        offset = endOfWhole;
        // Previous steps back from the end of a record to its start, using the trailing size in
        // front of `offset`.
        while (walker.Previous(offset, record) == RecordStatus::Ok) {
            back.push_back(record.offset);
            offset = record.offset;
        }
        // At offset 32 only the header lies before, so Previous reports End instead of taking
        // header bytes for a size.
        EXPECT_EQ(walker.Previous(offset, record), RecordStatus::End);
        const size_t wholeRecords = c.last == RecordStatus::Ok ? 3 : 2;
        // When whole, the expected list is 4152, 48, 32. When cut, it is 48, 32.
        EXPECT_EQ(back, std::vector<uint64_t>(starts.rbegin() + (3 - wholeRecords), starts.rend()));
        // Cuts of 0 and 24 end on a record boundary. Every other cut leaves the file ending inside
        // a record.
        if (c.cut != 0 && c.cut != 24) {
            EXPECT_NE(walker.Previous(walker.FileSize(), record), RecordStatus::Ok)
                << "the end of a cut file is not the end of a record";
        }
    }
}

TEST(CaptureFormatTest, DamagedRecordsAreReportedWithTheirPlace)
{
    TempDir dir;
    const std::string path = dir.File("d.cpt");
    // The first record sits at 32 and takes 16 bytes. The second has its leading size at 48, its
    // payload at 52..59 and its trailing copy at 60, so the file is 64 bytes long.
    const Bytes whole = CaptureFile(path, {5, 8});
    auto withLe32 = [&](size_t at, uint32_t value) {
        Bytes bytes = whole;
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        uint64_t nextAt; // offset given to Next
        RecordStatus next;
        uint32_t size;            // size reported with it
        RecordStatus previousEnd; // Previous from the end of the file
    };
    // A zeroed leading size at 48 is Empty for Next; Previous reads the trailing 8 and then finds
    // 0 at 48. A size of 12292 exceeds MaxPayload 12288. Size 7 at 32 spoils only the first
    // record, so Previous from the end still finds the second. A changed trailing copy leaves Next
    // at 48 reporting Ok with size 8; only Previous notices. Trailing 28 would put the start at 60
    // - 28 - 4 = 28, inside the header.
    const Case cases[] = {
        {"empty record", withLe32(48, 0), 48, RecordStatus::Empty, 0, RecordStatus::Damaged},
        {"too large", withLe32(48, 64 * 48 * 4 + 4), 48, RecordStatus::TooLarge, 64 * 48 * 4 + 4, RecordStatus::Damaged},
        {"not a multiple of 4", withLe32(32, 7), 32, RecordStatus::Damaged, 7, RecordStatus::Ok},
        {"size copy differs", withLe32(60, 4), 48, RecordStatus::Ok, 8, RecordStatus::Damaged},
        {"size copy too large", withLe32(60, 0x7FFFFFFC), 48, RecordStatus::Ok, 8, RecordStatus::TooLarge},
        {"size copy reaches into the header", withLe32(60, 28), 48, RecordStatus::Ok, 8, RecordStatus::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(path, c.bytes);
        platform::File file(path, platform::File::Mode::Read);
        RecordWalker walker(file, MaxPayload(kHeader));
        Record record;
        EXPECT_EQ(walker.Next(c.nextAt, record), c.next);
        EXPECT_EQ(record.offset, c.nextAt);
        EXPECT_EQ(record.size, c.size);
        // Previous starts from the trailing copy at 60, which is where every trailing-copy case
        // differs from Next.
        EXPECT_EQ(walker.Previous(walker.FileSize(), record), c.previousEnd);
    }
}
