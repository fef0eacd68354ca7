// Where a packaged install keeps its files. A build run from its own folder keeps config.xml,
// log.txt and Video beside the executable; an executable in the package's folder cannot, so the
// service's user keeps them in its home and everyone else in their data folder.
#pragma once

#include <string>

namespace platform {

// The folder the package installs the executable into, with its trailing "/".
extern const char kPackagedProgramFolder[];
// The system user the package makes for the service; its home is the service's folder.
inline constexpr char kServiceUser[] = "tavrel";

// What the choice depends on, read from the process and its environment.
struct DataFolderFacts {
    std::string executableFolder; // with its trailing "/"
    std::string tavrelHome;       // TAVREL_HOME, empty when unset
    std::string xdgDataHome;      // XDG_DATA_HOME, empty when unset
    std::string home;             // HOME, or the user's home in the password database
    std::string userName;         // the effective user
};

// The program folder with its trailing "/": TAVREL_HOME when set; otherwise the executable's
// folder, unless that is the package's: then the service user's home, or for anyone else
// $XDG_DATA_HOME/tavrel/ (a relative XDG_DATA_HOME counts as unset: ~/.local/share/tavrel/).
std::string ChooseDataFolder(const DataFolderFacts& facts);

// Makes the data folder of a packaged install when it is missing (only the user may read it) and
// puts the package's default config.xml into it; true when the folder is there.
bool PrepareDataFolder(const std::string& folder, const std::string& defaultConfig);

} // namespace platform
