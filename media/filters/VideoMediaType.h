// Media types of the platform's own filters: a VideoFormat as a video type with a
// VIDEOINFOHEADER block (positive height, pictures in this system's row order), and back.
#pragma once

#include "media/framework/MediaType.h"
#include "media/filters/PixelFormat.h"
#include "media/framework/Uuids.h"

namespace media {

const GUID& SubtypeOf(PixelFormat format);
// False for a subtype none of the platform's filters handles.
bool PixelFormatFromSubtype(const GUID& subtype, PixelFormat& format);

// Video type of the format: fixed-size samples of ImageBytes, except MJPEG (variable size).
CMediaType MakeVideoMediaType(const VideoFormat& format);
// The format a video type describes; false for another major type, format type, subtype or a
// missing, short or empty (width or height below 1) format block.
bool VideoFormatFromMediaType(const AM_MEDIA_TYPE& type, VideoFormat& format);

} // namespace media
