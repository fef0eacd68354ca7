#include "samplegrabber/Core.h"

#include "samplegrabber/Log.h"
#include "samplegrabber/Report.h"

#include "media/PlatformFilters.h"
#include "samplegrabber/FileCapturer.h"
#include "samplegrabber/SampleGrabber.h"

#include <atomic>

namespace {
std::atomic<Core*> instance{nullptr};
}

Core::Core(uint32_t flags_) : flags(flags_)
{
    Core* expected = nullptr;
    if (!instance.compare_exchange_strong(expected, this)) {
        Report::AssertFailed("!instance");
        return;
    }
    registered = true;
    // The platform's own filters (camera, converters, file source) and the recorder's sample
    // grabber and file capturer become creatable by class.
    RegisterPlatformFilters();
    RegisterSampleGrabber();
    RegisterFileCapturer();
    if (flags & kInitCom) {
        // Media objects here need no per-thread runtime; the line keeps the start-up log readable.
        Log::Write(Log::Detail, "Initializing COM");
    }
}

Core::~Core()
{
    if (!registered) {
        return;
    }
    if (flags & kInitCom) {
        Log::Write(Log::Detail, "Uninitializing COM");
    }
    instance.store(nullptr);
}

Core* Core::GetInstance()
{
    Core* core = instance.load();
    REPORT_ASSERT_TEXT(core, "instance");
    return core;
}
