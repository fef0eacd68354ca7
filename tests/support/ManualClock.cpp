/*
 * Installs the manual clock as the platform's clock source for its lifetime and converts a local
 * date and time to a file time.
 */
#include "support/ManualClock.h"

namespace testing_support {

// Installation happens after now is initialised, so readers see start.
ManualClock::ManualClock(platform::FileTime start) : now(start) { platform::SetClockSource(this); }

ManualClock::~ManualClock() { platform::SetClockSource(nullptr); }

platform::FileTime ManualClock::Local(int year, int month, int day, int hour, int minute, int second, int ms)
{
    platform::SystemTime st;
    st.year = static_cast<uint16_t>(year);
    st.month = static_cast<uint16_t>(month);
    st.day = static_cast<uint16_t>(day);
    st.hour = static_cast<uint16_t>(hour);
    st.minute = static_cast<uint16_t>(minute);
    st.second = static_cast<uint16_t>(second);
    st.milliseconds = static_cast<uint16_t>(ms);
    platform::FileTime ft = 0;
    platform::LocalSystemTimeToFileTime(st, ft);
    return ft;
}

} // namespace testing_support
