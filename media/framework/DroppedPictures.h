// A count of the pictures the filters of the process dropped on their way to the sink because
// they were damaged or short (a camera buffer flagged damaged, an MJPEG frame cut short). The
// filters that drop count here; the file capturer takes the count at each file switch and logs it.
//
// Threads: any; the count is atomic.
#pragma once

#include <cstdint>

namespace media {

void CountDroppedPicture();

// Pictures counted since the last call.
uint64_t TakeDroppedPictures();

} // namespace media
