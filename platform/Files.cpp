// File services on POSIX calls.
#include "platform/Files.h"

#include "platform/Clock.h"
#include "platform/DataFolder.h"
#include "platform/LastError.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <algorithm>
#include <atomic>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace {
// The test volume installed with SetVolumeSource; nullptr means writes and free space go to the
// real file system. Release on store and acquire on load let a pointer stored on one thread be
// used by writers on others.
std::atomic<VolumeSource*> volumeSource{nullptr};

// Bytes of a write that the volume takes (all of them unless a test volume is full).
size_t WritableBytes(int fd, uint64_t offset, size_t size)
{
    // Example: a test volume answering 100 for a 4096-byte write gives 100; an answer above size
    // is clamped to size, so no write goes past what was asked.
    VolumeSource* volume = volumeSource.load(std::memory_order_acquire);
    return volume ? std::min(size, volume->WritableBytes(fd, offset, size)) : size;
}
} // namespace

void SetVolumeSource(VolumeSource* source) { volumeSource.store(source, std::memory_order_release); }

// Only separators change: "logs\a.txt" becomes "logs/a.txt"; nothing else in the text is touched.
std::string NativePath(const std::string& path)
{
    std::string out = path;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// The moved-from handle gets -1, so its own Close in the destructor does nothing and the
// descriptor is closed once.
File::File(File&& other) noexcept : fd(other.fd) { other.fd = -1; }

File& File::operator=(File&& other) noexcept
{
    // Without this check a self-move would close the descriptor and then keep the closed number.
    if (this != &other) {
        Close();
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

File::~File() { Close(); }

bool File::Open(const std::string& path, Mode mode)
{
    // A descriptor already held is closed first, so a failed Open leaves the File closed instead
    // of still on the old file.
    Close();
    // O_CLOEXEC keeps the descriptor out of programs this process starts; the 0644 below matters
    // only for modes that can create the file.
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    case Mode::CreateAlways: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case Mode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    case Mode::OpenAlways: flags |= O_RDWR | O_CREAT; break;
    }
    fd = ::open(NativePath(path).c_str(), flags, 0644);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    struct stat st{};
    // open accepts a folder for reading, so a folder is turned away here with access denied; if
    // fstat itself fails, the file stays open and Open succeeds.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        fd = -1;
        SetLastError(ERROR_ACCESS_DENIED_CODE);
        return false;
    }
    return true;
}

void File::Close()
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

namespace {
// Runs one read or write call until size bytes moved, the file ended (a read gives 0) or an error;
// answers the bytes moved, or -1 with the last error set.
template <class Call>
int64_t Transfer(size_t size, bool writing, Call call)
{
    // done counts bytes moved so far; call gets it to aim at the rest of the buffer, so a short
    // read or write just leads to another call for size - done bytes.
    size_t done = 0;
    while (done < size) {
        const ssize_t n = call(done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            SetLastErrorFromErrno();
            return -1;
        }
        // For reads 0 is the end of the file and the short count is returned; for writes it is
        // reported as disk full.
        if (n == 0) {
            if (writing) {
                SetLastError(ERROR_DISK_FULL_CODE); // a write that moves nothing would never end
                return -1;
            }
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}
} // namespace

int64_t File::Read(void* data, size_t size)
{
    return Transfer(size, false, [&](size_t done) { return ::read(fd, static_cast<char*>(data) + done, size - done); });
}

bool File::Write(const void* data, size_t size)
{
    // The position is asked only when a test volume is installed, since only its WritableBytes
    // needs it; a failed Tell (-1) is clamped to offset 0.
    const int64_t position = volumeSource.load(std::memory_order_acquire) ? Tell() : 0;
    const size_t fits = WritableBytes(fd, static_cast<uint64_t>(std::max<int64_t>(position, 0)), size);
    const bool written = Transfer(fits, true, [&](size_t done) {
                             return ::write(fd, static_cast<const char*>(data) + done, fits - done);
                         }) >= 0;
    // Example: 4096 bytes asked and the volume takes 1000: those 1000 are written, then the call
    // still fails with disk full, so a partial write never reads as success.
    if (written && fits < size) {
        SetLastError(ERROR_DISK_FULL_CODE);
        return false;
    }
    return written;
}

int64_t File::ReadAt(void* data, size_t size, uint64_t offset)
{
    return Transfer(size, false, [&](size_t done) {
        return ::pread(fd, static_cast<char*>(data) + done, size - done, static_cast<off_t>(offset + done));
    });
}

bool File::WriteAt(const void* data, size_t size, uint64_t offset)
{
    // Same pattern as Write, but the offset is given, so no position lookup is needed.
    const size_t fits = WritableBytes(fd, offset, size);
    const bool written = Transfer(fits, true, [&](size_t done) {
                             return ::pwrite(fd, static_cast<const char*>(data) + done, fits - done,
                                             static_cast<off_t>(offset + done));
                         }) >= 0;
    if (written && fits < size) {
        SetLastError(ERROR_DISK_FULL_CODE);
        return false;
    }
    return written;
}

bool File::Seek(int64_t offset, int whence)
{
    if (::lseek(fd, static_cast<off_t>(offset), whence) < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

int64_t File::Tell() const
{
    // On failure lseek answers -1, which is returned as is once the last error is set.
    const off_t pos = ::lseek(fd, 0, SEEK_CUR);
    if (pos < 0) {
        SetLastErrorFromErrno();
    }
    return pos;
}

int64_t File::Size() const
{
    struct stat st{};
    if (fstat(fd, &st) != 0) {
        SetLastErrorFromErrno();
        return -1;
    }
    return st.st_size;
}

bool File::Truncate(uint64_t size)
{
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

bool File::Sync()
{
    if (::fdatasync(fd) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

uint64_t File::WriteTime() const
{
    struct stat st{};
    if (fstat(fd, &st) != 0) {
        SetLastErrorFromErrno();
        return 0;
    }
    // Times before 1970 come back as 0, the same value an error gives.
    if (st.st_mtim.tv_sec < 0) {
        return 0;
    }
    // Example: tv_sec 1 and tv_nsec 500 give (1 + kFileTimeUnixEpochSeconds) *
    // kFileTimeUnitsPerSecond + 5; nanoseconds below 100 are dropped.
    return (static_cast<uint64_t>(st.st_mtim.tv_sec) + kFileTimeUnixEpochSeconds) * kFileTimeUnitsPerSecond +
           static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
}

bool File::TryLock(Lock kind)
{
    // LOCK_NB makes flock answer at once instead of waiting for the holder; an interrupted call is
    // retried.
    const int operation = (kind == Lock::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        return true;
    }
    // Only a conflicting held lock becomes 32; other errors go through the errno mapping.
    if (errno == EWOULDBLOCK) {
        SetLastError(ERROR_SHARING_VIOLATION_CODE);
    } else {
        SetLastErrorFromErrno();
    }
    return false;
}

bool CreateDirectory(const std::string& path)
{
    if (::mkdir(NativePath(path).c_str(), 0755) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

bool DeleteFile(const std::string& path)
{
    if (::unlink(NativePath(path).c_str()) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

bool MoveFile(const std::string& from, const std::string& to)
{
    const std::string source = NativePath(from);
    const std::string target = NativePath(to);
    // RENAME_NOREPLACE checks and renames in one call, so an existing target fails with EEXIST,
    // which the errno mapping turns into 183.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without RENAME_NOREPLACE: check, then rename.
        if (::access(target.c_str(), F_OK) == 0) {
            SetLastError(ERROR_ALREADY_EXISTS_CODE);
            return false;
        }
        if (::rename(source.c_str(), target.c_str()) == 0) {
            return true;
        }
    }
    // Reached with errno from renameat2, or from the fallback rename when it fails.
    SetLastErrorFromErrno();
    return false;
}

bool FileExists(const std::string& path)
{
    struct stat st{};
    // A folder at path counts as absent here; DirectoryExists answers the opposite case.
    return ::stat(NativePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path)
{
    struct stat st{};
    return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FindFiles(const std::string& pathWithMask, std::vector<std::string>& names)
{
    names.clear();
    const std::string native = NativePath(pathWithMask);
    // Example: "data\*.log" gives folder "data/" and mask "*.log"; a text with no slash searches
    // "." with the whole text as the mask.
    const size_t slash = native.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : native.substr(0, slash + 1);
    const std::string mask = slash == std::string::npos ? native : native.substr(slash + 1);

    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        // ENOENT and ENOTDIR both become 3 here, whereas LastErrorFromErrno maps ENOENT to 2.
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND_CODE : LastErrorFromErrno(errno));
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        if (::fnmatch(mask.c_str(), name.c_str(), 0) == 0) {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    // readdir returns entries in whatever order the file system keeps, so sorting gives callers a
    // stable byte-wise order.
    std::sort(names.begin(), names.end());
    // A readable folder with no match fails with 18, which callers can tell apart from an
    // unreadable folder (3).
    if (names.empty()) {
        SetLastError(ERROR_NO_MORE_FILES_CODE);
        return false;
    }
    return true;
}

bool GetDiskFreeSpace(const std::string& path, uint64_t& freeToCaller, uint64_t& total)
{
    // An installed test volume answers alone; statvfs is not called.
    if (VolumeSource* volume = volumeSource.load(std::memory_order_acquire)) {
        return volume->FreeSpace(path, freeToCaller, total);
    }
    struct statvfs st{};
    if (::statvfs(NativePath(path).c_str(), &st) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    // f_bavail counts blocks free to unprivileged callers and f_blocks all blocks, both in
    // f_frsize units: 1000 blocks of 4096 bytes give 4,096,000.
    freeToCaller = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    total = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
    return true;
}

std::string ProgramFolder()
{
    DataFolderFacts facts;
    char buffer[PATH_MAX];
    // One byte is held back and the length n is used rather than a terminator; if readlink fails
    // the path is taken as "./".
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    const std::string path = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string("./");
    // "/opt/x/bin/app" gives "/opt/x/bin/"; with no slash, npos + 1 wraps to 0 and the folder is
    // empty.
    facts.executableFolder = path.substr(0, path.find_last_of('/') + 1);
    // An unset variable leaves its field untouched.
    for (auto [name, value] : {std::pair{"TAVREL_HOME", &facts.tavrelHome}, std::pair{"XDG_DATA_HOME", &facts.xdgDataHome},
                               std::pair{"HOME", &facts.home}}) {
        if (const char* text = std::getenv(name)) {
            *value = text;
        }
    }
    // Only with facts.tavrelHome empty and the executable in kPackagedProgramFolder is the user
    // database read and the chosen folder prepared with the config.xml beside the executable;
    // otherwise the folder comes from the facts alone.
    if (facts.tavrelHome.empty() && facts.executableFolder == kPackagedProgramFolder) {
        if (const passwd* user = ::getpwuid(::geteuid())) {
            facts.userName = user->pw_name;
            // The account's home replaces HOME when HOME is unset or the process runs as
            // kServiceUser.
            if (facts.home.empty() || facts.userName == kServiceUser) {
                facts.home = user->pw_dir;
            }
        }
        const std::string folder = ChooseDataFolder(facts);
        PrepareDataFolder(folder, facts.executableFolder + "config.xml");
        return folder;
    }
    return ChooseDataFolder(facts);
}

} // namespace platform
