// The recorder lock file: flock on the file, "<pid> <holder>" as its text.
#include "tavrel/RecorderLock.h"

#include "platform/FileCopy.h"
#include "platform/LastError.h"

#include <cstdlib>
#include <unistd.h>

namespace {

// The file name is appended with no separator in between, so programFolder must already end with
// one for the lock to land inside the folder.
std::string LockPath(const std::string& programFolder) { return programFolder + RecorderLock::kFileName; }

// "<pid> <holder>\n" as written by the holder; false for anything else.
bool ParseHolder(const std::string& text, long& pid, std::string& holder)
{
    // strtol stops at the first non-digit: "1234 record\n" gives pid 1234 with end on the space,
    // while "", "0 record" or "12x" are rejected and leave pid 0 and an empty holder.
    char* end = nullptr;
    pid = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || pid <= 0 || *end != ' ') {
        pid = 0;
        holder.clear();
        return false;
    }
    holder = std::string(end + 1);
    // Trailing line ends are dropped, so "1234 record\r\n" yields holder "record".
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == '\r')) {
        holder.pop_back();
    }
    return true;
}

std::string ReadAll(platform::File& file)
{
    char buffer[256];
    // At most 255 bytes from offset 0 are read; an empty file or a read error gives an empty
    // string, which ParseHolder rejects.
    const int64_t got = file.ReadAt(buffer, sizeof buffer - 1, 0);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

} // namespace

RecorderLock::RecorderLock(const std::string& programFolder, const std::string& holder)
{
    const std::string path = LockPath(programFolder);
    platform::File lockFile(path, platform::File::Mode::OpenAlways);
    if (!lockFile.IsOpen()) {
        // A file that cannot be opened for writing can still be opened to read and locked, so a
        // folder whose lock file belongs to another user is still refused rather than left
        // unlocked.
        lockFile.Open(path, platform::File::Mode::Read); // another user's lock file locks as well
    }
    if (!lockFile.IsOpen()) {
        return;
    }
    if (!lockFile.TryLock(platform::File::Lock::Exclusive)) {
        // Only a sharing violation means another holder; any other lock failure returns with the
        // lock neither held nor refused.
        if (platform::GetLastError() != platform::ERROR_SHARING_VIOLATION_CODE) {
            return; // a file system without locks: nothing to go by
        }
        refused = true;
        long pid = 0;
        std::string other;
        // The parse result is not checked; an unreadable text leaves pid 0, and the refusal then
        // omits the process part.
        ParseHolder(ReadAll(lockFile), pid, other);
        refusal = "another recorder is running in " + programFolder;
        if (pid > 0) {
            refusal += " (process " + std::to_string(pid) + (other.empty() ? "" : ", tavrel " + other) + ")";
        }
        refusal += "; only one may record into a program folder";
        return;
    }
    const std::string text = std::to_string(static_cast<long>(::getpid())) + " " + holder + "\n";
    // Truncating first keeps a longer earlier text from surviving past the new one, e.g. "123456
    // application\n" under "99 record\n".
    platform::TruncateFile(lockFile, 0);
    lockFile.WriteAt(text.data(), text.size(), 0);
    file = std::move(lockFile);
}

bool RecorderLock::FindHolder(const std::string& programFolder, long& pid, std::string& holder)
{
    pid = 0;
    holder.clear();
    platform::File probe(LockPath(programFolder), platform::File::Mode::Read);
    if (!probe.IsOpen() || probe.TryLock(platform::File::Lock::Shared) ||
        platform::GetLastError() != platform::ERROR_SHARING_VIOLATION_CODE) {
        return false; // no lock file, or nobody holds it
    }
    // A holder is reported even when its text does not parse, with pid 0 and an empty name.
    ParseHolder(ReadAll(probe), pid, holder);
    return true;
}
