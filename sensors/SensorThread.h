// The thread a sensor is read on, with a wait that ends at once when the owner stops it, so a
// reader that sleeps between samples or between tries to reach its device never holds up a stop.
//
// Threads: the owner calls Start and Stop (the destructor stops too); the routine runs on the
// thread and calls WaitForQuit. `lock` guards quit.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class SensorThread {
public:
    SensorThread() = default;
    ~SensorThread() { Stop(); }
    SensorThread(const SensorThread&) = delete;
    SensorThread& operator=(const SensorThread&) = delete;

    void Start(std::function<void()> routine) { thread = std::thread(std::move(routine)); }

    // Tells the routine to end and waits for it.
    void Stop()
    {
        {
            std::lock_guard guard(lock);
            quit = true;
        }
        wake.notify_all();
        if (thread.joinable()) {
            thread.join();
        }
    }

    // Waits up to ms (0: only looks); true when the routine is to end.
    bool WaitForQuit(int ms)
    {
        std::unique_lock guard(lock);
        return wake.wait_for(guard, std::chrono::milliseconds(ms), [this] { return quit; });
    }

private:
    std::mutex lock;
    std::condition_variable wake;
    bool quit = false; // lock
    std::thread thread;
};
