// Log line format and the single-instance guard.
#include "foundation/Log.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/System.h"
#include "platform/Trace.h"

#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

std::atomic<Log*> Log::instance{nullptr};

namespace {
constexpr size_t kLineBuffer = 4096; // at most 4095 characters and the terminating zero

const char* Prefix(int level)
{
    switch (level) {
    case Log::Detail: return "    ";
    case Log::Info: return "+++ ";
    case Log::Warning: return "!!! ";
    case Log::Error: return "ERROR ";
    default: return "ASSERT ";
    }
}
} // namespace

Log::Log(const std::string& fileName_, bool verbose_, bool append)
{
    // A second Log writes the failed check through the first one's line and stays unregistered, so
    // its destructor leaves the file, trace sink and pointer alone.
    Log* expected = nullptr;
    if (!instance.compare_exchange_strong(expected, this)) {
        expected->WriteLine(Failure, "Assert failed.\nCondition: !instance");
        return;
    }
    registered = true;
    fileName = fileName_;
    verbose = verbose_;
    debugger = platform::IsDebuggerPresent();
    // Hands Log::Write to the platform as its trace sink; the destructor takes it back before the
    // pointer is cleared.
    platform::SetTraceSink(&Log::Write);
    // Append mode makes each line one atomic write at the end; other programs may read meanwhile.
    fd = ::open(platform::NativePath(fileName).c_str(), O_WRONLY | O_CREAT | (append ? 0 : O_TRUNC) | O_APPEND | O_CLOEXEC,
                0644);
}

Log::~Log()
{
    if (!registered) {
        return; // the refused second log owns nothing
    }
    if (fd >= 0) {
        ::close(fd);
    }
    platform::SetTraceSink(nullptr);
    // Cleared last, after the file is closed; the release store pairs with the acquire load in
    // GetInstance.
    instance.store(nullptr, std::memory_order_release);
}

void Log::Write(int level, const std::string& message)
{
    if (Log* log = GetInstance()) {
        log->WriteLine(level, message);
    }
}

void Log::Writef(int level, const char* format, ...)
{
    Log* log = GetInstance();
    // Detail lines are dropped here before formatting, not only in WriteLine, so a quiet log skips
    // the vsnprintf work.
    if (!log || (level == Detail && !log->verbose)) {
        return;
    }
    char buffer[kLineBuffer];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts a longer message at 4095 characters and always ends it with a zero.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    log->WriteLine(level, buffer);
}

void Log::WriteLine(int level, const std::string& message)
{
    if (level == Detail && !verbose) {
        return;
    }
    const platform::SystemTime now = platform::GetLocalTime();
    char line[kLineBuffer];
    const int wanted = std::snprintf(line, sizeof line, "%02d:%02d:%02d %s%s\n", now.hour, now.minute, now.second,
                                     Prefix(level), message.c_str());
    // snprintf returns the length it wanted, so a line cut at the buffer is written as its first
    // 4095 bytes, which then lack the final line feed; a negative result writes nothing.
    size_t length = wanted < 0 ? 0 : std::min(static_cast<size_t>(wanted), kLineBuffer - 1);
    // Inner line feeds become spaces so that every report stays on one line.
    for (size_t i = 0; i + 1 < length; ++i) {
        if (line[i] == '\n') {
            line[i] = ' ';
        }
    }
    if (fd >= 0) {
        (void)!::write(fd, line, length);
    }
    if (debugger) {
        platform::OutputDebugString(std::string(line, length));
    }
}
