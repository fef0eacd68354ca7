// Scratch files of the fuzz targets.
#include "FuzzSupport.h"

#include <dirent.h>
#include <unistd.h>

namespace fuzz {

// Function-local static, so the lambda runs once per process and every later call answers the same
// folder. mkdtemp replaces the six X's with a unique suffix and creates the directory itself.
// Failing to make it aborts at once rather than letting targets write nowhere.
const std::string& ScratchFolder()
{
    static const std::string folder = [] {
        char pattern[] = "/tmp/tavrel-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made) {
            std::perror("mkdtemp");
            std::abort();
        }
        // The trailing "/" lets callers append a bare file name, as WriteScratch does.
        return std::string(made) + "/";
    }();
    return folder;
}

// Opens in "wb", so an earlier file of the same name is truncated. An open failure or a short
// write aborts.
std::string WriteScratch(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = ScratchFolder() + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::perror(path.c_str());
        std::abort();
    }
    // Zero bytes skips fwrite and leaves an empty file.
    if (size && std::fwrite(data, 1, size, file) != size) {
        std::abort();
    }
    std::fclose(file);
    return path;
}

// Each entry is unlinked. When unlink fails, the entry is treated as a folder: its files one level
// down are unlinked, then it is removed with rmdir. All results of these calls are ignored.
void ClearScratch()
{
    const std::string& folder = ScratchFolder();
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                std::string path = folder + name;
                if (::unlink(path.c_str()) != 0) {
                    // A folder the export made: its files first.
                    if (DIR* inner = ::opendir(path.c_str())) {
                        while (const dirent* file = ::readdir(inner)) {
                            const std::string fileName = file->d_name;
                            if (fileName != "." && fileName != "..") {
                                ::unlink((path + "/" + fileName).c_str());
                            }
                        }
                        ::closedir(inner);
                    }
                    ::rmdir(path.c_str());
                }
            }
        }
        ::closedir(dir);
    }
}

} // namespace fuzz
