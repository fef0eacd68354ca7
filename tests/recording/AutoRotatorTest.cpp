// Picture turning and mirroring, the rotation amount and the screen orientation operations.
#include "recording/AutoRotator.h"

#include "platform/Display.h"
#include "foundation/Config.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const char* const kGuardAssert = "Condition: rotBuffer.front() == 0x80 && rotBuffer.back() == 0x80";

// The display code that, with a video angle of 0, asks for the given number of quarter turns.
int CodeForAmount(int amount)
{
    const int codes[4] = {platform::DisplayOrientation270, platform::DisplayOrientationNormal,
                          platform::DisplayOrientation90, platform::DisplayOrientation180};
    return codes[amount];
}

class AutoRotatorTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        platform::SetDisplayBackend(nullptr);
        platform::SetFullScreenWorkArea(nullptr);
        platform::SetStoredDisplayOrientation(platform::kInitialStoredOrientation);
    }

    void Set(const char* name, int value) { config.SetAttribute("USR/Application/Rotation", name, value); }

    testing_support::LogCapture log;
    Config config{"", "USR"};
};

// A picture whose pixels all differ in every byte, so a misplaced pixel or a pixel split across
// two places shows.
std::vector<uint8_t> MakePicture(int width, int height, int bytesPerPixel)
{
    std::vector<uint8_t> picture(static_cast<size_t>(width) * height * bytesPerPixel);
    for (int i = 0; i < width * height; ++i) {
        for (int k = 0; k < bytesPerPixel; ++k) {
            picture[static_cast<size_t>(i) * bytesPerPixel + k] = static_cast<uint8_t>(1 + i + 0x40 * k);
        }
    }
    return picture;
}

// Where pixel (x, y) of a width x height picture ends up after turning by amount and mirroring,
// worked out one coordinate at a time; also gives the size of the finished picture.
struct Placement {
    int x, y, width, height;
};

Placement Place(int x, int y, int width, int height, int amount, int flip)
{
    Placement p{x, y, width, height};
    switch (amount) {
    case 1:
        p = {height - 1 - y, x, height, width};
        break;
    case 2:
        p = {width - 1 - x, height - 1 - y, width, height};
        break;
    case 3:
        p = {y, width - 1 - x, height, width};
        break;
    }
    if (flip == 1) {
        p.x = p.width - 1 - p.x;
    } else if (flip != 0) {
        p.y = p.height - 1 - p.y;
    }
    return p;
}

TEST_F(AutoRotatorTest, TurnsAndMirrorsEveryCombination)
{
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{5, 3}, {3, 5}, {1, 4}, {4, 1}, {1, 1}, {6, 2}};
    AutoRotator rotator;
    for (int bits : {8, 16}) {
        const int b = bits / 8;
        for (const Size& size : sizes) {
            for (int amount = 0; amount < 4; ++amount) {
                for (int flip = 0; flip < 3; ++flip) {
                    SCOPED_TRACE(testing::Message() << bits << " bits, " << size.width << "x" << size.height
                                                    << ", amount " << amount << ", flip " << flip);
                    platform::SetStoredDisplayOrientation(CodeForAmount(amount));
                    Set("videoAngle", 0);
                    Set("videoFlip", flip);
                    std::vector<uint8_t> picture = MakePicture(size.width, size.height, b);
                    const std::vector<uint8_t> original = picture;

                    ASSERT_TRUE(AutoRotator::Rotate(rotator, picture.data(), size.width, size.height, bits));
                    const uint8_t* result = rotator.Result();
                    ASSERT_NE(result, nullptr);
                    EXPECT_EQ(picture, original) << "the caller's picture is never written";
                    if (amount == 0 && flip == 0) {
                        EXPECT_EQ(result, picture.data()) << "nothing to do, nothing copied";
                    }
                    for (int y = 0; y < size.height; ++y) {
                        for (int x = 0; x < size.width; ++x) {
                            const Placement p = Place(x, y, size.width, size.height, amount, flip);
                            const size_t from = (static_cast<size_t>(y) * size.width + x) * b;
                            const size_t to = (static_cast<size_t>(p.y) * p.width + p.x) * b;
                            ASSERT_EQ(0, std::memcmp(result + to, original.data() + from, b))
                                << "pixel (" << x << ", " << y << ") should be at (" << p.x << ", " << p.y << ")";
                        }
                    }
                    if (amount != 0 && flip == 0) {
                        // The turned picture sits between the two guard bytes, which stay as they were.
                        EXPECT_EQ(result[-1], 0x80);
                        EXPECT_EQ(result[original.size()], 0x80);
                    }
                }
            }
        }
    }
    EXPECT_FALSE(log.Contains(kGuardAssert));
}

