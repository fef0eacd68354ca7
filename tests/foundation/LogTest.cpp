// The log line format, levels, the cut at 4095 characters and the report forms.
#include "foundation/Log.h"
#include "foundation/Report.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

using testing_support::LogCapture;
using testing_support::ManualClock;
using testing_support::ReadLines;
using testing_support::TempDir;

namespace {

// Sets the process time zone to UTC before the clock is built, so the local time handed to the
// clock and the time the log prints agree on any machine.
TEST(Log, LineIsTimePrefixAndMessage)
{
    setenv("TZ", "UTC", 1);
    tzset();
    ManualClock clock(ManualClock::Local(2026, 3, 1, 14, 5, 9));
    TempDir dir;
    {
        // The inner block destroys the log before the file is read, so every line it wrote is in
        // the file by then.
        Log log(dir.File("log.txt"), true);
        Log::Write(Log::Info, "Opening config");
        // The failure level uses the ASSERT tag, and the line feed inside the message comes out as
        // a single space, so the entry stays on one line.
        Log::Write(Log::Failure, "Assert failed.\nCondition: wnd");
    }
    // Each line has the eight-character time, a space, the level tag, a space, the message and one
    // line feed.
    EXPECT_EQ(dir.Read("log.txt"), "14:05:09 +++ Opening config\n"
                                   "14:05:09 ASSERT Assert failed. Condition: wnd\n");
}

TEST(Log, LevelsAndVerboseFlag)
{
    struct Case {
        bool verbose;
        std::vector<std::string> expected;
    };
    // Turning verbose off drops only the Detail line, whose tag is four spaces; every other level
    // is written either way.
    const Case cases[] = {
        {true, {"    detail", "+++ info", "!!! warning", "ERROR error", "ASSERT failure"}},
        {false, {"+++ info", "!!! warning", "ERROR error", "ASSERT failure"}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh capture, so lines from the first case do not show up in the
        // second.
        LogCapture capture(c.verbose);
        Log::Write(Log::Detail, "detail");
        Log::Write(Log::Info, "info");
        Log::Write(Log::Warning, "warning");
        Log::Write(Log::Error, "error");
        Log::Write(Log::Failure, "failure");
        EXPECT_EQ(capture.Lines(), c.expected) << "verbose " << c.verbose;
    }
}

TEST(Log, LongLineIsCutAt4095WithoutLineFeed)
{
    TempDir dir;
    {
        Log log(dir.File("log.txt"), true);
        // The 13 characters of time and tag plus 5000 characters of text are cut to 4095 in all,
        // which keeps 4082 of the x's.
        Log::Write(Log::Info, std::string(5000, 'x'));
        Log::Write(Log::Info, "next");
    }
    const std::string text = dir.Read("log.txt");
    // The cut line has no line feed of its own: the next line follows right after 4095 characters.
    ASSERT_EQ(text.size(), 4095u + 18u);
    // The time and its space take 9 characters, so the tag starts at offset 9; the second line's
    // time starts at offset 4095 and is 8 characters long.
    EXPECT_EQ(text.substr(0, 4095).find('\n'), std::string::npos);
    EXPECT_EQ(text.substr(9, 4), "+++ ");
    EXPECT_EQ(text.substr(4095 + 8), " +++ next\n");
}

TEST(Log, SecondLogIsRefusedAndWritesThroughTheFirst)
{
    TempDir dir;
    {
        Log first(dir.File("first.txt"), true);
        // A second log while one exists is refused: its assert is written through the first log,
        // and its own file is never created.
        Log second(dir.File("second.txt"), true);
        EXPECT_EQ(Log::GetInstance(), &first);
        Log::Write(Log::Info, "still first");
    }
    const auto lines = ReadLines(dir.File("first.txt"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(9), "ASSERT Assert failed. Condition: !instance");
    EXPECT_EQ(lines[1].substr(9), "+++ still first");
    EXPECT_FALSE(std::filesystem::exists(dir.File("second.txt")));
    // Once both logs are gone the instance is cleared again, so a later test can make a new log.
    EXPECT_EQ(Log::GetInstance(), nullptr);
}

TEST(Log, UnwritableFileLosesLinesQuietly)
{
    // The file cannot be opened, but the log still becomes the instance, and writing through it
    // does nothing.
    Log log("/nonexistent-folder/log.txt", true);
    Log::Write(Log::Info, "lost");
    SUCCEED() << "writing to a log that could not be opened must not fail";
    EXPECT_EQ(Log::GetInstance(), &log);
}

TEST(Log, LinesFromManyThreadsStayWhole)
{
    LogCapture capture;
    const std::string body(300, 'a');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&body, t] {
            for (int i = 0; i < 200; ++i) {
                // Each line is the one-digit thread number, a space and the 300-character body.
                Log::Writef(Log::Info, "%d %s", t, body.c_str());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 800u);
    for (const std::string& line : lines) {
        // A whole line is the 4-character tag plus 2 characters of number and space plus 300, so
        // 306; two writes mixed together would change a length or the count of 800.
        ASSERT_EQ(line.size(), 4 + 2 + body.size()) << line.substr(0, 40);
    }
}

TEST(Report, FormsAndResultTexts)
{
    LogCapture capture;
    const void* wnd = nullptr;
    // The report macros return whether the condition held and log only when it did not.
    EXPECT_FALSE(REPORT_ASSERT(wnd));
    int frameSize = 9;
    // The formatted message comes first, then ". Condition: " and the condition exactly as written
    // in the source.
    EXPECT_FALSE(REPORT_CHECK(frameSize <= 2 * 2 * 2, "Wrong frame size: %d bytes at 0x%08X", frameSize, 0x20u));
    // A failing code gives false and a line, while S_FALSE counts as success and adds no line;
    // LastResult keeps the last code in both cases.
    EXPECT_FALSE(REPORT_HR(E_FAIL));
    EXPECT_EQ(Report::LastResult(), E_FAIL);
    EXPECT_TRUE(REPORT_HR(S_FALSE));
    EXPECT_EQ(Report::LastResult(), S_FALSE);
    platform::SetLastError(2);
    // Last error 2 is shown as 0x80070002 with its system text; the first text names the call in
    // the message, and the second is shown as the condition.
    EXPECT_FALSE(REPORT_API_TEXT(false, "DeleteFile( name )", "DeleteFileW( name )"));
    // A condition that holds adds nothing, so four lines are expected for five reports.
    EXPECT_TRUE(REPORT_ASSERT(frameSize == 9));

    const std::vector<std::string> expected = {
        "ASSERT Assert failed. Condition: wnd",
        "ASSERT Wrong frame size: 9 bytes at 0x00000020. Condition: frameSize <= 2 * 2 * 2",
        "ASSERT E_FAIL failed: 0x80004005 Unspecified error. Condition: SUCCEEDED( __hares = ( E_FAIL ) )",
        "ASSERT DeleteFile( name ) failed: 0x80070002 The system cannot find the file specified. Condition: "
        "DeleteFileW( name )",
    };
    EXPECT_EQ(capture.Lines(), expected);
}

TEST(Report, ResultCodeTexts)
{
    // The text is the code in eight hex digits, a space and the system's message for it.
    EXPECT_EQ(platform::ResultText(E_FAIL), "0x80004005 Unspecified error");
    EXPECT_EQ(platform::LastErrorText(2).substr(0, 10), "0x80070002");
    // Zero and negative values pass through unchanged; 112, which is 0x70, becomes 0x80070070.
    EXPECT_EQ(HResultFromWin32(0), 0);
    EXPECT_EQ(HResultFromWin32(-5), -5);
    EXPECT_EQ(static_cast<uint32_t>(HResultFromWin32(112)), 0x80070070u);
    // A code with no system message still gets its hex form and the trailing space, with empty
    // text after it.
    EXPECT_EQ(platform::ResultText(static_cast<HRESULT>(0x12345678)), "0x12345678 ");
}

} // namespace
