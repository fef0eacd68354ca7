// Sessions of the web page and the login rate limit per address.
#include "web/Sessions.h"

#include "web/WebSettings.h"

#include <algorithm>

namespace web {

// The token is made before the lock is taken. Sessions idle over kIdleLimit are dropped first; if
// 32 are still live, the one used least recently goes, so the count never passes kMaxSessions.
std::string Sessions::Create(Clock::time_point now)
{
    std::string token = RandomHex(32);
    std::lock_guard guard(mutex);
    std::erase_if(lastUse, [now](const auto& entry) { return now - entry.second > kIdleLimit; });
    if (lastUse.size() >= kMaxSessions) {
        lastUse.erase(std::min_element(lastUse.begin(), lastUse.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; }));
    }
    lastUse[token] = now;
    return token;
}

// A token of any length but 64 is refused without locking. An expired token is erased as it is
// found, so it fails every later check too.
bool Sessions::Check(const std::string& token, Clock::time_point now)
{
    if (token.size() != 64) {
        return false;
    }
    std::lock_guard guard(mutex);
    const auto it = lastUse.find(token);
    if (it == lastUse.end()) {
        return false;
    }
    if (now - it->second > kIdleLimit) {
        lastUse.erase(it);
        return false;
    }
    it->second = now;
    return true;
}

void Sessions::End(const std::string& token)
{
    std::lock_guard guard(mutex);
    lastUse.erase(token);
}

long LoginLimiter::WaitSeconds(const std::string& address, Clock::time_point now)
{
    std::lock_guard guard(mutex);
    const auto it = byAddress.find(address);
    if (it == byAddress.end() || it->second.lockedUntil <= now) {
        return 0;
    }
    // The wait is rounded up, so 0.2 s left reads as 1 s, and a caller told 0 may really try.
    return static_cast<long>(std::chrono::ceil<std::chrono::seconds>(it->second.lockedUntil - now).count());
}

// Example: five failures within 60 s of the first lock the address for 60 s and reset its count. A
// failure more than 60 s after the first starts a new count at 1.
void LoginLimiter::Failed(const std::string& address, Clock::time_point now)
{
    std::lock_guard guard(mutex);
    Forget(now);
    if (byAddress.size() >= kMaxAddresses && !byAddress.count(address)) {
        // Full of addresses that failed lately: one of them is forgotten to make room.
        byAddress.erase(byAddress.begin());
    }
    Attempts& attempts = byAddress[address];
    if (attempts.failures == 0 || now - attempts.firstFailure > kWindow) {
        attempts.failures = 0;
        attempts.firstFailure = now;
    }
    if (++attempts.failures >= kFreeFailures) {
        attempts.lockedUntil = now + kLockout;
        attempts.failures = 0;
    }
}

void LoginLimiter::Succeeded(const std::string& address)
{
    std::lock_guard guard(mutex);
    byAddress.erase(address);
}

void LoginLimiter::Forget(Clock::time_point now)
{
    // An entry stays while it is locked or while its first failure is within kWindow.
    std::erase_if(byAddress, [now](const auto& entry) {
        return entry.second.lockedUntil <= now && now - entry.second.firstFailure > kWindow;
    });
}

} // namespace web