TEST_F(AutoRotatorTest, OnePixelWidePictureTurnsIntoOneRow)
{
    platform::SetStoredDisplayOrientation(platform::DisplayOrientationNormal); // amount 1
    Set("videoAngle", 0);
    Set("videoFlip", 0);
    std::vector<uint8_t> column = {10, 20, 30, 40, 50};
    AutoRotator rotator;
    ASSERT_TRUE(AutoRotator::Rotate(rotator, column.data(), 1, 5, 8));
    ASSERT_TRUE(VideoSizeSwapped());
    EXPECT_EQ(std::vector<uint8_t>(rotator.Result(), rotator.Result() + 5), (std::vector<uint8_t>{50, 40, 30, 20, 10}));
}

TEST_F(AutoRotatorTest, BuffersAreReusedAcrossSizesAndSettingChangesApplyAtOnce)
{
    Set("videoAngle", 0);
    Set("videoFlip", 0);
    AutoRotator rotator;
    std::vector<uint8_t> big = MakePicture(40, 30, 2);
    std::vector<uint8_t> small = MakePicture(3, 2, 2);

    platform::SetStoredDisplayOrientation(CodeForAmount(1));
    ASSERT_TRUE(AutoRotator::Rotate(rotator, big.data(), 40, 30, 16));
    ASSERT_TRUE(AutoRotator::Rotate(rotator, small.data(), 3, 2, 16));
    // The buffer kept the big picture's size; the guard after the small one is still in place.
    EXPECT_EQ(rotator.Result()[small.size()], 0x80);
    const std::vector<uint8_t> turned(rotator.Result(), rotator.Result() + small.size());

    platform::SetStoredDisplayOrientation(CodeForAmount(0));
    ASSERT_TRUE(AutoRotator::Rotate(rotator, small.data(), 3, 2, 16));
    EXPECT_EQ(rotator.Result(), small.data());

    Set("videoFlip", 2); // upside-down only, through the flip buffer
    ASSERT_TRUE(AutoRotator::Rotate(rotator, small.data(), 3, 2, 16));
    EXPECT_NE(rotator.Result(), small.data());
    EXPECT_EQ(0, std::memcmp(rotator.Result(), small.data() + 6, 6));
    EXPECT_EQ(0, std::memcmp(rotator.Result() + 6, small.data(), 6));
    EXPECT_NE(turned, std::vector<uint8_t>(rotator.Result(), rotator.Result() + small.size()));
}

TEST_F(AutoRotatorTest, RefusesPicturesItCannotTurn)
{
    AutoRotator rotator;
    uint8_t pixel = 7;
    EXPECT_FALSE(AutoRotator::Rotate(rotator, nullptr, 4, 4, 16));
    EXPECT_FALSE(AutoRotator::Rotate(rotator, &pixel, 0, 4, 8));
    EXPECT_FALSE(AutoRotator::Rotate(rotator, &pixel, 4, -1, 8));
    EXPECT_EQ(rotator.Result(), &pixel);
    EXPECT_EQ(log.Count("ASSERT Assert failed. Condition: picture && width > 0"), 3u);

    // A size from a damaged media type: no buffer that large exists, and nothing is read.
    EXPECT_FALSE(AutoRotator::Rotate(rotator, &pixel, 1 << 30, 1 << 30, 32));
    EXPECT_EQ(rotator.Result(), &pixel);
    EXPECT_TRUE(log.Contains("ERROR AutoRotator::Rotate: no memory to turn a 1073741824x1073741824 picture of 32 bits"));
}

