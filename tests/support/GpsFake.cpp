// Starting and stopping gpsfake for a test (see the header).
#include "support/GpsFake.h"

#include <chrono>
#include <string>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {


int GpsFake::FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

namespace {

bool Answers(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

} // namespace

std::string DriveLog() { return TAVREL_DRIVE_LOG; }

GpsFake::GpsFake(const std::string& log, double cycle, int wantedPort) : port(wantedPort ? wantedPort : FreePort())
{
    const std::string portText = std::to_string(port);
    const std::string cycleText = std::to_string(cycle);
    child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0); // gpsfake and its gpsd stop together
        // gpsd lives in /usr/sbin, which a plain user's PATH may not hold.
        const char* path = std::getenv("PATH");
        const std::string fullPath = std::string("/usr/sbin:/usr/bin:/sbin:/bin") + (path ? ":" + std::string(path) : "");
        ::setenv("PATH", fullPath.c_str(), 1);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        ::execlp("gpsfake", "gpsfake", "-q", "-1", "-P", portText.c_str(), "-c", cycleText.c_str(), log.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (child < 0) {
        return;
    }
    ::setpgid(child, child);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Answers(port)) {
            started = true;
            return;
        }
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            child = -1; // gpsfake could not start
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

GpsFake::~GpsFake() { Stop(); }

void GpsFake::Stop()
{
    if (child <= 0) {
        return;
    }
    // gpsfake stays up (spinning) once its gpsd is gone and takes no SIGTERM: the whole group goes
    // at once, and the control socket it would have removed with it.
    ::kill(-child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::unlink(("/tmp/gpsfake-" + std::to_string(child) + ".sock").c_str());
    child = -1;
}

} // namespace testing_support
