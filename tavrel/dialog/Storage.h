// The storage figures of the storage check and the settings page: bytes the capture files use,
// and bytes free to the program on the volume of its folder.
//
// Threads: UI thread only (the free-space source is set in tests before a dialog runs).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Storage {

// The sum of the sizes of the "*.cpt" files in videoFolder; files whose size is unknown count 0.
uint64_t RecordedBytes(const std::string& videoFolder);

// Bytes free to the caller on the volume holding folder; 0, with a level-4 line, when unknown.
uint64_t FreeBytes(const std::string& folder);

// Replaces the volume's answer (tests give a disk of the size they need); empty puts it back.
using FreeSpaceSource = std::function<uint64_t(const std::string& folder)>;
void SetFreeSpaceSource(FreeSpaceSource source);

} // namespace Storage
