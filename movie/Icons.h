// The pictures of the video window's buttons, drawn in code at the size the screen needs: the
// playback toolbar's ten icons and the two recording buttons with their mask. Bold shapes in a
// few strong colours, so that a driver tells them apart at a glance.
//
// Threads: none of its own; called on the UI thread when the first paint needs the strips.
#pragma once

#include "platform/window/Drawing.h"

#include <cstdint>

namespace Icons {

// Icon order in the toolbar strip.
enum ToolbarIcon {
    Play = 0,       // shown while paused
    Pause = 1,      // shown while playing
    Fast = 2,
    MarkStart = 3,
    MarkEnd = 4,
    Done = 5,       // end the movie keeping the selection
    FastOn = 6,     // fast play is on
    Close = 7,
    FrameBack = 8,
    FrameForward = 9,
    ToolbarIconCount = 10
};

// Ten icons of size x size pixels side by side (icon i starts at x = i x size).
platform::HBITMAP MakeToolbarStrip(int32_t size);
// Two buttons of width x height side by side: stop recording, then hide the application.
// Outside the mask every pixel is white, so that the masked copy leaves the picture there.
platform::HBITMAP MakeRecordingButtons(int32_t width, int32_t height);
// The buttons' monochrome mask: set where a button is opaque.
platform::HBITMAP MakeRecordingMask(int32_t width, int32_t height);

// The sign shown for a few seconds once the moment is protected: a white flag on amber, size x
// size pixels.
constexpr platform::COLORREF kProtectedAmber = platform::RGB(230, 150, 0);
platform::HBITMAP MakeProtectedBadge(int32_t size);

} // namespace Icons
