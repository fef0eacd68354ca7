// Opens libavcodec and libavutil by the names of the major versions the headers describe, so
// that a build against another FFmpeg opens the libraries it was built for.
#include "dodidada/library/AvLibrary.h"

extern "C" {
#include <libavcodec/version.h>
#include <libavutil/macros.h>
#include <libavutil/version.h>
}

#include <dlfcn.h>

#include <mutex>

namespace dodidada {

namespace {

constexpr char kAvcodecName[] = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
constexpr char kAvutilName[] = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);

struct Loaded {
    AvFunctions functions;
    bool complete = false;
    std::string problem; // why not, when not complete
};

std::once_flag loadOnce;
Loaded loaded; // written once under loadOnce, read only after it

void* Open(const char* name, std::string& problem)
{
    void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = ::dlerror();
        problem = std::string(name) + " not loaded: " + (why ? why : "unknown reason");
    }
    return library;
}

template <typename Function>
bool Resolve(void* library, const char* libraryName, const char* name, Function& slot, std::string& problem)
{
    void* address = ::dlsym(library, name);
    if (!address) {
        problem = std::string(libraryName) + " lacks " + name;
        return false;
    }
    slot = reinterpret_cast<Function>(address);
    return true;
}

// Nothing is ever closed: the table stays valid for as long as this library is loaded, and after
// a failed load the few pages kept do not matter.
void Load()
{
    AvFunctions& table = loaded.functions;
    std::string& problem = loaded.problem;
    void* avutil = Open(kAvutilName, problem);
    void* avcodec = avutil ? Open(kAvcodecName, problem) : nullptr;
    if (!avcodec) {
        return;
    }
#define DODIDADA_AVCODEC_RESOLVE(name) Resolve(avcodec, kAvcodecName, #name, table.name, problem) &&
#define DODIDADA_AVUTIL_RESOLVE(name) Resolve(avutil, kAvutilName, #name, table.name, problem) &&
    loaded.complete =
        DODIDADA_AVCODEC_FUNCTIONS(DODIDADA_AVCODEC_RESOLVE) DODIDADA_AVUTIL_FUNCTIONS(DODIDADA_AVUTIL_RESOLVE) true;
#undef DODIDADA_AVUTIL_RESOLVE
#undef DODIDADA_AVCODEC_RESOLVE
}

} // namespace

const AvFunctions* LoadAv(std::string& problem)
{
    std::call_once(loadOnce, Load);
    if (!loaded.complete) {
        problem = loaded.problem;
        return nullptr;
    }
    return &loaded.functions;
}

const AvFunctions& LoadedAv() { return loaded.functions; }

} // namespace dodidada
