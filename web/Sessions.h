// Who may use the web page: the sessions that logged in (a random token in an HttpOnly,
// SameSite=Strict cookie) and the login attempts of each address, which are held back after a
// few wrong passwords so that a password cannot be guessed at network speed.
//
// Threads: any of the server's connection threads. Each class has one mutex over all its fields;
// neither calls out while holding it, and neither takes the other's.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace web {

using Clock = std::chrono::steady_clock;

class Sessions {
public:
    static constexpr size_t kMaxSessions = 32;             // the oldest goes when a new one would pass this
    static constexpr std::chrono::hours kIdleLimit{12};    // a session unused this long ends

    // A new session's token (64 hexadecimal digits).
    std::string Create(Clock::time_point now = Clock::now());
    // True for a live session's token, which counts as used now.
    bool Check(const std::string& token, Clock::time_point now = Clock::now());
    void End(const std::string& token);

private:
    std::mutex mutex;
    std::map<std::string, Clock::time_point> lastUse; // token -> last request; mutex
};

class LoginLimiter {
public:
    static constexpr int kFreeFailures = 5;                 // wrong passwords before an address waits
    static constexpr std::chrono::seconds kWindow{60};      // failures older than this are forgotten
    static constexpr std::chrono::seconds kLockout{60};     // how long an address waits after them
    static constexpr size_t kMaxAddresses = 1024;           // addresses remembered at once

    // Seconds the address must still wait before a password is looked at; 0 when it may try now.
    long WaitSeconds(const std::string& address, Clock::time_point now = Clock::now());
    void Failed(const std::string& address, Clock::time_point now = Clock::now());
    void Succeeded(const std::string& address);

private:
    struct Attempts {
        int failures = 0;
        Clock::time_point firstFailure{};
        Clock::time_point lockedUntil{};
    };
    void Forget(Clock::time_point now); // mutex held

    std::mutex mutex;
    std::map<std::string, Attempts> byAddress; // mutex
};

} // namespace web
