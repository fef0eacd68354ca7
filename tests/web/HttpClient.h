// A deliberately plain HTTP client for the web page's tests: it sends exactly the bytes a test
// writes (so hostile requests go out as they stand) from a chosen loopback address, and reads
// the answer until the server closes or the body is complete.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace web_test {

struct Answer {
    int status = 0;      // 0: no answer (closed or timed out)
    std::string head;    // status line and headers
    std::string body;
    bool Has(const std::string& text) const { return head.find(text) != std::string::npos; }
};

class Connection {
public:
    // Connects from `from` (a loopback address) to 127.0.0.1:port.
    Connection(int port, const char* from = "127.0.0.1")
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
    }
    ~Connection() { ::close(fd); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Send(const std::string& bytes) const
    {
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // Reads until the peer closes, the body given by Content-Length is in, `enough` bytes came, or
    // the time is up.
    Answer Read(std::chrono::milliseconds limit = std::chrono::milliseconds(5000), size_t enough = SIZE_MAX)
    {
        std::string data;
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until && data.size() < enough) {
            pollfd p{fd, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (::poll(&p, 1, static_cast<int>(std::max<long>(1, left.count()))) <= 0) {
                break;
            }
            char buffer[65536];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closedByPeer = true;
                break;
            }
            data.append(buffer, static_cast<size_t>(n));
            const size_t end = data.find("\r\n\r\n");
            const size_t length = data.find("Content-Length: ");
            if (end != std::string::npos && length != std::string::npos && length < end &&
                data.size() >= end + 4 + std::stoul(data.substr(length + 16))) {
                break;
            }
        }
        Answer answer;
        const size_t end = data.find("\r\n\r\n");
        if (data.rfind("HTTP/1.", 0) == 0 && data.size() > 12) {
            answer.status = std::atoi(data.c_str() + 9);
        }
        answer.head = data.substr(0, end);
        answer.body = end == std::string::npos ? "" : data.substr(end + 4);
        return answer;
    }

    // True when the peer closed the connection within limit.
    bool ClosedWithin(std::chrono::milliseconds limit)
    {
        Read(limit);
        return closedByPeer;
    }

    bool connected = false;

private:
    int fd = -1;
    bool closedByPeer = false;
};

// One request on a connection of its own ("Connection: close").
inline Answer Ask(int port, const std::string& method, const std::string& target, const std::string& cookie = "",
                  const std::string& body = "", const char* from = "127.0.0.1", const std::string& extra = "")
{
    Connection connection(port, from);
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\n" + extra;
    if (!cookie.empty()) {
        request += "Cookie: " + cookie + "\r\n";
    }
    if (method == "POST") {
        request += "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    }
    connection.Send(request + "\r\n" + body);
    return connection.Read();
}

// "tavrel_session=..." from a login answer's Set-Cookie header, or empty.
inline std::string SessionCookie(const Answer& answer)
{
    const size_t at = answer.head.find("Set-Cookie: ");
    if (at == std::string::npos) {
        return {};
    }
    const size_t end = answer.head.find(';', at);
    return answer.head.substr(at + 12, end - at - 12);
}

} // namespace web_test
