// tavrel play: a recording in a window of its own on the Qt window system (offscreen here), ended
// by --seconds; wrong command lines are refused before any window is made.
#include "support/CaptureFixture.h"
#include "support/PowerServiceScope.h"
#include "support/TempDir.h"
#include "CommandRun.h"
#include "platform/Files.h"
#include "platform/window/Window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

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

// Closing the window ends the play (the loop once waited for ever); a time longer than the
// timer can count is no limit (it once wrapped round to under a second).
TEST_F(PlayCommandTest, ClosingTheWindowEndsThePlayAndAHugeTimeIsNoLimit)
{
    static int argc = 1;
    static char name[] = "tavrel-tests";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv); // so that the timers below run in the movie's loop
    bool closed = false;
    QTimer closer;
    closer.setSingleShot(true);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible()) {
                window->close();
                closed = true;
            }
        }
    });
    closer.start(2000);
    bool rescued = false;
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&] {
        rescued = true;
        platform::Windows().PostQuitMessage(0);
    });
    rescue.start(15000);
    QElapsedTimer played;
    played.start();
    // 4294968 s is 4294968000 ms: 704 ms once wrapped into 32 bits.
    ASSERT_EQ(Run({"1", "--seconds", "4294968"}), 0) << err;
    EXPECT_GE(played.elapsed(), 1900) << "the play ended before its window was closed";
    EXPECT_TRUE(closed);
    EXPECT_FALSE(rescued) << "closing the window did not end the play";
    EXPECT_EQ(out, "no selection\n");
    EXPECT_NE(home.Read("log.txt").find("+++ Playback closed"), std::string::npos);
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
