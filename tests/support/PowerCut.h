// The strict power-cut model: after a cut only what was synced survives. Installed as the
// platform's file-operation observer, it follows every create, rename, delete and sync and keeps,
// after each of them, what a cut at that moment would leave: the folder entries as of each
// folder's last sync, and each file's bytes as of its last fdatasync. Files it has not seen made
// count as already on the storage: those in the folders it is given from the start, others when
// it first meets them.
#pragma once

#include "platform/Files.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class PowerCut : public platform::FileOperationObserver {
public:
    // What a cut leaves: native paths (as the platform gives them) of the files that are there,
    // each with the bytes that survive (nullopt: the name survives, its data not).
    using Survivors = std::map<std::string, std::optional<std::string>>;

    // The files already in folders (and their subfolders) count as on the storage.
    explicit PowerCut(const std::vector<std::string>& folders = {});
    ~PowerCut() override;

    void Done(Operation operation, const std::string& path, const std::string& target) override;

    // After each operation seen, in order.
    std::vector<Survivors> Cuts() const;
    // The operations seen, one line each ("move a > b", "sync folder f/"), for failure messages.
    std::string Trace() const;

private:
    int Inode(const std::string& path); // the file's identity, made on first sight; lock held
    void Snapshot();                    // lock held

    mutable std::mutex lock;
    int nextInode = 1;
    std::map<std::string, int> live;    // path -> file, as the running system sees it
    std::map<std::string, int> durable; // path -> file, as the storage holds it
    std::map<int, std::string> synced;  // file -> bytes at its last sync
    std::vector<Survivors> cuts;
    std::vector<std::string> trace;
};

} // namespace testing_support
