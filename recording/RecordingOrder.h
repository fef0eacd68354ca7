// The order in which capture files were recorded, for storage cleaning and the protected cap: the
// newest footage must never be the first deleted. Names are local times, so they sort wrongly
// across a daylight-saving change or a change of time zone; header times are UTC but follow the
// system clock, which jumps both ways (a board without a real-time clock is set by the network or
// a GPS while it records). So the capture folder keeps a journal, "recording-order": one line
// per capture file begun, its header's start time, appended and synced before the file is made.
// Files are ordered by their line in it; files it does not name (older than the journal, or
// copied in) come before all that it names, by their header's start time; a file whose header
// cannot be read is the oldest of all. Protected files keep their place through the journal of
// the folder they were recorded in.
// Another process (a later start, `list`) reads the same journal and finds the same order.
// Callers that keep a companion file beside a capture file (a track of the same run) order the
// capture files and take each companion with its capture file.
//
// Threads: any; appends and rewrites of a journal are serialised within the process by a mutex
// under which nothing else is taken (it may be taken under ClipProtection's lock). Only one
// recorder writes a folder (recorder.lock).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace RecordingOrder {

constexpr char kJournalName[] = "recording-order";

// A capture file starting at startTime (file time, UTC: its header's start) is about to be made
// in folder (with a trailing separator): its line is appended and synced. False (logged once a
// folder) when the journal cannot be written; the file is then ordered by its start time.
bool Note(const std::string& folder, uint64_t startTime);

// The capture files at paths, newest first, by the journal of journalFolder.
std::vector<std::string> NewestFirst(const std::vector<std::string>& paths, const std::string& journalFolder);

// Rewrites the journal of folder without the lines of files (of the extension, ".cpt") no
// longer in it or in its "Protected/" folder, once it has grown well beyond them (replaced in
// one step, synced).
void Compact(const std::string& folder, const std::string& extension);

} // namespace RecordingOrder
