// What the movie tests share: the settings, the log, a program folder of their own, the
// registered filters, a fresh in-process window system with a top-level window standing in for
// the dialog and the video window inside it, and a driver that runs steps on the UI thread while
// the movie loop has it.
#pragma once

#include "foundation/Config.h"
#include "graph/Filters.h"
#include "movie/Movie.h"
#include "movie/MovieState.h"
#include "platform/window/Window.h"
#include "support/LogCapture.h"
#include "support/PowerServiceScope.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace movie_test {

constexpr uint32_t kRunStep = platform::WM_USER + 200;

// Runs functions on the UI thread: the driver's window gets a message that carries the function,
// and whatever loop the UI thread is in (the movie's) dispatches it.
class UiDriver {
public:
    UiDriver()
        : window(platform::Windows().CreateWindow(
              [](platform::HWND w, uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
                  if (message == kRunStep) {
                      (*reinterpret_cast<std::function<void()>*>(lParam))();
                      return platform::LRESULT{0};
                  }
                  return platform::DefWindowProc(w, message, wParam, lParam);
              }))
    {
    }

    // From another thread: runs step on the UI thread and waits for it (at most 10 s).
    template <class F>
    auto Invoke(F step) -> decltype(step())
    {
        using Result = decltype(step());
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(step));
        std::future<Result> done = task->get_future();
        auto call = std::make_shared<std::function<void()>>([task] { (*task)(); });
        {
            std::lock_guard lock(callsLock);
            calls.push_back(call);
        }
        platform::PostMessage(window, kRunStep, 0, reinterpret_cast<platform::LPARAM>(call.get()));
        if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the UI thread did not run a step within 10 s";
            throw std::runtime_error("UI thread stuck");
        }
        return done.get();
    }

    // From another thread: asks the UI thread until condition holds; false after timeoutMs.
    bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < limit) {
            if (Invoke([&] { return condition(); })) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    platform::HWND window;
    std::mutex callsLock;
    std::vector<std::shared_ptr<std::function<void()>>> calls; // alive until the driver goes
};

// Windows is the window system under test: the in-process one, or the Qt one (which builds on it).
template <class Windows>
class MovieFixtureOf : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetWindowSystem(&windows);
        setenv("TAVREL_CAMERA", "test", 1);
        setenv("TAVREL_HOME", home.Path().c_str(), 1);
        platform::CreateDirectory(home.File("Video"));
        RegisterFilters();
        ASSERT_TRUE(config.MountXml("SYS", Config::BuiltInDocument()));
        config.SetAttribute("USR/Application/Backlight", "lock", false);
        config.SetAttribute("USR/Application/Output", "maxFileSize", 100000); // kB
        config.SetAttribute("USR/Application/Output", "maxTotalSize", 400000); // kB
        config.SetAttribute("USR/Application/Camera", "format", "320 x 240 @ 15");
        config.SetAttribute("USR/Encoder/Mpeg", "maxFps", 15);

        // The dialog fills the screen; the movie sizes its buttons for the screen.
        windows.SetScreenSize(screenWidth, screenHeight);
        dialog = windows.CreateWindow(nullptr);
        platform::MoveWindow(dialog, 0, 0, screenWidth, screenHeight, false);
        platform::ShowWindow(dialog, platform::SW_SHOWNORMAL);
        PrepareRoutines(dialog);
        ASSERT_NE(VideoWindow(), nullptr);
        driver = std::make_unique<UiDriver>();
    }

    void TearDown() override
    {
        driver.reset();
        Movie().handover.Reset();
        Movie().previewCounter.store(0);
        Movie().minimized.store(false);
        Movie().selectionStart = Movie().selectionEnd = 0;
        platform::SetWindowSystem(nullptr);
        unsetenv("TAVREL_CAMERA");
        unsetenv("TAVREL_HOME");
    }

    // Runs the movie on this (the UI) thread while script drives it from another thread; the
    // movie is stopped if the script ends without ending it.
    void RunMovie(const std::string& source, const std::function<void()>& script)
    {
        finished.store(false);
        std::thread scriptThread([&] {
            try {
                script();
            } catch (const std::exception&) {
            }
            // A script that failed half-way must not leave the loop running.
            const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!finished.load() && std::chrono::steady_clock::now() < grace) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (!finished.load()) {
                ADD_FAILURE() << "the movie did not end by itself";
                StopFromOutside();
            }
        });
        RunRoutines(source, selectionStart, selectionEnd);
        finished.store(true);
        scriptThread.join();
    }

    void StopFromOutside()
    {
        while (!finished.load()) {
            platform::PostMessage(VideoWindow(), platform::WM_CLOSEMOVIE, 0, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    // The video window's surface pixel at client (x, y); read on the UI thread.
    uint16_t SurfacePixel(int32_t x, int32_t y)
    {
        const platform::HBITMAP surface = windows.GetWindowSurface(VideoWindow());
        if (!surface || x >= surface->Width() || y >= surface->Height()) {
            return 0xDEAD;
        }
        auto lock = surface->Lock();
        return surface->Pixel(x, y);
    }

    int32_t screenWidth = 800; // pixels; a test may choose others in its constructor
    int32_t screenHeight = 480;
    testing_support::TempDir home;
    testing_support::LogCapture log;
    testing_support::PowerServiceScope power;
    Config config{"", "USR"};
    Windows windows;
    platform::HWND dialog = nullptr;
    std::unique_ptr<UiDriver> driver;
    std::atomic<bool> finished{false};
    double selectionStart = -1;
    double selectionEnd = -1;
};

using MovieFixture = MovieFixtureOf<platform::QueueWindowSystem>;

} // namespace movie_test
