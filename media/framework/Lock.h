// Locks of the framework: the filter and stream locks are recursive (a filter method may call
// another one that takes the same lock), held through RAII guards.
#pragma once

#include <mutex>

using CCritSec = std::recursive_mutex;
using CAutoLock = std::lock_guard<std::recursive_mutex>;
