// Storage limits from the settings, in 64-bit bytes.
#include "recording/StorageLimits.h"

#include "foundation/Config.h"
#include "foundation/Log.h"
#include "foundation/Util.h"
#include "platform/Files.h"

#include <algorithm>
#include <limits>

namespace StorageLimits {

namespace {

// Units are binary: 1 kb is 1024 bytes and 1 MB is 1,048,576 bytes, for both the settings and
// SizeText.
constexpr uint64_t kKilobyte = 1024;
constexpr uint64_t kMegabyte = 1024 * 1024;

// The setting in bytes, or defaultBytes with an error line when it cannot be represented.
uint64_t ReadSize(const std::string& key, uint64_t unitBytes, uint64_t defaultUnits, const char* unitName)
{
    // The default is handed over as its decimal text, so a missing key goes through the same
    // ParseSize as one that is set.
    const std::string text = Config::Value<std::string>(key, std::to_string(defaultUnits));
    uint64_t bytes = 0;
    if (!ParseSize(text, unitBytes, bytes)) {
        Log::Writef(Log::Error, "Storage setting %s=\"%s\" is not a size in %s that can be used; using %llu%s instead",
                    key.c_str(), text.c_str(), unitName, static_cast<unsigned long long>(defaultUnits), unitName);
        // Only keys that start with "USR" are also reported as a config problem; SYS keys get the
        // log line alone. For "USR/Application/Output.maxFileSize", where becomes
        // "Application/Output maxFileSize": the text between "USR/" and the last dot, then the
        // part after the dot.
        if (key.rfind("USR", 0) == 0) {
            const std::string where = key.substr(4, key.rfind('.') - 4) + " " + key.substr(key.rfind('.') + 1);
            Config::ReportProblem(Util::Format("config.xml: %s=\"%s\" is not a size in %s; using %llu%s%s", where.c_str(),
                                               text.c_str(), unitName, static_cast<unsigned long long>(defaultUnits),
                                               unitName, defaultUnits == 0 ? " (unlimited)" : ""));
        }
        // A refused setting counts as its default, e.g. 256 x 1,048,576 bytes for reserveMB.
        return defaultUnits * unitBytes;
    }
    return bytes;
}

} // namespace

// Reads only the leading decimal digits and stops at the first other character, so "512kb" gives
// 512 units, while " 512" or "" has no leading digit and fails.
bool ParseSize(const std::string& text, uint64_t unitBytes, uint64_t& bytes)
{
    uint64_t units = 0;
    size_t digits = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        // Each step is checked so that a long number is refused instead of wrapped:
        // "18446744073709551616" passes the multiplication by 10 at its last digit and fails when
        // the 6 is added.
        if (__builtin_mul_overflow(units, uint64_t{10}, &units) ||
            __builtin_add_overflow(units, static_cast<uint64_t>(c - '0'), &units)) {
            return false;
        }
        ++digits;
    }
    // "100" with unitBytes 1024 gives 102,400 bytes; any count above 2^54 kilobytes fails the
    // final multiplication.
    return digits > 0 && !__builtin_mul_overflow(units, unitBytes, &bytes);
}

Limits Read()
{
    Limits limits;
    limits.maxFileSize = ReadSize("USR/Application/Output.maxFileSize", kKilobyte, 0, "kb");
    limits.maxTotalSize = ReadSize("USR/Application/Output.maxTotalSize", kKilobyte, 0, "kb");
    // A per-file limit above a set budget is cut to the budget: 2,000,000 kB against 1,000,000 kB
    // becomes 1,000,000 kB. A budget of 0 is unlimited and skips this.
    if (limits.maxTotalSize && limits.maxFileSize > limits.maxTotalSize) {
        limits.maxFileSize = limits.maxTotalSize;
    }
    if (limits.maxTotalSize && !limits.maxFileSize) {
        limits.maxFileSize = FileSizeForBudget(limits.maxTotalSize);
        limits.fileSizeFromBudget = true;
    }
    // reserveMB goes through the byte conversion and is divided back to megabytes, so a value that
    // overflows falls back on kDefaultReserveMb.
    const uint64_t reserveMb = ReadSize("SYS/Application/Output.reserveMB", kMegabyte, kDefaultReserveMb, "MB") / kMegabyte;
    limits.reserve = Reserve(limits.maxFileSize, reserveMb);
    return limits;
}

