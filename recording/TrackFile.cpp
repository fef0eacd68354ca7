// The track beside a capture file (see the header).
#include "recording/TrackFile.h"

#include "foundation/Log.h"
#include "platform/Clock.h"
#include "platform/LastError.h"
#include "recording/CaptureCompanions.h"

TrackFile::TrackFile(const std::string& capturePath, uint32_t syncSeconds)
    : path(CaptureCompanions::TrackOf(capturePath)), syncSeconds(syncSeconds)
{
}

void TrackFile::Append(const std::string& sentences)
{
    std::lock_guard guard(lock);
    // After a failure or Finish, appends are dropped. An empty string never creates the file.
    if (failed || finished || sentences.empty()) {
        return;
    }
    if (!file.IsOpen()) {
        // Exclusive like the capture file: a track of another recording is never written over.
        if (!file.Open(path, platform::File::Mode::CreateNew)) {
            failed = true;
            Log::Writef(Log::Error, "Track file cannot be made, this capture file gets none: '%s' (%s)", path.c_str(),
                        platform::LastErrorText(platform::GetLastError()).c_str());
            return;
        }
        // The sync clock starts when the file is created, so the first periodic sync comes
        // syncSeconds after the first append.
        lastSyncCounter = platform::QueryPerformanceCounter();
    }
    if (!file.Write(sentences.data(), sentences.size())) {
        failed = true;
        Log::Writef(Log::Error, "Writing the track file failed, it ends here: '%s' (%s)", path.c_str(),
                    platform::LastErrorText(platform::GetLastError()).c_str());
        return;
    }
    bytes += sentences.size();
    const int64_t now = platform::QueryPerformanceCounter();
    // With syncSeconds 5 and a counter frequency of 10,000,000, a sync happens once 50,000,000
    // ticks have passed; the result of Sync is not checked here.
    if (syncSeconds && now - lastSyncCounter >= static_cast<int64_t>(syncSeconds) * platform::QueryPerformanceFrequency()) {
        lastSyncCounter = now;
        file.Sync();
    }
}

bool TrackFile::Finish()
{
    std::lock_guard guard(lock);
    // finished is set before anything else, so even a Finish on a file that was never opened
    // blocks later appends.
    finished = true;
    if (!file.IsOpen()) {
        return false;
    }
    if (!file.Sync()) {
        Log::Writef(Log::Warning, "Track file could not be synced: '%s' (%s)", path.c_str(),
                    platform::LastErrorText(platform::GetLastError()).c_str());
    }
    file.Close();
    // The file opens only for a non-empty append, so bytes is still 0 only when that first write
    // failed.
    if (bytes == 0) {
        platform::DeleteFile(path);
        return false;
    }
    return true;
}
