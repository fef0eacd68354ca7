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
//   - Flush thread (two contexts only): writes the handed-over contexts to `file`, oldest first.
//     It takes only `flushMutex`, never `lock` (except the try_lock below); the hand-over keeps it
//     and the producer on different contexts: a handed-over context belongs to the flush thread
//     until it is written, and the producer switches to a context only when it is not handed over.
//     A full context is handed over at once, even while the other one is still being written, so
//     the flush thread goes on to it without waiting to be woken; only then does the producer wait
//     for the older one to come back. The producer never writes to `file` while a handed-over
//     context is unwritten.
//   - `flushMutex` guards handedOver, nextToWrite, stopRequested and syncInterval. Lock order:
//     `lock` before `flushMutex`; the flush thread never holds `flushMutex` while writing.
//   - The wake-up is a count tested under `flushMutex` (a condition variable with a predicate), so
//     a hand-over made before the thread has gone back to sleep is never lost.
//   - Periodic sync (syncEvery, flush thread only): the flush thread syncs the file (fdatasync)
//     after writing a context when the last sync is older than the interval, and when the interval
//     passes without a hand-over it hands the active context over itself. For that it takes `lock`
//     with try_lock only, and only while it holds no other lock and writes nothing: a producer
//     holding `lock` may be waiting for this thread, so it never waits for `lock`; it tries again
//     shortly. A sync runs after the context it follows has been given back, so the producer
//     does not wait for it. lastSync belongs to the flush thread.
//   - The destructor stops the flush thread before it closes the file, so no sync runs on a
//     closed descriptor.
//
// Write errors: the first failed write of a file is logged as a check report and the file is
// marked unhealthy (isHealthy). From then on appended bytes are still counted by size but are
// no longer written, so the file on disk stays an unbroken prefix of what was appended (like a
// file cut by a power loss) instead of a file with a hole in the middle. writeAt (the header
// patch) is still tried, since it only overwrites bytes that are already in the file.
#pragma once

#include "platform/Files.h"

#include <atomic>
#include <chrono>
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
    // exclusive: the file must not exist yet (it is never truncated); a writer that then fails to
    // start removes the file it created.
    BufferedFile(const std::wstring& fileName, uint32_t bufferSizeKb, bool useFlushThread, bool exclusive = false);
    ~BufferedFile();
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    // The file is open and, with two contexts, the flush thread runs.
    bool isOpened() const { return opened; }

    // Appends elementSize x count bytes.
    void write(const void* data, size_t elementSize, size_t count);
    // Every appended byte has been passed to the file when this returns.
    void flush();
    // flush, then fdatasync: every appended byte is on the storage when this answers true. A
    // failure marks the file unhealthy.
    bool sync();
    // With the flush thread: the appended bytes reach the storage (handed over and synced) at
    // least once per interval, whatever the fill of the buffer. 0 turns it off (the default).
    void syncEvery(std::chrono::milliseconds interval);

    // Every byte appended so far (bytes, whether or not they reached the disk); 0 when not open.
    uint64_t size();

    // Flushes, then writes size bytes at offset without moving the append position (header patch).
    // False when the write failed or the writer is not open.
    bool writeAt(uint64_t offset, const void* data, size_t size);

    // No write of this file has failed so far (a failure inside a running flush shows once it ends).
    bool isHealthy() const { return healthy.load(std::memory_order_acquire); }
    // The last error of the first failed write (any thread saw it), 0 while healthy: the thread
    // that notices an unhealthy file is often not the one whose write failed.
    uint32_t failureError() const { return failure.load(std::memory_order_acquire); }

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
    // Waits (with a warning after a while) until at most `pending` contexts are handed over.
    void waitForHandedOver(uint32_t pending);
    void waitForFlushEnd() { waitForHandedOver(0); }
    void flushThreadRoutine();
    // The flush thread's timed part, run while it has nothing to write.
    enum class PeriodicSync { Busy, Queued, Synced };
    // Busy: `lock` was taken, try again shortly. Queued: a context is handed over (by the producer
    // or here), the loop writes it and then syncs. Synced: nothing was buffered, the file is synced.
    PeriodicSync periodicSync();
    void syncFile();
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
    std::condition_variable flushEnded; // flush thread -> producer: a handed-over context was written
    uint32_t handedOver = 0;  // contexts handed to the flush thread and not yet written (0 to 2)
    uint32_t nextToWrite = 0; // the oldest of them
    bool stopRequested = false;
    std::chrono::milliseconds syncInterval{0};      // 0: no periodic sync
    std::chrono::steady_clock::time_point lastSync; // flush thread only
    std::thread flushThread;

    std::string fileName; // narrow, for log lines
    platform::File underlying;
    uint64_t total = 0;          // bytes: contexts handed over plus direct writes
    bool opened = false;
    // Set by whichever thread writes to the file (the flush thread or the producer; never both at once).
    std::atomic<bool> healthy{true};
    std::atomic<uint32_t> failure{0}; // set once, with healthy
};
