// The buffered writer: contexts, the hand-over to the flush thread and the write-failure watch.
#include "recording/BufferedFile.h"

#include "platform/LastError.h"
#include "foundation/Log.h"
#include "foundation/Report.h"
#include "foundation/Util.h"

#include <chrono>
#include <cstring>
#include <new>
#include <system_error>

namespace {
// How long the producer waits for a running flush before it says so in the log (it waits on).
constexpr std::chrono::milliseconds kFlushWarningTime{5000};
// From this size on an append costs more to copy than a write call of its own.
constexpr size_t kDirectAppend = 16 * 1024;

std::string LastErrorText() { return platform::LastErrorText(platform::GetLastError()); }
} // namespace

void BufferedFile::Context::copyData(const void* data, size_t size)
{
    if (!REPORT_ASSERT_TEXT(size + bufferedSize <= buffer.size(), "size + bufferedSize <= buffer.size()")) {
        return;
    }
    if (size > 0) {
        std::memcpy(buffer.data() + bufferedSize, data, size);
        bufferedSize += size;
    }
}

BufferedFile::BufferedFile(const std::wstring& name, uint32_t bufferSizeKb, bool useFlushThread, bool exclusive)
    : contextsCount(useFlushThread ? 2 : 1), fileName(Util::UnicodeToAnsi(name))
{
    // The flush-end signal is a flag under flushMutex: unlike an event it cannot fail to exist.
    if (!underlying.Open(fileName, exclusive ? platform::File::Mode::CreateNew : platform::File::Mode::CreateAlways)) {
        Report::Failure(Util::Format("Failed to open file: '%s' (%s)", fileName.c_str(), LastErrorText().c_str()),
                        "file");
        return;
    }
    // The buffers come before the thread so that a refused allocation leaves nothing to stop.
    const size_t contextBytes = static_cast<size_t>(bufferSizeKb / contextsCount) * 1024;
    try {
        for (uint32_t i = 0; i < contextsCount; ++i) {
            contexts[i].buffer.assign(contextBytes, 0);
            contexts[i].bufferedSize = 0;
        }
    } catch (const std::bad_alloc&) {
        Report::Failure(Util::Format("Failed to allocate file buffers of %u KB", bufferSizeKb), "buffer");
        for (Context& context : contexts) {
            std::vector<uint8_t>().swap(context.buffer);
        }
        underlying.Close();
        if (exclusive) {
            platform::DeleteFile(fileName); // it was made here and holds nothing
        }
        return;
    }
    if (contextsCount == 2) {
        try {
            flushThread = std::thread(&BufferedFile::flushThreadRoutine, this);
        } catch (const std::system_error& error) {
            platform::SetLastError(platform::LastErrorFromErrno(error.code().value()));
            Report::Failure(Util::Format("Failed to start flush thread (%s)", LastErrorText().c_str()), "flushThread");
            underlying.Close();
            if (exclusive) {
                platform::DeleteFile(fileName);
            }
            return;
        }
    }
    opened = true;
}

BufferedFile::~BufferedFile()
{
    if (opened) {
        {
            std::lock_guard<std::mutex> guard(lock);
            flushLocked();
        }
        // A periodic sync may be about to start: the thread ends before the descriptor does.
        stopFlushThread();
        underlying.Close();
        opened = false;
    }
    stopFlushThread();
}

