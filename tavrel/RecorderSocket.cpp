// The recorder's request socket (see the header).
#include "tavrel/RecorderSocket.h"

#include "foundation/Log.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "recording/ClipProtection.h"
#include "tavrel/commands/RecordingCommands.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// ReadLine gives up after this many characters without a line feed, so a longer request gets no
// answer.
constexpr size_t kMaxLine = 256;
constexpr int kTimeoutSeconds = 5;

// A socket address for a file in folder. A path too long for sun_path is reached through an
// open handle of its folder ("/proc/self/fd/N/recorder.sock").
class Address {
public:
    // Both bind and connect build their address here, so the server and its clients reach the same
    // file by the same rule.
    explicit Address(const std::string& folder)
    {
        std::string path = platform::NativePath(folder + RecorderSocket::kFileName);
        // The path needs room for its terminating zero as well, hence >= rather than >.
        if (path.size() >= sizeof address.sun_path) {
            folderFd = ::open(platform::NativePath(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            path = "/proc/self/fd/" + std::to_string(folderFd) + "/" + RecorderSocket::kFileName;
        }
        address.sun_family = AF_UNIX;
        // Even the /proc/self/fd form can be too long; valid is then false and neither bind nor
        // connect is tried.
        valid = path.size() < sizeof address.sun_path;
        if (valid) {
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        }
    }
    // The folder handle must stay open as long as the /proc/self/fd address is used, so each
    // Address lives across its bind or connect.
    ~Address()
    {
        if (folderFd >= 0) {
            ::close(folderFd);
        }
    }
    Address(const Address&) = delete;
    Address& operator=(const Address&) = delete;

    bool valid = false;
    sockaddr_un address{};

private:
    int folderFd = -1;
};

void SetTimeouts(int fd)
{
    const timeval timeout{kTimeoutSeconds, 0};
    // Without these a peer that connects and sends nothing would block recv, and with it the
    // single serving thread, indefinitely.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// One line, without its line feed; false when none came whole.
bool ReadLine(int fd, std::string& line)
{
    line.clear();
    char c = 0;
    while (line.size() < kMaxLine) {
        // One byte per recv, so nothing past the line feed is taken from the socket; a closed peer
        // (0) or a timeout ends the line as incomplete.
        const ssize_t got = ::recv(fd, &c, 1, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got != 1) {
            return false;
        }
        if (c == '\n') {
            return true;
        }
        line += c;
    }
    return false;
}

bool WriteLine(int fd, const std::string& line)
{
    const std::string text = line + "\n";
    // MSG_NOSIGNAL turns a vanished peer into a failed send instead of SIGPIPE ending the process;
    // a short send counts as failure.
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// The recorder's own user, or root.
bool PeerPermitted(int fd, uid_t& uid)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        return false;
    }
    // uid is filled in before the check so a refused peer can be named in the log.
    uid = peer.uid;
    return peer.uid == 0 || peer.uid == ::geteuid();
}

} // namespace

RecorderSocket::RecorderSocket(const std::string& programFolder) : path(programFolder + kFileName)
{
    Address address(programFolder);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!address.valid || fd < 0) {
        Log::Writef(Log::Error, "Request socket cannot be made: '%s' (%s)", path.c_str(), std::strerror(errno));
        if (fd >= 0) {
            ::close(fd);
        }
        return;
    }
    // The caller holds the recorder lock: a socket file left by an earlier recorder is stale.
    ::unlink(address.address.sun_path);
    // The backlog of 4 bounds connections waiting while one is served.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address.address), sizeof address.address) != 0 ||
        ::listen(fd, 4) != 0) {
        Log::Writef(Log::Error, "Request socket cannot be opened: '%s' (%s); tavrel protect will not reach this recorder",
                    path.c_str(), std::strerror(errno));
        ::close(fd);
        return;
    }
    // listener is set before the thread starts, since Serve accepts on it.
    listener = fd;
    thread = std::thread([this] { Serve(); });
}

RecorderSocket::~RecorderSocket()
{
    // Without a listener no thread was started, so there is nothing to shut down or join.
    if (listener < 0) {
        return;
    }
    ::shutdown(listener, SHUT_RDWR); // ends the accept
    // The listener is closed only after the join, so Serve's accept never runs on a descriptor
    // number that has already been closed.
    thread.join();
    ::close(listener);
    // The socket file is removed by its plain path, not by the /proc/self/fd form used for bind.
    platform::DeleteFile(path);
}

void RecorderSocket::Serve()
{
    for (;;) {
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            // Interrupted or aborted accepts are retried; any other error, including the one that
            // follows the destructor's shutdown, ends the thread.
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return; // shut down
        }
        SetTimeouts(connection);
        uid_t uid = 0;
        std::string request;
        // The request is read first either way, so the peer is never cut off while it writes.
        if (ReadLine(connection, request)) {
            if (PeerPermitted(connection, uid)) {
                WriteLine(connection, Answer(request));
            } else {
                Log::Writef(Log::Warning, "Request refused: user %u may not ask this recorder", static_cast<unsigned>(uid));
                WriteLine(connection, "refused only the recorder's own user or root may ask it");
            }
        }
        ::close(connection);
    }
}

std::string RecorderSocket::Answer(const std::string& request)
{
    std::istringstream words(request);
    std::string verb, beforeText, afterText, extra;
    // Missing words stay empty and a fourth word fills extra, so "protect 10 5" is accepted and
    // "protect 10 5 x" is refused.
    words >> verb >> beforeText >> afterText >> extra;
    double before = 0, after = 0;
    if (verb != "protect" || !extra.empty() || !RecordingCommands::ParseSeconds(beforeText, before) ||
        !RecordingCommands::ParseSeconds(afterText, after)) {
        return "refused not a request this recorder knows";
    }
    ClipProtection::Outcome outcome;
    if (!ClipProtection::ProtectAroundNow(before, after, outcome)) {
        return "refused nothing is being recorded now";
    }
    std::string answer = "ok " + std::to_string(outcome.moved);
    if (outcome.cut) {
        // Seconds before now the protection begins at, whole.
        const uint64_t now = platform::GetSystemTimeAsFileTime();
        // Division truncates to whole seconds and a start after now gives 0; with from 35.7
        // seconds before now the answer is "ok <moved> cut 35".
        const uint64_t seconds = now > outcome.from ? (now - outcome.from) / platform::kFileTimeUnitsPerSecond : 0;
        answer += " cut " + std::to_string(seconds);
    }
    return answer;
}

bool RecorderSocket::Ask(const std::string& programFolder, const std::string& request, std::string& answer)
{
    Address address(programFolder);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool answered = false;
    if (address.valid && fd >= 0) {
        SetTimeouts(fd);
        // The steps short-circuit: a refused connect sends nothing, and each write and read is
        // bounded by the timeouts.
        answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address.address), sizeof address.address) == 0 &&
                   WriteLine(fd, request) && ReadLine(fd, answer);
    }
    if (!answered) {
        // The reason comes from errno as the last failing step left it.
        answer = "the recorder does not answer on " + programFolder + kFileName + " (" + std::strerror(errno) + ")";
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return answered;
}
