// Keeps the capture files inside the storage budget: before a new file is begun, the newest
// files are counted (with a full per-file limit for the file about to be written) and every file
// beyond the budget, and every empty file, is deleted, oldest last in the walk.
#pragma once

#include <cstdint>
#include <string>

namespace StorageCleaner {

// pattern: the capture file name pattern (its folder and extension select the files);
// perFileLimit and budget in bytes, both non-zero.
void CleanFileStorage(const std::string& pattern, uint32_t perFileLimit, uint32_t budget);

} // namespace StorageCleaner
