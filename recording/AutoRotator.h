// Keeps the recorded picture upright: works out how far camera pictures must be turned from the
// display orientation and the user's rotation settings, turns and mirrors pictures in memory,
// and sets the screen to the orientation the user chose (and back at the end).
//
// Settings read on every call (never cached, so a change applies from the next picture):
//   "USR/Application/Rotation.screen"     degrees the user wants the screen in (0, 90, 180, 270)
//   "USR/Application/Rotation.videoAngle" extra turn of the video in degrees, used in quarter turns
//   "USR/Application/Rotation.videoFlip"  0 none, 1 mirror left-right, anything else upside-down
//
// Threads: an AutoRotator belongs to one sample grabber and is used only by its streaming thread,
// under the grabber's lock; it takes no lock of its own. The predicates keep no state and are
// called from streaming and UI threads. The screen operations run on the UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Quarter turns of a display orientation code: 0, 1, 2, 4 give 0, 1, 2, 3. Any other code is
// reported as a failed assertion and counts as 0.
int GetAngleValue(int orientationCode);

// How many quarter turns (0..3) a camera picture needs for the current display orientation and
// video angle setting.
int GetRotationAmount();

// True when pictures must be turned or mirrored at all.
bool VideoNeedsRotation();

// True when a turned picture has width and height exchanged (an odd number of quarter turns).
bool VideoSizeSwapped();

// The display orientation code that a screen setting in degrees asks for.
int ScreenOrientationCode(int screenDegrees);

// True when the display is not in the orientation the screen setting asks for.
bool ScreenNeedsRotation();

// Turns the display to the screen setting's orientation; true when it changed anything.
bool ApplyScreenRotation();

// Remembers the orientation in force at start-up; RestoreInitialOrientation puts it back at the
// end when the display is no longer in it.
void SaveInitialOrientation();
void RestoreInitialOrientation();

class AutoRotator {
public:
    AutoRotator() = default;
    AutoRotator(const AutoRotator&) = delete;
    AutoRotator& operator=(const AutoRotator&) = delete;

    // Turns and mirrors the picture of width x height pixels of bitsPerPixel bits as the settings
    // ask. Afterwards Result() addresses the finished picture: the caller's own buffer when nothing
    // had to be done, otherwise one of the rotator's buffers (valid until the next call). Width
    // and height are exchanged in the result when VideoSizeSwapped(). False only for a picture
    // that cannot be turned (no buffer, no pixels); Result() is then the caller's buffer.
    static bool Rotate(AutoRotator& rotator, uint8_t* picture, int width, int height, int bitsPerPixel);

    uint8_t* Result() const { return result; }

private:
    uint8_t* result = nullptr;
    // The turned picture, written from its second byte on; the first and last bytes are guards
    // (0x80) that show whether a turn wrote outside the picture.
    std::vector<uint8_t> rotBuffer;
    std::vector<uint8_t> flipBuffer; // the mirrored picture
};

namespace AutoRotatorDetail {

// Pixel loops, pixels moved as units of bytesPerPixel bytes. Turn handles amounts 1..3 in tiles
// so that a quarter turn stays within the caches; TurnReference is the plain loop it is checked
// against. dst holds width x height pixels and must not overlap src.
void Turn(const uint8_t* src, uint8_t* dst, int width, int height, size_t bytesPerPixel, int amount);
void TurnReference(const uint8_t* src, uint8_t* dst, int width, int height, size_t bytesPerPixel, int amount);
// Lets the quarter turn use the processor's 256-bit vectors when it has them (the default);
// false keeps it to the 128-bit loops, so that both can be checked on one machine.
void AllowWideVectors(bool allow);
// flip 1 reverses each row; any other value reverses the order of the rows.
void Mirror(const uint8_t* src, uint8_t* dst, int width, int height, size_t bytesPerPixel, int flip);

} // namespace AutoRotatorDetail
