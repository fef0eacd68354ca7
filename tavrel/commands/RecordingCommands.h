// What the list, export and delete commands share: the program folder's services, the
// recordings catalogue in list order, and the one-line error with its exit code.
#pragma once

#include "playback/FileInfo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace RecordingCommands {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1; // the command ran and could not do its work
constexpr int kExitUsage = 2;  // the command line is wrong

// "tavrel <command>: <message>" on standard error; answers the exit code.
int Fail(const std::string& command, int exitCode, const std::string& message);

// Entry number N (from 1) of the list; false with a message when it is not a number in range.
bool ParseEntryNumber(const std::string& text, size_t count, size_t& index, std::string& message);

// An argument that is no option the command knows: the recording number, once. kExitOk when it
// was taken, else the usage failure (printed).
int TakeNumberArgument(const std::string& command, const std::string& arg, std::string& numberText);

// The catalogue of the Video folder and the index of recording numberText in it; kExitOk, or
// the failure (printed) when the number is missing, malformed or out of range.
int FindEntry(const std::string& command, const std::string& videoFolder, const std::string& numberText,
              std::vector<FileInfo>& entries, size_t& index);

// A decimal number of seconds, not negative.
bool ParseSeconds(const std::string& text, double& seconds);

// "12.3 MB"
std::string SizeText(uint64_t bytes);

} // namespace RecordingCommands
