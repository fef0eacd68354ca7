/*
 * Implements the fake volume: the constructor installs it as the platform's volume source and the
 * destructor removes it. Free space is the capacity less the summed sizes of regular files
 * directly in the folder. A write decision finds the descriptor's path through /proc, leaves files
 * outside the folder unlimited, and otherwise trims the write to the room left.
 */
#include "support/FakeVolume.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

FakeVolume::FakeVolume(const std::string& folderPath, uint64_t bytes)
    : folder(platform::NativePath(folderPath)), capacity(bytes)
{
    // The trailing slash keeps the prefix check in WritableBytes from matching a sibling folder
    // such as "videos2" for "videos".
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    platform::SetVolumeSource(this);
}

FakeVolume::~FakeVolume() { platform::SetVolumeSource(nullptr); }

uint64_t FakeVolume::Used() const
{
    uint64_t used = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code sizeError;
        if (entry.is_regular_file(sizeError)) {
            const uintmax_t size = entry.file_size(sizeError);
            used += sizeError ? 0 : size;
        }
    }
    return used;
}

bool FakeVolume::FreeSpace(const std::string&, uint64_t& freeToCaller, uint64_t& total)
{
    const uint64_t used = Used();
    total = capacity.load();
    freeToCaller = total > used ? total - used : 0;
    return true;
}

size_t FakeVolume::WritableBytes(int fd, uint64_t offset, size_t size)
{
    char target[4096];
    const ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    if (length <= 0 || std::string(target, static_cast<size_t>(length)).rfind(folder, 0) != 0) {
        return size; // not a file of this volume
    }
    std::lock_guard guard(lock);
    struct stat st {};
    const uint64_t fileSize = fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    const uint64_t end = offset + size;
    const uint64_t growth = end > fileSize ? end - fileSize : 0;
    const uint64_t used = Used();
    const uint64_t room = capacity.load() > used ? capacity.load() - used : 0;
    if (growth <= room) {
        return size;
    }
    // Example: capacity 1000, used 900, a 900-byte file written with 200 bytes at offset 850 gives
    // end 1050, growth 150, room 100, over 50, so 150 bytes are allowed.
    const uint64_t over = growth - room;
    return over >= size ? 0 : static_cast<size_t>(size - over);
}

} // namespace testing_support
