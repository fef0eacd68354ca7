// File names made from a pattern with up to twelve integer fields: the local start date and time
// (year, month, day, hour, minute, second), then the local end date and time. Capture files use
// it with the placeholder end 7777.77.77 77-77-77 while they are written; exported AVI files with
// the span they cover.
//
// The pattern is data from the settings, so it is never handed to printf as a format: only
// integer conversions ("%04d", "%2i", "%u") and "%%" are understood, anything else makes the
// pattern invalid.
#pragma once

#include "platform/Clock.h"

#include <string>

namespace TimeSpanName {

// The end fields of a file that is still being written.
platform::SystemTime Placeholder();

// True when the pattern holds only integer conversions (at most twelve) and "%%".
bool IsValidPattern(const std::string& pattern);

// Fills the pattern; false (and out unchanged) for an invalid pattern.
bool Format(const std::string& pattern, const platform::SystemTime& start, const platform::SystemTime& end,
            std::string& out);

// The same from UTC file times, converted with the local time zone rules.
bool FormatUtc(const std::string& pattern, platform::FileTime start, platform::FileTime end, std::string& out);
// With the placeholder end.
bool FormatOpen(const std::string& pattern, platform::FileTime start, std::string& out);

// True when the last component of path is what the last component of pattern gives with some
// start and the placeholder end: the name of a file still being written, or left open.
bool IsOpenName(const std::string& pattern, const std::string& path);

} // namespace TimeSpanName
