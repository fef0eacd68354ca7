// Ignition-off: the application as a process of its own, ended by the signals a service manager,
// a shutdown or a closed terminal send, on the main menu and with a box open over start-up.
#include "platform/Files.h"
#include "support/TempDir.h"
#include "RecorderProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testing_support::WaitFor;

class ApplicationStopTest : public testing_support::RecorderHomeTest {};

TEST_F(ApplicationStopTest, StopSignalsEndTheApplicationCleanly)
{
    struct Case {
        const char* what;
        int signal;
        const char* config; // config.xml, or null for none
    };
    const Case cases[] = {
        {"SIGTERM on the main menu", SIGTERM, nullptr},
        {"SIGHUP on the main menu", SIGHUP, nullptr},
        {"SIGINT with the settings box open", SIGINT, "<root><Application"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::TempDir folder;
        if (c.config) {
            folder.Write("config.xml", c.config);
        }
        const pid_t pid = testing_support::SpawnTavrel(folder.Path(), {}, io.File("application.txt"));
        ASSERT_GT(pid, 0);
        // The socket is made before the dialog (or the box) comes up; the dialog's timer shows the
        // menu a moment later.
        const bool started = WaitFor([&] { return platform::FileExists(folder.File("recorder.sock")); }, 20s);
        std::this_thread::sleep_for(1s);
        ::kill(pid, started ? c.signal : SIGKILL);
        ASSERT_TRUE(started) << io.Read("application.txt");
        bool ended = false;
        int code = -1;
        WaitFor(
            [&] {
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) == pid) {
                    ended = true;
                    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                }
                return ended;
            },
            15s);
        if (!ended) {
            ::kill(pid, SIGKILL);
            testing_support::WaitForExit(pid);
        }
        ASSERT_TRUE(ended) << "the application did not end";
        EXPECT_EQ(code, 0) << io.Read("application.txt");
        const std::string log = folder.Read("log.txt");
        EXPECT_NE(log.find("Stop signal"), std::string::npos) << log;
        EXPECT_NE(log.find("Uninitializing COM"), std::string::npos) << log;
        EXPECT_NE(log.find("Closing config"), std::string::npos) << log;
        EXPECT_FALSE(platform::FileExists(folder.File("recorder.sock")));
        EXPECT_FALSE(platform::FileExists(folder.File("recorder.status")));
    }
}

} // namespace
