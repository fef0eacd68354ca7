// Capture files in recording order (see the header).
#include "recording/RecordingOrder.h"

#include "foundation/Log.h"
#include "platform/Files.h"
#include "platform/LastError.h"
#include "recording/CaptureFormat.h"
#include "recording/ClipProtection.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <set>
#include <unordered_map>

namespace RecordingOrder {

namespace {

// Held by Note and Compact for their whole journal update, so an append cannot fall between
// Compact's read of the journal and its replacement; NewestFirst reads without it.
std::mutex lock;                 // appends and rewrites
// Used only by WarnOnce, which runs under lock inside Note and Compact, so each folder's journal
// failure is logged at most once per process.
std::set<std::string> warnedFor; // folders whose journal failed once; lock

// The folder ends in a separator, so the journal lies inside it: "/rec/" gives
// "/rec/recording-order".
std::string JournalOf(const std::string& folder) { return folder + kJournalName; }

// Start time -> position in the journal (the last line wins).
std::unordered_map<uint64_t, size_t> ReadJournal(const std::string& folder, size_t& lines)
{
    std::unordered_map<uint64_t, size_t> positions;
    lines = 0;
    platform::File file(JournalOf(folder), platform::File::Mode::Read);
    const int64_t size = file.IsOpen() ? file.Size() : -1;
    // A missing, unopenable or empty journal gives no positions and zero lines, so every readable
    // file then ranks by its start time.
    if (size <= 0) {
        return positions;
    }
    std::string text(static_cast<size_t>(size), '\0');
    // A failed read (negative count) leaves the text empty; a short read keeps only the bytes
    // actually read.
    text.resize(static_cast<size_t>(std::max<int64_t>(file.ReadAt(text.data(), text.size(), 0), 0)));
    size_t at = 0;
    while (at < text.size()) {
        // find gives npos when no line feed follows, so end is clamped to the text's size and that
        // last fragment is skipped below.
        const size_t end = std::min(text.find('\n', at), text.size());
        uint64_t start = 0;
        if (end < text.size() && std::sscanf(text.c_str() + at, "%" SCNu64, &start) == 1) {
            positions[start] = lines++; // a line without its line feed was cut by a power cut
        }
        at = end + 1;
    }
    return positions;
}

// False when the file cannot be opened or its header does not read as Ok; start is then left as
// the caller set it.
bool HeaderStart(const std::string& path, uint64_t& start)
{
    platform::File file(path, platform::File::Mode::Read);
    CaptureFormat::Header header;
    if (!file.IsOpen() || CaptureFormat::ReadHeader(file, header) != CaptureFormat::HeaderStatus::Ok) {
        return false;
    }
    start = header.startTime;
    return true;
}

void WarnOnce(const std::string& folder, const char* what)
{
    // The error text is read while the message is built, so it is the one left by the failing call
    // just before WarnOnce.
    if (warnedFor.insert(folder).second) {
        Log::Writef(Log::Warning,
                    "Recording order cannot be kept in '%s' (%s: %s); capture files are ordered by their start "
                    "times there",
                    JournalOf(folder).c_str(), what, platform::LastErrorText(platform::GetLastError()).c_str());
    }
}

} // namespace

bool Note(const std::string& folder, uint64_t startTime)
{
    std::lock_guard guard(lock);
    const std::string path = JournalOf(folder);
    // Checked before opening because OpenAlways creates the file; a newly made journal also needs
    // its folder synced so that its entry survives a power cut.
    const bool existed = platform::FileExists(path);
    platform::File file(path, platform::File::Mode::OpenAlways);
    const std::string line = std::to_string(startTime) + "\n";
    // The line is synced before Note returns, so it is on disk before the capture file it names is
    // made.
    if (!file.IsOpen() || !file.Seek(0, SEEK_END) || !file.Write(line.data(), line.size()) || !file.Sync()) {
        WarnOnce(folder, "writing");
        return false;
    }
    if (!existed && !platform::SyncFolder(folder)) {
        WarnOnce(folder, "syncing the folder");
        return false;
    }
    return true;
}

std::vector<std::string> NewestFirst(const std::vector<std::string>& paths, const std::string& journalFolder)
{
    size_t lines = 0;
    const std::unordered_map<uint64_t, size_t> journal = ReadJournal(journalFolder, lines);
    struct Key {
        int rank = 0;          // 0 unreadable, 1 not in the journal, 2 in it
        uint64_t position = 0; // the journal line, or the start time
    };
    std::vector<std::pair<Key, const std::string*>> keyed;
    keyed.reserve(paths.size());
    for (const std::string& path : paths) {
        Key key;
        uint64_t start = 0;
        if (HeaderStart(path, start)) {
            const auto it = journal.find(start);
            // A journal file ranks 2 with its line number, any other readable file ranks 1 with
            // its start time, and an unreadable one keeps rank 0.
            key = it != journal.end() ? Key{2, it->second} : Key{1, start};
        }
        keyed.emplace_back(key, &path);
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first.rank != b.first.rank) {
            return a.first.rank > b.first.rank;
        }
        if (a.first.position != b.first.position) {
            return a.first.position > b.first.position;
        }
        return *a.second > *b.second; // names, year first
    });
    std::vector<std::string> newestFirst;
    newestFirst.reserve(keyed.size());
    for (const auto& entry : keyed) {
        newestFirst.push_back(*entry.second);
    }
    return newestFirst;
}

void Compact(const std::string& folder, const std::string& extension)
{
    std::lock_guard guard(lock);
    size_t lines = 0;
    const std::unordered_map<uint64_t, size_t> journal = ReadJournal(folder, lines);
    std::vector<std::pair<size_t, uint64_t>> kept; // position, start
    // The Protected folder is listed too, because protected files keep their lines in the journal
    // of the folder they were recorded in.
    for (const std::string& sub : {folder, folder + ClipProtection::kFolderName + "/"}) {
        std::vector<std::string> names;
        platform::FindFiles(sub + "*" + extension, names);
        for (const std::string& name : names) {
            uint64_t start = 0;
            if (HeaderStart(sub + name, start)) {
                const auto it = journal.find(start);
                if (it != journal.end()) {
                    kept.emplace_back(it->second, start);
                }
            }
        }
    }
    // A rewrite needs at least twice the kept lines plus 64: with 100 kept files the journal must
    // have 264 lines or more.
    if (lines < 2 * kept.size() + 64) {
        return; // not worth a rewrite yet
    }
    // Sorting by old line keeps the recording order; lines are renumbered from 0, and NewestFirst
    // only compares them with each other.
    std::sort(kept.begin(), kept.end());
    std::string text;
    for (const auto& [position, start] : kept) {
        text += std::to_string(start) + "\n";
    }
    const std::string path = JournalOf(folder);
    const std::string fresh = path + ".new";
    bool saved;
    {
        // The new text is written and synced beside the journal, then swapped in by ReplaceFile
        // and the folder synced.
        platform::File file(fresh, platform::File::Mode::CreateAlways);
        saved = file.IsOpen() && file.Write(text.data(), text.size()) && file.Sync();
    }
    if (!saved || !platform::ReplaceFile(fresh, path) || !platform::SyncFolder(folder)) {
        WarnOnce(folder, "rewriting");
    }
}

} // namespace RecordingOrder
