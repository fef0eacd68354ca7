// The recordings catalogue: reading entry times, order, joining of neighbouring files, the line
// text, files that cannot be listed, and deleting an entry.
#include "platform/Files.h"
#include "playback/FileInfo.h"
#include "recording/CaptureRecovery.h"
#include "support/CaptureFixture.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using testing_support::ManualClock;

// Times are in 100-ns units, so one second is ten million of them.
constexpr uint64_t kSecond = 10000000;

// A capture file to write: its name in the folder and the start and end times put in its header.
struct Span {
    const char* name;
    uint64_t start, end;
};

class FileInfoTest : public ::testing::Test {
protected:
    // Writes a finished capture file with the span's times and the frames from PatternFrames(1,
    // 8); a failed write ends only this helper.
    void Write(const Span& span)
    {
        testing_support::CaptureSpec spec;
        spec.startTime = span.start;
        spec.endTime = span.end;
        ASSERT_TRUE(testing_support::WriteCaptureFile(folder.File(span.name), spec, testing_support::PatternFrames(1, 8)));
    }
    // Each entry as its file names (without the folder) joined with "+".
    std::vector<std::string> Entries()
    {
        std::vector<FileInfo> entries;
        // Fill's answer is ignored here; only the listed entries count.
        Recordings::Fill(folder.Path(), entries);
        std::vector<std::string> texts;
        for (const FileInfo& entry : entries) {
            std::string text;
            for (const std::string& path : entry.Files()) {
                // Cuts the folder path off each file path, which relies on File(name) being Path()
                // with the name appended, so b.cpt then a.cpt gives "b.cpt+a.cpt".
                text += (text.empty() ? "" : "+") + path.substr(folder.Path().size());
            }
            texts.push_back(text);
        }
        return texts;
    }

    testing_support::LogCapture log;
    testing_support::TempDir folder;
};

TEST_F(FileInfoTest, NeighboursJoinWithAGapOfAtMostTwoSeconds)
{
    // Joining is checked on the gap from one file's end to the next one's start. b ends at 300 s
    // and a starts at 301 s, a 1 s gap, so they join; c starts 300 s after a ends and stands
    // alone. Entries follow start time, not the order written. A gap of 0 joins, a gap of 2 s
    // joins, 2 s plus one unit does not, and an overlap does not.
    const uint64_t t = ManualClock::Local(2026, 3, 1, 10, 0, 0);
    struct Case {
        const char* what;
        std::vector<Span> files;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"one second joins, five minutes does not",
         {{"c.cpt", t + 900 * kSecond, t + 1200 * kSecond}, {"a.cpt", t + 301 * kSecond, t + 600 * kSecond},
          {"b.cpt", t, t + 300 * kSecond}},
         {"b.cpt+a.cpt", "c.cpt"}},
        {"exactly two seconds joins", {{"a.cpt", t, t + kSecond}, {"b.cpt", t + 3 * kSecond, t + 4 * kSecond}}, {"a.cpt+b.cpt"}},
        {"two seconds and one unit does not",
         {{"a.cpt", t, t + kSecond}, {"b.cpt", t + 3 * kSecond + 1, t + 4 * kSecond}},
         {"a.cpt", "b.cpt"}},
        {"touching files join", {{"a.cpt", t, t + kSecond}, {"b.cpt", t + kSecond, t + 2 * kSecond}}, {"a.cpt+b.cpt"}},
        {"an overlap does not join", {{"a.cpt", t, t + 2 * kSecond}, {"b.cpt", t + kSecond, t + 3 * kSecond}}, {"a.cpt", "b.cpt"}},
        {"equal starts keep the folder order", {{"b.cpt", t, t + kSecond}, {"a.cpt", t, t + kSecond}}, {"a.cpt", "b.cpt"}},
        {"a chain joins into one entry",
         {{"a.cpt", t, t + kSecond}, {"b.cpt", t + 2 * kSecond, t + 3 * kSecond}, {"c.cpt", t + 4 * kSecond, t + 5 * kSecond}},
         {"a.cpt+b.cpt+c.cpt"}},
    };
    for (const Case& c : cases) {
        // The folder is emptied before each case so earlier cases leave no files behind.
        for (const std::string& name : folder.List()) {
            platform::DeleteFile(folder.File(name));
        }
        for (const Span& span : c.files) {
            Write(span);
        }
        EXPECT_EQ(c.entries, Entries()) << c.what;
    }
}

