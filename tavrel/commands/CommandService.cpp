// tavrel service install | remove: the recorder as a system service that starts with the board.
// install writes the built-in unit with this executable, the user and the program folder in
// place, then has the service manager enable and start it; remove undoes that.
#include "platform/Files.h"
#include "tavrel/commands/Commands.h"
#include "tavrel/commands/RecordingCommands.h"
#include "ServiceUnit.h" // generated from packaging/tavrel-record.service

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared by hand for posix_spawnp in Systemctl, which hands systemctl this process's environment
// unchanged.
extern char** environ;

namespace {

using namespace RecordingCommands;

// Prefix of every error message, as "tavrel service: ...", and the command name under which the
// file registers.
constexpr char kName[] = "service";
constexpr char kUnitName[] = "tavrel-record.service";
// Ends in a slash, so the unit name is appended directly.
constexpr char kSystemUnitFolder[] = "/etc/systemd/system/";

// A value the unit may hold in double quotes: no quote, backslash or control character, and
// "%" doubled so the service manager takes it as itself rather than a specifier.
bool QuoteForUnit(const std::string& value, std::string& quoted)
{
    // On a rejected character the function returns false with quoted only half built, so callers
    // must not use it then. Example: /opt/a%b becomes "/opt/a%%b" with the quotes included.
    quoted = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return false;
        }
        quoted += c == '%' ? std::string("%%") : std::string(1, c);
    }
    quoted += '"';
    return true;
}

// A user name as the system's tools accept it, and known to this system.
bool IsKnownUser(const std::string& name)
{
    // Past the 32-character limit the name is refused, and a leading dash is refused so the name
    // cannot be read as an option; the name must also exist in the user database, not only look
    // right.
    if (name.empty() || name.size() > 32 || name[0] == '-') {
        return false;
    }
    for (char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) {
            return false;
        }
    }
    return getpwnam(name.c_str()) != nullptr;
}

std::string AbsoluteFolder(const std::string& folder)
{
    char resolved[PATH_MAX];
    // realpath resolves ".", ".." and symbolic links, and fails when the folder does not exist,
    // which gives the empty result.
    if (!::realpath(platform::NativePath(folder).c_str(), resolved)) {
        return {};
    }
    std::string path = resolved;
    // The trailing slash lets callers append a file name, so /var/lib/tavrel becomes
    // /var/lib/tavrel/; "/" already ends in one.
    return path.back() == '/' ? path : path + "/";
}

std::string ThisExecutable()
{
    char buffer[PATH_MAX];
    // readlink does not terminate the buffer, so its length n builds the string; any failure gives
    // an empty string.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// The built-in unit with the lines of this installation in place.
std::string RenderUnit(const std::string& executable, const std::string& home, const std::string& user)
{
    std::string unit;
    size_t at = 0;
    const std::string text = kServiceUnitText;
    while (at < text.size()) {
        // The last line may have no newline: find then gives npos, min clamps it to the text's
        // size, and at moves past the end so the loop stops.
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.rfind("ExecStart=", 0) == 0) {
            // executable and home arrive already quoted by QuoteForUnit, so the line reads, for
            // example, Environment="TAVREL_HOME=/var/lib/tavrel/".
            unit += "ExecStart=" + executable + " record\n";
        } else if (line.rfind("Environment=TAVREL_HOME=", 0) == 0) {
            unit += "Environment=" + home + "\n";
        } else {
            unit += line + "\n";
            // User= goes straight after the [Service] header, and is left out when no user was
            // named, so the service runs as root.
            if (line == "[Service]" && !user.empty()) {
                unit += "User=" + user + "\n";
            }
        }
    }
    return unit;
}

