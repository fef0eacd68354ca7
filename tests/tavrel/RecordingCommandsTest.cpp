// The list, export and delete commands on a program folder with fixture capture files.
#include "platform/Files.h"
#include "platform/Power.h"
#include "recording/CaptureRecovery.h"
#include "support/CaptureFixture.h"
#include "support/ManualClock.h"
#include "support/PowerServiceScope.h"
#include "support/TempDir.h"
#include "tavrel/commands/Commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace {

using testing_support::ManualClock;
// One second in the clock's units: SetUp places capture 2 at t + kSecond, and the list test
// expects recording 1 to read 10:00:00 - 10:00:02.
constexpr uint64_t kSecond = 10000000;

// code starts at -1, so a command name that FindCommand does not know leaves -1 and both texts
// empty.
struct Result {
    int code = -1;
    std::string out, err;
};

// Runs a command with the temporary program folder, its standard input from stdinText.
class RecordingCommandsTest : public ::testing::Test {
protected:
    // TAVREL_HOME is set before anything runs so that every command resolves the temporary folder,
    // and Video must exist before Write puts files into it.
    void SetUp() override
    {
        setenv("TAVREL_HOME", home.Path().c_str(), 1);
        platform::CreateDirectory(home.File("Video"));
        // Recording 1: two joined files of 25 JPEG frames each; recording 2: one file, 10 s later.
        const uint64_t t = ManualClock::Local(2026, 1, 31, 10, 0, 0);
        // Capture 1 ends exactly where capture 2 starts, so the two are listed as one entry of 2
        // files; capture 3 starts 10 s after capture 2 ends, so it becomes entry 2.
        Write("capture 1.cpt", t, t + kSecond, 25);
        Write("capture 2.cpt", t + kSecond, t + 2 * kSecond, 25);
        Write("capture 3.cpt", t + 12 * kSecond, t + 14 * kSecond, 50);
    }
    void TearDown() override
    {
        unsetenv("TAVREL_HOME");
    }
    // ASSERT_TRUE in a void helper only returns from the helper, so a failed write is reported and
    // SetUp goes on with the next file.
    void Write(const std::string& name, uint64_t start, uint64_t end, int frames)
    {
        ASSERT_TRUE(testing_support::WriteJpegCaptureFile(home.File("Video/" + name), start, end, frames));
    }
    // Runs the command in this process: stdin is reopened on a file holding stdinText, stdout and
    // stderr are captured around command->run, and the exit code and both texts come back. An
    // empty stdinText gives the command an immediate end of input.
    Result Run(const std::string& name, const std::vector<std::string>& args, const std::string& stdinText = "")
    {
        Result result;
        const Command* command = FindCommand(name);
        if (!command) {
            ADD_FAILURE() << "no command " << name;
            return result;
        }
        testing_support::TempDir io;
        io.Write("in", stdinText);
        // Flushed first so that output buffered before the command does not land in its capture.
        std::fflush(stdout);
        std::fflush(stderr);
        FILE* in = std::freopen(io.File("in").c_str(), "r", stdin);
        // A previous Run whose command read to end of input leaves std::cin failed; without
        // clearing it, the next prompt would fail to read at once.
        std::cin.clear();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        result.code = command->run(args);
        // Buffered stdout must reach the captured descriptor before the capture is taken back.
        std::fflush(stdout);
        result.out = testing::internal::GetCapturedStdout();
        result.err = testing::internal::GetCapturedStderr();
        (void)in;
        return result;
    }
    // Every name in Video, not only .cpt files; tests compare it with whole vectors, so any stray
    // file fails them.
    std::vector<std::string> VideoFiles() const
    {
        std::vector<std::string> names;
        platform::FindFiles(home.File("Video/*"), names);
        return names;
    }

    testing_support::PowerServiceScope power;
    testing_support::TempDir home;
    testing_support::TempDir out;
};

TEST_F(RecordingCommandsTest, ListShowsNumberedEntriesWithFilesAndSize)
{
    const Result r = Run("list", {});
    EXPECT_EQ(0, r.code);
    // One header line plus one line per recording: two recordings give 3 newlines.
    ASSERT_EQ(3u, std::count(r.out.begin(), r.out.end(), '\n')) << r.out;
    // The first line: the folder, its free space and the reserve kept free.
    const std::string first = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ(first.rfind("Recordings in " + home.File("Video"), 0), 0u) << first;
    EXPECT_NE(first.find(" free of "), std::string::npos) << first;
    EXPECT_NE(first.find(", reserve 256.0 MB"), std::string::npos) << first;
    EXPECT_NE(std::string::npos, r.out.find("  1  31.01.26 10:00:00 - 31.01.26 10:00:02  2 files  ")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("  2  31.01.26 10:00:12 - 31.01.26 10:00:14  1 file  ")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(" MB\n"));
    // It ran in the program folder: its log is there.
    EXPECT_TRUE(platform::FileExists(home.File("log.txt")));
}

