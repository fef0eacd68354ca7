// Loading this program's own shared libraries.
#include "platform/Modules.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace platform {

std::string ExecutableFolder()
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return {};
    }
    std::string path(buffer, static_cast<size_t>(n));
    return path.substr(0, path.find_last_of('/') + 1);
}

void* LoadModule(const char* fileName, std::string& why)
{
    why.clear();
    const std::string folder = ExecutableFolder();
    if (!folder.empty()) {
        const std::string path = folder + fileName;
        if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            return module;
        }
        // A module that is there but does not load says why; that reason beats "not found".
        if (::access(path.c_str(), F_OK) == 0) {
            const char* reason = ::dlerror();
            why = reason ? reason : path;
            return nullptr;
        }
    }
    if (void* module = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL)) {
        return module;
    }
    const char* reason = ::dlerror();
    why = reason ? reason : fileName;
    return nullptr;
}

} // namespace platform