// Runs systemctl with args; its exit code, or -1 when it cannot be started.
int Systemctl(const std::vector<std::string>& args)
{
    // The strings are copied into words because argv needs mutable char pointers; posix_spawnp
    // finds systemctl through PATH.
    std::vector<std::string> words = {"systemctl"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "systemctl", nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    // A wait cut short by a signal is retried, so the exit code is read only after systemctl has
    // finished.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A systemctl killed by a signal counts as a failure, just like one that could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WriteWhole(const std::string& path, const std::string& text, std::string& error)
{
    // The text goes to a sibling file first and is renamed over path only after a full write and
    // fsync, so the unit is either the old one or the complete new one. On failure the sibling
    // file is deleted.
    const std::string fresh = path + ".new";
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool done = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                ::fsync(fd) == 0;
    error = std::strerror(errno);
    if (fd >= 0) {
        ::close(fd);
    }
    done = done && ::rename(fresh.c_str(), path.c_str()) == 0;
    if (!done) {
        error = std::strerror(errno);
        ::unlink(fresh.c_str());
    }
    return done;
}

int Install(const std::vector<std::string>& args)
{
    // Without --home the unit points at the program folder this command itself uses.
    std::string user, home = platform::ProgramFolder(), unitFolder;
    for (size_t i = 0; i < args.size(); ++i) {
        // An option given last with no value falls through to the unknown-argument error.
        if (args[i] == "--user" && i + 1 < args.size()) {
            user = args[++i];
            if (!IsKnownUser(user)) {
                return Fail(kName, kExitUsage, "--user takes the name of a user of this system");
            }
        } else if (args[i] == "--home" && i + 1 < args.size()) {
            home = args[++i];
        } else if (args[i] == "--unit-dir" && i + 1 < args.size()) {
            unitFolder = args[++i];
        } else {
            return Fail(kName, kExitUsage, "unknown argument '" + args[i] + "' (tavrel --help)");
        }
    }
    const std::string folder = AbsoluteFolder(home);
    if (folder.empty() || !platform::DirectoryExists(folder)) {
        return Fail(kName, kExitFailed, "no such folder: " + home);
    }
    const std::string executable = ThisExecutable();
    std::string quotedExecutable, quotedHome;
    if (executable.empty() || !QuoteForUnit(executable, quotedExecutable) ||
        !QuoteForUnit("TAVREL_HOME=" + folder, quotedHome)) {
        return Fail(kName, kExitFailed, "the executable's path or the folder holds characters a unit cannot hold");
    }
    // With --unit-dir the unit is only written into that folder, for another system's image, and
    // systemctl is not run.
    const bool offline = !unitFolder.empty();
    const std::string unitPath = (offline ? AbsoluteFolder(unitFolder) : std::string(kSystemUnitFolder)) + kUnitName;
    std::string error;
    // An unresolvable --unit-dir would leave unitPath as the bare unit name in the current
    // directory, so that case is refused before writing.
    if ((offline && AbsoluteFolder(unitFolder).empty()) ||
        !WriteWhole(unitPath, RenderUnit(quotedExecutable, quotedHome, user), error)) {
        return Fail(kName, kExitFailed, "the unit cannot be written to " + unitPath + " (" +
                                            (offline ? error : error + "; run it as root, e.g. with sudo") + ")");
    }
    std::printf("Wrote %s: `tavrel record` in %s%s\n", unitPath.c_str(), folder.c_str(),
                user.empty() ? " as root" : (" as " + user).c_str());
    if (offline) {
        return kExitOk; // a unit for another system's image: its service manager is not ours
    }
    // daemon-reload must come first so the service manager reads the new file before enable --now;
    // if the reload fails, enable is not tried.
    if (Systemctl({"daemon-reload"}) != 0 || Systemctl({"enable", "--now", kUnitName}) != 0) {
        return Fail(kName, kExitFailed, "systemctl could not enable and start tavrel-record (see its output above)");
    }
    std::printf("Enabled and started tavrel-record; it starts with the system from now on.\n"
                "  journalctl -u tavrel-record    its output\n"
                "  tavrel status                  what it records\n");
    return kExitOk;
}

int Remove(const std::vector<std::string>& args)
{
    std::string unitFolder;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--unit-dir" && i + 1 < args.size()) {
            unitFolder = args[++i];
        } else {
            return Fail(kName, kExitUsage, "unknown argument '" + args[i] + "' (tavrel --help)");
        }
    }
    const bool offline = !unitFolder.empty();
    const std::string unitPath = (offline ? AbsoluteFolder(unitFolder) : std::string(kSystemUnitFolder)) + kUnitName;
    // Offline, the folder is taken as given, and an unresolvable one simply yields a path that
    // does not exist here.
    if (!platform::FileExists(unitPath)) {
        return Fail(kName, kExitFailed, "no service is installed (" + unitPath + " does not exist)");
    }
    // The service is stopped and disabled while its unit file still exists, so the manager still
    // knows what it is disabling.
    if (!offline && Systemctl({"disable", "--now", kUnitName}) != 0) {
        return Fail(kName, kExitFailed, "systemctl could not stop and disable tavrel-record (run it as root)");
    }
    if (::unlink(unitPath.c_str()) != 0) {
        return Fail(kName, kExitFailed, "cannot delete " + unitPath + " (" + std::strerror(errno) + ")");
    }
    if (!offline) {
        // The reload's result is ignored because the unit file is already gone, and the removal
        // has succeeded at this point.
        Systemctl({"daemon-reload"});
    }
    std::printf("Removed %s; the recordings stay where they are.\n", unitPath.c_str());
    return kExitOk;
}

int RunService(const std::vector<std::string>& args)
{
    if (args.empty()) {
        return Fail(kName, kExitUsage, "install or remove (tavrel --help)");
    }
    // The subcommand word is dropped, so Install and Remove see only their own options.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "install") {
        return Install(rest);
    }
    if (args[0] == "remove") {
        return Remove(rest);
    }
    return Fail(kName, kExitUsage, "install or remove, not '" + args[0] + "'");
}

const CommandRegistration registration{
    {kName, "service install [--user NAME] [--home FOLDER] | remove",
     "run `record` as a system service from power-up (--unit-dir FOLDER: only write the unit there)", &RunService}};

} // namespace
