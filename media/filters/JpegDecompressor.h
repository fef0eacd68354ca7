// One libjpeg-turbo decompressor for pictures that come from outside (cameras, video files,
// capture files): a fatal error in the data jumps back to the caller instead of ending the
// process, warnings (data it could still get through) stay out of stderr, and every picture after
// the first is decoded by a decompressor made anew. libjpeg keeps the tables a stream defines for
// the next one, so a damaged picture with a broken table after its scan would otherwise break
// every picture after it that brings no tables of its own, as camera pictures do not. Making one
// costs microseconds.
//
// Use, in the function that makes the libjpeg calls (or one of its callers):
//     if (setjmp(jpeg.escape) != 0) { ... jpeg.message ...; jpeg_abort_decompress(&jpeg.info); fail }
//     jpeg.Begin();
//     jpeg_mem_src(&jpeg.info, ...); jpeg_read_header(&jpeg.info, TRUE); ...
// Nothing that needs a destructor may live in the frames a jump leaves.
// A picture libjpeg got through with a warning that means lost picture data (cut short, a
// corrupt entropy segment) leaves that warning in `damage`: the caller decides whether such a
// picture is worth keeping (a camera's is not).
//
// Threads: one thread at a time.
#pragma once

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE

#include <jpeglib.h>

namespace media {

class JpegDecompressor {
public:
    JpegDecompressor();
    ~JpegDecompressor();
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;

    // Before each picture, with the escape set: a failure to make the decompressor anew (out of
    // memory) jumps back like a damaged picture.
    void Begin();

    jpeg_decompress_struct info{};
    std::jmp_buf escape{};               // where a fatal error lands
    char message[JMSG_LENGTH_MAX] = {};  // what it said
    int damage = 0;                      // the picture's first lost-data warning (JWRN_*), 0 when none
    char damageMessage[JMSG_LENGTH_MAX] = {}; // and its text

private:
    jpeg_error_mgr errors{};
    void Create();

    bool used = false;    // a picture has been decoded: the next one gets a new decompressor
    bool created = false; // jpeg_create_decompress came back
};

} // namespace media