// The block loops (128- and 256-bit) against the plain loop, on sizes around and across the
// block and strip sizes and for pixels of one to four bytes.
TEST(AutoRotatorDetailTest, BlockTurnMatchesPlainLoop)
{
    std::mt19937 random(7);
    const int sizes[][2] = {{67, 35}, {33, 65}, {1, 70}, {70, 1}, {32, 32}, {31, 33}, {64, 96}, {136, 24}, {259, 41}};
    for (bool wide : {true, false}) {
        AutoRotatorDetail::AllowWideVectors(wide);
        for (size_t b = 1; b <= 4; ++b) {
            for (const auto& size : sizes) {
                const int width = size[0], height = size[1];
                std::vector<uint8_t> src(width * height * b);
                for (uint8_t& byte : src) {
                    byte = static_cast<uint8_t>(random());
                }
                for (int amount = 1; amount <= 3; ++amount) {
                    SCOPED_TRACE(testing::Message() << b << " bytes, " << width << "x" << height << ", amount " << amount);
                    std::vector<uint8_t> fast(src.size() + 1, 0xEE), plain(src.size() + 1, 0xEE);
                    AutoRotatorDetail::Turn(src.data(), fast.data() + 1, width, height, b, amount);
                    AutoRotatorDetail::TurnReference(src.data(), plain.data() + 1, width, height, b, amount);
                    EXPECT_EQ(fast, plain) << (wide ? "wide" : "narrow") << " vectors";
                }
            }
        }
    }
    AutoRotatorDetail::AllowWideVectors(true);
}

// Mirroring moves whole rows or reverses them in vector steps; wide rows of every pixel size
// against the coordinates written out.
TEST(AutoRotatorDetailTest, MirrorMatchesCoordinates)
{
    std::mt19937 random(11);
    for (size_t b = 1; b <= 5; ++b) {
        for (int width : {1, 7, 8, 9, 16, 17, 40, 67}) {
            const int height = 3;
            std::vector<uint8_t> src(width * height * b);
            for (uint8_t& byte : src) {
                byte = static_cast<uint8_t>(random());
            }
            for (int flip : {1, 2}) {
                SCOPED_TRACE(testing::Message() << b << " bytes, width " << width << ", flip " << flip);
                std::vector<uint8_t> out(src.size() + 1, 0xEE), expected(src.size() + 1, 0xEE);
                AutoRotatorDetail::Mirror(src.data(), out.data() + 1, width, height, b, flip);
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        const int fx = flip == 1 ? width - 1 - x : x;
                        const int fy = flip == 1 ? y : height - 1 - y;
                        std::memcpy(expected.data() + 1 + (fy * width + fx) * b, src.data() + (y * width + x) * b, b);
                    }
                }
                EXPECT_EQ(out, expected);
            }
        }
    }
}

TEST_F(AutoRotatorTest, RotationAmountFollowsDisplayAndVideoAngle)
{
    struct Case {
        int code, videoAngle, amount;
    };
    const Case cases[] = {
        {4, 0, 0},    // screen setting 0 with the display in its 270-degree position: upright
        {0, 0, 1},    // (0 - 0 - 3) mod 4
        {1, 0, 2},
        {2, 0, 3},
        {4, 90, 3},   // (3 - 1 - 3) mod 4
        {4, 45, 0},   // 45 degrees is no quarter turn
        {4, 180, 2},
        {4, 270, 1},
        {4, 360, 0},  // four quarter turns
        {2, 630, 0},  // seven quarter turns: (2 - 7 - 3) mod 4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << ", video angle " << c.videoAngle);
        platform::SetStoredDisplayOrientation(c.code);
        Set("videoAngle", c.videoAngle);
        Set("videoFlip", 0);
        EXPECT_EQ(GetRotationAmount(), c.amount);
        EXPECT_EQ(VideoSizeSwapped(), c.amount % 2 == 1);
        EXPECT_EQ(VideoNeedsRotation(), c.amount != 0);
        Set("videoFlip", 1);
        EXPECT_TRUE(VideoNeedsRotation());
        Set("videoFlip", 7); // any other value is upside-down, still a change
        EXPECT_TRUE(VideoNeedsRotation());
    }
}

TEST_F(AutoRotatorTest, AngleValuesOfOrientationCodes)
{
    EXPECT_EQ(GetAngleValue(0), 0);
    EXPECT_EQ(GetAngleValue(1), 1);
    EXPECT_EQ(GetAngleValue(2), 2);
    EXPECT_EQ(GetAngleValue(4), 3);
    EXPECT_FALSE(log.Contains("Assert failed"));

    // An unknown code from the platform counts as the normal position after the report.
    EXPECT_EQ(GetAngleValue(3), 0);
    EXPECT_EQ(log.Count("ASSERT Assert failed. Condition: false"), 1u);
    platform::SetStoredDisplayOrientation(8);
    Set("videoAngle", 0);
    EXPECT_EQ(GetRotationAmount(), 1);
    EXPECT_EQ(log.Count("ASSERT Assert failed. Condition: false"), 2u);
}

