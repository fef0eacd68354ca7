// The codec library stays loaded for the whole fuzzing process: libFuzzer keeps counters in
// every loaded module and would touch them after an unload, and the library's own lasting
// allocations would look leaked once it is gone.
#pragma once

#include "FuzzSupport.h"

#include "dodidada/dodidada.h"

namespace fuzz {

// The library's table, loaded on first use and never released.
inline const VideoAPI& CodecLibrary()
{
    static VideoAPI api{};
    static VideoAPIHandle* handle = [] {
        auto* loaded = new VideoAPIHandle; // never released: the library stays loaded
        FUZZ_CHECK(GetVideoAPI(&api, loaded));
        return loaded;
    }();
    (void)handle;
    return api;
}

} // namespace fuzz

// Loads the codec library before the first input.
#define FUZZ_KEEP_CODEC_LIBRARY                                  \
    extern "C" int LLVMFuzzerInitialize(int*, char***)           \
    {                                                            \
        fuzz::CodecLibrary();                                    \
        return 0;                                                \
    }
