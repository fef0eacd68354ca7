// One capture file from creation to close: exclusive creation with the next free name, and a
// close that keeps what is on the storage when a write failed (a card that filled up).
#include "recording/CaptureFileWriter.h"
#include "recording/StorageCleaner.h"
#include "recording/TimeSpanName.h"
#include "support/CaptureFixture.h"
#include "support/FakeVolume.h"
#include "support/LogCapture.h"
#include "support/PowerCut.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using testing_support::FakeVolume;
using testing_support::LogCapture;
using testing_support::ManualClock;
using testing_support::TempDir;

namespace {

const char* const kPattern = "capture %04d.%02d.%02d %02d-%02d-%02d - %04d.%02d.%02d %02d-%02d-%02d.cpt";
constexpr uint64_t kSecond = 10000000;
constexpr uint32_t kFrameBytes = 1000; // records of 1008 bytes

struct Walked {
    CaptureFormat::Header header;
    uint32_t records = 0;
    CaptureFormat::RecordStatus end = CaptureFormat::RecordStatus::ReadError;
};

// The capture files of the folder (it also holds the recording-order journal).
std::vector<std::string> CaptureFiles(const TempDir& dir)
{
    std::vector<std::string> names = dir.List();
    std::erase_if(names, [](const std::string& name) { return !name.ends_with(".cpt"); });
    return names;
}

Walked Walk(const std::string& path)
{
    Walked walked;
    platform::File file(path, platform::File::Mode::Read);
    if (CaptureFormat::ReadHeader(file, walked.header) != CaptureFormat::HeaderStatus::Ok) {
        return walked;
    }
    CaptureFormat::RecordWalker walker(file, 1 << 20);
    uint64_t offset = CaptureFormat::kFirstRecordOffset;
    CaptureFormat::Record record;
    while ((walked.end = walker.Next(offset, record)) == CaptureFormat::RecordStatus::Ok) {
        ++walked.records;
        offset = record.next();
    }
    return walked;
}

TEST(CaptureFileWriter, AnExistingPlaceholderIsNeverTruncatedAndTheNextFreeNameIsTaken)
{
    TempDir dir;
    LogCapture log;
    const uint64_t start = ManualClock::Local(2026, 12, 12, 8, 28, 42);
    // A file left with its placeholder name (a power cut), and the clock back at the same second.
    dir.Write("capture 2026.12.12 08-28-42 - 7777.77.77 77-77-77.cpt", "recorded before the power cut");
    std::unique_ptr<CaptureFileWriter> file = CaptureFileWriter::Create(dir.Path() + kPattern, start, {});
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Name(), dir.File("capture 2026.12.12 08-28-43 - 7777.77.77 77-77-77.cpt"));
    EXPECT_EQ(file->StartTime(), start); // the header keeps the real start
    EXPECT_EQ(dir.Read("capture 2026.12.12 08-28-42 - 7777.77.77 77-77-77.cpt"), "recorded before the power cut");
    EXPECT_TRUE(log.Contains("Capture file name is taken, trying the next second"));
    uint64_t end = 0;
    EXPECT_FALSE(file->Finish(start + kSecond, end)); // no frame: deleted
    EXPECT_EQ(CaptureFiles(dir), std::vector<std::string>{"capture 2026.12.12 08-28-42 - 7777.77.77 77-77-77.cpt"});
}

