/*
 * Writes "0\n" (on) or "4\n" (off) to the bl_power file of each entry in folder and reports
 * whether any write took both bytes; entries that cannot be opened are skipped, and an unreadable
 * folder gives false.
 */
#include "platform/Backlight.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool SetBacklightPower(bool on, const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        return false;
    }
    bool switched = false;
    const char* value = on ? "0\n" : "4\n";
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        // The name is appended directly, so folder must end with '/'.
        const std::string path = folder + entry->d_name + "/bl_power";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_TRUNC);
        if (fd < 0) {
            continue;
        }
        if (::write(fd, value, 2) == 2) {
            switched = true;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return switched;
}

} // namespace platform
