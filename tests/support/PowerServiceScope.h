// A fresh power service for one test, with a sleep inhibitor that only records what it is asked
// (no system bus involved). Puts the service back into its start state afterwards.
#pragma once

#include "platform/Power.h"

#include <memory>
#include <string>

namespace testing_support {

class PowerServiceScope {
public:
    struct Inhibitor {
        int acquires = 0;
        int releases = 0;
        bool held = false;
        std::string what, who, why;
    };

    PowerServiceScope()
    {
        platform::ResetPowerService();
        platform::SetSleepInhibitor(std::make_unique<Recorder>(inhibitor));
    }
    ~PowerServiceScope()
    {
        platform::SetSleepInhibitor(nullptr);
        platform::ResetPowerService();
    }
    PowerServiceScope(const PowerServiceScope&) = delete;
    PowerServiceScope& operator=(const PowerServiceScope&) = delete;

    const Inhibitor& Inhibition() const { return inhibitor; }

private:
    class Recorder : public platform::SleepInhibitor {
    public:
        explicit Recorder(Inhibitor& state_) : state(state_) {}
        bool Acquire(const std::string& what, const std::string& who, const std::string& why) override
        {
            ++state.acquires;
            state.held = true;
            state.what = what;
            state.who = who;
            state.why = why;
            return true;
        }
        void Release() override
        {
            ++state.releases;
            state.held = false;
        }

    private:
        Inhibitor& state;
    };

    Inhibitor inhibitor;
};

} // namespace testing_support
