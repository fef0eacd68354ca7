// A small volume for one folder, installed as the platform's volume while it lives: its free space
// is the capacity less the bytes of the files in the folder, and a write into a file of the folder
// that would grow past it stops there and fails with "disk full", as on a full card. Writes to
// files elsewhere (the log) are not limited.
#pragma once

#include "platform/Files.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace testing_support {

class FakeVolume : public platform::VolumeSource {
public:
    FakeVolume(const std::string& folder, uint64_t capacity);
    ~FakeVolume() override;

    void SetCapacity(uint64_t bytes) { capacity.store(bytes); }
    // Bytes of the files in the folder now.
    uint64_t Used() const;

    bool FreeSpace(const std::string& path, uint64_t& freeToCaller, uint64_t& total) override;
    size_t WritableBytes(int fd, uint64_t offset, size_t size) override;

private:
    std::string folder; // native path with a trailing "/"
    std::atomic<uint64_t> capacity;
    std::mutex lock; // one write decision at a time
};

} // namespace testing_support
