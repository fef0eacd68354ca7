// The hand-over of pictures and sizes from the streaming threads to the window thread; threads
// and lock in FrameHandover.h.
#include "movie/FrameHandover.h"

using platform::HBITMAP;
using platform::HDC;

bool FrameHandover::OfferPicture(const HDC& context, const HBITMAP& bitmap, int32_t width, int32_t height)
{
    std::lock_guard lock(mutex);
    pending.hasPicture = true;
    pending.context = context;
    pending.bitmap = bitmap;
    // The picture and its size are stored under one lock, so Take always sees them together.
    return OfferSizeLocked(width, height);
}

bool FrameHandover::OfferSize(int32_t width, int32_t height)
{
    std::lock_guard lock(mutex);
    return OfferSizeLocked(width, height);
}

bool FrameHandover::OfferSizeLocked(int32_t width, int32_t height)
{
    pending.hasSize = true;
    pending.width = width;
    pending.height = height;
    // A later offer overwrites the slot, so only the newest picture or size survives. While a
    // message is outstanding, or after Close, it returns false, which keeps at most one
    // WM_FRAMEREADY queued.
    if (messageOutstanding || closing) {
        return false;
    }
    messageOutstanding = true;
    return true;
}

HBITMAP FrameHandover::PreviewBitmap() const
{
    std::lock_guard lock(mutex);
    return preview;
}

FrameHandover::Pending FrameHandover::Take()
{
    std::lock_guard lock(mutex);
    Pending taken = std::move(pending);
    pending = Pending{};
    // Clearing this flag lets the next offer post a message again.
    messageOutstanding = false;
    return taken;
}

void FrameHandover::SetPreviewBitmap(const HBITMAP& bitmap)
{
    std::lock_guard lock(mutex);
    preview = bitmap;
}

void FrameHandover::Close()
{
    std::lock_guard lock(mutex);
    closing = true;
}

void FrameHandover::Reset()
{
    std::lock_guard lock(mutex);
    // Reset also clears closing and drops this object's share of the preview bitmap, so offers for
    // the next movie post again.
    pending = Pending{};
    messageOutstanding = false;
    closing = false;
    preview.reset();
}
