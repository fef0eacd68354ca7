// Keeps the capture files inside the storage budget and the volume above its reserve. Before a
// new file is begun (or right after a switch, with the new file named as the one to keep):
//   1. the budget, when both limits are set: the newest files are counted (with a full per-file
//      limit for the file being begun) and every file beyond the budget, and every empty file,
//      is deleted;
//   2. the free-space guard: while the volume has less than the reserve free, the oldest capture
//      file is deleted. Only capture files of the pattern's folder and extension are touched,
//      never the file being written nor the newest other one (the end of the last recording).
// Protected recordings ("Protected/" below the folder) are never looked at, and a file a
// protected span still covers is left where it is until it is moved there (ClipProtection).
#pragma once

#include "recording/StorageLimits.h"

#include <cstdint>
#include <string>
#include <vector>

namespace StorageCleaner {

// pattern: the capture file name pattern (its folder and extension select the files). The files
// this process is writing (CaptureFileWriter::OpenNames) and those in keep are never counted nor
// deleted.
void CleanFileStorage(const std::string& pattern, const StorageLimits::Limits& limits,
                      const std::vector<std::string>& keep = {});

} // namespace StorageCleaner
