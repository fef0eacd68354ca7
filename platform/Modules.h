// Shared libraries of this program, loaded when a part of it is first needed: the screen (Qt)
// and the video file decoder (FFmpeg) are modules of their own, so that the commands that need
// neither start without them.
#pragma once

#include <mutex>
#include <string>

namespace platform {

// The folder of the running executable with its trailing "/", or empty when unknown. The
// program's libraries always ship beside the executable, wherever its data folder lies.
std::string ExecutableFolder();

// Loads fileName from the executable's folder, or else from the system's library path, with
// every symbol bound at once (a module that lacks one fails here, not halfway through a run).
// Null when it cannot be loaded, with the loader's reason in why. The library stays loaded
// until the caller closes it with dlclose.
void* LoadModule(const char* fileName, std::string& why);

// What a module hands the program as it loads (a factory, a table of entry points), and loading
// that module the first time they are asked for. Keep one as a function-local static, so that a
// program that links the module's code in can register during its own static start-up. The module
// stays loaded for the life of the process.
//
// Threads: any thread; `lock` guards `entries` and `known`. Register is meant to run once, as
// the module loads; nothing enforces that: a second Register replaces the entries under the
// pointer an earlier Load handed out.
template <typename Entries>
class ModuleEntries {
public:
    explicit ModuleEntries(const char* fileName_) : fileName(fileName_) {}

    void Register(const Entries& given)
    {
        std::lock_guard<std::mutex> guard(lock);
        entries = given;
        known = true;
    }

    // The registered entries, loading the module first when there are none; null, with the
    // reason in why, when it cannot be loaded or registers nothing.
    const Entries* Load(std::string& why)
    {
        if (const Entries* found = Registered()) {
            return found;
        }
        if (!LoadModule(fileName, why)) {
            return nullptr;
        }
        if (const Entries* found = Registered()) {
            return found;
        }
        why = std::string(fileName) + " registers nothing";
        return nullptr;
    }

private:
    const Entries* Registered()
    {
        std::lock_guard<std::mutex> guard(lock);
        return known ? &entries : nullptr;
    }

    const char* const fileName;
    std::mutex lock;
    Entries entries{};  // lock
    bool known = false; // lock
};

} // namespace platform
