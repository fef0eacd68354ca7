// The companion files of a capture file (see the header).
#include "recording/CaptureCompanions.h"

#include "foundation/Log.h"
#include "platform/Files.h"
#include "platform/LastError.h"

namespace CaptureCompanions {

std::string TrackOf(const std::string& capturePath)
{
    const size_t dot = capturePath.rfind('.');
    const size_t slash = capturePath.find_last_of("/\\");
    // A dot counts as an extension only when it comes after the last slash, so "clips/a.mp4" gives
    // "clips/a.nmea" while "dir.v1/clip" keeps its dot and gives "dir.v1/clip.nmea".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? capturePath.substr(0, dot) : capturePath) + kTrackExtension;
}

std::vector<std::string> Of(const std::string& capturePath) { return {TrackOf(capturePath)}; }

uint64_t Bytes(const std::string& capturePath)
{
    uint64_t bytes = 0;
    for (const std::string& path : Of(capturePath)) {
        platform::File file(path, platform::File::Mode::Read);
        // A companion that is missing or cannot be opened counts as 0 bytes, and so does a
        // negative size.
        const int64_t size = file.IsOpen() ? file.Size() : -1;
        bytes += size > 0 ? static_cast<uint64_t>(size) : 0;
    }
    return bytes;
}

bool Move(const std::string& fromCapture, const std::string& toCapture)
{
    const std::vector<std::string> from = Of(fromCapture);
    const std::vector<std::string> to = Of(toCapture);
    bool moved = true;
    for (size_t i = 0; i < from.size(); ++i) {
        // A companion that is already at its target, or that does not exist, is skipped and does
        // not make the result false.
        if (from[i] == to[i] || !platform::FileExists(from[i])) {
            continue;
        }
        // A failed move does not stop the loop, so the other companions are still moved.
        if (!platform::MoveFile(from[i], to[i])) {
            Log::Writef(Log::Error, "File beside the capture file cannot follow it: '%s' > '%s' (%s)", from[i].c_str(),
                        to[i].c_str(), platform::LastErrorText(platform::GetLastError()).c_str());
            moved = false;
        }
    }
    return moved;
}

bool Delete(const std::string& capturePath)
{
    bool deleted = true;
    for (const std::string& path : Of(capturePath)) {
        // A missing companion counts as deleted; only a failed delete makes the result false.
        if (platform::FileExists(path) && !platform::DeleteFile(path)) {
            Log::Writef(Log::Error, "File beside the capture file cannot be deleted: '%s' (%s)", path.c_str(),
                        platform::LastErrorText(platform::GetLastError()).c_str());
            deleted = false;
        }
    }
    return deleted;
}

} // namespace CaptureCompanions
