// copy_file_range with a read/write fallback.
#include "platform/FileCopy.h"

#include "platform/LastError.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace platform {

namespace {
// Upper bound of the fallback's buffer, 1,048,576 bytes; CopyThroughBuffer sizes the buffer to the
// smaller of this and the bytes left, so a 3000-byte tail resizes it to 3000.
constexpr uint64_t kBounceBytes = 1 << 20; // fallback buffer size
}

// Clears failed and writeFailed so they describe only this call. The kernel copies while inKernel
// holds, and whatever remains goes through CopyThroughBuffer from the first uncopied byte; once
// inKernel is false, every later call on this object skips the loop.
uint64_t FileRangeCopier::Copy(File& from, uint64_t fromOffset, File& to, uint64_t toOffset, uint64_t size)
{
    failed = false;
    writeFailed = false;
    uint64_t done = 0;
    while (inKernel && done < size) {
        loff_t in = static_cast<loff_t>(fromOffset + done);
        loff_t out = static_cast<loff_t>(toOffset + done);
        const ssize_t n = ::copy_file_range(from.Descriptor(), &in, to.Descriptor(), &out, size - done, 0);
        if (n > 0) {
            done += static_cast<uint64_t>(n);
            continue;
        }
        if (n == 0) {
            return done; // the source ended
        }
        if (errno == EINTR) {
            continue;
        }
        // None of these counts as a failure: bytes already copied stay in done and the buffer path
        // resumes after them.
        if (errno == EXDEV || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL || errno == EBADF) {
            inKernel = false; // these two files need the buffer; so will the rest of this run
            break;
        }
        failed = true;
        // Only space, quota and size-limit errors mark the target side; any other errno leaves
        // writeFailed false while failed is true.
        writeFailed = errno == ENOSPC || errno == EDQUOT || errno == EFBIG;
        SetLastErrorFromErrno();
        return done;
    }
    if (done == size) {
        return done;
    }
    // Example: size 10 MiB, the kernel copies 3 MiB, then answers EXDEV; the buffer copies from 3
    // MiB into both ranges and the call returns 3 MiB plus what the buffer moved.
    return done + CopyThroughBuffer(from, fromOffset + done, to, toOffset + done, size - done);
}

uint64_t FileRangeCopier::CopyThroughBuffer(File& from, uint64_t fromOffset, File& to, uint64_t toOffset,
                                            uint64_t size)
{
    buffer.resize(static_cast<size_t>(std::min(size, kBounceBytes)));
    uint64_t done = 0;
    while (done < size) {
        const size_t step = static_cast<size_t>(std::min<uint64_t>(size - done, buffer.size()));
        // ReadAt keeps reading until step bytes or the end of the source, so a count below step
        // can only mean the end, which the break below relies on.
        const int64_t got = from.ReadAt(buffer.data(), step, fromOffset + done);
        if (got < 0) {
            failed = true;
            return done;
        }
        if (got > 0 && !to.WriteAt(buffer.data(), static_cast<size_t>(got), toOffset + done)) {
            // Part of this step may have landed; only what is known to be whole counts.
            failed = true;
            writeFailed = true;
            return done;
        }
        done += static_cast<uint64_t>(got);
        if (static_cast<size_t>(got) < step) {
            break; // the source ended
        }
    }
    return done;
}

bool TruncateFile(File& file, uint64_t size)
{
    while (::ftruncate(file.Descriptor(), static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) {
            SetLastErrorFromErrno();
            return false;
        }
    }
    return true;
}

} // namespace platform
