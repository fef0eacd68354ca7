// The user's recording settings, else a first start's choice, else the built-in value.
#include "recording/RecordingSettings.h"

#include "foundation/Config.h"

namespace {

// The value comes from the first mount, USR/ and then the chosen mount, that has a node for key;
// with no config or no such node, fallback is returned.
template <class T>
T UserOrChosen(const std::string& key, const T& fallback)
{
    const Config* config = Config::Find();
    if (!config) {
        return fallback;
    }
    // USR/ is checked first, so a user's setting wins over a first start's choice when both exist.
    for (const std::string& mount : {std::string("USR/"), std::string(kChosenMount) + "/"}) {
        if (config->FindNode(mount + key)) {
            return config->GetValue<T>(mount + key, fallback);
        }
    }
    return fallback;
}

} // namespace

int RecordingSetting(const std::string& key, int fallback) { return UserOrChosen(key, fallback); }

std::string RecordingSetting(const std::string& key, const std::string& fallback)
{
    return UserOrChosen(key, fallback);
}
