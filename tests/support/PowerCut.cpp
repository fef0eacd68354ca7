// The strict power-cut model (see the header).
#include "support/PowerCut.h"

#include "support/TempDir.h"

#include <filesystem>

namespace testing_support {

namespace {

// Keeps the trailing slash: "/a/b/c.cpt" gives "/a/b/"; a path without a slash gives an empty
// string.
std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('/') + 1); }

std::string Content(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// Files already present count as durable and synced with their current bytes, and are recorded
// before the observer is installed.
PowerCut::PowerCut(const std::vector<std::string>& folders)
{
    for (const std::string& folder : folders) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                Inode(std::filesystem::canonical(entry.path()).string());
            }
        }
    }
    platform::SetFileOperationObserver(this);
}

PowerCut::~PowerCut() { platform::SetFileOperationObserver(nullptr); }

// The maps are: live, names as they are now; durable, names that survive a cut; and synced, each
// inode's bytes that survive. Done calls this while holding lock.
int PowerCut::Inode(const std::string& path)
{
    const auto it = live.find(path);
    if (it != live.end()) {
        return it->second;
    }
    // Made before the model was watching: on the storage as it is now.
    const int inode = nextInode++;
    live[path] = inode;
    durable[path] = inode;
    synced[inode] = Content(path);
    return inode;
}

void PowerCut::Done(Operation operation, const std::string& path, const std::string& target)
{
    std::lock_guard guard(lock);
    switch (operation) {
    case Operation::Create:
        // A new file is live only; it becomes durable at a folder sync and gets bytes at a file
        // sync.
        if (!live.count(path)) {
            live[path] = nextInode++;
        }
        trace.push_back("create " + path);
        break;
    case Operation::SyncFile:
        synced[Inode(path)] = Content(path);
        trace.push_back("sync " + path);
        break;
    case Operation::SyncFolder:
        // A folder sync makes that folder's durable names exactly its live names, dropping deleted
        // or moved-away names and adding new ones.
        std::erase_if(durable, [&](const auto& entry) { return FolderOf(entry.first) == path; });
        for (const auto& [name, inode] : live) {
            if (FolderOf(name) == path) {
                durable[name] = inode;
            }
        }
        trace.push_back("sync folder " + path);
        break;
    case Operation::Move:
    case Operation::Replace: {
        // A file not seen before was on the storage under its old name; its bytes are at the new one now.
        int inode;
        if (const auto it = live.find(path); it != live.end()) {
            inode = it->second;
        } else {
            inode = nextInode++;
            durable[path] = inode;
            synced[inode] = Content(target);
        }
        // Only the live name changes; the durable name stays until the folder is synced.
        live.erase(path);
        live[target] = inode;
        trace.push_back((operation == Operation::Move ? "move " : "replace ") + path + " > " + target);
        break;
    }
    case Operation::Delete:
        if (!live.count(path)) {
            // An unseen file keeps a durable name with a fresh inode that has no synced bytes, so
            // cuts show it with unknown content.
            durable[path] = nextInode++; // its bytes are not known any more
        }
        live.erase(path);
        trace.push_back("delete " + path);
        break;
    }
    // One snapshot per observed operation, so each cut is the state a power loss right after it
    // would leave.
    Snapshot();
}

void PowerCut::Snapshot()
{
    Survivors survivors;
    for (const auto& [name, inode] : durable) {
        const auto data = synced.find(inode);
        // nullopt marks a name whose inode was never synced.
        survivors[name] = data == synced.end() ? std::nullopt : std::optional<std::string>(data->second);
    }
    cuts.push_back(std::move(survivors));
}

std::vector<PowerCut::Survivors> PowerCut::Cuts() const
{
    std::lock_guard guard(lock);
    return cuts;
}

std::string PowerCut::Trace() const
{
    std::lock_guard guard(lock);
    std::string text;
    for (const std::string& line : trace) {
        text += line + "\n";
    }
    return text;
}

} // namespace testing_support
