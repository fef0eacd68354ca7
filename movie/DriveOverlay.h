// The speed and position of the picture on screen while a recording plays: read from the
// recording's tracks when it opens, looked up for the reader's position whenever a picture is
// taken over, drawn in the stamp's font (Watermark::DrawLine) on a dark band at the bottom left of
// the window, above the toolbar, grown with the screen. A recording without a track shows none.
//
// Threads: UI thread only (opening, taking pictures over, painting, closing).
#pragma once

#include "platform/window/Drawing.h"
#include "playback/DriveTrack.h"

#include <cstdint>
#include <memory>
#include <string>

class Watermark;
struct MovieState;

struct DriveOverlay {
    DriveTrack track;
    uint64_t recordingStart = 0; // file time of the first file's start: the reader's position 0
    bool metric = true;
    std::unique_ptr<Watermark> font;
    std::string text;             // what the band shows; empty: no band
    platform::HDC context;        // the band, made when the text changes
    platform::HBITMAP bitmap;
    int32_t width = 0, height = 0; // pixels of the band bitmap

    ~DriveOverlay();

    // For a recording playback of source (capture files separated by tabs): the overlay, or null
    // when its files have no track.
    static std::unique_ptr<DriveOverlay> Open(const std::string& source);

    // The text for the reader's position (100-ns units from the recording's start); the band is
    // made again when it changed.
    void Follow(int64_t position);

    // Into the back buffer of the window (width x height, toolbar buttons of b pixels).
    void Draw(const platform::HDC& dc, int32_t width, int32_t height, int32_t b) const;
};