TEST_F(RecordingCommandsTest, ListOfAnEmptyFolderSaysSo)
{
    for (const std::string& name : VideoFiles()) {
        platform::DeleteFile(home.File("Video/" + name));
    }
    const Result r = Run("list", {});
    EXPECT_EQ(0, r.code);
    // The header line is still printed for an empty folder; only what follows it is checked.
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), "No captured video files found\n");
}

TEST_F(RecordingCommandsTest, ExportWritesTheEntryOrASpanAndPrintsThePath)
{
    // The AVI is named after the span of both joined files, 10:00:00 to 10:00:02.
    Result r = Run("export", {"1", "--out", out.Path()});
    ASSERT_EQ(0, r.code) << r.err;
    EXPECT_EQ(out.File("capture 2026.01.31 10-00-00 - 2026.01.31 10-00-02.avi\n"), r.out);
    EXPECT_NE(std::string::npos, r.err.find("100%")) << "progress bar: " << r.err;

    r = Run("export", {"2", "--from", "0.5", "--to", "1.5", "--out", out.Path()});
    ASSERT_EQ(0, r.code) << r.err;
    EXPECT_EQ(out.File("capture 2026.01.31 10-00-12 - 2026.01.31 10-00-13.avi\n"), r.out);
    // 50 frames over 2 s: 0.5..1.5 s holds frames ending at 0.52 .. 1.48 s.
    platform::File avi(r.out.substr(0, r.out.size() - 1), platform::File::Mode::Read);
    uint32_t frames = 0;
    // Offset 48 is the total frame count in the AVI main header; offset 32, read below, is the
    // microseconds per frame.
    ASSERT_EQ(4, avi.ReadAt(&frames, 4, 48));
    EXPECT_EQ(25u, frames);

    r = Run("export", {"2", "--from", "1", "--out", out.Path()}); // to the end
    EXPECT_EQ(0, r.code) << r.err;
    // Three distinct names: the whole entry 1, 2 from 0.5 to 1.5 s, and 2 from 1 s to the end.
    EXPECT_EQ(3u, out.List().size());

    // An end past the recording is the recording's end: the same pace, a name that makes sense.
    for (const char* to : {"60", "1e300"}) {
        r = Run("export", {"2", "--from", "1", "--to", to, "--out", out.Path()});
        ASSERT_EQ(0, r.code) << r.err;
        EXPECT_EQ(out.File("capture 2026.01.31 10-00-13 - 2026.01.31 10-00-14.avi\n"), r.out) << to;
        platform::File clamped(r.out.substr(0, r.out.size() - 1), platform::File::Mode::Read);
        uint32_t microSecPerFrame = 0, frames = 0;
        ASSERT_EQ(4, clamped.ReadAt(&microSecPerFrame, 4, 32));
        ASSERT_EQ(4, clamped.ReadAt(&frames, 4, 48));
        EXPECT_EQ(26u, frames) << to; // ending at 1.0, 1.04 .. 2.0 s
        EXPECT_EQ(static_cast<uint32_t>(1.0 / 26 * 1000000), microSecPerFrame) << to;
    }
}

// The commands that only read run beside a recorder: they continue its log instead of
// replacing it.
TEST_F(RecordingCommandsTest, CommandsContinueTheRecordersLog)
{
    // The existing line must stay first, and each of the three commands adds one "Opening config"
    // line, even delete of a number that does not exist (exit 2).
    home.Write("log.txt", "08:00:00 +++ what the recorder logged\n");
    EXPECT_EQ(0, Run("list", {}).code);
    EXPECT_EQ(0, Run("export", {"2", "--out", out.Path()}).code);
    EXPECT_EQ(2, Run("delete", {"9", "--yes"}).code);
    const std::vector<std::string> lines = testing_support::ReadLines(home.File("log.txt"));
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines[0], "08:00:00 +++ what the recorder logged");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("+++ Opening config") != std::string::npos; }),
              3);
}

// A recording whose file a recorder is writing cannot be deleted; the others can.
TEST_F(RecordingCommandsTest, DeleteRefusesTheRecordingBeingRecorded)
{
    // Recording 2 goes on in a file the recorder is writing.
    testing_support::CaptureSpec spec;
    spec.width = 32;
    spec.height = 24;
    // 10:00:14 is capture 3's end, so the open file continues recording 2 rather than starting a
    // third one.
    spec.startTime = ManualClock::Local(2026, 1, 31, 10, 0, 14);
    ASSERT_TRUE(testing_support::WriteOpenCaptureFile(home.File("Video/capture 4.cpt"), spec,
                                                      {testing_support::JpegFrame(32, 24, 1)}));
    // The handle stays open until the test ends, so the file is held as live during both deletes.
    platform::File recorder(home.File("Video/capture 4.cpt"), platform::File::Mode::ReadWrite);
    ASSERT_TRUE(CaptureRecovery::HoldAsLive(recorder));
    Result r = Run("delete", {"2", "--yes"});
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("tavrel delete: recording 2 is still being recorded; stop the recorder to delete it\n", r.err);
    EXPECT_EQ(4u, VideoFiles().size());
    // Recording 1 (captures 1 and 2) is not being recorded, so it goes while recording 2's two
    // files stay.
    r = Run("delete", {"1", "--yes"});
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_EQ((std::vector<std::string>{"capture 3.cpt", "capture 4.cpt"}), VideoFiles());
}

