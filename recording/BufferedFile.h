// Sequential file writer through large memory buffers, so that the producer (the capturer's
// streaming or writer thread, the export) rarely waits for the storage card. With two buffers
// ("contexts") and a flush thread one context fills while the other is written to disk; with one
// context a full buffer is written on the caller's thread, and an append of 16 KB or more that
// finds the context empty goes straight to the file without being copied.
//
// Threads and locks:
//   - Producer side: any thread may call write, flush, size, writeAt and the destructor; `lock`
//     serialises them and is held for the whole call (so the capturer may ask for size on one
//     thread while another appends). isHealthy reads an atomic and takes no lock. file() is for
//     the producer after flush, while no other producer call runs.
//   - Flush thread (two contexts only): writes the handed-over context to `file`. It takes only
//     `flushMutex`, never `lock`; the hand-over protocol keeps it and the producer on different
//     contexts: the producer hands a context over only after the previous flush has ended, and
//     never touches a handed-over context or `file` again until the flush has ended.
//   - `flushMutex` guards flushEndEvent, wakeRequested, stopRequested and flushingIndex. Lock order:
//     `lock` before `flushMutex`; the flush thread never holds `flushMutex` while writing.
//   - The wake-up is a flag tested under `flushMutex` (a condition variable with a predicate), so
//     a hand-over made before the thread has gone back to sleep is never lost.
//
// Write errors: the first failed write of a file is logged as a check report and the file is
// marked unhealthy (isHealthy). From then on appended bytes are still counted by size but are
// no longer written, so the file on disk stays an unbroken prefix of what was appended (like a
// file cut by a power loss) instead of a file with a hole in the middle. writeAt (the header
// patch) is still tried, since it only overwrites bytes that are already in the file.
#pragma once

#include "platform/Files.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class BufferedFile {
public:
    // bufferSizeKb is split evenly between the contexts: (bufferSizeKb / contexts) x 1024 bytes each.
    BufferedFile(const std::wstring& fileName, uint32_t bufferSizeKb, bool useFlushThread);
    ~BufferedFile();
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    // The file is open and, with two contexts, the flush thread runs.
    bool isOpened() const { return opened; }

    // Appends elementSize x count bytes.
    void write(const void* data, size_t elementSize, size_t count);
    // Every appended byte has been passed to the file when this returns.
    void flush();
    // Every byte appended so far (bytes, whether or not they reached the disk); 0 when not open.
    uint64_t size();

    // Flushes, then writes size bytes at offset without moving the append position (header patch).
    // False when the write failed or the writer is not open.
    bool writeAt(uint64_t offset, const void* data, size_t size);

    // No write of this file has failed so far (a failure inside a running flush shows once it ends).
    bool isHealthy() const { return healthy.load(std::memory_order_acquire); }

    // Bytes of one context.
    size_t contextSize() const { return contexts[0].buffer.size(); }

    // The underlying file, for seeking and writing after flush; its failures are the caller's.
    platform::File& file() { return underlying; }

private:
    struct Context {
        std::vector<uint8_t> buffer; // fixed size, taken once at construction
        size_t bufferedSize = 0;     // bytes held in buffer, from its start

        size_t freeRoom() const { return buffer.size() - bufferedSize; }
        void copyData(const void* data, size_t size);
    };

    void flushLocked();
    void flushActiveContext();
    void doFlush(Context& flushingContext);
    void waitForFlushEnd();
    void flushThreadRoutine();
    // Writes straight to the file unless an earlier write failed; logs the first failure.
    void writeToFile(const void* data, size_t size);
    void noteWriteFailure();
    void stopFlushThread();

    uint32_t contextsCount = 1;
    Context contexts[2];
    uint32_t activeIndex = 0; // the context that receives new data

    std::mutex lock; // producer calls, held for their whole run

    std::mutex flushMutex;
    std::condition_variable wakeFlush;  // producer -> flush thread: a context was handed over
    std::condition_variable flushEnded; // flush thread -> producer: flushEndEvent was set
    bool flushEndEvent = true;          // set while no context is being written by the flush thread
    bool wakeRequested = false;
    bool stopRequested = false;
    uint32_t flushingIndex = 0; // the context the flush thread writes
    std::thread flushThread;

    std::string fileName; // narrow, for log lines
    platform::File underlying;
    uint64_t total = 0;          // bytes: contexts handed over plus direct writes
    bool opened = false;
    // Set by whichever thread writes to the file (the flush thread or the producer; never both at once).
    std::atomic<bool> healthy{true};
};
