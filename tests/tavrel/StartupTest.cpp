// Start-up and shutdown as seen in log.txt and the program folder.
#include "platform/Display.h"
#include "recording/AutoRotator.h"
#include "foundation/Config.h"
#include "foundation/Core.h"
#include "foundation/Log.h"
#include "support/CaptureFixture.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"
#include "tavrel/RecorderLock.h"
#include "tavrel/Tavrel.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

using testing_support::ReadLines;
using testing_support::TempDir;

namespace {

// Drops the first nine characters of each log line so tests compare only the message text; a line
// shorter than nine characters would make `substr` throw `std::out_of_range`.
std::vector<std::string> Messages(const std::string& file)
{
    std::vector<std::string> lines = ReadLines(file);
    for (std::string& line : lines) {
        line = line.substr(9);
    }
    return lines;
}

TEST(Startup, OrderWithoutUserFile)
{
    TempDir dir;
    bool dialogRan = false;
    CTavrelApp app(
        [&](StartupScope& services) {
            dialogRan = true;
            EXPECT_NE(Log::GetInstance(), nullptr);
            EXPECT_NE(Core::GetInstance(), nullptr);
            EXPECT_TRUE(std::filesystem::is_directory(services.VideoFolder()));
            // Built-in settings are there; user settings fall back to the reader's default.
            EXPECT_EQ(Config::Value("SYS/Application/Output.maxTotalSize", 0), 51200);
            // No user file exists, so the default is returned, and this lookup writes the "!!!"
            // line expected below.
            EXPECT_EQ(Config::Value("USR/Application/Preview.show", false), false);
        },
        dir.Path());
    // Here `InitInstance` returns false after the dialog step has run.
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(dialogRan);
    // After `InitInstance` the log and the config are both gone again.
    EXPECT_EQ(Log::GetInstance(), nullptr);
    EXPECT_EQ(Config::Find(), nullptr);

    // The user file is tried first, its absence is reported, then COM starts and the built-in XML
    // is mounted; the warning comes from the lookup in the dialog, and teardown runs after it.
    const std::vector<std::string> expected = {
        "+++ Opening config",
        "+++ Mounting config file '" + dir.File("config.xml") + "' info branch 'USR'",
        "+++ No config file '" + dir.File("config.xml") + "': the built-in settings hold",
        "    Initializing COM",
        "    Mounting XML-code into branch 'SYS'",
        "!!! Setting '/USR/Application/Preview.show' of type 'bool' not found, default used: 'false'",
        "    Uninitializing COM",
        "+++ Closing config",
    };
    // The whole log is compared line for line, so any extra or reordered line fails the test.
    EXPECT_EQ(Messages(dir.File("log.txt")), expected);
}

TEST(Startup, DisplayOrientationIsPutBackAtTheEnd)
{
    TempDir dir;
    // A known stored orientation makes the put-back value at the end predictable.
    platform::SetStoredDisplayOrientation(platform::DisplayOrientationNormal);
    CTavrelApp app(
        [&](StartupScope&) {
            // The dialog turns the screen to the setting (default 0 degrees: code 4).
            EXPECT_TRUE(ApplyScreenRotation());
            EXPECT_EQ(platform::GetDisplayOrientation(), platform::DisplayOrientation270);
        },
        dir.Path());
    app.InitInstance();
    // Once `InitInstance` returns, the orientation set in the dialog has been undone.
    EXPECT_EQ(platform::GetDisplayOrientation(), platform::DisplayOrientationNormal);
    // Restores the initial stored orientation so later tests start from the same state.
    platform::SetStoredDisplayOrientation(platform::kInitialStoredOrientation);
}

TEST(Startup, UserFileAndExistingVideoFolder)
{
    TempDir dir;
    // The user file turns Preview.show off, so a true default at the lookup below would fail the
    // test.
    dir.Write("config.xml", "<Config><Application><Preview show=\"false\"/></Application></Config>");
    std::filesystem::create_directory(dir.File("Video"));
    dir.Write("Video/keep.cpt", "recorded");
    // If this older content stayed at the top, the first trimmed line would not be "+++ Opening
    // config".
    dir.Write("log.txt", "an older log\n");
    CTavrelApp app([](StartupScope&) { EXPECT_FALSE(Config::Value("USR/Application/Preview.show", true)); },
                   dir.Path());
    app.InitInstance();
    EXPECT_EQ(dir.Read("Video/keep.cpt"), "recorded");
    const auto lines = Messages(dir.File("log.txt"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "+++ Opening config");
    EXPECT_EQ(lines[lines.size() - 2], "    Uninitializing COM");
    EXPECT_EQ(lines.back(), "+++ Closing config");
    // The user file exists, so no assertion about failing to open it may appear.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ASSERT Opening file failed '" + dir.File("config.xml") +
                                                         "'. Condition: inFile"),
              0);
}

TEST(Startup, UnwritableProgramFolderStillRuns)
{
    bool dialogRan = false;
    // The folder does not exist, yet the dialog step still runs.
    CTavrelApp app([&](StartupScope&) { dialogRan = true; }, "/nonexistent-tavrel-folder/");
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(dialogRan);
}