TEST(CaptureFileWriter, TheCloseKeepsTheWholeRecordsThatReachedTheStorage)
{
    const uint64_t start = ManualClock::Local(2026, 12, 12, 8, 0, 0);
    struct Case {
        const char* what;
        uint64_t capacity; // bytes the card takes
        uint32_t kept;     // whole records on disk after the close; 0: the file is gone
    };
    const uint64_t header = CaptureFormat::kHeaderSize, record = CaptureFormat::RecordSize(kFrameBytes);
    const Case cases[] = {
        {"every write reaches the card", 1 << 20, 5},
        {"the card fills in the third record", header + 2 * record + record / 2, 2},
        {"the card fills in the header", 20, 0},
        {"the card is full from the start", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        LogCapture log;
        ManualClock clock(start);
        FakeVolume volume(dir.Path(), c.capacity);
        CaptureFileWriter::Options options;
        options.bufferKb = 2; // contexts of 1 KB: every record goes straight to the file
        std::unique_ptr<CaptureFileWriter> file = CaptureFileWriter::Create(dir.Path() + kPattern, start, options);
        ASSERT_NE(file, nullptr);
        file->WriteHeader(CaptureFormat::MakeHeader(CaptureFormat::Codec::MJpeg, 32, 24, 100000, start));
        for (uint32_t i = 0; i < 5; ++i) {
            clock.Advance(200);
            file->WriteRecord(testing_support::PatternFrame(kFrameBytes, i).data(), kFrameBytes, clock.Now());
        }
        clock.Advance(5000); // the close comes later than the failure
        uint64_t end = 0;
        EXPECT_EQ(file->Finish(clock.Now(), end), c.kept > 0);
        const std::vector<std::string> names = CaptureFiles(dir);
        if (!c.kept) {
            EXPECT_TRUE(names.empty()) << "a file without a whole frame is deleted";
            continue;
        }
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].find("7777"), std::string::npos);
        const Walked walked = Walk(dir.File(names[0]));
        EXPECT_EQ(walked.records, c.kept);
        EXPECT_EQ(walked.end, CaptureFormat::RecordStatus::End) << "a cut record is cut off";
        // The header's span is its whole records at the rate recorded: start + count x frame time.
        EXPECT_EQ(walked.header.endTime, end);
        EXPECT_EQ(walked.header.endTime,
                  start + static_cast<uint64_t>(c.kept) * static_cast<uint64_t>(walked.header.frameTime) * 10);
        EXPECT_EQ(walked.header.frameTime, c.kept == 5 ? 1200000 : 200000);
        std::string expected;
        TimeSpanName::FormatUtc(kPattern, start, end, expected);
        EXPECT_EQ(names[0], expected);
    }
}

// Under the strict power-cut model: once a file is closed, a cut leaves it under its real name
// with its bytes, not under its placeholder (nor both); once cleaning deleted a file, a cut does
// not bring it back.
TEST(CaptureFileWriter, ACutAfterTheCloseOrACleaningKeepsTheFolderAsItWasLeft)
{
    TempDir dir;
    LogCapture log;
    const std::string folder = std::filesystem::weakly_canonical(dir.Path()).string() + "/";
    const uint64_t start = ManualClock::Local(2026, 12, 13, 9, 0, 0);
    ManualClock clock(start);
    const std::string old = "capture 2026.12.13 08-00-00 - 2026.12.13 08-01-00.cpt";
    dir.Write(old, std::string(5000, 'o'));
    testing_support::PowerCut cut({dir.Path()});
    auto writer = CaptureFileWriter::Create(folder + kPattern, start, {});
    ASSERT_TRUE(writer);
    const std::string placeholder = writer->Name();
    writer->WriteHeader(CaptureFormat::MakeHeader(CaptureFormat::Codec::MJpeg, 64, 48, 40000, start));
    const std::vector<uint8_t> frame = testing_support::PatternFrame(kFrameBytes, 0);
    writer->WriteRecord(frame.data(), kFrameBytes, start);
    clock.Advance(2000);
    uint64_t closedEnd = 0;
    ASSERT_TRUE(writer->Finish(start + 2 * kSecond, closedEnd));
    writer.reset();
    const std::string closed = folder + "capture 2026.12.13 09-00-00 - 2026.12.13 09-00-02.cpt";
    ASSERT_TRUE(std::filesystem::exists(closed));
    {
        const auto left = cut.Cuts().back();
        EXPECT_EQ(left.count(placeholder), 0u) << cut.Trace();
        ASSERT_EQ(left.count(closed), 1u) << cut.Trace();
        ASSERT_TRUE(left.at(closed).has_value()) << cut.Trace();
        EXPECT_EQ(left.at(closed)->size(), CaptureFormat::kHeaderSize + CaptureFormat::RecordSize(kFrameBytes));
    }
    // A budget of one file: the old one goes, for good.
    StorageLimits::Limits budget;
    budget.maxFileSize = 1;
    budget.maxTotalSize = 1;
    StorageCleaner::CleanFileStorage(folder + kPattern, budget, {closed});
    ASSERT_FALSE(std::filesystem::exists(folder + old));
    EXPECT_EQ(cut.Cuts().back().count(folder + old), 0u) << cut.Trace();
}

} // namespace