TEST_F(RecordingCommandsTest, ExportErrorsAreOneLineWithAnExitCode)
{
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    };
    // Messages without a trailing newline are only checked as prefixes; every case must still
    // write exactly one line to stderr, and usage errors exit 2 while a missing output folder
    // exits 1.
    const Case cases[] = {
        {{"1"}, 2, "tavrel export: --out FOLDER is required\n"},
        {{"--out", "x"}, 2, "tavrel export: which recording?"},
        {{"3", "--out", "OUT"}, 2, "tavrel export: no recording number 3 (there are 2)\n"},
        {{"x", "--out", "OUT"}, 2, "tavrel export: 'x' is not a recording number"},
        {{"1", "--from", "-1", "--out", "OUT"}, 2, "tavrel export: --from takes seconds"},
        {{"1", "--from", "5", "--to", "2", "--out", "OUT"}, 2, "tavrel export: --from must be below --to\n"},
        {{"1", "--out", "OUT/missing"}, 1, "tavrel export: output folder 'OUT/missing' does not exist\n"},
        {{"1", "--from", "100", "--to", "200", "--out", "OUT"}, 2, "tavrel export: --from lies at or after the recording's end\n"},
        {{"1", "--to", "nan", "--out", "OUT"}, 2, "tavrel export: --to takes seconds"},
        {{"1", "--to", "inf", "--out", "OUT"}, 2, "tavrel export: --to takes seconds"},
        {{"1", "--to", "1e400", "--out", "OUT"}, 2, "tavrel export: --to takes seconds"},
        {{"1", "--bogus"}, 2, "tavrel export: unknown option '--bogus'\n"},
    };
    // out.Path() ends in a separator; removing it makes "OUT/missing" read folder + "/missing"
    // with no doubled slash.
    std::string folder = out.Path();
    folder.pop_back();
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        std::string expected = c.message;
        for (std::string& arg : args) {
            if (arg.rfind("OUT", 0) == 0) {
                arg.replace(0, 3, folder);
            }
        }
        // Only the first OUT in a message is replaced, which is all the messages above hold.
        if (const size_t at = expected.find("OUT"); at != std::string::npos) {
            expected.replace(at, 3, folder);
        }
        const Result r = Run("export", args);
        EXPECT_EQ(c.code, r.code) << expected;
        EXPECT_EQ(0u, r.err.rfind(expected, 0)) << r.err;
        EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    // No failing case may leave a file behind in the output folder.
    EXPECT_TRUE(out.List().empty());
}

// A name the file system refuses even to root: a folder already holds it.
TEST_F(RecordingCommandsTest, ExportThatCannotCreateItsFileFails)
{
    // A folder with the exact name export 1 would create, so creating the AVI fails.
    const std::string blocked = out.File("capture 2026.01.31 10-00-00 - 2026.01.31 10-00-02.avi");
    platform::CreateDirectory(blocked);
    const Result r = Run("export", {"1", "--out", out.Path()});
    EXPECT_EQ(1, r.code);
    EXPECT_EQ(0u, r.err.rfind("tavrel export: cannot create '" + blocked + "' (details in ", 0)) << r.err;
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
}

TEST_F(RecordingCommandsTest, DeleteAsksFirstUnlessYes)
{
    // Anything but yes leaves every file in place with exit 1; the empty input on the next run
    // behaves the same.
    Result r = Run("delete", {"1"}, "n\n");
    EXPECT_EQ(1, r.code);
    EXPECT_NE(std::string::npos, r.out.find("Delete recording 1 (31.01.26 10:00:00 - 31.01.26 10:00:02, 2 files)? [y/N] "));
    EXPECT_EQ("tavrel delete: not deleted\n", r.err);
    EXPECT_EQ(3u, VideoFiles().size());

    r = Run("delete", {"1"}, ""); // no answer at all
    EXPECT_EQ(1, r.code);
    EXPECT_EQ(3u, VideoFiles().size());

    r = Run("delete", {"1"}, "y\n");
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_EQ((std::vector<std::string>{"capture 3.cpt"}), VideoFiles());

    // After recording 1 was deleted, the former recording 2 is renumbered 1; --yes may also come
    // before the number.
    r = Run("delete", {"--yes", "1"});
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_TRUE(VideoFiles().empty());

    r = Run("delete", {"1", "--yes"});
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("tavrel delete: there are no recordings\n", r.err);
    // With no recording number at all, delete exits with the usage code 2 instead of 1.
    r = Run("delete", {});
    EXPECT_EQ(2, r.code);
}

} // namespace
