// Helpers of the recording commands.
#include "tavrel/commands/RecordingCommands.h"

#include "platform/Files.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace RecordingCommands {

int Fail(const std::string& command, int exitCode, const std::string& message)
{
    std::fprintf(stderr, "tavrel %s: %s\n", command.c_str(), message.c_str());
    return exitCode;
}

bool ParseEntryNumber(const std::string& text, size_t count, size_t& index, std::string& message)
{
    char* endPtr = nullptr;
    errno = 0;
    // A leading '-' is rejected here, because strtoull would wrap "-1" round to a huge number.
    // endPtr then stays null, and the check below catches it.
    const unsigned long long number = text.empty() || text[0] == '-' ? 0 : std::strtoull(text.c_str(), &endPtr, 10);
    // This rejects trailing text ("3x"), overflow (ERANGE) and 0, because numbers count from 1.
    if (text.empty() || !endPtr || *endPtr != '\0' || errno != 0 || number == 0) {
        message = "'" + text + "' is not a recording number (tavrel list shows them)";
        return false;
    }
    if (number > count) {
        message = count == 0 ? "there are no recordings"
                             : "no recording number " + text + " (there are " + std::to_string(count) + ")";
        return false;
    }
    // Turns the 1-based number into an index: "3" with count 5 gives index 2.
    index = static_cast<size_t>(number - 1);
    return true;
}

int TakeNumberArgument(const std::string& command, const std::string& arg, std::string& numberText)
{
    // Any dash argument that reached this point is an option the command did not recognise, never
    // a number.
    if (!arg.empty() && arg[0] == '-') {
        return Fail(command, kExitUsage, "unknown option '" + arg + "'");
    }
    if (!numberText.empty()) {
        return Fail(command, kExitUsage, "one recording number only");
    }
    numberText = arg;
    return kExitOk;
}

int FindEntry(const std::string& command, const std::string& videoFolder, const std::string& numberText,
              std::vector<FileInfo>& entries, size_t& index)
{
    Recordings::Fill(videoFolder, entries);
    std::string message;
    if (!ParseEntryNumber(numberText, entries.size(), index, message)) {
        // With an empty catalogue no number could be right, so the failure is kExitFailed rather
        // than a usage error.
        return Fail(command, entries.empty() ? kExitFailed : kExitUsage, message);
    }
    return kExitOk;
}

bool ParseSeconds(const std::string& text, double& seconds)
{
    char* endPtr = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &endPtr);
    // strtod accepts forms like "1e3" (1000 s), but infinity and NaN are refused, as are negative
    // values and trailing text.
    if (text.empty() || *endPtr != '\0' || errno != 0 || !std::isfinite(value) || value < 0) {
        return false;
    }
    seconds = value;
    return true;
}

std::string SizeText(uint64_t bytes)
{
    char text[32];
    // Divides by 1048576, so 1572864 bytes gives "1.5 MB".
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

} // namespace RecordingCommands
