// Finding the screen module.
#include "tavrel/Screen.h"

#include "platform/Modules.h"

#include <cstdlib>
#include <mutex>

namespace {

constexpr char kModule[] = "libtavrel_screen.so";

struct Registry {
    std::mutex lock;
    ScreenEntries entries;  // guarded by lock
    bool known = false;     // guarded by lock
};

Registry& TheRegistry()
{
    static Registry registry; // function-local: the screen may register during static start-up
    return registry;
}

const ScreenEntries* Registered()
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return registry.known ? &registry.entries : nullptr;
}

bool Set(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

} // namespace

void RegisterScreen(const ScreenEntries& entries)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.entries = entries;
    registry.known = true;
}

const ScreenEntries* LoadScreen(std::string& why)
{
    if (const ScreenEntries* entries = Registered()) {
        return entries;
    }
    // The module stays loaded for the life of the process.
    if (!platform::LoadModule(kModule, why)) {
        return nullptr;
    }
    if (const ScreenEntries* entries = Registered()) {
        return entries;
    }
    why = std::string(kModule) + " brings no screen";
    return nullptr;
}

bool HaveScreen()
{
    return Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}
