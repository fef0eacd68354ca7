// Copying byte ranges between open files without passing them through our memory where the
// kernel can do it (copy_file_range), through one reused buffer where it cannot (another file
// system, an old kernel). The export copies every frame this way.
//
// Threads: a FileRangeCopier belongs to one thread at a time.
#pragma once

#include "platform/Files.h"

#include <cstdint>
#include <vector>

namespace platform {

class FileRangeCopier {
public:
    // Copies up to size bytes from `from` at fromOffset to `to` at toOffset; neither file
    // position moves. Returns the bytes copied from the start of the range; short when `from`
    // ends first or when a read or write failed (Failed, last error set).
    uint64_t Copy(File& from, uint64_t fromOffset, File& to, uint64_t toOffset, uint64_t size);

    bool InKernel() const { return inKernel; }
    // The last Copy stopped on an error rather than at the end of `from`.
    bool Failed() const { return failed; }
    // ... and the error was on the target's side (full disk, size limit).
    bool WriteFailed() const { return writeFailed; }

private:
    uint64_t CopyThroughBuffer(File& from, uint64_t fromOffset, File& to, uint64_t toOffset, uint64_t size);

    bool inKernel = true;        // false once the kernel refused these two files
    bool failed = false;         // see Failed
    bool writeFailed = false;    // see WriteFailed
    std::vector<uint8_t> buffer; // the fallback's bounce buffer, kept between calls
};

// Cuts or extends the file to size bytes.
bool TruncateFile(File& file, uint64_t size);

} // namespace platform
