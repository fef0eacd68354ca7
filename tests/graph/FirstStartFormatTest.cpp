// The first start's camera format: the largest picture up to the limit that comes fast enough,
// one the capturer takes as it is before one it must convert; and a bit rate that grows with it.
#include "graph/FirstStartFormat.h"

#include <gtest/gtest.h>

namespace {

TEST(FirstStartFormat, TheLargestFastEnoughPictureWithinTheLimit)
{
    const FirstStartLimits hd; // 1920 x 1080, 15 fps
    struct Case {
        const char* name;
        std::vector<CameraCapability> offered;
        FirstStartLimits limits;
        int chosen;
    };
    const std::vector<Case> cases = {
        {"a handheld's camera: the largest", {{176, 144, 15, true}, {640, 480, 15, true}, {320, 240, 30, true}}, hd, 1},
        {"too slow is passed over", {{1280, 720, 5, false}, {640, 480, 30, false}}, hd, 1},
        {"above the limit is passed over", {{3840, 2160, 30, false}, {1920, 1080, 30, false}}, hd, 1},
        {"no conversion before conversion", {{640, 480, 30, false}, {640, 480, 15, true}}, hd, 1},
        {"then the faster rate", {{1280, 720, 15, false}, {1280, 720, 30, false}}, hd, 1},
        {"the camera's order breaks ties", {{1280, 720, 30, false}, {1280, 720, 30, false}}, hd, 0},
        {"all too slow: the largest anyway", {{640, 480, 5, true}, {1280, 720, 7, false}}, hd, 1},
        {"a smaller limit", {{1920, 1080, 30, false}, {1280, 720, 30, false}}, {1280, 720, 15}, 1},
        {"nothing within the limit", {{3840, 2160, 30, false}}, hd, -1},
        {"unreadable capabilities are skipped", {{0, 0, 0, false}, {320, 240, 15, true}}, hd, 1},
        {"no capability", {}, hd, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseFirstStartFormat(c.offered, c.limits), c.chosen) << c.name;
    }
}

TEST(FirstStartFormat, BitrateGrowsWithThePictureWithinItsRange)
{
    EXPECT_EQ(FirstStartBitrate(176, 144, 10), 185);
    EXPECT_EQ(FirstStartBitrate(1280, 720, 30), 20250);
    EXPECT_EQ(FirstStartBitrate(1920, 1080, 30), 45562);
    EXPECT_EQ(FirstStartBitrate(3840, 2160, 60), 65536) << "held to the bit rate's range";
    EXPECT_EQ(FirstStartBitrate(16, 16, 1), 128) << "never below the recorder's own default";
}

} // namespace
