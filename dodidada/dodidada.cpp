// Run-time loader of the codec library: finds libdodidada.so, resolves its entry table and
// keeps the library loaded for as long as the caller holds the handle.
#include "dodidada/dodidada.h"

#include "platform/LastError.h"
#include "platform/Modules.h"
#include "platform/Trace.h"

#include <dlfcn.h>

#include <string>

namespace {

void* OpenLibrary(const char* fileName)
{
    std::string why;
    void* library = platform::LoadModule(fileName, why);
    if (!library) {
        platform::Trace(0, "Codec library not loaded: " + why);
    }
    return library;
}

// Stores the address of a named entry into an entry-table slot of any function type.
template <typename Entry>
bool Resolve(void* library, const char* name, Entry& slot)
{
    void* address = ::dlsym(library, name);
    if (!address) {
        platform::Trace(0, std::string("Codec library lacks the entry ") + name);
        return false;
    }
    slot = reinterpret_cast<Entry>(address);
    return true;
}

bool ResolveTable(void* library, VideoAPI& api)
{
    // Table order.
    return Resolve(library, "Encoder_New", api.Encoder.New) &&
           Resolve(library, "Encoder_Release", api.Encoder.Release) &&
           Resolve(library, "Encoder_Encode", api.Encoder.Encode) &&
           Resolve(library, "Encoder_GetData", api.Encoder.GetData) &&
           Resolve(library, "Encoder_GetState", api.Encoder.GetState) &&
           Resolve(library, "Decoder_New", api.Decoder.New) &&
           Resolve(library, "Decoder_Release", api.Decoder.Release) &&
           Resolve(library, "Decoder_Decode", api.Decoder.Decode) &&
           Resolve(library, "Decoder_GetData", api.Decoder.GetData) &&
           Resolve(library, "Decoder_GetStride", api.Decoder.GetStride) &&
           Resolve(library, "Decoder_GetFormat", api.Decoder.GetFormat) &&
           Resolve(library, "Decoder_GetState", api.Decoder.GetState);
}

} // namespace

VideoAPIHandle& VideoAPIHandle::operator=(VideoAPIHandle&& other) noexcept
{
    if (this != &other) {
        Reset();
        library = other.library;
        other.library = nullptr;
    }
    return *this;
}

void VideoAPIHandle::Reset()
{
    if (library) {
        ::dlclose(library);
        library = nullptr;
    }
}

bool LoadVideoAPI(const char* fileName, VideoAPI* api, VideoAPIHandle* handle)
{
    if (!api || !handle) {
        platform::TraceFailure("Assert failed", api ? "handle" : "api");
        platform::SetLastError(platform::ERROR_INVALID_PARAMETER_CODE);
        return false;
    }
    handle->Reset();

    void* library = OpenLibrary(fileName);
    if (!library) {
        platform::SetLastError(platform::ERROR_MOD_NOT_FOUND_CODE);
        return false;
    }
    // Fill a local table so that a failed load leaves the caller's table untouched.
    VideoAPI table{};
    int (*initialise)() = nullptr;
    if (!Resolve(library, "GetVideoAPIImpl", initialise) || !ResolveTable(library, table)) {
        ::dlclose(library);
        platform::SetLastError(platform::ERROR_PROC_NOT_FOUND_CODE);
        return false;
    }
    handle->library = library;
    *api = table;
    initialise(); // its result carries nothing the caller acts on
    return true;
}

bool GetVideoAPI(VideoAPI* api, VideoAPIHandle* handle)
{
    return LoadVideoAPI("libdodidada.so", api, handle);
}
