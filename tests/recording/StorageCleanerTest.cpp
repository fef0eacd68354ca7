// Deleting the oldest capture files beyond the budget, and empty ones.
#include "recording/StorageCleaner.h"
#include "recording/CaptureFileWriter.h"
#include "support/CaptureFixture.h"
#include "support/FakeVolume.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using testing_support::FakeVolume;
using testing_support::LogCapture;
using testing_support::TempDir;

namespace {

// Sizes below are given in kilobytes of 1024 bytes.
constexpr uint64_t KB = 1024;

// One capture file to create, and whether it must still exist after cleaning.
struct Fixture {
    const char* name;
    uint64_t kilobytes;
    bool kept;
};

// The capture files of the folder (it also holds the recording-order journal).
std::vector<std::string> CaptureFiles(const TempDir& dir)
{
    std::vector<std::string> names = dir.List();
    std::erase_if(names, [](const std::string& name) { return !name.ends_with(".cpt"); });
    return names;
}

// Both limits are converted to bytes; passing 0 gives 0, which the free-space test uses for no
// budget.
StorageLimits::Limits Budget(uint64_t perFileKb, uint64_t budgetKb)
{
    StorageLimits::Limits limits;
    limits.maxFileSize = perFileKb * KB;
    limits.maxTotalSize = budgetKb * KB;
    return limits;
}

// Creates a Video folder holding the files at the given sizes plus notes.txt, which does not match
// the capture pattern and must survive. It then checks which files remain, that the log opens and
// closes with the cleaning lines, and that one removal line is logged per deleted file.
void CleanAndCheck(const std::vector<Fixture>& files, uint64_t perFileKb, uint64_t budgetKb)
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
    StorageCleaner::CleanFileStorage(dir.Path() + "Video\\capture %04d.%02d.%02d.cpt", Budget(perFileKb, budgetKb));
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
    // Count matches substrings, so three spaces here also match the longer indent of the real
    // line.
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

TEST(StorageCleaner, BudgetsBeyondFourGigabytesAreHonoured)
{
    // Sparse files of gigabytes. Held in 32 bits, 4 GiB became 0 (nothing ever deleted) and
    // 4,194,560 kB became 256 kB (nearly everything deleted).
    constexpr uint64_t GiB = 1024 * 1024; // in kB
    struct Case {
        uint64_t perFileKb, budgetKb;
        std::vector<Fixture> files; // newest first
    };
    // Running totals start from the per-file limit. In the first case 1 GiB plus the files gives
    // 2, 3 and 4 GiB, equal to the budget and kept, and then 5 GiB. In the third case the total
    // reaches 30 GiB plus 16 MiB, and the 2 GiB file takes it to 32 GiB plus 16 MiB, past 32 GiB.
    const Case cases[] = {
        {GiB, 4 * GiB,
         {{"capture 2026.12.04.cpt", GiB, true},
          {"capture 2026.12.03.cpt", GiB, true},
          {"capture 2026.12.02.cpt", GiB, true},
          {"capture 2026.12.01.cpt", GiB, false}}},
        {GiB, 4194560,
         {{"capture 2026.12.04.cpt", GiB, true},
          {"capture 2026.12.03.cpt", GiB, true},
          {"capture 2026.12.02.cpt", GiB, true},
          {"capture 2026.12.01.cpt", 512, false}}}, // 256 kB over
        {16384, 32 * GiB,
         {{"capture 2026.12.04.cpt", 10 * GiB, true},
          {"capture 2026.12.03.cpt", 10 * GiB, true},
          {"capture 2026.12.02.cpt", 10 * GiB, true},
          {"capture 2026.12.01.cpt", 2 * GiB, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budgetKb);
        CleanAndCheck(c.files, c.perFileKb, c.budgetKb);
    }
}

TEST(StorageCleaner, EmptyFileIsDeletedWithinBudget)
{
    // The 10 kB file plus the 16384 kB per-file limit is far below the budget, yet the 0-byte file
    // is removed.
    CleanAndCheck({{"capture 2026.12.02.cpt", 10, true}, {"capture 2026.12.01.cpt", 0, false}}, 16384, 51200);
}

TEST(StorageCleaner, RemovalLineNamesPathAndSize)
{
    TempDir dir;
    LogCapture log;
    dir.Write("a.cpt", std::string(100, 'x'));
    dir.Write("b.cpt", std::string(100, 'x'));
    StorageLimits::Limits limits;
    // With a 100-byte per-file limit, b.cpt brings the total to 200, within 250, and a.cpt would
    // bring it to 300, so only a.cpt goes. Its line gives the full path in quotes and the size in
    // bytes.
    limits.maxFileSize = 100, limits.maxTotalSize = 250;
    StorageCleaner::CleanFileStorage(dir.Path() + "%d.cpt", limits);
    EXPECT_EQ(log.Matching("Removing"), std::vector<std::string>{"       Removing file: '" + dir.File("a.cpt") +
                                                                    "' (100 bytes long)"});
    EXPECT_TRUE(std::filesystem::exists(dir.File("b.cpt")));
}

TEST(StorageCleaner, MissingFolderIsReportedAndHarmless)
{
    TempDir dir;
    LogCapture log;
    // The pattern points into a folder that does not exist. The search error is logged and
    // cleaning still ends with its closing line.
    StorageCleaner::CleanFileStorage(dir.Path() + "gone/%d.cpt", Budget(1, 1));
    EXPECT_TRUE(log.Contains("Error starting file search with mask"));
    EXPECT_EQ(log.Lines().back(), "    File storage cleaned");
}

TEST(StorageCleaner, TheFileBeingWrittenIsNeitherCountedNorDeleted)
{
    TempDir dir;
    LogCapture log;
    dir.Write("3.cpt", ""); // being written: empty so far
    dir.Write("2.cpt", std::string(100, 'x'));
    dir.Write("1.cpt", std::string(100, 'x'));
    StorageLimits::Limits limits;
    limits.maxFileSize = 100, limits.maxTotalSize = 250;
    // 3.cpt is passed as the file in progress. 100 + 100 for 2.cpt stays within 250, while 1.cpt
    // would reach 300 and is removed. 3.cpt stays, although empty files are otherwise deleted.
    StorageCleaner::CleanFileStorage(dir.Path() + "%d.cpt", limits, {dir.File("3.cpt")});
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"2.cpt", "3.cpt"}));
}

