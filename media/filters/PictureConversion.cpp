// One picture from format to format.
#include "media/filters/PictureConversion.h"

#include "media/filters/ColourConversion.h"
#include "media/framework/DroppedPictures.h"
#include "platform/Trace.h"

#include <string>

namespace media {

// MJPEG goes to the decoder, straight into dst for YV12 or through scratch and ConvertPicture for
// any other target; raw formats are length-checked, then converted in one call.
bool PictureConversion::Convert(const VideoFormat& from, PixelFormat to, const uint8_t* src, size_t length, uint8_t* dst)
{
    const int w = from.width, h = from.height;
    bool converted;
    if (from.format == PixelFormat::MJPEG) {
        if (to == PixelFormat::YV12) {
            converted = decoder.Decode(src, length, w, h, dst);
        } else {
            // Sized anew per call: 640 x 480 needs 307200 + 2 x 76800 = 460800 bytes. A failed
            // decode skips ConvertPicture through the &&.
            scratch.resize(ImageBytes(PixelFormat::YV12, w, h));
            converted = decoder.Decode(src, length, w, h, scratch.data()) &&
                        ConvertPicture(PixelFormat::YV12, scratch.data(), to, dst, w, h);
        }
    } else if (src == nullptr || length < ImageBytes(from.format, w, h)) {
        platform::Trace(0, "Converter dropped a short picture of " + std::to_string(length) + " bytes");
        converted = false;
    } else {
        converted = ConvertPicture(from.format, src, to, dst, w, h);
    }
    // Each drop path is counted once, here.
    if (!converted) {
        CountDroppedPicture();
    }
    return converted;
}

} // namespace media