TEST_F(FileInfoTest, EntriesAreInTimeOrderAcrossMonthsWithTheirLineText)
{
    // Written in reverse time order and across a month end; b.cpt, the earlier, comes first. A
    // lone file's names is its full path, and the line text shows day.month.two-digit-year with
    // seconds.
    Write({"a.cpt", ManualClock::Local(2026, 2, 1, 0, 10, 0), ManualClock::Local(2026, 2, 1, 0, 20, 5)});
    Write({"b.cpt", ManualClock::Local(2026, 1, 31, 23, 50, 0), ManualClock::Local(2026, 1, 31, 23, 59, 0)});
    std::vector<FileInfo> entries;
    ASSERT_TRUE(Recordings::Fill(folder.Path(), entries));
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(folder.File("b.cpt"), entries[0].names);
    EXPECT_EQ("31.01.26 23:50:00 - 31.01.26 23:59:00", entries[0].Text());
    EXPECT_EQ("01.02.26 00:10:00 - 01.02.26 00:20:05", entries[1].Text());
}

TEST_F(FileInfoTest, UnreadableHeadersAreLeftOutAndReported)
{
    const uint64_t t = ManualClock::Local(2026, 3, 1, 10, 0, 0);
    Write({"good.cpt", t, t + kSecond});
    folder.Write("tiny.cpt", std::string(20, 'x'));    // no start time
    folder.Write("half.cpt", std::string(28, 'x'));    // start time but no end time
    folder.Write("other.txt", std::string(64, 'x'));   // not a capture file name
    std::string foreign(32, '\0');                      // a whole header with another magic
    foreign.replace(0, 4, "ABCD");
    folder.Write("foreign.cpt", foreign);
    // Capture headers no camera could have written: a size of 100000 x 100000, a frame time of 0.
    for (const auto& [name, width, frameTime] : {std::tuple{"huge.cpt", 100000, 40000}, std::tuple{"still.cpt", 64, 0}}) {
        testing_support::CaptureSpec spec;
        spec.width = spec.height = width;
        spec.frameTime = frameTime;
        spec.startTime = t + 10 * kSecond;
        spec.endTime = t + 11 * kSecond;
        ASSERT_TRUE(testing_support::WriteCaptureFile(folder.File(name), spec, testing_support::PatternFrames(1, 8)));
    }
    // Of the odd files only foreign.cpt, with its 32 bytes, is listed. The two short files are
    // left out with a failed read each, other.txt by its name, and huge and still with one range
    // report each.
    EXPECT_EQ((std::vector<std::string>{"foreign.cpt", "good.cpt"}), Entries());
    EXPECT_EQ(log.Count("Capture file skipped, its header is out of any camera's range"), 2u);
    EXPECT_TRUE(log.Contains("ASSERT fread( &startTime, sizeof startTime, 1, videoFile ) == 1 failed: "));
    EXPECT_TRUE(log.Contains("ASSERT fread( &endTime, sizeof endTime, 1, videoFile ) == 1 failed: "));

    // A file that cannot be opened gives an invalid entry and a logged failed open.
    FileInfo missing(folder.File("missing.cpt"));
    EXPECT_FALSE(missing.IsValid());
    EXPECT_TRUE(log.Contains("ASSERT videoFile failed: "));
    EXPECT_TRUE(log.Contains("Condition: videoFile"));
}

