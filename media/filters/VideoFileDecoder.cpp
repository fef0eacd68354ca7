// Finding the video file decoder: the FFmpeg module, loaded the first time a file is opened.
#include "media/filters/VideoFileDecoder.h"

#include "platform/Modules.h"
#include "platform/Trace.h"

#include <mutex>

namespace media {

namespace {

constexpr char kModule[] = "libtavrel_avfile.so";

// The registered factory; a function-local static, so that a decoder linked into a program
// registers safely during that program's own static start-up.
struct Registry {
    std::mutex lock;
    VideoFileDecoder::Factory factory = nullptr; // guarded by lock
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

VideoFileDecoder::Factory CurrentFactory()
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return registry.factory;
}

} // namespace

void VideoFileDecoder::Register(Factory factory)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.factory = factory;
}

std::unique_ptr<VideoFileDecoder> VideoFileDecoder::Create()
{
    if (Factory factory = CurrentFactory()) {
        return factory();
    }
    // Two threads may load at once; the loader counts references, and the module registers
    // the same factory twice. Once loaded it stays for the life of the process.
    std::string why;
    if (!platform::LoadModule(kModule, why)) {
        platform::Trace(0, "Video files cannot be read: " + why);
        return nullptr;
    }
    if (Factory factory = CurrentFactory()) {
        return factory();
    }
    platform::Trace(0, std::string("Video files cannot be read: ") + kModule + " brings no decoder");
    return nullptr;
}

} // namespace media
