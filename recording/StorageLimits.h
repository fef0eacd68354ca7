// The storage limits of the recorder, in bytes and 64 bits wide (cards hold far more than 4 GB):
// the per-file limit and the budget from the user's settings (kilobytes), and the reserve the
// free-space guard keeps free on the volume: the larger of twice the per-file limit and
// "SYS/Application/Output.reserveMB", but never more than a quarter of the volume. A setting that does not fit is refused with a log line and
// counts as its default; it is never wrapped into a smaller number.
#pragma once

#include <cstdint>
#include <string>

namespace StorageLimits {

constexpr uint64_t kDefaultReserveMb = 256;

struct Limits {
    uint64_t maxFileSize = 0;  // bytes, 0 = unlimited
    uint64_t maxTotalSize = 0; // bytes, 0 = unlimited
    uint64_t reserve = 0;      // bytes kept free on the volume of the Video folder
    bool fileSizeFromBudget = false; // maxFileSize was not set and comes from the budget
};

// A budget set without a per-file limit gets one: a tenth of the budget, at least 1 MB and at
// most 1 GB (and never more than the budget), so the ring has files to delete and the newest
// file never holds the whole budget.
constexpr uint64_t kFileSizeFractionOfBudget = 10;
constexpr uint64_t kSmallestDerivedFileSize = uint64_t{1} << 20;
constexpr uint64_t kLargestDerivedFileSize = uint64_t{1} << 30;
uint64_t FileSizeForBudget(uint64_t maxTotalSize);

// The settings' integer rule (leading decimal digits) times unitBytes; false when the text has
// no leading digit or the product does not fit in 64 bits.
bool ParseSize(const std::string& text, uint64_t unitBytes, uint64_t& bytes);

// Reads "USR/Application/Output.maxFileSize" and ".maxTotalSize" (kB) and
// "SYS/Application/Output.reserveMB"; a per-file limit above the budget becomes the budget, and a
// budget without a per-file limit gets FileSizeForBudget.
Limits Read();

// max(2 x maxFileSize, reserveMb megabytes), without overflow.
uint64_t Reserve(uint64_t maxFileSize, uint64_t reserveMb);

// A per-file limit larger than the whole volume of folder cannot make a ring: it is refused
// (an error line, and on the recorder's standard error) and files are cut only at the storage's
// own file-size limit; the reserve then follows the settings' reserveMB. True when refused.
bool RefuseAbsurdFileSize(Limits& limits, const std::string& folder);

// The reserve kept free on a volume of volumeTotal bytes: never more than a quarter of it,
// whatever the per-file limit or the setting asks for.
uint64_t ReserveOnVolume(uint64_t reserve, uint64_t volumeTotal);

// "12.3 GB free of 64.0 GB, reserve 256.0 MB" for the volume of folder, with the reserve of the
// settings as kept on that volume.
std::string FreeSpaceText(const std::string& folder);

// "12.3 MB", "4.0 GB": for log lines and command output.
std::string SizeText(uint64_t bytes);

} // namespace StorageLimits
