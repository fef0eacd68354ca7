// Reading a setting that config.xml may leave out: the default then, without the warning line
// Config::Value writes for a missing setting (a value that does not convert still warns). The
// drive's settings are all optional, and a recorder without them logs nothing new.
#pragma once

#include "foundation/Config.h"

#include <string>

template <class T>
T OptionalSetting(const std::string& key, const T& defaultValue)
{
    const Config* config = Config::Find();
    return config && config->FindNode(key) ? config->GetValue<T>(key, defaultValue) : defaultValue;
}
