// A config.xml that cannot be used: record says so on standard error and records with the
// built-in settings.
#include "platform/Files.h"
#include "support/PowerServiceScope.h"
#include "support/TempDir.h"
#include "CommandRun.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(SettingsProblem, RecordSaysTheFileIsNotUsableAndRecordsWithBuiltInSettings)
{
    testing_support::PowerServiceScope power;
    testing_support::TempDir home;
    // Both variables are set before the command runs and cleared after it, so the child sees the
    // temporary home and the test camera while later tests do not.
    setenv("TAVREL_HOME", home.Path().c_str(), 1);
    setenv("TAVREL_CAMERA", "test", 1);
    // Builds 40000 nested `<a>` elements that are never closed, far past the 64-level limit named
    // in the expected message.
    std::string nested = "<root>";
    for (int i = 0; i < 40000; ++i) {
        nested += "<a>";
    }
    home.Write("config.xml", nested);

    // Runs `record` for one second; the test passes only if it still exits with 0 and leaves a
    // recording.
    const testing_support::CommandResult result = testing_support::RunCommand("record", {"--seconds", "1"});
    const int code = result.code;
    const std::string& err = result.err;
    unsetenv("TAVREL_HOME");
    unsetenv("TAVREL_CAMERA");

    // Standard error is streamed on failure so the message that explains a non-zero code is
    // visible.
    EXPECT_EQ(code, 0) << err;
    EXPECT_NE(err.find("config.xml is not usable: elements nested deeper than 64 levels; recording with built-in "
                       "settings"),
              std::string::npos)
        << err;
    // A `.cpt` file under Video proves the recording really happened with the built-in settings.
    std::vector<std::string> names;
    EXPECT_TRUE(platform::FindFiles(home.File("Video/*.cpt"), names));
    EXPECT_FALSE(names.empty());
}

// Values that cannot be used are said on standard error once each, with the value used instead.
TEST(SettingsProblem, RecordSaysEachValueItCannotUseOnceWithTheValueUsed)
{
    testing_support::PowerServiceScope power;
    testing_support::TempDir home;
    setenv("TAVREL_HOME", home.Path().c_str(), 1);
    setenv("TAVREL_CAMERA", "test", 1);
    // Four of these values get an expected line below; `maxFileSize="0"` gets no expected line
    // here.
    home.Write("config.xml", "<root><Application><Output maxFileSize=\"0\" maxTotalSize=\"-5\"/>"
                             "<Camera format=\"banana\"/></Application>"
                             "<Encoder><Mpeg bitrate=\"fast\" maxFps=\"0\"/></Encoder></root>");
    const testing_support::CommandResult result = testing_support::RunCommand("record", {"--seconds", "1"});
    unsetenv("TAVREL_HOME");
    unsetenv("TAVREL_CAMERA");
    EXPECT_EQ(result.code, 0) << result.err;
    for (const char* line : {"tavrel record: config.xml: Application/Output maxTotalSize=\"-5\" is not a size in kb; "
                             "using 0kb (unlimited)",
                             "tavrel record: config.xml: Encoder/Mpeg maxFps=\"0\" is outside 1..1000; using 1",
                             // The number rule reads no leading digit as 0.
                             "tavrel record: config.xml: Encoder/Mpeg bitrate=\"fast\" is outside 1..65536; using 1",
                             "tavrel record: config.xml: Application/Camera format=\"banana\" is not a format the "
                             "camera offers"}) {
        // The second search starts one past the first hit, so finding the line again means it was
        // said twice.
        const size_t at = result.err.find(line);
        EXPECT_NE(at, std::string::npos) << line << "\n" << result.err;
        EXPECT_EQ(result.err.find(line, at + 1), std::string::npos) << "said twice: " << line;
    }
}
