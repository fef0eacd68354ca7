// The plain per-pixel loops of the copies. BitBlt and StretchBlt use them when source and
// destination are one bitmap and faster row loops otherwise; tests hold the two against each
// other. Callers hold both bitmaps' locks.
#pragma once

#include "platform/window/Drawing.h"

namespace platform::reference {

void CopyPixels(Bitmap& target, int32_t x, int32_t y, int32_t width, int32_t height, const Bitmap& source, int32_t sx,
                int32_t sy, uint32_t rop);
void StretchPixels(Bitmap& target, int32_t x, int32_t y, int32_t width, int32_t height, const Bitmap& source,
                   int32_t sx, int32_t sy, int32_t sw, int32_t sh);

} // namespace platform::reference
