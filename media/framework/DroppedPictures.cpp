// The process's count of dropped pictures.
#include "media/framework/DroppedPictures.h"

#include <atomic>

namespace media {

namespace {
std::atomic<uint64_t> dropped{0};
}

void CountDroppedPicture() { dropped.fetch_add(1, std::memory_order_relaxed); }

uint64_t TakeDroppedPictures() { return dropped.exchange(0, std::memory_order_relaxed); }

} // namespace media