TEST_F(AutoRotatorTest, ScreenSettingMapsToDisplayCodes)
{
    struct Case {
        int degrees, code;
    };
    const Case cases[] = {{0, 4}, {90, 0}, {180, 1}, {270, 2}, {45, 0}, {100, 0}, {360, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.degrees << " degrees");
        EXPECT_EQ(ScreenOrientationCode(c.degrees), c.code);
        Set("screen", c.degrees);
        for (int current : {0, 1, 2, 4}) {
            platform::SetStoredDisplayOrientation(current);
            EXPECT_EQ(ScreenNeedsRotation(), current != c.code) << "display in " << current;
        }
    }
}

// Records the order of display and work-area calls and whether the flag was set at each.
class RecordingDisplay : public platform::DisplayBackend, public platform::FullScreenWorkArea {
public:
    int QueryOrientation() override { return code; }
    bool ChangeOrientation(int newCode) override
    {
        Note("change " + std::to_string(newCode));
        code = newCode;
        return true;
    }
    void ApplyCurrentWorkArea() override { Note("apply current"); }
    void ReadCurrentWorkArea() override { Note("read current"); }
    void ApplyFirstWorkArea() override { Note("apply first"); }

    int code = 0;
    std::vector<std::string> calls;

private:
    void Note(const std::string& call)
    {
        calls.push_back(call + (platform::IsRotationInProgress() ? " (turning)" : " (idle)"));
    }
};

TEST_F(AutoRotatorTest, ApplyScreenRotationTurnsOnlyWhenNeeded)
{
    RecordingDisplay display;
    platform::SetDisplayBackend(&display);
    display.code = 4;
    Set("screen", 0);
    EXPECT_FALSE(ApplyScreenRotation());
    EXPECT_TRUE(display.calls.empty());

    // Without full-screen mode set up only the display turns.
    Set("screen", 270);
    EXPECT_TRUE(ApplyScreenRotation());
    EXPECT_EQ(display.calls, (std::vector<std::string>{"change 2 (turning)"}));
    EXPECT_FALSE(platform::IsRotationInProgress());

    // With it, the normal work area goes back before the turn and is read again after it.
    display.calls.clear();
    platform::SetFullScreenWorkArea(&display);
    Set("screen", 180);
    EXPECT_TRUE(ApplyScreenRotation());
    EXPECT_EQ(display.calls,
              (std::vector<std::string>{"apply current (turning)", "change 1 (turning)", "read current (turning)"}));
    EXPECT_FALSE(platform::IsRotationInProgress());
    EXPECT_FALSE(ScreenNeedsRotation());
}

TEST_F(AutoRotatorTest, InitialOrientationIsRestoredOnlyWhenChanged)
{
    RecordingDisplay display;
    platform::SetDisplayBackend(&display);
    platform::SetFullScreenWorkArea(&display);
    display.code = 0;
    SaveInitialOrientation();
    RestoreInitialOrientation();
    EXPECT_TRUE(display.calls.empty());

    display.code = 2;
    RestoreInitialOrientation();
    EXPECT_EQ(display.calls, (std::vector<std::string>{"change 0 (turning)", "apply first (turning)"}));
    EXPECT_EQ(display.code, 0);
    EXPECT_FALSE(platform::IsRotationInProgress());
}

TEST_F(AutoRotatorTest, StoredDisplayKeepsTheAngle)
{
    // With the default settings a screen that cannot turn neither turns nor turns the video.
    platform::SetStoredDisplayOrientation(platform::kInitialStoredOrientation);
    EXPECT_FALSE(ScreenNeedsRotation());
    EXPECT_FALSE(VideoNeedsRotation());

    // The in-memory display: a change is what the next query answers; an unknown code is refused.
    Set("screen", 270);
    platform::SetStoredDisplayOrientation(0);
    EXPECT_TRUE(ScreenNeedsRotation());
    EXPECT_TRUE(ApplyScreenRotation());
    EXPECT_EQ(platform::GetDisplayOrientation(), 2);
    EXPECT_FALSE(ScreenNeedsRotation());
    EXPECT_FALSE(platform::ChangeDisplayOrientation(3));
    EXPECT_EQ(platform::GetDisplayOrientation(), 2);
}

} // namespace
