// The renderer at the end of the playback graph: copies each 16-bit RGB picture into a bitmap
// selected into a memory drawing context, hands both to the application's paint routine, and
// keeps the recording's pace by waiting out each frame time.
#pragma once

#include "media/framework/BasePin.h"
#include "platform/window/Drawing.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

// {0923D6A2-5C3C-423D-A241-2B7AED087CE9}
inline constexpr GUID CLSID_BitmapSink = {0x0923D6A2, 0x5C3C, 0x423D, {0xA2, 0x41, 0x2B, 0x7A, 0xED, 0x08, 0x7C, 0xE9}};

// The paint routine: (memory context, bitmap, width, height), called on the streaming thread for
// every picture. The handles are shares of the sink's objects: a window that keeps copies of
// them (under its own lock, or in atomics) may paint from them on its own thread for as long as
// it holds them, even after the sink has replaced them with a bitmap of another size, and must
// hold Bitmap::Lock() while it reads the pixels, because the sink writes the next picture into
// the same bitmap under that lock. Width and height are those of the bitmap.
using BitmapPaintCallback =
    std::function<HRESULT(const platform::HDC& context, const platform::HBITMAP& bitmap, int32_t width, int32_t height)>;

class CBitmapSink;

// Threads: CheckMediaType comes from the graph's thread while connecting (and from the streaming
// thread through the base Receive when a sample changes the type); Receive and ReceiveCanBlock
// from the upstream streaming thread (the reader's worker thread); SetCallback from the
// application's thread. callbackLock guards callback; the drawing objects, the sizes, the
// pacing time and the buffer are touched only by Receive (one streaming thread) and the
// destructor (after the graph has stopped). Receive sleeps out the frame time in short slices
// and leaves early when this pin stops or flushes, or when the upstream filter stops (which
// decommits the shared allocator; the graph stops sources first), so a stop never waits a long
// frame out.
class CBitmapSinkInputPin : public CBaseInputPin {
public:
    CBitmapSinkInputPin(CBitmapSink* filter, CCritSec* lock, HRESULT* result);
    ~CBitmapSinkInputPin() override;

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT ReceiveCanBlock() override;

    void SetCallback(BitmapPaintCallback function);

private:
    // Waits until one frame time has passed since the previous picture's wait ended.
    void Pace(REFERENCE_TIME averageTimePerFrame);
    // Sleeps ms in slices, leaving early once Streaming() is false.
    void SleepWhileStreaming(int64_t ms);
    // Samples may still come: this pin is running and not flushing, the allocator committed.
    bool Streaming();

    std::mutex callbackLock;
    BitmapPaintCallback callback;    // guarded by callbackLock
    platform::HDC memoryContext;     // the sink's share, null before the first picture
    platform::HBITMAP bitmap;        // selected into memoryContext, or null
    int32_t bitmapWidth = -1;        // pixels; -1 while there is no bitmap
    int32_t bitmapHeight = -1;       // pixels; -1 while there is no bitmap
    int64_t lastPresentationMs = 0;  // program clock when the previous picture's wait ended
    bool presented = false;          // a picture has been presented since creation
    std::vector<uint8_t> buffer;     // the converted picture of the last sample
};

// Threads: as CBaseFilter; the filter lock guards the pin's connection state.
class CBitmapSink : public CBaseFilter {
public:
    // A new sink with its pin, handed out with one reference; null when out of memory.
    static CBitmapSink* Create();
    // The same for the object factory: no reference taken, no aggregation.
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    HRESULT SetCallback(BitmapPaintCallback function);

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

private:
    CBitmapSink();
    ~CBitmapSink() override;

    CCritSec filterLock;
    CBitmapSinkInputPin* pin = nullptr; // owned
};