void BufferedFile::write(const void* data, size_t elementSize, size_t count)
{
    if (!opened) {
        return;
    }
    size_t n = 0;
    if (!REPORT_ASSERT_TEXT(!__builtin_mul_overflow(elementSize, count, &n), "elementSize * count fits")) {
        return;
    }
    std::lock_guard<std::mutex> guard(lock);
    if (contextsCount == 1 && contexts[0].bufferedSize == 0 && n >= kDirectAppend) {
        // Nothing buffered before it and written on this thread anyway: copying a large append
        // into the context would only add a pass over its bytes before the same write.
        writeToFile(data, n);
        total += n;
        return;
    }
    if (n <= contexts[activeIndex].freeRoom()) {
        contexts[activeIndex].copyData(data, n);
        return;
    }
    flushActiveContext();
    if (n <= contexts[activeIndex].freeRoom()) {
        contexts[activeIndex].copyData(data, n);
        return;
    }
    // Larger than a whole context: straight to the file, but only after the bytes handed over
    // before it are written, so the file keeps the append order.
    waitForFlushEnd();
    writeToFile(data, n);
    total += n;
}

void BufferedFile::flush()
{
    if (!opened) {
        return;
    }
    std::lock_guard<std::mutex> guard(lock);
    flushLocked();
}

void BufferedFile::flushLocked()
{
    while (contexts[activeIndex].bufferedSize > 0) {
        flushActiveContext();
    }
    waitForFlushEnd();
}

bool BufferedFile::sync()
{
    if (!opened) {
        return false;
    }
    std::lock_guard<std::mutex> guard(lock);
    flushLocked();
    syncFile();
    return isHealthy();
}

void BufferedFile::syncEvery(std::chrono::milliseconds interval)
{
    {
        std::lock_guard<std::mutex> guard(flushMutex);
        syncInterval = interval;
    }
    wakeFlush.notify_one(); // the thread waits for the new interval from now on
}

uint64_t BufferedFile::size()
{
    if (!opened) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(lock);
    return total + contexts[activeIndex].bufferedSize;
}

bool BufferedFile::writeAt(uint64_t offset, const void* data, size_t size)
{
    if (!opened) {
        return false;
    }
    std::lock_guard<std::mutex> guard(lock);
    flushLocked();
    // The patch overwrites bytes that are already there, so it is tried even after a failed append:
    // a header that carries the real end time is worth having on a file cut short by a full disk.
    if (!underlying.WriteAt(data, size, offset)) {
        noteWriteFailure();
        return false;
    }
    return true;
}

void BufferedFile::flushActiveContext()
{
    if (!opened || contexts[activeIndex].bufferedSize == 0) {
        return;
    }
    const uint32_t handed = activeIndex;
    total += contexts[handed].bufferedSize;
    activeIndex = (activeIndex + 1) % contextsCount;
    if (contextsCount == 1) {
        doFlush(contexts[handed]);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(flushMutex);
        if (handedOver == 0) {
            nextToWrite = handed;
        }
        ++handedOver;
    }
    wakeFlush.notify_one();
    // The context that becomes active may still be on its way to the disk: it comes back once
    // only the one just handed over is left.
    waitForHandedOver(1);
}

void BufferedFile::doFlush(Context& flushingContext)
{
    if (!REPORT_ASSERT_TEXT(flushingContext.bufferedSize > 0, "flushingContext->bufferedSize > 0")) {
        return;
    }
    writeToFile(flushingContext.buffer.data(), flushingContext.bufferedSize);
    flushingContext.bufferedSize = 0;
}