// A power cut ended the last recording: start-up repairs its file before the dialog comes, so
// the recordings list and the export see its real end.
TEST(Startup, FilesLeftOpenAreRepairedBeforeTheDialog)
{
    TempDir dir;
    std::filesystem::create_directory(dir.File("Video"));
    const uint64_t start = testing_support::ManualClock::Local(2026, 4, 2, 7, 30, 0);
    const std::string left = dir.File("Video/capture 2026.04.02 07-30-00 - 7777.77.77 77-77-77.cpt");
    testing_support::CaptureSpec spec;
    spec.frameTime = 66666;
    spec.startTime = start;
    ASSERT_TRUE(testing_support::WriteOpenCaptureFile(left, spec, testing_support::PatternFrames(20, 100), {100, 0}));
    // The "10.0 fps" in the log is these 20 frames over the 2 s between start and write time, and
    // the repaired name ends at 07-30-02 for the same reason.
    ASSERT_TRUE(testing_support::SetWriteTime(left, start + 20000000)); // 20 frames in 2 s
    // An empty capture file is expected to be deleted rather than repaired.
    dir.Write("Video/capture 2026.04.02 07-40-00 - 7777.77.77 77-77-77.cpt", ""); // created, nothing written
    const std::string repaired = dir.File("Video/capture 2026.04.02 07-30-00 - 2026.04.02 07-30-02.cpt");
    bool dialogRan = false;
    CTavrelApp app(
        [&](StartupScope&) {
            dialogRan = true;
            // The recorder's status file and request socket are up by the time the dialog runs.
            EXPECT_EQ(dir.List(), (std::vector<std::string>{"Video", "log.txt", "recorder.lock", "recorder.sock",
                                                            "recorder.status"}));
            EXPECT_TRUE(std::filesystem::exists(repaired));
            // Directory order is unspecified, so this check holds only because the empty file and
            // the leftover name are gone.
            EXPECT_EQ(std::filesystem::directory_iterator(dir.File("Video"))->path().string(), repaired);
        },
        dir.Path());
    app.InitInstance();
    EXPECT_TRUE(dialogRan);
    const std::string log = dir.Read("log.txt");
    // The log writes the Video part with backslashes, joined directly to `dir.Path()`.
    EXPECT_NE(log.find("+++ Recovered capture file: '" + dir.Path() + "Video\\capture 2026.04.02 07-30-00 - "
                       "7777.77.77 77-77-77.cpt' > '" + dir.Path() + "Video\\capture 2026.04.02 07-30-00 - "
                       "2026.04.02 07-30-02.cpt' (20 frames, 10.0 fps, 2 bytes cut)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("+++ Deleting empty file: '" + dir.Path() + "Video\\capture 2026.04.02 07-40-00 - "),
              std::string::npos);
}

// A recorder (here `tavrel record`) holds the program folder: the application does not start,
// says why, and leaves the recorder's log and files alone.
TEST(Startup, ARunningRecorderRefusesTheApplication)
{
    TempDir dir;
    dir.Write("log.txt", "the recorder's log\n");
    std::string reason;
    bool dialogRan = false;
    {
        // The lock is held by this test process under the holder name "record".
        RecorderLock recorder(dir.Path(), "record");
        ASSERT_TRUE(recorder.IsHeld());
        CTavrelApp app([&](StartupScope&) { dialogRan = true; }, dir.Path());
        // The refusal text is captured here instead of being shown.
        app.SetRefusalStep([&](const std::string& text) { reason = text; });
        EXPECT_FALSE(app.InitInstance());
        EXPECT_TRUE(app.Refused());
        EXPECT_FALSE(dialogRan);
        // The reason names this process's pid, because the lock is held in the same process.
        EXPECT_EQ(reason, "another recorder is running in " + dir.Path() + " (process " + std::to_string(getpid()) +
                              ", tavrel record); only one may record into a program folder");
        // A refused start leaves the recorder's log untouched.
        EXPECT_EQ(dir.Read("log.txt"), "the recorder's log\n");
        long pid = 0;
        std::string holder;
        EXPECT_TRUE(RecorderLock::FindHolder(dir.Path(), pid, holder));
        EXPECT_EQ(pid, getpid());
        EXPECT_EQ(holder, "record");
    }
    // The recorder ended: the application starts and holds the folder in its turn.
    CTavrelApp app(
        [&](StartupScope&) {
            dialogRan = true;
            // While the application holds the folder, a new lock is refused and names the
            // application as holder.
            RecorderLock second(dir.Path(), "record");
            EXPECT_TRUE(second.Refused());
            EXPECT_NE(second.Refusal().find(", tavrel application)"), std::string::npos) << second.Refusal();
        },
        dir.Path());
    app.InitInstance();
    EXPECT_FALSE(app.Refused());
    EXPECT_TRUE(dialogRan);
    long pid = 0;
    std::string holder;
    // The application's lock is released when `InitInstance` ends.
    EXPECT_FALSE(RecorderLock::FindHolder(dir.Path(), pid, holder)) << "released at the end";
}

TEST(Startup, SecondCoreIsRefused)
{
    TempDir dir;
    {
        // The log must exist before the cores so the assertion from the second core is recorded.
        Log log(dir.File("log.txt"), true);
        Core first(Core::kInitCom);
        {
            // A second core while the first lives logs a failed assertion, starts no COM of its
            // own and does not replace the instance.
            Core second(Core::kInitCom);
        }
        EXPECT_EQ(Core::GetInstance(), &first);
    }
    const auto lines = Messages(dir.File("log.txt"));
    // Only one Initializing/Uninitializing pair appears, which shows COM was set up once.
    const std::vector<std::string> expected = {"    Initializing COM", "ASSERT Assert failed. Condition: !instance",
                                               "    Uninitializing COM"};
    EXPECT_EQ(lines, expected);
}

} // namespace
