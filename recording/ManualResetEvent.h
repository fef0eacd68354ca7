// A manual-reset event: stays set until it is reset, wakes every waiter while set. The file
// capturer hands its encoder slots between the streaming and the writer thread with three of them.
//
// Threads: any; `mutex` guards `signalled`.
#pragma once

#include <condition_variable>
#include <mutex>

class ManualResetEvent {
public:
    explicit ManualResetEvent(bool initiallySet) : signalled(initiallySet) {}
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    void Set()
    {
        {
            std::lock_guard lock(mutex);
            signalled = true;
        }
        changed.notify_all();
    }
    void Reset()
    {
        std::lock_guard lock(mutex);
        signalled = false;
    }
    // Returns once the event is set (at once when it is set already).
    void Wait()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return signalled; });
    }
    // Waits and resets in one step, so that no other waiter can slip in between.
    void WaitAndReset()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return signalled; });
        signalled = false;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled;
};
