// The capturer's storage thread (see the header).
#include "recording/StorageWorker.h"

// The thread starts in the initializer list. It is the last member declared, so the mutex,
// condition and queue it uses already exist.
StorageWorker::StorageWorker() : thread([this] { Routine(); }) {}

StorageWorker::~StorageWorker()
{
    {
        std::lock_guard lock(mutex);
        // quit is set under the mutex so that Routine cannot miss it between its check and its
        // wait. Routine still runs every queued job before it returns.
        quit = true;
    }
    changed.notify_all();
    thread.join();
}

void StorageWorker::Post(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex);
        jobs.push_back(std::move(job));
    }
    changed.notify_all();
}

void StorageWorker::WaitIdle()
{
    std::unique_lock lock(mutex);
    // Waiting needs busy as well, because a job leaves the queue before it runs.
    changed.wait(lock, [this] { return jobs.empty() && !busy; });
}

size_t StorageWorker::Pending()
{
    std::lock_guard lock(mutex);
    return jobs.size() + (busy ? 1 : 0);
}

void StorageWorker::Routine()
{
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return !jobs.empty() || quit; });
        if (jobs.empty()) {
            return;
        }
        std::function<void()> job = std::move(jobs.front());
        jobs.pop_front();
        busy = true;
        // The job runs unlocked so that Post, Pending and WaitIdle go on meanwhile; the notify
        // after busy is cleared wakes WaitIdle.
        lock.unlock();
        job();
        lock.lock();
        busy = false;
        changed.notify_all();
    }
}
