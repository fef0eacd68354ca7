/*
 * Keeps the one Core in an atomic pointer: the constructor claims it by compare-exchange, and a
 * second Core reports a failed check and stays unregistered.
 */
#include "foundation/Core.h"

#include "foundation/Log.h"
#include "foundation/Report.h"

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
    if (flags & kInitCom) {
        // Media objects here need no per-thread runtime; the line keeps the start-up log readable.
        Log::Write(Log::Detail, "Initializing COM");
    }
}

Core::~Core()
{
    // A refused Core must not clear the first one's pointer or log its shutdown.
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
