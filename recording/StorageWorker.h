// A thread of the file capturer for the slow storage work of a file switch: closing the previous
// capture file (flush, fdatasync, header patch, rename) and cleaning the storage. The writer
// thread only creates the next file and goes on appending, so no frame waits for the card.
//
// Threads: Post and WaitIdle from any thread; the jobs run one after another, in order, on the
// worker's own thread. `mutex` guards jobs, busy and quit. A job must not wait for the thread that
// posted it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class StorageWorker {
public:
    StorageWorker();
    ~StorageWorker(); // runs the jobs still queued, then ends the thread
    StorageWorker(const StorageWorker&) = delete;
    StorageWorker& operator=(const StorageWorker&) = delete;

    void Post(std::function<void()> job);
    // Returns once every job posted before has run.
    void WaitIdle();
    // Jobs queued or running.
    size_t Pending();

private:
    void Routine();

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
    bool busy = false;
    bool quit = false;
    std::thread thread;
};
