/*
 * Picks where a run keeps its files and makes that folder when it is missing. ChooseDataFolder
 * reads only the facts handed to it and returns a path ending in '/', preferring TAVREL_HOME, then
 * the executable's own folder unless it is the package's, then the service user's home,
 * XDG_DATA_HOME and lastly ~/.local/share. PrepareDataFolder creates such a folder with its
 * parents and seeds config.xml through CopyNewFile, which never replaces an existing file.
 */
#include "platform/DataFolder.h"
#include "platform/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// The "/" appended here lets it compare equal to executableFolder, which also ends in '/'.
const char kPackagedProgramFolder[] = TAVREL_PACKAGED_FOLDER "/";

namespace {

std::string WithSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

// Copies from to a new file to; false when either cannot be opened or the copy falls short.
bool CopyNewFile(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    // O_EXCL makes the copy fail when the target exists, so an existing config.xml is never
    // overwritten.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    bool done = out >= 0;
    char buffer[4096];
    ssize_t n = 0;
    while (done && (n = ::read(in, buffer, sizeof buffer)) != 0) {
        done = n > 0 && ::write(out, buffer, static_cast<size_t>(n)) == n;
    }
    ::close(in);
    // A failed close or short copy removes the partial file; when the target could not be opened
    // nothing is removed, as the file is not this call's.
    if (out >= 0 && (::close(out) != 0 || !done)) {
        ::unlink(to.c_str());
        done = false;
    }
    return done;
}

} // namespace

std::string ChooseDataFolder(const DataFolderFacts& facts)
{
    if (!facts.tavrelHome.empty()) {
        return WithSlash(facts.tavrelHome);
    }
    if (facts.executableFolder != kPackagedProgramFolder) {
        return facts.executableFolder;
    }
    if (facts.userName == kServiceUser && !facts.home.empty()) {
        return WithSlash(facts.home);
    }
    if (!facts.xdgDataHome.empty() && facts.xdgDataHome.front() == '/') {
        return WithSlash(facts.xdgDataHome) + "tavrel/";
    }
    return WithSlash(facts.home) + ".local/share/tavrel/";
}

bool PrepareDataFolder(const std::string& folder, const std::string& defaultConfig)
{
    if (DirectoryExists(folder)) {
        return true;
    }
    // Each missing parent too (~/.local/share may not exist yet), private to the user as data folders are.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos && slash + 1 < folder.size();
         slash = folder.find('/', slash + 1)) {
        ::mkdir(folder.substr(0, slash).c_str(), 0700);
    }
    // Parents are made up to the last '/' before the trailing one, their failures ignored; only
    // this mkdir decides, and EEXIST counts as success.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    // A failed copy still leaves the folder in place, so the call succeeds.
    CopyNewFile(defaultConfig, folder + "config.xml");
    return true;
}

} // namespace platform
