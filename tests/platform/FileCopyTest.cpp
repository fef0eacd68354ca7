// Range copies between files, in the kernel and through the fallback buffer (another file system).
#include "platform/FileCopy.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

std::string Pattern(size_t size)
{
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>(i * 7 + i / 251);
    }
    return text;
}

TEST(FileCopy, CopiesRangesAtOffsetsAndStopsWhereTheSourceEnds)
{
    testing_support::TempDir source;
    std::vector<std::string> targets = {source.Path()}; // same file system
    if (std::filesystem::is_directory("/dev/shm") && source.Path().rfind("/dev/shm", 0) != 0) {
        targets.push_back("/dev/shm/"); // another one: the kernel may refuse, the buffer takes over
    }
    const std::string bytes = Pattern(3 << 20);
    source.Write("in", bytes);
    for (const std::string& folder : targets) {
        const std::string outPath = folder + "tavrel-filecopy-test-out";
        platform::File in(source.File("in"), platform::File::Mode::Read);
        platform::File out(outPath, platform::File::Mode::CreateAlways);
        ASSERT_TRUE(in.IsOpen() && out.IsOpen());
        platform::FileRangeCopier copier;
        EXPECT_EQ(2000000, copier.Copy(in, 1000, out, 16, 2000000)) << folder;
        // Asked for more than the source holds: what there is.
        EXPECT_EQ(static_cast<int64_t>(bytes.size() - 3000000), copier.Copy(in, 3000000, out, 2000016, 500000));
        EXPECT_EQ(0, copier.Copy(in, bytes.size() + 10, out, 0, 100));

        std::string written(static_cast<size_t>(out.Size()), '\0');
        ASSERT_EQ(out.Size(), out.ReadAt(written.data(), written.size(), 0));
        EXPECT_EQ(std::string(16, '\0'), written.substr(0, 16));
        EXPECT_TRUE(written.substr(16, 2000000) == bytes.substr(1000, 2000000)) << folder;
        EXPECT_TRUE(written.substr(2000016) == bytes.substr(3000000)) << folder;

        ASSERT_TRUE(platform::TruncateFile(out, 20));
        EXPECT_EQ(20, out.Size());
        out.Close();
        platform::DeleteFile(outPath);
    }
}

} // namespace
