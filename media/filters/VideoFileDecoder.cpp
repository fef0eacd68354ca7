// Finding the video file decoder: the FFmpeg module, loaded the first time a file is opened.
#include "media/filters/VideoFileDecoder.h"

#include "platform/Modules.h"
#include "platform/Trace.h"

#include <string>

namespace media {

namespace {

platform::ModuleEntries<VideoFileDecoder::Factory>& Decoders()
{
    static platform::ModuleEntries<VideoFileDecoder::Factory> decoders("libtavrel_avfile.so");
    return decoders;
}

} // namespace

void VideoFileDecoder::Register(Factory factory) { Decoders().Register(factory); }

std::unique_ptr<VideoFileDecoder> VideoFileDecoder::Create()
{
    std::string why;
    const Factory* factory = Decoders().Load(why);
    if (!factory) {
        platform::Trace(0, "Video files cannot be read: " + why);
        return nullptr;
    }
    return (*factory)();
}

} // namespace media
