// The recorder as a service: protect and status beside a running recorder, status after a stop
// on a full disk, and the unit that `service install` writes, verified and run where the system
// allows it.
#include "platform/Clock.h"
#include "platform/Files.h"
#include "playback/FileInfo.h"
#include "recording/CaptureFormat.h"
#include "support/FakeVolume.h"
#include "support/PowerServiceScope.h"
#include "support/TempDir.h"
#include "tavrel/RecorderSocket.h"
#include "CommandRun.h"
#include "RecorderProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using testing_support::RunCommand;
using Result = testing_support::CommandResult;

constexpr uint64_t kSecond = 10000000; // file time units

// Runs a program found on PATH with args, its output into output; its exit code, or -1.
int RunProgram(const std::vector<std::string>& args, const std::string& output)
{
    const pid_t pid = testing_support::SpawnProgram(args, environ, output);
    return pid > 0 ? testing_support::WaitForExit(pid) : -1;
}

bool OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string folder = rest.substr(0, colon);
        if (::access((folder + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
    return false;
}

uint64_t FileTimeNow() { return platform::GetSystemTimeAsFileTime(); }

struct Span {
    std::string name;
    uint64_t start = 0, end = 0;
};

// The closed capture files of a folder with the times in their headers.
std::vector<Span> ClosedFiles(const std::string& folder)
{
    std::vector<Span> spans;
    std::vector<std::string> names;
    platform::FindFiles(folder + "*.cpt", names);
    for (const std::string& name : names) {
        platform::File file(folder + name, platform::File::Mode::Read);
        CaptureFormat::Header header;
        if (CaptureFormat::ReadHeader(file, header) == CaptureFormat::HeaderStatus::Ok && !CaptureFormat::IsOpenHeader(header)) {
            spans.push_back({name, header.startTime, header.endTime});
        }
    }
    return spans;
}

using ServiceCommandsTest = testing_support::RecorderHomeTest;

// A recorder on small files with a small budget, so cleaning deletes while it runs: status reports
// it, protect takes exactly the files covering the span into Protected/, cleaning leaves them, and
// after the stop status says so and list marks them.
TEST_F(ServiceCommandsTest, ProtectDuringARecordingKeepsExactlyTheFilesCoveringTheSpan)
{
    home.Write("config.xml", "<root><Application><Output maxFileSize=\"16\" maxTotalSize=\"64\" bufferSize=\"4\" "
                             "maxProtectedSize=\"1000\"/><Camera format=\"320 x 240 @ 15\"/></Application></root>");
    testing_support::Recorder recorder(home.Path(), io.File("recorder.txt"));
    ASSERT_GT(recorder.pid, 0);
    Result status;
    ASSERT_TRUE(testing_support::WaitFor([&] { return (status = RunCommand("status", {})).code == 0; }, 20s))
        << status.out << io.Read("recorder.txt");
    EXPECT_NE(status.out.find("Recorder: running (process " + std::to_string(recorder.pid) + ", tavrel record, since "),
              std::string::npos)
        << status.out;
    EXPECT_NE(status.out.find("Recording: " + home.Path() + "Video/capture "), std::string::npos) << status.out;
    ASSERT_TRUE(testing_support::WaitFor([&] { return ClosedFiles(home.File("Video/")).size() >= 3; }, 20s));

    const uint64_t asked = FileTimeNow();
    const Result protect = RunCommand("protect", {"--before", "2", "--after", "2"});
    const uint64_t answered = FileTimeNow();
    ASSERT_EQ(protect.code, 0) << protect.err;
    EXPECT_NE(protect.out.find("Protecting 2 s before and 2 s after now"), std::string::npos) << protect.out;

    // Past the end of the span, and long enough for the budget to wrap round twice.
    std::this_thread::sleep_for(8s);
    status = RunCommand("status", {"--json"});
    EXPECT_EQ(status.code, 0);
    EXPECT_NE(status.out.find("\"recording\": true"), std::string::npos) << status.out;
    EXPECT_EQ(status.out.find("\"framesLastMinute\": 0,"), std::string::npos) << status.out;
    ASSERT_EQ(recorder.Stop(SIGTERM), 0) << io.Read("recorder.txt");

    // The span the recorder took lies between now - 2 s and now + 2 s of its own clock, with
    // its "now" between asking and answering.
    const uint64_t widestFrom = asked - 2 * kSecond, widestTo = answered + 2 * kSecond;
    const uint64_t surestFrom = answered - 2 * kSecond, surestTo = asked + 2 * kSecond;
    const std::vector<Span> kept = ClosedFiles(home.File("Video/Protected/"));
    std::string spans;
    for (const std::string& folder : {home.File("Video/"), home.File("Video/Protected/")}) {
        for (const Span& file : ClosedFiles(folder)) {
            spans += folder + file.name + ": " + std::to_string((static_cast<int64_t>(file.start) - static_cast<int64_t>(asked)) / 10000) +
                     " .. " + std::to_string((static_cast<int64_t>(file.end) - static_cast<int64_t>(asked)) / 10000) + " ms\n";
        }
    }
    SCOPED_TRACE(spans);
    ASSERT_GE(kept.size(), 2u) << "a span of four seconds over files of about a second";
    for (const Span& file : kept) {
        EXPECT_TRUE(file.start <= widestTo && file.end >= widestFrom) << "protected but outside the span: " << file.name;
    }
    for (const Span& file : ClosedFiles(home.File("Video/"))) {
        EXPECT_FALSE(file.start <= surestTo && file.end >= surestFrom) << "covers the span but not protected: " << file.name;
    }
    const std::string log = home.Read("log.txt");
    EXPECT_NE(log.find("   Removing file: '"), std::string::npos) << "cleaning never ran";
    EXPECT_EQ(log.find("Capture file cannot be protected"), std::string::npos) << log;

    status = RunCommand("status", {});
    EXPECT_EQ(status.code, 3);
    EXPECT_EQ(status.out.rfind("Recorder: not running\n", 0), 0u) << status.out;
    EXPECT_NE(status.out.find("Protected: " + std::to_string(kept.size()) + " files, "), std::string::npos) << status.out;
    const Result list = RunCommand("list", {});
    EXPECT_NE(list.out.find("  protected\n"), std::string::npos) << list.out;

    // With no recorder, protect says so and touches nothing.
    const Result alone = RunCommand("protect", {});
    EXPECT_EQ(alone.code, 1);
    EXPECT_EQ(alone.err, "tavrel protect: no recorder is running in " + home.Path() + "\n");
}

// A full disk stops the recording; status then says no recorder runs and names the error.
TEST_F(ServiceCommandsTest, StatusAfterARecordingStoppedOnAFullDisk)
{
    setenv("TAVREL_CAMERA", "test", 1);
    home.Write("config.xml", "<root><Application><Output maxFileSize=\"0\" maxTotalSize=\"0\" bufferSize=\"4\"/>"
                             "</Application></root>");
    std::filesystem::create_directory(home.File("Video"));
    {
        testing_support::FakeVolume volume(home.File("Video"), 40 * 1024);
        const Result record = RunCommand("record", {"--seconds", "4"});
        EXPECT_NE(record.err.find("capture files cannot be written"), std::string::npos) << record.err;
    }
    unsetenv("TAVREL_CAMERA");
    Result status = RunCommand("status", {});
    EXPECT_EQ(status.code, 3);
    EXPECT_EQ(status.out.rfind("Recorder: not running\n", 0), 0u) << status.out;
    EXPECT_NE(status.out.find("\nLast error: "), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("There is not enough space on the disk"), std::string::npos) << status.out;
    status = RunCommand("status", {"--json"});
    EXPECT_EQ(status.code, 3);
    EXPECT_NE(status.out.find("\"running\": false, \"recording\": false"), std::string::npos) << status.out;
    EXPECT_EQ(status.out.find("\"lastError\": null"), std::string::npos) << status.out;
}

// Out of the box there is no config.xml: the failed check each start logs for it is no error to
// show, while one for a config.xml that is there but cannot be read is.
TEST_F(ServiceCommandsTest, StatusDoesNotCountAMissingConfigAsAnError)
{
    RunCommand("status", {});
    Result status = RunCommand("status", {});
    EXPECT_EQ(status.code, 3);
    EXPECT_NE(status.out.find("\nLast error: none\n"), std::string::npos) << status.out;
    std::filesystem::create_directory(home.File("config.xml")); // there, but not a file to read
    RunCommand("status", {});
    status = RunCommand("status", {});
    EXPECT_EQ(status.out.find("\nLast error: none\n"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("config.xml"), std::string::npos) << status.out;
}

// The unit `service install` writes, checked by the service manager's own verifier; remove takes
// it away. Nothing here touches the system's units: --unit-dir only writes the file.
TEST_F(ServiceCommandsTest, InstalledUnitPassesVerification)
{
    testing_support::TempDir units;
    const int installed = testing_support::WaitForExit(testing_support::SpawnTavrel(
        home.Path(), {"service", "install", "--user", "root", "--home", home.Path(), "--unit-dir", units.Path()},
        io.File("install.txt")));
    ASSERT_EQ(installed, 0) << io.Read("install.txt");
    const std::string unit = units.Read("tavrel-record.service");
    for (const std::string& line :
         {std::string("Type=notify\n"), std::string("WatchdogSec=10\n"), std::string("Restart=on-failure\n"),
          std::string("User=root\n"), "ExecStart=\"" + std::string(TAVREL_EXECUTABLE) + "\" record\n",
          "Environment=\"TAVREL_HOME=" + home.Path() + "\"\n", std::string("StandardOutput=journal\n")}) {
        EXPECT_NE(unit.find("\n" + line), std::string::npos) << line << unit;
    }

    // Values a unit cannot hold safely are refused before anything is written.
    testing_support::TempDir odd;
    std::filesystem::create_directory(odd.File("a\"b"));
    const struct {
        std::vector<std::string> args;
        int code;
    } refused[] = {
        {{"install", "--user", "no such user"}, 2},
        {{"install", "--home", odd.File("a\"b")}, 1},
        {{"install", "--home", odd.File("missing")}, 1},
        {{"remove", "--unit-dir", odd.Path()}, 1},
    };
    for (const auto& c : refused) {
        std::vector<std::string> args = c.args;
        if (args[0] == "install") {
            args.insert(args.end(), {"--unit-dir", odd.Path()});
        }
        const Result r = RunCommand("service", args);
        EXPECT_EQ(r.code, c.code) << args[1] << ": " << r.err;
        EXPECT_FALSE(platform::FileExists(odd.File("tavrel-record.service"))) << args[1];
    }

    if (OnPath("systemd-analyze")) {
        const int verified = RunProgram({"systemd-analyze", "verify", units.File("tavrel-record.service")},
                                        io.File("verify.txt"));
        EXPECT_EQ(verified, 0) << io.Read("verify.txt");
        EXPECT_EQ(io.Read("verify.txt").find("tavrel-record.service:"), std::string::npos) << io.Read("verify.txt");
    }
    const Result removed = RunCommand("service", {"remove", "--unit-dir", units.Path()});
    EXPECT_EQ(removed.code, 0) << removed.err;
    EXPECT_FALSE(platform::FileExists(units.File("tavrel-record.service")));
    if (!OnPath("systemd-analyze")) {
        GTEST_SKIP() << "systemd-analyze is not installed: the unit was written and removed but not verified";
    }
}

// Under a real service manager: ready once recording, watched, and stopped cleanly.
TEST_F(ServiceCommandsTest, RecordsUnderAUserServiceManager)
{
    if (!OnPath("systemd-run") || RunProgram({"systemctl", "--user", "show-environment"}, io.File("probe.txt")) != 0) {
        GTEST_SKIP() << "no systemd user manager in this session (systemctl --user cannot reach one), so the "
                        "recorder cannot be run as a user service here";
    }
    const std::string unitName = "tavrel-test-" + std::to_string(::getpid());
    // systemd-run returns once the start job is done: for a notify service, when it said READY=1.
    const int started = RunProgram({"systemd-run", "--user", "--unit=" + unitName, "-p", "Type=notify", "-p",
                                    "NotifyAccess=main", "-p", "WatchdogSec=10", "--setenv=TAVREL_HOME=" + home.Path(),
                                    "--setenv=TAVREL_CAMERA=test", TAVREL_EXECUTABLE, "record"},
                                   io.File("run.txt"));
    ASSERT_EQ(started, 0) << io.Read("run.txt");
    const Result status = RunCommand("status", {});
    EXPECT_EQ(status.code, 0) << status.out;
    // Past the watchdog's interval: a recorder that did not feed it would be killed by now.
    std::this_thread::sleep_for(12s);
    EXPECT_EQ(RunProgram({"systemctl", "--user", "is-active", "--quiet", unitName}, io.File("active.txt")), 0)
        << "the watchdog ended the recorder";
    EXPECT_EQ(RunProgram({"systemctl", "--user", "stop", unitName}, io.File("stop.txt")), 0) << io.Read("stop.txt");
    EXPECT_EQ(RunCommand("status", {}).code, 3);
    std::vector<std::string> names;
    ASSERT_TRUE(platform::FindFiles(home.File("Video/*.cpt"), names));
    for (const std::string& name : names) {
        EXPECT_EQ(name.find("7777"), std::string::npos) << "left open by the stop: " << name;
    }
    RunProgram({"systemctl", "--user", "reset-failed", unitName}, io.File("reset.txt"));
}

} // namespace

namespace {

// The request socket: requests it does not know, a recorder that records nothing, and a peer of
// another user, who is refused even when the socket file lets anyone connect.
TEST_F(ServiceCommandsTest, RequestSocketAnswersOnlyWhatItKnowsAndOnlyItsOwnUser)
{
    RecorderSocket socket(home.Path());
    ASSERT_TRUE(socket.IsOpen());
    const struct {
        const char* request;
        const char* answer;
    } cases[] = {
        {"protect 60 30", "refused nothing is being recorded now"},
        {"protect 60", "refused not a request this recorder knows"},
        {"protect -1 30", "refused not a request this recorder knows"},
        {"protect nan 30", "refused not a request this recorder knows"},
        {"status", "refused not a request this recorder knows"},
    };
    for (const auto& c : cases) {
        std::string answer;
        EXPECT_TRUE(RecorderSocket::Ask(home.Path(), c.request, answer)) << c.request;
        EXPECT_EQ(answer, c.answer) << c.request;
    }

    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user's request needs root to become another user";
    }
    std::filesystem::permissions(home.File("recorder.sock"), std::filesystem::perms::all);
    std::filesystem::permissions(home.Path(), std::filesystem::perms::all);
    int answerPipe[2];
    ASSERT_EQ(::pipe(answerPipe), 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = home.File("recorder.sock");
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only system calls from here: the parent has threads.
        char answer[128] = {};
        ssize_t got = -1;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::setgid(65534) == 0 && ::setuid(65534) == 0 &&
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::send(fd, "protect 60 30\n", 14, MSG_NOSIGNAL) == 14) {
            got = ::read(fd, answer, sizeof answer - 1);
        }
        if (got > 0) {
            (void)!::write(answerPipe[1], answer, static_cast<size_t>(got));
        }
        ::_exit(0);
    }
    ::close(answerPipe[1]);
    char answer[128] = {};
    const ssize_t got = ::read(answerPipe[0], answer, sizeof answer - 1);
    ::close(answerPipe[0]);
    testing_support::WaitForExit(child);
    EXPECT_EQ(std::string(answer, got > 0 ? static_cast<size_t>(got) : 0),
              "refused only the recorder's own user or root may ask it\n");
}

} // namespace
