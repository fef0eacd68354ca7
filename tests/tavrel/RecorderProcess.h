// `tavrel record` as a process of its own on the test-pattern camera, for the tests of the commands
// that run beside a recorder.
#pragma once

#include "support/PowerServiceScope.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

// A cross build's tests start the executable in the emulator they run in themselves.
#ifndef TAVREL_EXECUTABLE_LAUNCHER
#define TAVREL_EXECUTABLE_LAUNCHER
#endif

namespace testing_support {

// Starts the program words[0] (a path, or a name looked up on PATH) with envp, its standard
// output and error into the file output; -1 when it cannot be started.
inline pid_t SpawnProgram(std::vector<std::string> words, char* const* envp, const std::string& output)
{
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    if (posix_spawnp(&pid, words[0].c_str(), &actions, nullptr, argv.data(), envp) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The tavrel executable with args in home (TAVREL_HOME, the test-pattern camera).
inline pid_t SpawnTavrel(const std::string& home, const std::vector<std::string>& args, const std::string& output)
{
    std::vector<std::string> env = {"TAVREL_HOME=" + home, "TAVREL_CAMERA=test"};
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("TAVREL_", 0) != 0) {
            env.push_back(entry);
        }
    }
    std::vector<char*> envp;
    for (std::string& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> words = {TAVREL_EXECUTABLE_LAUNCHER TAVREL_EXECUTABLE};
    words.insert(words.end(), args.begin(), args.end());
    return SpawnProgram(std::move(words), envp.data(), output);
}

// Waits for a process: its exit code, or 128 + the signal that ended it.
inline int WaitForExit(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// `tavrel record` from the test-pattern camera into home, its output into the file output.
class Recorder {
public:
    Recorder(const std::string& home, const std::string& output) : pid(SpawnTavrel(home, {"record"}, output)) {}
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    ~Recorder()
    {
        if (pid > 0) {
            Stop(SIGKILL);
        }
    }
    // Sends the signal and waits: the exit code, or 128 + the signal that ended it.
    int Stop(int signal)
    {
        ::kill(pid, signal);
        const int code = WaitForExit(pid);
        pid = -1;
        return code;
    }

    pid_t pid = -1;
};

inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A program folder for a recorder process (TAVREL_HOME of the test's own commands too), and a
// folder for the processes' output.
class RecorderHomeTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("TAVREL_HOME", home.Path().c_str(), 1); }
    void TearDown() override { unsetenv("TAVREL_HOME"); }

    PowerServiceScope power;
    TempDir home;
    TempDir io;
};

} // namespace testing_support
