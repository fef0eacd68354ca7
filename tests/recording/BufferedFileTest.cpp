// The buffered writer: what reaches the file and when, hand-overs, direct writes, the header
// patch, a slow disk and a failing one.
#include "recording/BufferedFile.h"

#include "foundation/Util.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using testing_support::LogCapture;
using testing_support::ReadBytes;
using testing_support::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

// Returns 0 when stat fails, so a file that does not exist yet reads the same as an empty one.
uint64_t DiskSize(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Bytes that differ from write to write, so that a misplaced block shows.
Bytes Pattern(size_t n, uint8_t seed)
{
    // Byte i is the low 8 bits of seed*31 + i*7 + (i >> 8). The i >> 8 term shifts the sequence
    // every 256 bytes. With seed 1, byte 0 is 31 and byte 256 is 1824 mod 256 = 32, so a block
    // landed 256 bytes off still mismatches.
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<uint8_t>(seed * 31 + i * 7 + (i >> 8));
    }
    return bytes;
}

// The flush thread writes at its own pace: wait (boundedly) for the disk to show the bytes.
bool WaitForDiskSize(const std::string& path, uint64_t expected)
{
    // Polls up to 1000 times at 10 ms, about ten seconds. The final check after the loop also
    // catches a size reached during the last sleep.
    for (int i = 0; i < 1000 && DiskSize(path) != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return DiskSize(path) == expected;
}

} // namespace

TEST(BufferedFileTest, ContextSizeFollowsBufferSizeAndContextCount)
{
    struct Case {
        uint32_t bufferKb;
        bool thread;
        size_t contextBytes;
    };
    // The thread flag selects two contexts. 512 KB then gives two of 262144 bytes, and without the
    // thread one of 524288. Halving alone does not explain the small sizes: 3 KB expects 1024
    // rather than 1536, and 1 KB expects 0.
    const Case cases[] = {{512, true, 262144}, {512, false, 524288}, {3, true, 1024}, {1, true, 0}};
    TempDir dir;
    for (const Case& c : cases) {
        BufferedFile file(Util::AnsiToUnicode(dir.File("a.bin")), c.bufferKb, c.thread);
        ASSERT_TRUE(file.isOpened());
        EXPECT_EQ(file.contextSize(), c.contextBytes) << c.bufferKb << " KB, thread " << c.thread;
    }
}

class BufferedFileModes : public testing::TestWithParam<bool> {
protected:
    TempDir dir;
    std::string path = dir.File("out.bin");
};