// A budget of 5 GB gives 512 MB; 2 MB gives 209,715 bytes, raised to 1 MB; 512 kB is raised to 1
// MB by the clamp and then cut back to 524,288 bytes by the min.
uint64_t FileSizeForBudget(uint64_t maxTotalSize)
{
    const uint64_t size = std::clamp(maxTotalSize / kFileSizeFractionOfBudget, kSmallestDerivedFileSize,
                                     kLargestDerivedFileSize);
    return std::min(size, maxTotalSize);
}

uint64_t Reserve(uint64_t maxFileSize, uint64_t reserveMb)
{
    uint64_t twice = 0;
    uint64_t fromSetting = 0;
    // Saturating keeps an overflowing operand as large as possible, so the result never wraps to a
    // small reserve; ReserveOnVolume caps it later.
    if (__builtin_mul_overflow(maxFileSize, uint64_t{2}, &twice)) {
        twice = std::numeric_limits<uint64_t>::max();
    }
    if (__builtin_mul_overflow(reserveMb, kMegabyte, &fromSetting)) {
        fromSetting = std::numeric_limits<uint64_t>::max();
    }
    // maxFileSize 100 MB and reserveMb 256 give max(200 MB, 256 MB) = 256 MB.
    return std::max(twice, fromSetting);
}

bool RefuseAbsurdFileSize(Limits& limits, const std::string& folder)
{
    uint64_t freeBytes = 0, totalBytes = 0;
    // A file system that reports no size (fusefat) tells nothing either way.
    if (!limits.maxFileSize || !platform::GetDiskFreeSpace(folder.empty() ? "." : folder, freeBytes, totalBytes) ||
        totalBytes == 0 || limits.maxFileSize <= totalBytes) {
        return false;
    }
    const std::string problem = Util::Format(
        "config.xml: Application/Output maxFileSize=\"%llu\" (kb) is larger than the whole card (%s); files are "
        "cut only at the card's own file-size limit",
        static_cast<unsigned long long>(limits.maxFileSize / kKilobyte), SizeText(totalBytes).c_str());
    Log::Write(Log::Error, problem);
    Config::ReportProblem(problem);
    // Files become unlimited. The reserve is worked out again from reserveMB alone, because the
    // old one was at least twice the refused limit.
    limits.maxFileSize = 0;
    limits.reserve = Reserve(0, ReadSize("SYS/Application/Output.reserveMB", kMegabyte, kDefaultReserveMb, "MB") / kMegabyte);
    return true;
}

// A reserve of 256 MB on a 512 MB volume becomes 128 MB.
uint64_t ReserveOnVolume(uint64_t reserve, uint64_t volumeTotal)
{
    return std::min(reserve, volumeTotal / 4);
}

std::string FreeSpaceText(const std::string& folder)
{
    // The settings are read again on each call.
    const uint64_t reserve = Read().reserve;
    uint64_t freeBytes = 0, totalBytes = 0;
    // With the volume size unknown, the reserve is shown without the quarter-of-volume cap.
    if (!platform::GetDiskFreeSpace(folder, freeBytes, totalBytes) || totalBytes == 0) {
        return "free space unknown, reserve " + SizeText(reserve);
    }
    return SizeText(freeBytes) + " free of " + SizeText(totalBytes) + ", reserve " +
           SizeText(ReserveOnVolume(reserve, totalBytes));
}

std::string SizeText(uint64_t bytes)
{
    const double value = static_cast<double>(bytes);
    // 1,610,612,736 bytes prints "1.5 GB", and 1,000 bytes prints "1.0 kB". Anything below 1 MB, 0
    // included, is shown in kB.
    if (bytes >= 1024 * kMegabyte) {
        return Util::Format("%.1f GB", value / (1024.0 * kMegabyte));
    }
    if (bytes >= kMegabyte) {
        return Util::Format("%.1f MB", value / kMegabyte);
    }
    return Util::Format("%.1f kB", value / kKilobyte);
}

} // namespace StorageLimits
