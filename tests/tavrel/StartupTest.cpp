// Start-up and shutdown as seen in log.txt and the program folder.
#include "platform/Display.h"
#include "recording/AutoRotator.h"
#include "foundation/Config.h"
#include "foundation/Core.h"
#include "foundation/Log.h"
#include "support/TempDir.h"
#include "tavrel/Tavrel.h"

#include <gtest/gtest.h>

#include <filesystem>

using testing_support::ReadLines;
using testing_support::TempDir;

namespace {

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
            EXPECT_EQ(Config::Value("USR/Application/Preview.show", false), false);
        },
        dir.Path());
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(dialogRan);
    EXPECT_EQ(Log::GetInstance(), nullptr);
    EXPECT_EQ(Config::Find(), nullptr);

    const std::vector<std::string> expected = {
        "+++ Opening config",
        "+++ Mounting config file '" + dir.File("config.xml") + "' info branch 'USR'",
        "ASSERT Opening file failed '" + dir.File("config.xml") + "'. Condition: inFile",
        "    Initializing COM",
        "    Mounting XML-code into branch 'SYS'",
        "!!! Setting '/USR/Application/Preview.show' of type 'bool' not found, default used: 'false'",
        "    Uninitializing COM",
        "+++ Closing config",
    };
    EXPECT_EQ(Messages(dir.File("log.txt")), expected);
}

TEST(Startup, DisplayOrientationIsPutBackAtTheEnd)
{
    TempDir dir;
    platform::SetStoredDisplayOrientation(platform::DisplayOrientationNormal);
    CTavrelApp app(
        [&](StartupScope&) {
            // The dialog turns the screen to the setting (default 0 degrees: code 4).
            EXPECT_TRUE(ApplyScreenRotation());
            EXPECT_EQ(platform::GetDisplayOrientation(), platform::DisplayOrientation270);
        },
        dir.Path());
    app.InitInstance();
    EXPECT_EQ(platform::GetDisplayOrientation(), platform::DisplayOrientationNormal);
    platform::SetStoredDisplayOrientation(platform::kInitialStoredOrientation);
}

TEST(Startup, UserFileAndExistingVideoFolder)
{
    TempDir dir;
    dir.Write("config.xml", "<Config><Application><Preview show=\"false\"/></Application></Config>");
    std::filesystem::create_directory(dir.File("Video"));
    dir.Write("Video/keep.cpt", "recorded");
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
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ASSERT Opening file failed '" + dir.File("config.xml") +
                                                         "'. Condition: inFile"),
              0);
}

TEST(Startup, UnwritableProgramFolderStillRuns)
{
    bool dialogRan = false;
    CTavrelApp app([&](StartupScope&) { dialogRan = true; }, "/nonexistent-tavrel-folder/");
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(dialogRan);
}

TEST(Startup, SecondCoreIsRefused)
{
    TempDir dir;
    {
        Log log(dir.File("log.txt"), true);
        Core first(Core::kInitCom);
        {
            Core second(Core::kInitCom);
        }
        EXPECT_EQ(Core::GetInstance(), &first);
    }
    const auto lines = Messages(dir.File("log.txt"));
    const std::vector<std::string> expected = {"    Initializing COM", "ASSERT Assert failed. Condition: !instance",
                                               "    Uninitializing COM"};
    EXPECT_EQ(lines, expected);
}

} // namespace
