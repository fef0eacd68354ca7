// The virtual-key codes Qt's keys arrive as.
#pragma once

#include "platform/window/Window.h"

namespace platform::qt {

// The virtual key of a Qt key (Qt::Key value): Return and Enter 0x0D, F1 0x70, F2 0x71, the
// arrows 0x25..0x28, Escape 0xC4 (the hardware application key). 0 for every other key: such
// keys are left to Qt (they go on to the parent widget).
WPARAM VirtualKeyFromQtKey(int qtKey);

} // namespace platform::qt
