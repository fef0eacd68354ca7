// The files that travel with a capture file: today its track (the same name with ".nmea"). Every
// place that names, moves, measures or deletes capture files (the writer's rename, cleaning and the
// budget, the free-space guard, protection and its cap, start-up repair, `delete`, `status`)
// asks here, so a capture file and its companions are always one.
//
// Threads: no state; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace CaptureCompanions {

constexpr char kTrackExtension[] = ".nmea";

// The track of a capture file: its path with the extension replaced.
std::string TrackOf(const std::string& capturePath);
// The companions of a capture file, whether they exist or not.
std::vector<std::string> Of(const std::string& capturePath);

// Bytes of the companions that exist.
uint64_t Bytes(const std::string& capturePath);

// The companions follow a capture file moved from one path to another (a rename, or into the
// protected folder). A companion that cannot follow is logged; false then.
bool Move(const std::string& fromCapture, const std::string& toCapture);

// Deletes the companions that exist; false (logged) when one stays.
bool Delete(const std::string& capturePath);

} // namespace CaptureCompanions
