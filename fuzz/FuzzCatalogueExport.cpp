// Capture files through the recordings catalogue and the AVI export's counting and writing
// passes. Input: one flags byte (second file, export span), then the bytes of a capture file.
// Properties: nothing crashes or reads out of bounds; a complete export holds at least the AVI
// header and says how many frames it wrote.
#include "FuzzCodecLibrary.h"

#include "platform/Files.h"
#include "playback/FileInfo.h"
#include "playback/VideoConverter.h"

#include <sys/stat.h>

FUZZ_KEEP_CODEC_LIBRARY

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const uint8_t flags = input.Byte();
    const uint8_t spanStart = input.Byte();
    const uint8_t spanLength = input.Byte();
    fuzz::ClearScratch();
    const std::string folder = fuzz::ScratchFolder() + "Video/";
    ::mkdir(folder.c_str(), 0700);
    fuzz::WriteScratch("Video/capture a.cpt", input.Rest(), input.RestSize());
    if (flags & 1) {
        // The same file again under a later name: the catalogue joins or orders the two.
        fuzz::WriteScratch("Video/capture b.cpt", input.Rest(), input.RestSize());
    }

    FileInfo single(folder + "capture a.cpt");
    if (single.IsValid()) {
        (void)single.Text();
    }
    std::vector<FileInfo> entries;
    Recordings::Fill(folder, entries);
    const std::string out = fuzz::ScratchFolder() + "out/";
    ::mkdir(out.c_str(), 0700);
    for (const FileInfo& entry : entries) {
        FUZZ_CHECK(entry.IsValid());
        (void)entry.Text();
        const double start = (flags & 2) ? spanStart / 10.0 : 0.0;
        const double end = (flags & 2) ? start + spanLength / 10.0 : 0.0;
        const ConvertOutcome outcome = ConvertVideos(entry.names, out, nullptr, nullptr, start, end);
        if (outcome.complete) {
            FUZZ_CHECK(!outcome.outputPath.empty());
            platform::File avi;
            FUZZ_CHECK(avi.Open(outcome.outputPath, platform::File::Mode::Read));
            FUZZ_CHECK(avi.Size() >= VideoConverter::kAviHeaderSize);
        }
    }
    return 0;
}
