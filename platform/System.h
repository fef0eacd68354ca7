// Process facts: memory status, debugger presence and its output channel.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct MemoryStatus {
    uint64_t totalPhys = 0;     // bytes
    uint64_t availPhys = 0;     // bytes
    uint64_t totalVirtual = 0;  // bytes of address space the process may use
    uint64_t availVirtual = 0;  // bytes of that not yet mapped
};

MemoryStatus GlobalMemoryStatus();

bool IsDebuggerPresent();
// Sends a line to the debugger's channel (standard error here).
void OutputDebugString(const std::string& line);

} // namespace platform
