// Files and folders: open/read/write/seek through an owning handle, find by mask, free space,
// create folder, delete, rename, the program folder. Every failure sets the per-thread last
// error. Paths may use "\" as well as "/" as a separator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Turns "\" into "/" so that texts stored with either separator open the same file.
std::string NativePath(const std::string& path);

// An open file that closes itself. Moves, never copies.
class File {
public:
    enum class Mode {
        Read,          // existing file, reading
        ReadWrite,     // existing file, reading and writing
        CreateAlways,  // create or truncate, reading and writing
        CreateNew,     // create; fails when the file exists
        OpenAlways,    // open or create, reading and writing, no truncation
    };

    File() = default;
    File(const std::string& path, Mode mode) { Open(path, mode); }
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool Open(const std::string& path, Mode mode);
    void Close();
    bool IsOpen() const { return fd >= 0; }
    int Descriptor() const { return fd; }

    // Reads up to size bytes; returns the count read (short at the end), or -1 on error.
    int64_t Read(void* data, size_t size);
    // Writes all bytes (retrying short writes); false on error with the last error set (112 disk full).
    bool Write(const void* data, size_t size);
    // Positioned I/O that leaves the file position alone.
    int64_t ReadAt(void* data, size_t size, uint64_t offset);
    bool WriteAt(const void* data, size_t size, uint64_t offset);
    bool Seek(int64_t offset, int whence); // SEEK_SET, SEEK_CUR, SEEK_END
    int64_t Tell() const;
    int64_t Size() const; // -1 on error
    bool Sync();           // fdatasync: the data written so far is on the storage
    bool Truncate(uint64_t size);
    // Last change of the file's data: 100-ns units since 1601 (UTC), 0 on error.
    uint64_t WriteTime() const;

    // Advisory lock on the whole file (flock), without waiting. It belongs to this open file:
    // another File on the same path, in this process or another, conflicts with it, and it ends
    // with Close or with the process. False with last error 32 (sharing violation) when a
    // conflicting lock is held elsewhere.
    enum class Lock { Shared, Exclusive };
    bool TryLock(Lock kind);

private:
    int fd = -1;
};

bool CreateDirectory(const std::string& path);
bool DeleteFile(const std::string& path);
// Renames; fails (183) when the new name exists, like the platform it replaces.
bool MoveFile(const std::string& from, const std::string& to);
// Renames over an existing file in one step (rename(2)): either name holds a whole file at any
// moment, also across a power cut once the folder is synced.
bool ReplaceFile(const std::string& from, const std::string& to);
// Makes the entries of a folder (names made, renamed or deleted in it) reach the storage, as
// File::Sync does for a file's data. A file system that cannot sync a folder (some FUSE ones
// answer EINVAL or ENOSYS) counts as done: it writes its entries through.
bool SyncFolder(const std::string& folder);

// The largest file the file system holding folder takes, in bytes, or the process's own limit
// (RLIMIT_FSIZE) when that is smaller: 4 GiB - 1 on FAT (FAT32 cards, also through FUSE);
// UINT64_MAX when neither sets one. An installed VolumeSource answers instead.
uint64_t MaxFileSize(const std::string& folder);

// Tests watch the order in which files and folder entries reach the storage (a power cut keeps
// only what was synced): every create, File::Sync, SyncFolder, MoveFile, ReplaceFile and
// DeleteFile that succeeded is told, with native paths, while an observer is installed.
class FileOperationObserver {
public:
    enum class Operation { Create, SyncFile, SyncFolder, Move, Replace, Delete };
    virtual ~FileOperationObserver() = default;
    // path: the file, the folder (with a trailing "/") or the source; target: the new name.
    virtual void Done(Operation operation, const std::string& path, const std::string& target) = 0;
};
// nullptr removes it. Install it before the operations to watch and remove it after them.
void SetFileOperationObserver(FileOperationObserver* observer);
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

// Entry names (not paths) in the folder of pathWithMask matching its last component ("*" and "?"),
// sorted by name; "." and ".." are left out. False with last error 3 when the folder cannot be
// read, 18 when nothing matched.
bool FindFiles(const std::string& pathWithMask, std::vector<std::string>& names);

// Bytes free to the caller and in total on the volume that holds path.
bool GetDiskFreeSpace(const std::string& path, uint64_t& freeToCaller, uint64_t& total);

// The volume as the file functions see it, behind a seam tests drive (a small card that fills up
// and frees again). The real one asks the file system. Calls come from any thread.
class VolumeSource {
public:
    virtual ~VolumeSource() = default;
    virtual bool FreeSpace(const std::string& path, uint64_t& freeToCaller, uint64_t& total) = 0;
    // How many of the size bytes about to be written at offset of the open file fd fit on the
    // volume; a write of more stops there and fails with "disk full" (112).
    virtual size_t WritableBytes(int fd, uint64_t offset, size_t size) = 0;
    // The largest file the volume takes (see MaxFileSize); no limit unless a test volume sets one.
    virtual uint64_t MaxFileSize() { return UINT64_MAX; }
};

// Installs a volume for the whole process; nullptr puts the real one back. Install it before
// files are written and remove it after their writers are gone.
void SetVolumeSource(VolumeSource* source);

// The folder of the running program with its trailing "/". TAVREL_HOME moves it.
std::string ProgramFolder();

} // namespace platform
