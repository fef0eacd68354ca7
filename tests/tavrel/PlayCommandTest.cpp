// tavrel play: a recording in a window of its own on the Qt window system (offscreen here), ended
// by --seconds; wrong command lines are refused before any window is made.
#include "support/CaptureFixture.h"
#include "support/PowerServiceScope.h"
#include "support/TempDir.h"
#include "CommandRun.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class PlayCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TAVREL_HOME", home.Path().c_str(), 1);
        platform::CreateDirectory(home.File("Video"));
        ASSERT_TRUE(testing_support::WriteOneSecondRecording(home.File("Video")));
    }
    void TearDown() override { unsetenv("TAVREL_HOME"); }

    int Run(const std::vector<std::string>& args)
    {
        const testing_support::CommandResult result = testing_support::RunCommand("play", args);
        out = result.out;
        err = result.err;
        return result.code;
    }

    testing_support::PowerServiceScope power;
    testing_support::TempDir home;
    std::string out, err;
};

TEST_F(PlayCommandTest, PlaysTheRecordingInAWindowUntilTheTimeIsUp)
{
    ASSERT_EQ(Run({"1", "--from", "0.5", "--seconds", "1"}), 0) << err;
    EXPECT_EQ(out, "no selection\n");
    const std::string log = home.Read("log.txt");
    EXPECT_NE(log.find("+++ Playback started"), std::string::npos);
    EXPECT_NE(log.find("+++ Playback closed"), std::string::npos);
    EXPECT_EQ(log.find("SUCCEEDED( __hares"), std::string::npos) << log;
}

TEST_F(PlayCommandTest, WrongCommandLinesAreRefused)
{
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    const Case cases[] = {
        {{}, 2}, {{"2"}, 2}, {{"1", "--from"}, 2}, {{"1", "--from", "-1"}, 2}, {{"1", "--from", "5"}, 2},
        {{"1", "--seconds", "x"}, 2}, {{"1", "2"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(Run(c.args), c.code);
        EXPECT_FALSE(err.empty());
    }
}

} // namespace
