// Capture files left open by a crash or a power cut: measured from their whole records, repaired
// at start-up (cut, patched, renamed), and left alone while a recorder holds them.
#include "platform/Files.h"
#include "recording/CaptureFormat.h"
#include "recording/CaptureRecovery.h"
#include "recording/TimeSpanName.h"
#include "support/CaptureFixture.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using testing_support::ManualClock;
constexpr uint64_t kSecond = 10000000;

using FileState = testing_support::CaptureFileState;

FileState Inspect(const std::string& path) { return testing_support::InspectCaptureFile(path); }

class CaptureRecoveryTest : public ::testing::Test {
protected:
    std::string Pattern() const
    {
        return dir.Path() + "Video/capture %04d.%02d.%02d %02d-%02d-%02d - %04d.%02d.%02d %02d-%02d-%02d.cpt";
    }
    std::string OpenName(uint64_t start) const
    {
        std::string name;
        TimeSpanName::FormatOpen(Pattern(), start, name);
        return name;
    }
    std::string ClosedName(uint64_t start, uint64_t end) const
    {
        std::string name;
        TimeSpanName::FormatUtc(Pattern(), start, end, name);
        return name;
    }
    // An open file of `frames` 1000-byte records (nominal 66.666 ms per frame) begun at start.
    std::string WriteOpen(uint64_t start, uint32_t frames, const std::vector<uint8_t>& tail = {})
    {
        testing_support::CaptureSpec spec;
        spec.frameTime = 66666;
        spec.startTime = start;
        const std::string path = OpenName(start);
        EXPECT_TRUE(testing_support::WriteOpenCaptureFile(path, spec, testing_support::PatternFrames(frames, 1000),
                                                          tail));
        return path;
    }

    void SetUp() override { platform::CreateDirectory(dir.File("Video")); }

    testing_support::TempDir dir;
    testing_support::LogCapture log;
    const uint64_t start = ManualClock::Local(2026, 3, 1, 8, 0, 0);
};

