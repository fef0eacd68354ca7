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

BufferedFile::BufferedFile(const std::wstring& name, uint32_t bufferSizeKb, bool useFlushThread)
    : contextsCount(useFlushThread ? 2 : 1), fileName(Util::UnicodeToAnsi(name))
{
    // The flush-end signal is a flag under flushMutex: unlike an event it cannot fail to exist.
    if (!underlying.Open(fileName, platform::File::Mode::CreateAlways)) {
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
        return;
    }
    if (contextsCount == 2) {
        try {
            flushThread = std::thread(&BufferedFile::flushThreadRoutine, this);
        } catch (const std::system_error& error) {
            platform::SetLastError(platform::LastErrorFromErrno(error.code().value()));
            Report::Failure(Util::Format("Failed to start flush thread (%s)", LastErrorText().c_str()), "flushThread");
            underlying.Close();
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
    // The context about to become active may still be on its way to the disk.
    waitForFlushEnd();
    const uint32_t handedOver = activeIndex;
    total += contexts[handedOver].bufferedSize;
    activeIndex = (activeIndex + 1) % contextsCount;
    if (contextsCount == 2) {
        {
            std::lock_guard<std::mutex> guard(flushMutex);
            flushEndEvent = false;
            wakeRequested = true;
            flushingIndex = handedOver;
        }
        wakeFlush.notify_one();
    } else {
        doFlush(contexts[handedOver]);
    }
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
    std::unique_lock<std::mutex> guard(flushMutex);
    for (;;) {
        // The predicate makes a wake-up that came before this wait count: it is a flag, not a pulse.
        wakeFlush.wait(guard, [this] { return wakeRequested || stopRequested; });
        if (wakeRequested) {
            wakeRequested = false;
            const uint32_t index = flushingIndex;
            guard.unlock();
            doFlush(contexts[index]);
            guard.lock();
            flushEndEvent = true;
            flushEnded.notify_all();
        } else {
            return; // stop requested with nothing handed over
        }
    }
}

void BufferedFile::waitForFlushEnd()
{
    if (contextsCount < 2) {
        return;
    }
    std::unique_lock<std::mutex> guard(flushMutex);
    const auto flushDone = [this] { return flushEndEvent; };
    if (!flushEnded.wait_for(guard, kFlushWarningTime, flushDone)) {
        Log::Write(Log::Warning, "Flushing took too long...");
        // Never write into a context, or to the file, while a flush still runs.
        flushEnded.wait(guard, flushDone);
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
    const std::string error = LastErrorText();
    if (healthy.exchange(false, std::memory_order_acq_rel)) {
        Report::Failure(Util::Format("Failed to write file: '%s' (%s), the rest of it is not written", fileName.c_str(),
                                     error.c_str()),
                        "file.Write( data, size )");
    }
}
