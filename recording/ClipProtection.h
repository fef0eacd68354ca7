// Protected clips: spans of time the user asked to keep (`tavrel protect`, F3 in a camera movie).
// The capture files that overlap a span are moved, once closed, into "Protected/" beside the
// other capture files, under their own names. Storage cleaning looks only at the capture folder
// itself, so it never deletes them there; they count against a cap of their own
// ("USR/Application/Output.maxProtectedSize", kB), beyond which the oldest protected files go.
//
// The spans still waiting for files to close are kept on the storage as well ("pending" in the
// protected folder, synced before the request is answered): after a power cut, which is what an
// accident often brings, start-up repairs the file that was open and then moves it all the same
// (ResumePending).
//
// Threads: any thread (the capturer's application thread and storage worker, the recorder's
// request thread, the movie's UI thread). One process-wide mutex guards the spans and the
// recording pattern; it is also held over every move, every cap enforcement and a whole storage
// cleaning (CleaningLock), so a file is never moved and deleted at once. Lock order: the
// capturer's fileLock, then this one, then leaves only: the writers' open-names lock
// (CaptureFileWriter::OpenNames), the settings' lock (Config::Value) and the log's lock, each
// taken under it and none taking another.
#pragma once

#include "recording/StorageLimits.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace ClipProtection {

constexpr char kFolderName[] = "Protected";
constexpr char kPendingName[] = "pending"; // in the protected folder
// Seconds before and after the moment a protection is asked for, unless told otherwise.
constexpr double kDefaultBefore = 60;
constexpr double kDefaultAfter = 30;
// The longest span on either side, seconds.
constexpr double kMaxSeconds = 86400;

// "<folder of the pattern>Protected/".
std::string FolderOf(const std::string& pattern);

// The capturer of this process records with this file name pattern; empty once it stopped.
void SetRecordingPattern(const std::string& pattern);

// Protects from..to (file times, UTC, 100-ns): the closed files overlapping it are moved now and
// the files still open once they close. False when nothing records in this process. moved: the
// files moved now.
bool Protect(uint64_t from, uint64_t to, size_t& moved);

// Protects from..to of the recordings stored with pattern: as Protect while this process records;
// otherwise only the closed files overlapping it are moved. Answers how many files were moved.
size_t ProtectStored(const std::string& pattern, uint64_t from, uint64_t to);
// The same for now - before .. now + after, in seconds (clamped to 0..kMaxSeconds).
bool ProtectAroundNow(double before, double after, size_t& moved);

// A capture file of pattern was closed and named path, holding start..end: moved when it
// overlaps a span.
void FileClosed(const std::string& pattern, const std::string& path, uint64_t start, uint64_t end);

// Start-up, after the capture files left open were repaired: the spans a previous run had not
// finished take the closed files they cover into the protected folder. The spans stay in force
// (a restart within the span protects the new files too) until files complete them.
void ResumePending(const std::string& pattern);

// Held by storage cleaning while it chooses and deletes files.
std::unique_lock<std::mutex> CleaningLock();
// With CleaningLock held: the closed capture file at path overlaps a span not yet complete, so
// it is about to be moved and cleaning must leave it.
bool IsCoveredLocked(const std::string& path);

// The cap in bytes, 0 for none: the setting, or by default a quarter of the budget; with an
// unlimited budget, a quarter of the volume that holds folder, so the ring always keeps the
// larger part of the card.
uint64_t Cap(const StorageLimits::Limits& limits, const std::string& folder);

// Drops every span (a new recording session in tests).
void Forget();

} // namespace ClipProtection