INSTANTIATE_TEST_SUITE_P(Contexts, BufferedFileModes, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Two" : "One"; });

TEST_P(BufferedFileModes, WriteOfExactlyTheFreeRoomStaysBufferedOneByteMoreHandsOver)
{
    BufferedFile file(Util::AnsiToUnicode(path), 2, GetParam());
    const size_t room = file.contextSize();
    // The first and exact writes together fill the context to exactly contextSize() bytes. The
    // single extra byte is the first that does not fit.
    const Bytes first = Pattern(room - 10, 1), exact = Pattern(10, 2), extra = Pattern(1, 3);

    file.write(first.data(), 1, first.size());
    file.write(exact.data(), 1, exact.size());
    EXPECT_EQ(file.size(), room);
    EXPECT_EQ(DiskSize(path), 0u) << "nothing is handed over while the bytes fit";

    file.write(extra.data(), 1, extra.size());
    // Waits instead of checking at once, because in two-context mode a separate flush thread
    // writes the handed-over context at its own pace.
    EXPECT_TRUE(WaitForDiskSize(path, room)) << "the full context went to disk, the extra byte did not";
    EXPECT_EQ(file.size(), room + 1);
}

TEST_P(BufferedFileModes, SizeCountsBytesThatHaveNotReachedTheDisk)
{
    BufferedFile file(Util::AnsiToUnicode(path), 512, GetParam());
    const Bytes header = Pattern(32, 4), record = Pattern(16, 5); // size field, 8 bytes, size field
    EXPECT_EQ(file.size(), 0u);
    file.write(header.data(), 1, header.size());
    // write takes an element size and a count: 4 elements of 4 bytes add 16 bytes, so size()
    // becomes 32 + 16 = 48.
    file.write(record.data(), 4, 4);
    EXPECT_EQ(file.size(), 48u);
    EXPECT_EQ(DiskSize(path), 0u);
    // Flush returns only once the bytes are on disk, even with the flush thread. The next line
    // therefore checks without WaitForDiskSize.
    file.flush();
    EXPECT_EQ(DiskSize(path), 48u);
    EXPECT_EQ(file.size(), 48u);
}

TEST_P(BufferedFileModes, WritesLargerThanAContextKeepAppendOrder)
{
    for (uint32_t bufferKb : {2u, 1u}) { // 1 KB with two contexts leaves contexts of 0 bytes
        Bytes expected;
        {
            BufferedFile file(Util::AnsiToUnicode(path), bufferKb, GetParam());
            ASSERT_TRUE(file.isOpened());
            uint8_t seed = 10;
            // With a 1 KB or 2 KB buffer, 5000 and 3000 exceed any context, 1 and 10 fit, and 0
            // checks that an empty write changes nothing.
            for (size_t n : {100u, 5000u, 10u, 3000u, 1u, 0u, 700u}) {
                const Bytes chunk = Pattern(n, seed++);
                file.write(chunk.data(), 1, chunk.size());
                expected.insert(expected.end(), chunk.begin(), chunk.end());
            }
            EXPECT_EQ(file.size(), expected.size());
        }
        // Read only after the writer left its scope, so the destructor must have written whatever
        // was still buffered.
        EXPECT_EQ(ReadBytes(path), expected) << bufferKb << " KB";
    }
}

TEST(BufferedFileTest, OneContextHandsALargeAppendToTheDiskWhenNothingIsBuffered)
{
    TempDir dir;
    const std::string path = dir.File("out.bin");
    Bytes expected;
    {
        BufferedFile file(Util::AnsiToUnicode(path), 512, false);
        const Bytes large = Pattern(64 * 1024, 1), small = Pattern(100, 2), next = Pattern(64 * 1024, 3);
        file.write(large.data(), 1, large.size());
        // Although 64 KB fits in the 512 KB context, the test expects it on disk right after the
        // call, because the buffer was empty.
        EXPECT_EQ(DiskSize(path), large.size()) << "written as it came, not copied";
        file.write(small.data(), 1, small.size());
        file.write(next.data(), 1, next.size());
        // Once the 100 small bytes are buffered, the next 64 KB must stay behind them. Writing it
        // straight to disk would put it before them in the file.
        EXPECT_EQ(DiskSize(path), large.size()) << "behind buffered bytes a large append is buffered too";
        EXPECT_EQ(file.size(), large.size() + small.size() + next.size());
        for (const Bytes* b : {&large, &small, &next}) {
            expected.insert(expected.end(), b->begin(), b->end());
        }
    }
    EXPECT_EQ(ReadBytes(path), expected);
}

TEST_P(BufferedFileModes, FlushThenPatchChangesBytesInPlace)
{
    const Bytes head = Pattern(48, 6), patch = {0x20, 0xA1, 0x07, 0x00};
    Bytes expected = head;
    std::copy(patch.begin(), patch.end(), expected.begin() + 12);
    {
        // The owner's own way: flush, then seek the underlying file.
        BufferedFile file(Util::AnsiToUnicode(path), 512, GetParam());
        file.write(head.data(), 1, head.size());
        // Flushing before seeking matters: buffered bytes written after the seek would land at the
        // patched offset rather than at the end.
        file.flush();
        ASSERT_TRUE(file.file().Seek(12, SEEK_SET));
        ASSERT_TRUE(file.file().Write(patch.data(), patch.size()));
    }
    EXPECT_EQ(ReadBytes(path), expected);
    {
        // writeAt flushes by itself and leaves the append position at the end.
        BufferedFile file(Util::AnsiToUnicode(path), 512, GetParam());
        file.write(head.data(), 1, head.size());
        EXPECT_TRUE(file.writeAt(12, patch.data(), patch.size()));
        file.write(head.data(), 1, 4);
        EXPECT_TRUE(file.isHealthy());
    }
    expected.insert(expected.end(), head.begin(), head.begin() + 4);
    EXPECT_EQ(ReadBytes(path), expected);
}

TEST_P(BufferedFileModes, FailedWritesAreReportedOnceAndMarkTheFileUnhealthy)
{
    // Writes to /dev/full fail for lack of space, which stands in for a full disk.
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    LogCapture log;
    BufferedFile file(L"/dev/full", 4, GetParam());
    ASSERT_TRUE(file.isOpened());
    EXPECT_TRUE(file.isHealthy());
    const Bytes chunk = Pattern(1500, 7);
    for (int i = 0; i < 10; ++i) {
        file.write(chunk.data(), 1, chunk.size());
    }
    file.flush();
    EXPECT_FALSE(file.isHealthy());
    EXPECT_EQ(file.size(), 15000u) << "size still counts what was appended";
    EXPECT_EQ(log.Count("ASSERT Failed to write file: '/dev/full' (0x80070070"), 1u);
    const uint8_t patch[4] = {1, 2, 3, 4};
    // Once the file is unhealthy, writeAt reports failure instead of patching.
    EXPECT_FALSE(file.writeAt(12, patch, sizeof patch));
}

TEST(BufferedFileTest, FileThatCannotBeCreatedLeavesTheWriterClosed)
{
    LogCapture log;
    TempDir dir;
    // The parent folder missing does not exist, so creation fails.
    const std::string path = dir.File("missing/x.cpt");
    BufferedFile file(Util::AnsiToUnicode(path), 512, true);
    EXPECT_FALSE(file.isOpened());
    EXPECT_TRUE(log.Contains("ASSERT Failed to open file: '" + path + "' (0x80070002"));
    EXPECT_TRUE(log.Contains(". Condition: file"));
    const uint8_t byte = 1;
    // On a writer that never opened, write and flush do nothing: size stays 0 and writeAt returns
    // false.
    file.write(&byte, 1, 1);
    file.flush();
    EXPECT_EQ(file.size(), 0u);
    EXPECT_FALSE(file.writeAt(0, &byte, 1));
}

// One producer, many writes of every size around the context size, and another thread asking
// for size meanwhile: the file must hold exactly what was appended, in order; also while the
// flush thread keeps taking partly filled contexts on its own for the periodic sync, racing the
// producer's own hand-overs.
TEST(BufferedFileTest, TwoContextsManyWritesGiveBackExactlyWhatWasWritten)
{
    // The whole run is repeated for two sync intervals, each in a fresh folder.
    for (const int syncMs : {0, 1}) {
        TempDir dir;
        const std::string path = dir.File("many.bin");
        Bytes expected;
        std::mt19937 random(1234);
        // Sizes from 0 to 40000 against 32768-byte contexts. Some writes fit in the free room,
        // some overflow it, and some exceed a whole context.
        std::uniform_int_distribution<size_t> sizeOf(0, 40000); // contexts of 32768 bytes
        {
            BufferedFile file(Util::AnsiToUnicode(path), 64, true);
            ASSERT_EQ(file.contextSize(), 32768u);
            file.syncEvery(std::chrono::milliseconds(syncMs));
            std::atomic<bool> done{false};
            std::atomic<bool> shrank{false};
            // Reads size() concurrently without pause. shrank latches true if any reading is lower
            // than the previous one, since size() must only grow.
            std::thread watcher([&] {
                uint64_t last = 0;
                while (!done.load()) {
                    const uint64_t now = file.size();
                    shrank = shrank || now < last;
                    last = now;
                }
            });
            for (int i = 0; i < 1500; ++i) {
                const Bytes chunk = Pattern(sizeOf(random), static_cast<uint8_t>(i));
                file.write(chunk.data(), 1, chunk.size());
                expected.insert(expected.end(), chunk.begin(), chunk.end());
                // At i = 499, 999 and 1499, flush and require the disk to hold everything appended
                // so far.
                if (i % 500 == 499) {
                    file.flush();
                    EXPECT_EQ(DiskSize(path), expected.size()) << "sync every " << syncMs << " ms";
                }
            }
            done = true;
            watcher.join();
            EXPECT_FALSE(shrank.load());
            EXPECT_EQ(file.size(), expected.size());
            EXPECT_TRUE(file.isHealthy());
        }
        EXPECT_EQ(ReadBytes(path), expected) << "sync every " << syncMs << " ms";
    }
}

// A disk that stops taking bytes: the producer warns after five seconds and keeps waiting rather
// than writing into a context that is still being written.
TEST(BufferedFileTest, SlowFlushIsWarnedAboutAndWaitedFor)
{
    LogCapture log;
    TempDir dir;
    const std::string fifo = dir.File("slow.fifo");
    // A FIFO that nobody reads fills after its pipe capacity, so the writer blocks like a disk
    // that stopped taking bytes.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Bytes expected;
    std::atomic<bool> producerDone{false};
    auto file = std::make_unique<BufferedFile>(Util::AnsiToUnicode(fifo), 1024, true); // 512 KB contexts, pipe holds 64 KB
    ASSERT_TRUE(file->isOpened());
    const size_t room = file->contextSize();
    // Seeds 1 and 3 give room bytes, seeds 2 and 4 one byte each, so expected holds 2 * room + 2
    // bytes.
    for (uint8_t seed : {1, 2, 3, 4}) {
        const Bytes chunk = Pattern(seed % 2 ? room : 1, seed);
        expected.insert(expected.end(), chunk.begin(), chunk.end());
    }
    std::thread producer([&] {
        size_t at = 0;
        // The same 2 * room + 2 bytes are split differently. Write 1 fills context A exactly and
        // write 2 hands A over. Write 3 brings B to room, and write 4 must then hand B over while
        // A is still blocked. The min clamps the final write to the bytes left.
        for (size_t n : {room, size_t{1}, room - 1, size_t{1}, size_t{1}}) {
            // The fourth write hands over while the first context is stuck in the pipe.
            n = std::min(n, expected.size() - at);
            file->write(expected.data() + at, 1, n);
            at += n;
        }
        // The writer is destroyed on the producer thread, so its final flush also blocks there.
        // producerDone turns true only after everything has drained.
        file.reset();
        producerDone = true;
    });
    // Allows up to 15 s, three times the five-second warning delay.
    for (int i = 0; i < 1500 && !log.Contains("!!! Flushing took too long..."); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(log.Contains("!!! Flushing took too long..."));
    EXPECT_FALSE(producerDone.load()) << "the producer must still be waiting";

    const int in = ::open(fifo.c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    Bytes got;
    uint8_t buffer[65536];
    // Reads until every expected byte arrived or read reports end of file or an error. Reading is
    // what lets the stuck flush thread and then the producer finish.
    while (got.size() < expected.size()) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        got.insert(got.end(), buffer, buffer + n);
    }
    ::close(in);
    producer.join();
    EXPECT_TRUE(producerDone.load());
    // Matches the text without the !!! prefix. Across the whole stall the warning must appear
    // exactly once.
    EXPECT_EQ(log.Count("Flushing took too long..."), 1u);
    EXPECT_EQ(got, expected);
}

TEST(BufferedFileTest, ExclusiveCreationLeavesAnExistingFileAlone)
{
    TempDir dir;
    LogCapture log;
    dir.Write("taken.cpt", "kept");
    {
        // The fourth argument asks for exclusive creation. With the name taken, opening fails and
        // the existing content "kept" is left untouched.
        BufferedFile file(Util::AnsiToUnicode(dir.File("taken.cpt")), 8, true, true);
        EXPECT_FALSE(file.isOpened());
    }
    EXPECT_EQ(dir.Read("taken.cpt"), "kept");
    EXPECT_TRUE(log.Contains("Failed to open file: '" + dir.File("taken.cpt") + "'"));
    BufferedFile fresh(Util::AnsiToUnicode(dir.File("new.cpt")), 8, true, true);
    EXPECT_TRUE(fresh.isOpened());
}

// A power cut loses at most the sync interval: a buffer that is nowhere near full still reaches
// the file, and again after every later append, without a flush from the producer.
TEST(BufferedFileTest, PeriodicSyncHandsAPartlyFilledBufferToTheDisk)
{
    TempDir dir;
    const std::string path = dir.File("synced.cpt");
    BufferedFile file(Util::AnsiToUnicode(path), 512, true);
    // Every 20 ms the flush thread takes a partly filled context on its own, without waiting for
    // the producer.
    file.syncEvery(std::chrono::milliseconds(20));
    const Bytes first = Pattern(100, 1), second = Pattern(3000, 2);
    file.write(first.data(), 1, first.size());
    // Only 100 of 524288 bytes are buffered, yet they must reach disk without any flush call.
    EXPECT_TRUE(WaitForDiskSize(path, 100));
    file.write(second.data(), 1, second.size());
    EXPECT_TRUE(WaitForDiskSize(path, 3100));
    EXPECT_EQ(file.size(), 3100u);
    EXPECT_TRUE(file.isHealthy());
    Bytes expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(ReadBytes(path), expected);
    // Appends keep working after the thread took contexts on its own.
    file.write(first.data(), 1, first.size());
    file.flush();
    EXPECT_EQ(DiskSize(path), 3200u);
}