void BufferedFile::flushThreadRoutine()
{
    using Clock = std::chrono::steady_clock;
    // A retry when `lock` was busy at the periodic sync: the producer is appending right now.
    constexpr std::chrono::milliseconds kBusyRetry{20};
    std::unique_lock<std::mutex> guard(flushMutex);
    lastSync = Clock::now();
    Clock::time_point due = Clock::time_point::max();
    for (;;) {
        if (handedOver > 0) {
            // Written oldest first and given back one by one; a context handed over meanwhile is
            // taken on the next turn of the loop without a wake-up.
            const uint32_t index = nextToWrite;
            const bool syncDue = syncInterval.count() > 0 && Clock::now() - lastSync >= syncInterval;
            guard.unlock();
            doFlush(contexts[index]);
            guard.lock();
            nextToWrite = (index + 1) % contextsCount;
            --handedOver;
            flushEnded.notify_all();
            if (syncDue) {
                guard.unlock();
                syncFile();
                lastSync = Clock::now();
                guard.lock();
                due = Clock::time_point::max();
            }
            continue;
        }
        if (stopRequested) {
            return; // nothing left to write
        }
        const auto woken = [this] { return handedOver > 0 || stopRequested; };
        if (syncInterval.count() == 0) {
            // syncEvery may turn the periodic sync on while this thread sleeps.
            wakeFlush.wait(guard, [&] { return woken() || syncInterval.count() > 0; });
            continue;
        }
        due = std::min(due, lastSync + syncInterval);
        if (wakeFlush.wait_until(guard, due, woken) || Clock::now() < lastSync + syncInterval) {
            continue; // something to write, or the interval was changed meanwhile
        }
        guard.unlock();
        const PeriodicSync done = periodicSync();
        if (done == PeriodicSync::Synced) {
            lastSync = Clock::now();
        }
        guard.lock();
        // Queued: the sync follows the write, on the next turn, since the interval has passed.
        due = done == PeriodicSync::Busy ? Clock::now() + kBusyRetry : Clock::time_point::max();
    }
}

BufferedFile::PeriodicSync BufferedFile::periodicSync()
{
    std::unique_lock<std::mutex> producer(lock, std::try_to_lock);
    if (!producer.owns_lock()) {
        return PeriodicSync::Busy;
    }
    {
        std::lock_guard<std::mutex> guard(flushMutex);
        if (handedOver > 0) {
            return PeriodicSync::Queued; // the producer handed one over just now
        }
        if (opened && contexts[activeIndex].bufferedSize > 0) {
            // This thread writes nothing now, so the other context is free: hand the active one
            // over as the producer would.
            nextToWrite = activeIndex;
            handedOver = 1;
            total += contexts[activeIndex].bufferedSize;
            activeIndex = (activeIndex + 1) % contextsCount;
            return PeriodicSync::Queued;
        }
    }
    producer.unlock();
    syncFile();
    return PeriodicSync::Synced;
}

void BufferedFile::syncFile()
{
    // Runs on the flush thread, or on a producer holding `lock` after the flushes have ended.
    if (healthy.load(std::memory_order_acquire) && !underlying.Sync()) {
        noteWriteFailure();
    }
}

void BufferedFile::waitForHandedOver(uint32_t pending)
{
    if (contextsCount < 2) {
        return;
    }
    std::unique_lock<std::mutex> guard(flushMutex);
    const auto done = [&] { return handedOver <= pending; };
    if (!flushEnded.wait_for(guard, kFlushWarningTime, done)) {
        Log::Write(Log::Warning, "Flushing took too long...");
        // Never write into a context, or to the file, while a flush still runs.
        flushEnded.wait(guard, done);
    }
}

void BufferedFile::stopFlushThread()
{
    if (!flushThread.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(flushMutex);
        stopRequested = true;
    }
    wakeFlush.notify_one();
    flushThread.join();
}

void BufferedFile::writeToFile(const void* data, size_t size)
{
    if (!healthy.load(std::memory_order_acquire)) {
        return; // keep the file an unbroken prefix of what was appended
    }
    if (!underlying.Write(data, size)) {
        noteWriteFailure();
    }
}

void BufferedFile::noteWriteFailure()
{
    const uint32_t code = platform::GetLastError();
    const std::string error = platform::LastErrorText(code);
    uint32_t none = 0;
    failure.compare_exchange_strong(none, code ? code : platform::ERROR_IO_DEVICE_CODE, std::memory_order_acq_rel);
    if (healthy.exchange(false, std::memory_order_acq_rel)) {
        Report::Failure(Util::Format("Failed to write file: '%s' (%s), the rest of it is not written", fileName.c_str(),
                                     error.c_str()),
                        "file.Write( data, size )");
    }
}
