// One copy per program folder: a second start finds the first and asks it to come forward, also
// while the first is still starting up; copies of other folders run on their own; no other local
// user can take the name the copies meet by.
#include "tavrel/SingleInstance.h"
#include "platform/Files.h"
#include "support/TempDir.h"
#include "RecorderProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "tavrel-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

TEST(SingleInstance, SecondCopyOfAFolderBringsTheFirstForwardAndOtherFoldersDoNotMeet)
{
    App();
    testing_support::TempDir folder;
    SingleInstance first("Morvika-test", folder.Path());
    EXPECT_FALSE(first.BringFirstForward(100)) << "nobody runs yet";
    int activations = 0;
    ASSERT_EQ(first.Claim([&] { ++activations; }), SingleInstance::Outcome::First) << first.Problem();

    // The same folder written another way is the same folder.
    SingleInstance second("Morvika-test", folder.Path() + "/.");
    EXPECT_EQ(second.Address(), first.Address());
    EXPECT_EQ(second.Claim([] {}), SingleInstance::Outcome::FirstAnswered);
    EXPECT_TRUE(second.BringFirstForward());
    QElapsedTimer timer;
    timer.start();
    while (activations < 2 && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_EQ(activations, 2);

    testing_support::TempDir otherFolder;
    SingleInstance other("Morvika-test", otherFolder.Path());
    EXPECT_FALSE(other.BringFirstForward(100));
    EXPECT_EQ(other.Claim([] {}), SingleInstance::Outcome::First) << other.Problem();
}

// Binds a socket at path as the user uid in a child process: errno, or 0 when it could.
int BindAsUser(const std::string& path, uid_t uid)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) {
            ::_exit(100);
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un name{};
        name.sun_family = AF_UNIX;
        path.copy(name.sun_path, sizeof name.sun_path - 1);
        const int result = ::bind(fd, reinterpret_cast<sockaddr*>(&name), sizeof name) == 0 ? 0 : errno;
        ::unlink(path.c_str());
        ::_exit(result);
    }
    return testing_support::WaitForExit(child);
}

TEST(SingleInstance, AnotherUserCannotTakeTheName)
{
    App();
    testing_support::TempDir folder;
    // A runtime folder that others may write is not used.
    testing_support::TempDir shared;
    ::chmod(shared.Path().c_str(), 0777);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = runtime ? runtime : "";
    ::setenv("XDG_RUNTIME_DIR", shared.Path().c_str(), 1);
    SingleInstance first("Morvika-test", folder.Path());
    runtime ? ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_FALSE(first.Address().empty()) << first.Problem();
    EXPECT_NE(first.Address().rfind(shared.Path(), 0), 0u) << first.Address();

    if (::getuid() != 0) {
        GTEST_SKIP() << "another user is played by a child of root";
    }
    const uid_t nobody = 65534;
    EXPECT_EQ(BindAsUser(first.Address(), nobody), EACCES) << "another user took " << first.Address();
    ASSERT_EQ(first.Claim([] {}), SingleInstance::Outcome::First) << first.Problem();
}

// The application as processes of their own: the first one's box is open over its start-up.
class SingleInstanceProcessTest : public testing_support::RecorderHomeTest {
protected:
    // The exit code within limit, or -1 (the process killed).
    static int ExitCodeWithin(pid_t pid, std::chrono::milliseconds limit)
    {
        int code = -1;
        const bool ended = testing_support::WaitFor(
            [&] {
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) != pid) {
                    return false;
                }
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            },
            limit);
        if (!ended) {
            ::kill(pid, SIGKILL);
            testing_support::WaitForExit(pid);
        }
        return code;
    }
    bool Started(const testing_support::TempDir& folder)
    {
        return testing_support::WaitFor([&] { return platform::FileExists(folder.File("recorder.sock")); }, 20s);
    }
};

TEST_F(SingleInstanceProcessTest, ASecondStartMeetsTheCopyOfItsFolderEvenDuringItsStartUp)
{
    // A copy of another program folder on its main menu.
    testing_support::TempDir other;
    const pid_t otherCopy = testing_support::SpawnTavrel(other.Path(), {}, io.File("other.txt"));
    ASSERT_TRUE(Started(other)) << io.Read("other.txt");
    std::this_thread::sleep_for(1s);

    // A copy of this folder runs beside it, and stays in its start-up with the settings box open.
    testing_support::TempDir folder;
    folder.Write("config.xml", "<root><Application");
    const pid_t first = testing_support::SpawnTavrel(folder.Path(), {}, io.File("first.txt"));
    const bool firstStarted = Started(folder);
    std::this_thread::sleep_for(1s);
    if (firstStarted) {
        // Started again meanwhile: the first comes forward, the second ends without a word.
        const pid_t second = testing_support::SpawnTavrel(folder.Path(), {}, io.File("second.txt"));
        EXPECT_EQ(ExitCodeWithin(second, 20s), 0) << io.Read("second.txt");
        EXPECT_TRUE(testing_support::WaitFor(
            [&] { return folder.Read("log.txt").find("this copy comes forward") != std::string::npos; }, 10s))
            << folder.Read("log.txt");
    }
    ::kill(first, SIGTERM);
    ::kill(otherCopy, SIGTERM);
    EXPECT_TRUE(firstStarted) << "a copy of another folder answered in its place: " << io.Read("first.txt");
    EXPECT_EQ(ExitCodeWithin(first, 15s), 0) << io.Read("first.txt");
    EXPECT_EQ(ExitCodeWithin(otherCopy, 15s), 0) << io.Read("other.txt");
}

} // namespace
