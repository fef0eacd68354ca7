// The hand-over of pictures and sizes from the streaming threads to the window thread.
//
// Threads: OfferPicture (the reader's worker, through OnBitmapFrame), OfferSize and PreviewBitmap
// (the camera's streaming thread, through GrabberCallback) on streaming
// threads; Take, SetPreviewBitmap, Close and Reset on the UI thread. Lock: `mutex` guards every
// field; nothing else is locked while it is held, and no window call is made under it (the
// caller posts WM_FRAMEREADY after the lock is released).
#pragma once

#include "platform/window/Drawing.h"

#include <cstdint>
#include <mutex>

// Pictures and sizes on their way from a streaming thread to the window thread. A streaming
// thread stores the newest picture (shares of the sink's context and bitmap) or the newest
// video size in the pending slot and posts WM_FRAMEREADY only when no such message is
// outstanding; the window thread takes the slot when the message arrives. The preview bitmap
// the window thread makes is published here, and the camera's thread writes into its own share
// of it, so freeing the window's share never pulls pixels from under a writer.
class FrameHandover {
public:
    struct Pending {
        bool hasPicture = false; // a playback picture arrived (context, bitmap)
        platform::HDC context;
        platform::HBITMAP bitmap;
        bool hasSize = false;    // a video size arrived
        int32_t width = 0;       // pixels
        int32_t height = 0;      // pixels
    };

    // A playback picture and its size; true when the caller must post WM_FRAMEREADY.
    bool OfferPicture(const platform::HDC& context, const platform::HBITMAP& bitmap, int32_t width, int32_t height);
    // A video size (the camera's picture as shown); true when the caller must post WM_FRAMEREADY.
    bool OfferSize(int32_t width, int32_t height);
    // A share of the preview bitmap, or null when the window thread has none (yet). The camera's
    // thread never waits for one: recording goes on, and the preview skips that picture.
    platform::HBITMAP PreviewBitmap() const;

    // Empties the pending slot and allows the next message.
    Pending Take();
    void SetPreviewBitmap(const platform::HBITMAP& bitmap);
    // The movie is closing: offers are kept but post nothing.
    void Close();
    // Back to the empty state for the next movie.
    void Reset();

private:
    // With mutex held: records the size and says whether a message must be posted.
    bool OfferSizeLocked(int32_t width, int32_t height);

    mutable std::mutex mutex;
    Pending pending;                 // mutex
    bool messageOutstanding = false; // mutex: a WM_FRAMEREADY is on its way
    bool closing = false;            // mutex
    platform::HBITMAP preview;       // mutex: the window thread's preview bitmap, shared
};
