// tavrel protect: keeps the minute that matters. Asks the running recorder to protect the span
// from now - before to now + after; it moves the capture files covering it, once closed, to
// Video/Protected/, where storage cleaning leaves them.
#include "platform/Files.h"
#include "recording/ClipProtection.h"
#include "tavrel/commands/Commands.h"
#include "tavrel/commands/RecordingCommands.h"
#include "tavrel/RecorderLock.h"
#include "tavrel/RecorderSocket.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

using namespace RecordingCommands;

constexpr char kName[] = "protect";

std::string SecondsText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

int Protect(const std::vector<std::string>& args)
{
    double before = ClipProtection::kDefaultBefore;
    double after = ClipProtection::kDefaultAfter;
    for (size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "--before" || args[i] == "--after") && i + 1 < args.size()) {
            double& value = args[i] == "--before" ? before : after;
            if (!ParseSeconds(args[i + 1], value) || value > ClipProtection::kMaxSeconds) {
                return Fail(kName, kExitUsage, args[i] + " takes a number of seconds from 0 to 86400");
            }
            ++i;
        } else {
            return Fail(kName, kExitUsage, "unknown argument '" + args[i] + "' (tavrel --help)");
        }
    }
    const std::string folder = platform::ProgramFolder();
    long pid = 0;
    std::string holder;
    if (!RecorderLock::FindHolder(folder, pid, holder)) {
        return Fail(kName, kExitFailed, "no recorder is running in " + folder);
    }
    std::string answer;
    if (!RecorderSocket::Ask(folder, "protect " + SecondsText(before) + " " + SecondsText(after), answer)) {
        return Fail(kName, kExitFailed, answer);
    }
    if (answer.rfind("ok ", 0) != 0) {
        return Fail(kName, kExitFailed,
                    "the recorder (process " + std::to_string(pid) + ") refused: " + answer.substr(answer.find(' ') + 1));
    }
    // "ok N" or "ok N cut S": N files moved; the cap holds only the last S seconds before now.
    std::istringstream words(answer.substr(3));
    std::string moved, cut, seconds;
    words >> moved >> cut >> seconds;
    std::printf("Protecting %s s before and %s s after now: %s file(s) moved to %sVideo/Protected/ now, the files "
                "still being recorded follow once closed\n",
                SecondsText(before).c_str(), SecondsText(after).c_str(), moved.c_str(), folder.c_str());
    if (cut == "cut") {
        std::printf("The protected recordings' cap holds no more than the last %s s before now: the protection "
                    "begins there, and the clips protected earlier are kept\n",
                    seconds.c_str());
    }
    return kExitOk;
}

const CommandRegistration registration{
    {kName, "protect [--before S] [--after S]",
     "keep the recording from S s before to S s after now (60, 30) out of cleaning", &Protect}};

} // namespace
