// Deleting the oldest capture files beyond the budget, and empty ones.
#include "recording/StorageCleaner.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using testing_support::LogCapture;
using testing_support::TempDir;

namespace {

constexpr uint32_t KB = 1024;

struct Fixture {
    const char* name;
    uint32_t kilobytes;
    bool kept;
};

void CleanAndCheck(const std::vector<Fixture>& files, uint32_t perFileKb, uint32_t budgetKb)
{
    TempDir dir;
    LogCapture log;
    std::filesystem::create_directory(dir.File("Video"));
    for (const Fixture& f : files) {
        // Sparse files: the size on disk is what counts, not the blocks.
        const std::string name = "Video/" + std::string(f.name);
        dir.Write(name, "");
        std::filesystem::resize_file(dir.File(name), static_cast<uintmax_t>(f.kilobytes) * KB);
    }
    dir.Write("Video/notes.txt", "");
    StorageCleaner::CleanFileStorage(dir.Path() + "Video\\capture %04d.%02d.%02d.cpt", perFileKb * KB, budgetKb * KB);
    for (const Fixture& f : files) {
        EXPECT_EQ(std::filesystem::exists(dir.File("Video/" + std::string(f.name))), f.kept) << f.name;
    }
    EXPECT_TRUE(std::filesystem::exists(dir.File("Video/notes.txt")));
    EXPECT_EQ(log.Lines().front(), "    Cleaning file storage");
    EXPECT_EQ(log.Lines().back(), "    File storage cleaned");
    size_t removed = 0;
    for (const Fixture& f : files) {
        removed += f.kept ? 0 : 1;
    }
    EXPECT_EQ(log.Count("   Removing file: '"), removed);
}

TEST(StorageCleaner, OldestBeyondBudgetAreDeleted)
{
    // Newest first: running totals 32768, 49152, 65536, 75536 KB against 51200.
    CleanAndCheck({{"capture 2026.12.04.cpt", 16384, true},
         {"capture 2026.12.03.cpt", 16384, true},
         {"capture 2026.12.02.cpt", 16384, false},
         {"capture 2026.12.01.cpt", 10000, false}},
        16384, 51200);
}

TEST(StorageCleaner, EmptyFileIsDeletedWithinBudget)
{
    CleanAndCheck({{"capture 2026.12.02.cpt", 10, true}, {"capture 2026.12.01.cpt", 0, false}}, 16384, 51200);
}

TEST(StorageCleaner, RemovalLineNamesPathAndSize)
{
    TempDir dir;
    LogCapture log;
    dir.Write("a.cpt", std::string(100, 'x'));
    dir.Write("b.cpt", std::string(100, 'x'));
    StorageCleaner::CleanFileStorage(dir.Path() + "%d.cpt", 100, 250);
    EXPECT_EQ(log.Matching("Removing"), std::vector<std::string>{"       Removing file: '" + dir.File("a.cpt") +
                                                                    "' (100 bytes long)"});
    EXPECT_TRUE(std::filesystem::exists(dir.File("b.cpt")));
}

TEST(StorageCleaner, MissingFolderIsReportedAndHarmless)
{
    TempDir dir;
    LogCapture log;
    StorageCleaner::CleanFileStorage(dir.Path() + "gone/%d.cpt", 1, 1);
    EXPECT_TRUE(log.Contains("Error starting file search with mask"));
    EXPECT_EQ(log.Lines().back(), "    File storage cleaned");
}

} // namespace
