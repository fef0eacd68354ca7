// Shared libraries of this program, loaded when a part of it is first needed: the screen (Qt)
// and the video file decoder (FFmpeg) are modules of their own, so that the commands that need
// neither start without them.
#pragma once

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

} // namespace platform