// A file begun by a writer of this process is left alone even when the caller did not name it:
// the capturer's cleaning runs on the storage worker while the next file may be begun.
TEST(StorageCleaner, AFileAWriterJustBeganIsNotDeletedAsAnEmptyLeftover)
{
    TempDir dir;
    LogCapture log;
    const std::string pattern = dir.Path() + "capture %04d.%02d.%02d %02d-%02d-%02d - %04d.%02d.%02d %02d-%02d-%02d.cpt";
    dir.Write("capture 2026.01.01 10-00-00 - 2026.01.01 10-00-10.cpt", std::string(100, 'x'));
    const std::unique_ptr<CaptureFileWriter> writer =
        CaptureFileWriter::Create(pattern, 134000000000000000ull, CaptureFileWriter::Options{});
    ASSERT_TRUE(writer);
    ASSERT_EQ(CaptureFiles(dir).size(), 2u) << "the writer's file exists, empty so far";
    StorageLimits::Limits limits;
    limits.maxFileSize = 100, limits.maxTotalSize = 1000;
    limits.reserve = UINT64_MAX; // the free-space guard wants everything it may take
    // The writer's file is not passed in here, so its survival comes from the cleaner alone.
    StorageCleaner::CleanFileStorage(pattern, limits);
    EXPECT_TRUE(std::filesystem::exists(writer->Name()));
    EXPECT_FALSE(log.Contains("Removing file")) << "nothing else is deletable either";
}

