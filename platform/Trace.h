// Log lines from the lower layers (the media framework and its filters), which sit below the
// system's log. The log installs itself as the sink when it opens; without one, lines are lost,
// as any line written before the log exists.
#pragma once

#include <string>

namespace platform {

using TraceSink = void (*)(int level, const std::string& message);

void SetTraceSink(TraceSink sink);
// Levels as the log's: 0 detail, 1 information, 2 warning, 3 error, 4 failed check.
void Trace(int level, const std::string& message);
// A failed check in the log's report form: "<head>.\nCondition: <condition>" at level 4.
void TraceFailure(const std::string& head, const std::string& condition);

} // namespace platform
