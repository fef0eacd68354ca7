// Range copies between files, in the kernel and through the fallback buffer (another file system).
#include "platform/FileCopy.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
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
        EXPECT_EQ(2000000u, copier.Copy(in, 1000, out, 16, 2000000)) << folder;
        // Asked for more than the source holds: what there is, and no failure.
        EXPECT_EQ(bytes.size() - 3000000, copier.Copy(in, 3000000, out, 2000016, 500000));
        EXPECT_FALSE(copier.Failed());
        EXPECT_EQ(0u, copier.Copy(in, bytes.size() + 10, out, 0, 100));
        EXPECT_FALSE(copier.Failed());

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

// A target that cannot grow (a full disk, here a file size limit): what fitted is counted, and
// the failure is the target's, in the kernel and through the buffer alike.
TEST(FileCopy, ATargetThatCannotGrowIsAWriteFailure)
{
    testing_support::TempDir source;
    source.Write("in", Pattern(1 << 20));
    std::vector<std::string> targets = {source.Path()};
    if (std::filesystem::is_directory("/dev/shm") && source.Path().rfind("/dev/shm", 0) != 0) {
        targets.push_back("/dev/shm/");
    }
    for (const std::string& folder : targets) {
        const std::string outPath = folder + "tavrel-filecopy-limit-out";
        platform::File in(source.File("in"), platform::File::Mode::Read);
        platform::File out(outPath, platform::File::Mode::CreateAlways);
        struct rlimit saved;
        ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved));
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = 100000; // bytes
        ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
        platform::FileRangeCopier copier;
        const uint64_t copied = copier.Copy(in, 0, out, 0, 1 << 20);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_LE(copied, 100000u) << folder;
        EXPECT_TRUE(copier.Failed()) << folder;
        EXPECT_TRUE(copier.WriteFailed()) << folder;
        out.Close();
        platform::DeleteFile(outPath);
    }
}

} // namespace