// The free-space guard on a small volume: oldest capture files go until the reserve is free, and
// nothing else is touched.
TEST(StorageCleaner, FreeSpaceBelowTheReserveDeletesTheOldestCaptureFilesOnly)
{
    struct Case {
        const char* what;
        uint64_t capacityKb, reserveKb, budgetKb, otherKb;
        std::vector<Fixture> files; // newest first
        bool belowAfter;            // the reserve could not be met
    };
    // In the first case, 800 kB of recordings and 450 kB of notes on 1300 kB leave 50 kB free.
    // Removing the two oldest frees 400 kB, giving 450 kB against the 300 kB reserve. The last
    // case reaches only 250 kB after the oldest goes, and the newest stays.
    const Case cases[] = {
        {"no budget: the oldest go until the reserve is free", 1300, 300, 0, 450,
         {{"capture 2026.12.04.cpt", 200, true},
          {"capture 2026.12.03.cpt", 200, true},
          {"capture 2026.12.02.cpt", 200, false},
          {"capture 2026.12.01.cpt", 200, false}},
         false},
        {"a budget larger than the disk", 1300, 300, 100000, 450,
         {{"capture 2026.12.04.cpt", 200, true},
          {"capture 2026.12.03.cpt", 200, true},
          {"capture 2026.12.02.cpt", 200, false},
          {"capture 2026.12.01.cpt", 200, false}},
         false},
        {"enough free: nothing deleted", 2000, 300, 0, 150,
         {{"capture 2026.12.02.cpt", 200, true}, {"capture 2026.12.01.cpt", 200, true}}, false},
        {"other files fill the disk: the newest recording stays", 1300, 300, 0, 850,
         {{"capture 2026.12.02.cpt", 200, true}, {"capture 2026.12.01.cpt", 200, false}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        LogCapture log;
        std::filesystem::create_directory(dir.File("Video"));
        for (const Fixture& f : c.files) {
            dir.Write("Video/" + std::string(f.name), std::string(f.kilobytes * KB, 'v'));
        }
        dir.Write("Video/notes.txt", std::string(c.otherKb * KB, 'n'));
        FakeVolume volume(dir.File("Video"), c.capacityKb * KB);
        // A budget of 0 also sets a per-file limit of 0; otherwise each file gets 16 kB.
        StorageLimits::Limits limits = Budget(c.budgetKb ? 16 : 0, c.budgetKb);
        limits.reserve = c.reserveKb * KB;
        StorageCleaner::CleanFileStorage(dir.Path() + "Video/capture %04d.%02d.%02d.cpt", limits);
        std::vector<std::string> removedOrder;
        // Collects the removal lines in the order they were logged.
        for (const std::string& line : log.Matching("   Removing file: '")) {
            removedOrder.push_back(line);
        }
        std::vector<std::string> expectedOrder;
        // Walking the files backwards lists them oldest first, the order the removals must follow.
        for (auto f = c.files.rbegin(); f != c.files.rend(); ++f) {
            EXPECT_EQ(std::filesystem::exists(dir.File("Video/" + std::string(f->name))), f->kept) << f->name;
            if (!f->kept) {
                expectedOrder.push_back("       Removing file: '" + dir.File("Video/" + std::string(f->name)) + "' (" +
                                        std::to_string(f->kilobytes * KB) + " bytes long)");
            }
        }
        EXPECT_EQ(removedOrder, expectedOrder) << "oldest first";
        EXPECT_TRUE(std::filesystem::exists(dir.File("Video/notes.txt")));
        // The warning appears once when anything was removed or the reserve stayed out of reach,
        // and not at all otherwise.
        EXPECT_EQ(log.Count("Free space below the reserve: "), expectedOrder.empty() && !c.belowAfter ? 0u : 1u);
        EXPECT_EQ(log.Contains("No recording left to delete"), c.belowAfter);
    }
}

// The reserve never asks for more than a quarter of the card, whatever the per-file limit; and the
// newest recording is not deleted for a file that holds less than a second.
TEST(StorageCleaner, TheReserveIsBoundedAndTheNewestWholeRecordingStays)
{
    constexpr uint64_t GB = 1024 * 1024 * KB;
    constexpr uint64_t kSecond = 10000000;
    const uint64_t t = 134101728000000000ull;
    struct Case {
        const char* what;
        uint64_t capacity, otherBytes, maxFileSize, reserve;
        uint64_t newestSpan; // of the newest file, 100-ns units
        bool olderKept;
    };
    // In the last two cases, 600 kB of other data and over 200 kB of recordings on 1000 kB leave
    // less than the 240 kB reserve. That reserve is under a quarter of the card, so it is not
    // capped. Only whether the newest file spans a full second decides whether the older recording
    // may go.
    const Case cases[] = {
        // 40 GB files ask for an 80 GB reserve on a card with 77 GB free: a quarter (25 GB) is kept.
        {"huge per-file limit", 100 * GB, 23 * GB, 40 * GB, 80 * GB, 5 * kSecond, true},
        {"a file that failed within a second is not the newest recording", 1000 * KB, 600 * KB, 0, 240 * KB, kSecond / 3, true},
        {"a newest file of a second or more is", 1000 * KB, 600 * KB, 0, 240 * KB, kSecond, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        LogCapture log;
        std::filesystem::create_directory(dir.File("Video"));
        // Writes one capture file with the given start and end times and a single frame of `bytes`
        // bytes; ASSERT is allowed because the lambda returns void.
        const auto write = [&](const std::string& name, uint64_t start, uint64_t end, uint32_t bytes) {
            testing_support::CaptureSpec spec;
            spec.startTime = start;
            spec.endTime = end;
            ASSERT_TRUE(testing_support::WriteCaptureFile(dir.File("Video/" + name), spec,
                                                          {testing_support::PatternFrame(bytes, 0)}));
        };
        // This recording is 11 seconds long. The newest file starts 60 seconds after it, with the
        // span each case chooses.
        write("capture 2026.12.13 00-00-00.cpt", t, t + 11 * kSecond, 200 * KB); // the last run, whole
        write("capture 2026.12.13 00-01-00.cpt", t + 60 * kSecond, t + 60 * kSecond + c.newestSpan, 9 * KB);
        dir.Write("Video/other.bin", "");
        std::filesystem::resize_file(dir.File("Video/other.bin"), c.otherBytes); // sparse: counted, not stored
        FakeVolume volume(dir.File("Video"), c.capacity);
        // There is no budget. The per-file limit is non-zero only in the first case, where 40 GB
        // still leaves the cap at 25 GB.
        StorageLimits::Limits limits = Budget(0, 0);
        limits.maxFileSize = c.maxFileSize;
        limits.reserve = c.reserve;
        StorageCleaner::CleanFileStorage(dir.Path() + "Video/capture %04d.%02d.%02d %02d-%02d-%02d.cpt", limits);
        EXPECT_EQ(std::filesystem::exists(dir.File("Video/capture 2026.12.13 00-00-00.cpt")), c.olderKept);
        EXPECT_TRUE(std::filesystem::exists(dir.File("Video/other.bin")));
    }
    // 80 GB asked on a 100 GB volume is capped at a quarter, 25 GB. 300 kB on 2000 kB is below the
    // 500 kB quarter and is returned unchanged.
    EXPECT_EQ(StorageLimits::ReserveOnVolume(80 * GB, 100 * GB), 25 * GB);
    EXPECT_EQ(StorageLimits::ReserveOnVolume(300 * KB, 2000 * KB), 300 * KB);
}

} // namespace