TEST_F(FileInfoTest, FillAnswersWhetherAnyCaptureFileExists)
{
    // Starts with one entry so the test shows Fill clears the vector. Fill answers whether any
    // capture file exists: false for an empty or missing folder, and true for a single unreadable
    // .cpt file even though it adds no entry.
    std::vector<FileInfo> entries(1);
    EXPECT_FALSE(Recordings::Fill(folder.Path(), entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(Recordings::Fill(folder.File("no-such-folder"), entries));
    folder.Write("bad.cpt", "x");
    EXPECT_TRUE(Recordings::Fill(folder.Path(), entries));
    EXPECT_TRUE(entries.empty());
}

TEST_F(FileInfoTest, DeletingAJoinedEntryDeletesEveryFileAndGoesOnAfterAFailure)
{
    const uint64_t t = ManualClock::Local(2026, 3, 1, 10, 0, 0);
    Write({"a.cpt", t, t + kSecond});
    // Touching spans, so the three files form one entry.
    Write({"b.cpt", t + kSecond, t + 2 * kSecond});
    Write({"c.cpt", t + 2 * kSecond, t + 3 * kSecond});
    std::vector<FileInfo> entries;
    Recordings::Fill(folder.Path(), entries);
    ASSERT_EQ(1u, entries.size());
    platform::DeleteFile(folder.File("b.cpt")); // gone meanwhile
    // With b.cpt gone, Delete answers false, yet every file is tried once and the other two are
    // removed.
    EXPECT_FALSE(Recordings::Delete(entries[0]));
    EXPECT_TRUE(folder.List().empty());
    for (const char* name : {"a.cpt", "b.cpt", "c.cpt"}) {
        EXPECT_EQ(1u, log.Count("    Deleting file: '" + folder.File(name) + "'")) << name;
    }
    EXPECT_TRUE(log.Contains("ASSERT DeleteFile( Util::AnsiToUnicode( filesNames[fileIdx] ).c_str() ) failed: "));
    EXPECT_TRUE(log.Contains("Condition: DeleteFileW( Util::AnsiToUnicode( filesNames[fileIdx] ).c_str() )"));
}

// The last file of a recording is still being written (or was left open by a power cut): the
// entry ends with its last whole record. While a recorder holds it the entry is live and no file
// of it is deleted; a live file with nothing on the disk yet is left out without a report.
TEST_F(FileInfoTest, AnOpenFileEndsWithItsLastWholeRecordAndALiveEntryIsNotDeleted)
{
    const uint64_t t = ManualClock::Local(2026, 3, 1, 10, 0, 0);
    Write({"a.cpt", t, t + kSecond});
    testing_support::CaptureSpec spec;
    // 66666 per frame is about 15 frames a second; b.cpt starts where a.cpt ends, so the two join.
    spec.frameTime = 66666;
    spec.startTime = t + kSecond;
    ASSERT_TRUE(testing_support::WriteOpenCaptureFile(folder.File("b.cpt"), spec, testing_support::PatternFrames(10, 8),
                                                      {8, 0, 0}));
    // The write time given to b.cpt, t + 2 s, is the end the entry is expected to report.
    ASSERT_TRUE(testing_support::SetWriteTime(folder.File("b.cpt"), t + 2 * kSecond));
    platform::File recorder(folder.File("b.cpt"), platform::File::Mode::ReadWrite);
    // Holding b.cpt open through HoldAsLive marks the entry live. c.cpt, created empty and held
    // the same way, is left out of the entry without any logged assertion.
    ASSERT_TRUE(CaptureRecovery::HoldAsLive(recorder));
    platform::File next(folder.File("c.cpt"), platform::File::Mode::CreateNew); // created, nothing written yet
    ASSERT_TRUE(CaptureRecovery::HoldAsLive(next));

    std::vector<FileInfo> entries;
    Recordings::Fill(folder.Path(), entries);
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(entries[0].endTime, t + 2 * kSecond);
    EXPECT_EQ(entries[0].Files().size(), 2u);
    EXPECT_TRUE(entries[0].live);
    EXPECT_FALSE(log.Contains("ASSERT")) << "a file being recorded is no failure";

    // A live entry is refused as a whole: Delete answers false, all three files stay, and the
    // refusal names the live file.
    EXPECT_FALSE(Recordings::Delete(entries[0]));
    EXPECT_EQ(folder.List(), (std::vector<std::string>{"a.cpt", "b.cpt", "c.cpt"}));
    EXPECT_TRUE(log.Contains("!!! Recording not deleted, its file is being recorded: '" + folder.File("b.cpt") + "'"));

    // The recorder is gone: the same file, left open, is an ordinary part of the recording.
    recorder.Close();
    next.Close();
    // The empty c.cpt is removed before refilling. b.cpt, no longer held, ends at the same time
    // and now deletes with a.cpt.
    platform::DeleteFile(folder.File("c.cpt"));
    Recordings::Fill(folder.Path(), entries);
    ASSERT_EQ(1u, entries.size());
    EXPECT_FALSE(entries[0].live);
    EXPECT_EQ(entries[0].endTime, t + 2 * kSecond);
    EXPECT_TRUE(Recordings::Delete(entries[0]));
    EXPECT_TRUE(folder.List().empty());
}

} // namespace
