// Finding the screen module.
#include "tavrel/Screen.h"

#include "platform/Modules.h"

#include <cstdlib>

namespace {

platform::ModuleEntries<ScreenEntries>& Screen()
{
    // A function-local static is made once, on the first call, and RegisterScreen and LoadScreen
    // then share that one object.
    static platform::ModuleEntries<ScreenEntries> screen("libtavrel_screen.so");
    return screen;
}

bool Set(const char* name)
{
    // A variable set to an empty value counts as unset.
    const char* value = std::getenv(name);
    return value && *value;
}

} // namespace

void RegisterScreen(const ScreenEntries& entries) { Screen().Register(entries); }

const ScreenEntries* LoadScreen(std::string& why) { return Screen().Load(why); }

bool HaveScreen()
{
    return Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}
