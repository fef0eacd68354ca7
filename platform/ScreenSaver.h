// Keeps a desktop's display lit while a movie runs: the screen saver inhibition of the session
// bus (org.freedesktop.ScreenSaver), held from Acquire to Release. Where there is no session
// bus or no screen saver service (a board on the framebuffer, a service without a desktop),
// Acquire says why and nothing is held.
//
// Threads: one object is used by one thread (the UI thread); it takes no lock.
#pragma once

#include <cstdint>
#include <string>

struct sd_bus;

namespace platform {

class ScreenSaverInhibitor {
public:
    ScreenSaverInhibitor() = default;
    ~ScreenSaverInhibitor() { Release(); }
    ScreenSaverInhibitor(const ScreenSaverInhibitor&) = delete;
    ScreenSaverInhibitor& operator=(const ScreenSaverInhibitor&) = delete;

    // False with the reason when the inhibition could not be taken.
    bool Acquire(const std::string& application, const std::string& why, std::string& reason);
    void Release();
    bool IsHeld() const { return bus != nullptr; }

private:
    sd_bus* bus = nullptr; // open while the inhibition is held: the service drops it with the connection
    uint32_t cookie = 0;
};

} // namespace platform
