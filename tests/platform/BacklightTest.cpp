// The backlight through the kernel's backlight class: every panel that lets us write takes the
// switch, one that does not is passed over, and a machine without any says so.
#include "platform/Backlight.h"
#include "platform/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(Backlight, SwitchesEveryWritablePanelAndSaysWhenNoneTookIt)
{
    testing_support::TempDir sys;
    for (const char* panel : {"panel", "locked", "empty"}) {
        platform::CreateDirectory(sys.File(panel));
    }
    sys.Write("panel/bl_power", "0\n");
    sys.Write("locked/bl_power", "0\n");
    ::chmod(sys.File("locked/bl_power").c_str(), 0444);
    const bool root = ::geteuid() == 0; // root writes a read-only file all the same

    EXPECT_TRUE(platform::SetBacklightPower(false, sys.Path()));
    EXPECT_EQ(sys.Read("panel/bl_power"), "4\n");
    EXPECT_EQ(sys.Read("locked/bl_power"), root ? "4\n" : "0\n");
    EXPECT_TRUE(platform::SetBacklightPower(true, sys.Path()));
    EXPECT_EQ(sys.Read("panel/bl_power"), "0\n");

    testing_support::TempDir none;
    EXPECT_FALSE(platform::SetBacklightPower(false, none.Path()));
    EXPECT_FALSE(platform::SetBacklightPower(false, none.File("missing/")));
}

} // namespace
