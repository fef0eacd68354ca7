/*
 * Keeps one process-wide sink function in an atomic pointer. Trace hands each line to the sink
 * when one is set and drops it otherwise. TraceFailure builds the report text and sends it at
 * level 4.
 */
#include "platform/Trace.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<TraceSink> sink{nullptr};
}

void SetTraceSink(TraceSink s) { sink.store(s); }

void Trace(int level, const std::string& message)
{
    if (TraceSink s = sink.load()) {
        s(level, message);
    }
}

void TraceFailure(const std::string& head, const std::string& condition)
{
    Trace(4, head + ".\nCondition: " + condition);
}

} // namespace platform
