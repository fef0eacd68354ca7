// Memory status from /proc, debugger detection from the tracer pid.
#include "platform/System.h"

#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

namespace {
// Value in kB of a "Name:   1234 kB" line of a /proc file; 0 when absent.
uint64_t ProcValue(const char* file, const char* name)
{
    // The "e" mode is the glibc extension that opens with close-on-exec.
    FILE* f = std::fopen(file, "re");
    if (!f) {
        return 0;
    }
    char line[256];
    uint64_t value = 0;
    const size_t nameLength = std::strlen(name);
    while (std::fgets(line, sizeof line, f)) {
        // The colon must come right after the name, so asking for "VmSize" does not match a longer
        // name that starts with the same letters.
        if (std::strncmp(line, name, nameLength) == 0 && line[nameLength] == ':') {
            unsigned long long v = 0;
            // sscanf skips the spaces after the colon and stops before " kB". A line that fails to
            // parse still ends the search, with 0 as the result.
            if (std::sscanf(line + nameLength + 1, "%llu", &v) == 1) {
                value = v;
            }
            break;
        }
    }
    std::fclose(f);
    return value;
}
} // namespace

MemoryStatus GlobalMemoryStatus()
{
    MemoryStatus status;
    // /proc reports kB, so each value is multiplied by 1024 to give bytes.
    status.totalPhys = ProcValue("/proc/meminfo", "MemTotal") * 1024;
    status.availPhys = ProcValue("/proc/meminfo", "MemAvailable") * 1024;
    const uint64_t used = ProcValue("/proc/self/status", "VmSize") * 1024;
    rlimit limit{};
    // Example: with 8 GiB of RAM and 2 GiB of swap, the total is 10 GiB, unless an address-space
    // rlimit is set, in which case that limit replaces it.
    uint64_t total = status.totalPhys + ProcValue("/proc/meminfo", "SwapTotal") * 1024;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        total = limit.rlim_cur;
    }
    status.totalVirtual = total;
    // The available figure is clamped at 0 when the process already maps more than the total.
    status.availVirtual = total > used ? total - used : 0;
    return status;
}

bool IsDebuggerPresent()
{
    // TracerPid is non-zero while a ptrace tracer is attached, and a missing line also reads as 0.
    return ProcValue("/proc/self/status", "TracerPid") != 0;
}

// The line goes to stderr unbuffered and unchanged, with no newline added; the write's result is
// discarded.
void OutputDebugString(const std::string& line)
{
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

} // namespace platform