// Every way a file can be left, repaired with the right end, frame time, size and name. The
// disk's write time decides the span when it is plausible; the camera's nominal rate otherwise.
TEST_F(CaptureRecoveryTest, RepairsWhatAPowerCutLeaves)
{
    const std::vector<uint8_t> cutRecord = {0xE8, 0x03, 0, 0, 1, 2, 3}; // size 1000, 3 payload bytes
    constexpr int64_t kOneSecond = 10000000;
    constexpr int64_t kLater = INT64_MAX;
    struct Case {
        const char* what;
        std::vector<uint8_t> tail;
        int64_t writtenAfter; // write time - start, 100-ns units; kLater: now, months after (a copy)
        int32_t frameTime;    // expected, us
        uint64_t cut;         // bytes cut off
    };
    const Case cases[] = {
        // 10 records on the disk 1 s after the start: the recorder paced them to 10 fps.
        {"whole records, paced below the camera", {}, kOneSecond, 100000, 0},
        {"a record cut short", cutRecord, kOneSecond, 100000, cutRecord.size()},
        {"a tail of zeros", std::vector<uint8_t>(4096, 0), kOneSecond, 100000, 4096},
        {"a size field cut short", {0xE8, 0x03}, kOneSecond, 100000, 2},
        // A write time that cannot belong to the records (the file was copied later): nominal.
        {"a later write time", cutRecord, kLater, 66666, cutRecord.size()},
        {"a write time before the start", {}, -kOneSecond, 66666, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = WriteOpen(start, 10, c.tail);
        const uint64_t sizeBefore = Inspect(path).size;
        if (c.writtenAfter != kLater) {
            ASSERT_TRUE(testing_support::SetWriteTime(path, static_cast<uint64_t>(static_cast<int64_t>(start) + c.writtenAfter)));
        }
        ASSERT_TRUE(CaptureRecovery::RecoverFile(path, Pattern()));

        const uint64_t end = start + 10ull * c.frameTime * 10;
        const std::string repaired = ClosedName(start, end);
        EXPECT_FALSE(platform::FileExists(path));
        const FileState state = Inspect(repaired);
        ASSERT_TRUE(state.exists) << repaired;
        EXPECT_EQ(state.header.startTime, start) << "the file before it still leads into it";
        EXPECT_EQ(state.header.endTime, end);
        EXPECT_EQ(state.header.frameTime, c.frameTime);
        EXPECT_EQ(state.wholeRecords, 10u);
        EXPECT_TRUE(state.allWhole);
        EXPECT_EQ(state.size, sizeBefore - c.cut);
        EXPECT_TRUE(log.Contains("Recovered capture file: '" + path + "' > '" + repaired + "' (10 frames"));
        platform::DeleteFile(repaired);
    }
}

TEST_F(CaptureRecoveryTest, FilesWithoutAPictureAreDeletedAndOthersLeftAlone)
{
    // No whole record, and not even a header: nothing to keep.
    const std::string noRecord = WriteOpen(start, 0, {0xE8, 0x03, 0, 0});
    const std::string noHeader = OpenName(start + kSecond);
    dir.Write("Video/" + noHeader.substr(noHeader.rfind('/') + 1), "VEMJ");
    // A closed file, a foreign file and a file a recorder is writing stay as they are.
    const std::string closed = ClosedName(start + 2 * kSecond, start + 3 * kSecond);
    testing_support::CaptureSpec spec;
    spec.startTime = start + 2 * kSecond;
    spec.endTime = start + 3 * kSecond;
    ASSERT_TRUE(testing_support::WriteCaptureFile(closed, spec, testing_support::PatternFrames(3, 100)));
    dir.Write("Video/notes.cpt", "This is not a capture file, and it is long enough for a header.");
    const std::string live = WriteOpen(start + 4 * kSecond, 5);
    platform::File recorder(live, platform::File::Mode::ReadWrite);
    ASSERT_TRUE(CaptureRecovery::HoldAsLive(recorder));
    EXPECT_TRUE(CaptureRecovery::IsLive(live));
    EXPECT_FALSE(CaptureRecovery::IsLive(closed));

    const std::vector<uint8_t> closedBytes = testing_support::ReadBytes(closed);
    const std::vector<uint8_t> liveBytes = testing_support::ReadBytes(live);
    EXPECT_EQ(CaptureRecovery::RecoverCaptureFiles(Pattern()), 2);
    EXPECT_FALSE(platform::FileExists(noRecord));
    EXPECT_FALSE(platform::FileExists(noHeader));
    EXPECT_EQ(log.Count("Deleting empty file: '"), 2u);
    EXPECT_EQ(testing_support::ReadBytes(closed), closedBytes);
    EXPECT_EQ(testing_support::ReadBytes(live), liveBytes);
    EXPECT_TRUE(platform::FileExists(dir.File("Video/notes.cpt")));

    // Once the recorder is gone (it crashed), the next start repairs its file.
    recorder.Close();
    EXPECT_FALSE(CaptureRecovery::IsLive(live));
    EXPECT_EQ(CaptureRecovery::RecoverCaptureFiles(Pattern()), 1);
    EXPECT_FALSE(platform::FileExists(live));
}

// The recorder ended between patching the header and renaming the file: the name follows the
// header, and the file stays as it is.
TEST_F(CaptureRecoveryTest, AClosedFileUnderItsPlaceholderNameIsRenamed)
{
    testing_support::CaptureSpec spec;
    spec.startTime = start;
    spec.endTime = start + 3 * kSecond;
    const std::string path = OpenName(start);
    ASSERT_TRUE(testing_support::WriteCaptureFile(path, spec, testing_support::PatternFrames(3, 100)));
    const std::vector<uint8_t> bytes = testing_support::ReadBytes(path);
    EXPECT_EQ(CaptureRecovery::RecoverCaptureFiles(Pattern()), 1);
    const std::string named = ClosedName(start, start + 3 * kSecond);
    EXPECT_EQ(testing_support::ReadBytes(named), bytes);
    EXPECT_TRUE(log.Contains("+++ Recovered capture file: '" + path + "' > '" + named + "' (closed, renamed)"));
    EXPECT_EQ(CaptureRecovery::RecoverCaptureFiles(Pattern()), 0) << "once is enough";
}

// Damage with recorded bytes behind it is not cut away: the records before it get the header.
TEST_F(CaptureRecoveryTest, DamageInsideTheFileKeepsItsBytes)
{
    std::vector<uint8_t> tail = {0x03, 0, 0, 0}; // a size that is no multiple of 4
    tail.resize(600, 0x55);
    // Damage right behind the header: no record to go by, so the file stays as it is.
    const std::string first = WriteOpen(start - kSecond, 0, tail);
    const std::vector<uint8_t> firstBytes = testing_support::ReadBytes(first);
    EXPECT_FALSE(CaptureRecovery::RecoverFile(first, Pattern()));
    EXPECT_EQ(testing_support::ReadBytes(first), firstBytes);
    EXPECT_TRUE(log.Contains("!!! Capture file left open begins with a damaged record, left as it is: '" + first + "'"));

    const std::string path = WriteOpen(start, 4, tail);
    ASSERT_TRUE(testing_support::SetWriteTime(path, start + 4 * 1000000));
    ASSERT_TRUE(CaptureRecovery::RecoverFile(path, Pattern()));
    const FileState state = Inspect(ClosedName(start, start + 4 * 1000000));
    ASSERT_TRUE(state.exists);
    EXPECT_EQ(state.size, 32 + 4 * 1008 + 600u);
    EXPECT_EQ(state.header.frameTime, 100000);
    EXPECT_TRUE(log.Contains("Capture file has a damaged record at 0x00000FE0; its 4 records before it are kept"));
}

// The clock repeated after a power cut: the name a repaired file should get is taken. Nothing is
// replaced; the end in the name moves on a second.
TEST_F(CaptureRecoveryTest, ATakenNameIsNeverReplaced)
{
    const std::string path = WriteOpen(start, 10);
    ASSERT_TRUE(testing_support::SetWriteTime(path, start + kSecond));
    const std::string taken = ClosedName(start, start + kSecond);
    dir.Write("Video/" + taken.substr(taken.rfind('/') + 1), "an older recording");
    ASSERT_TRUE(CaptureRecovery::RecoverFile(path, Pattern()));
    EXPECT_EQ(dir.Read("Video/" + taken.substr(taken.rfind('/') + 1)), "an older recording");
    const FileState state = Inspect(ClosedName(start, start + 2 * kSecond));
    EXPECT_TRUE(state.exists);
    EXPECT_EQ(state.header.endTime, start + kSecond);
}

} // namespace
