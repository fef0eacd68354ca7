// Storage figures from the Video folder and the volume.
#include "tavrel/dialog/Storage.h"

#include "foundation/Report.h"
#include "foundation/Util.h"
#include "platform/Files.h"

namespace Storage {
namespace {
// The static is made at first use and is empty until set, so FreeBytes asks the volume by default.
FreeSpaceSource& Source()
{
    static FreeSpaceSource source;
    return source;
}
} // namespace

uint64_t RecordedBytes(const std::string& videoFolder)
{
    uint64_t used = 0;
    // Each size is 32 bits, but the sum is 64 bits, so many files together can pass 4 GB.
    for (const std::string& path : Util::FindFiles("*.cpt", videoFolder)) {
        const uint32_t size = Util::GetFileSize(path);
        if (size != Util::kUnknownSize) {
            used += size;
        }
    }
    return used;
}

uint64_t FreeBytes(const std::string& folder)
{
    // When a source is set, it answers without touching the volume.
    if (Source()) {
        return Source()(folder);
    }
    uint64_t freeToCaller = 0, total = 0;
    // On failure the macro reports and 0 is returned; the answer is space free to the caller, not
    // the total.
    if (!REPORT_API_TEXT(platform::GetDiskFreeSpace(folder, freeToCaller, total), "GetDiskFreeSpaceEx( folder )",
                         "GetDiskFreeSpaceEx( folder )")) {
        return 0;
    }
    return freeToCaller;
}

// Passing an empty function puts the volume query back.
void SetFreeSpaceSource(FreeSpaceSource source) { Source() = std::move(source); }

} // namespace Storage
