// The panel's backlight, switched through the kernel's backlight class: each device under
// /sys/class/backlight has a "bl_power" file (0 on, 4 off) that a user in the video group (or
// root) may write. Where none is writable nothing happens and the caller blanks the picture only.
//
// Threads: any; each call writes the files once and keeps no state.
#pragma once

#include <string>

namespace platform {

constexpr char kBacklightFolder[] = "/sys/class/backlight/";

// Switches every writable backlight under folder on or off; true when at least one took it.
bool SetBacklightPower(bool on, const std::string& folder = kBacklightFolder);

} // namespace platform
