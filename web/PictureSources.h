// The pictures the web page streams: the recorder's live frames, and the frames of a stored
// recording from a given second at their own pace.
//
// Threads: each source belongs to the one connection thread that streams it; `stopping` is the
// server's flag, read between waits so that a stop ends every stream within half a second.
#pragma once

#include "foundation/Util.h"
#include "web/Reply.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace web {

// The live frames; the stream ends when none has come for kLiveSilenceSeconds (the page asks
// again), or when stopping.
constexpr int kLiveSilenceSeconds = 15;
std::unique_ptr<PictureSource> MakeLivePictures(const std::atomic<bool>& stopping);

// The MJPEG frames of a recording's files (in order) from `from` seconds after entryStart (file
// time); paced: each frame when its time has come after the first, else as fast as asked. Ends
// at the last whole frame, at an H.263 file, or when stopping.
std::unique_ptr<PictureSource> MakeRecordingPictures(const Util::StringList& files, uint64_t entryStart, double from,
                                                     bool paced, const std::atomic<bool>& stopping);

} // namespace web
