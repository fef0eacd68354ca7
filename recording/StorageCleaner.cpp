#include "recording/StorageCleaner.h"

#include "platform/Files.h"
#include "foundation/Log.h"
#include "foundation/Profiler.h"
#include "foundation/Report.h"
#include "foundation/Util.h"

#include <algorithm>
#include <functional>

namespace StorageCleaner {

void CleanFileStorage(const std::string& pattern, uint32_t perFileLimit, uint32_t budget)
{
    ProfileScope scope(Profiler::CleanStorage);
    Log::Write(Log::Detail, "Cleaning file storage");
    const size_t dot = pattern.rfind('.');
    if (dot != std::string::npos) {
        const std::string mask = Util::GetFolder(pattern) + "*" + pattern.substr(dot);
        Util::StringList files = Util::FindFiles(mask, "");
        // Names begin with the start time, year first: descending order is newest first.
        std::sort(files.begin(), files.end(), std::greater<>());
        uint64_t total = perFileLimit; // room for the file about to be written
        for (const std::string& file : files) {
            const uint32_t size = Util::GetFileSize(file);
            if (size == Util::kUnknownSize) {
                continue;
            }
            total += size;
            if (total > budget || size == 0) {
                Log::Writef(Log::Detail, "   Removing file: '%s' (%u bytes long)", file.c_str(), size);
                REPORT_API_TEXT(platform::DeleteFile(file),
                                "DeleteFile( Util::AnsiToUnicode( files[fileIdx] ).c_str() )",
                                "DeleteFileW( Util::AnsiToUnicode( files[fileIdx] ).c_str() )");
            }
        }
    }
    Log::Write(Log::Detail, "File storage cleaned");
}

} // namespace StorageCleaner
