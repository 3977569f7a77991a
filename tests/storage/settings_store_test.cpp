/*
 * Checks that a settings image of fixed size is kept in a primary and a backup file and is found
 * again at the next open. A test lays out the two files below a temporary root, opens the store,
 * changes the image in memory and closes the store before it looks at the files, because a
 * separate writer does the file work and the close waits for it. Whole images are compared, filled
 * with 0x11 for the primary, 0x22 for the backup and 0xFF for the erased state, so a byte from the
 * wrong source shows.
 */
#include "storage/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "os/root.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes filled(size_t size, uint8_t value) {
    return Bytes(size, value);
}

// Reads the store's image in memory, not a file, so it also answers after a close. Use primary()
// and backup() to see what has reached the disk.
Bytes image() {
    Bytes out(SETTINGS_STORE_SIZE);
    EXPECT_TRUE(settings_store_read(0, out.data(), out.size()));
    return out;
}

Bytes bytes_of(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_set(dir_.path().c_str());
        make_dirs(dir_.at("app/data/config"));
        // The file name contains the name of the running test program, so it is built at run time;
        // a fixed name would miss the store's files once the binary was renamed.
        primary_ = dir_.at("app/data/config/") + program_invocation_short_name + "-eeprom.dat";
        backup_ = primary_ + ".old";
    }
    // The store is closed while the root is still set, because closing may write a pending change
    // to the files below it. Tests that have already closed the store may end here too, as a
    // second close does nothing.
    void TearDown() override {
        settings_store_close();
        root_set(nullptr);
    }
    Bytes primary() const { return bytes_of(read_file(primary_)); }
    Bytes backup() const { return bytes_of(read_file(backup_)); }

    TempDir dir_;
    std::string primary_, backup_;
};

TEST_F(StoreTest, OpenTakesTheFirstFileOfExactlyOneImage) {
    constexpr size_t kFull = SETTINGS_STORE_SIZE;
    struct Case {
        const char* name;
        long primary_size, backup_size;  // -1: no file; -2: a directory
        uint8_t expected;                // 0x11 primary, 0x22 backup, 0xFF erased
    };
    // Only the size decides, and it must match exactly: one byte more or less rules a file out,
    // while any content is taken. When neither file fits, the image is erased and not patched
    // together from the pieces.
    const Case cases[] = {
        {"no files", -1, -1, 0xFF},
        {"both whole", kFull, kFull, 0x11},
        {"primary only", kFull, -1, 0x11},
        {"primary one short", kFull - 1, kFull, 0x22},
        {"primary one long", kFull + 1, kFull, 0x22},
        {"primary empty", 0, kFull, 0x22},
        {"primary a directory", -2, kFull, 0x22},
        {"both cut short", 100, kFull - 1, 0xFF},
        {"backup only", -1, kFull, 0x22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // On POSIX systems std::remove also deletes an empty directory, which clears away the one
        // made for the "primary a directory" row before the next row runs.
        std::remove(primary_.c_str());
        std::remove(backup_.c_str());
        if (c.primary_size == -2) make_dirs(primary_);
        // Zero is a real size here and creates an empty file; only the negative codes skip the
        // write.
        if (c.primary_size >= 0) write_file(primary_, filled(c.primary_size, 0x11));
        if (c.backup_size >= 0) write_file(backup_, filled(c.backup_size, 0x22));
        settings_store_open();
        EXPECT_EQ(image(), filled(kFull, c.expected));
        settings_store_close();
    }
}

TEST_F(StoreTest, FirstWriteMakesThePrimaryAndTheSecondTheBackup) {
    settings_store_open();
    const uint8_t first[] = {1, 2, 3};
    ASSERT_TRUE(settings_store_write(10, first, sizeof first));
    settings_store_close();
    Bytes expected = filled(SETTINGS_STORE_SIZE, 0xFF);
    // The first image is 0xFF throughout except for 1, 2, 3 at offsets 10 to 12. No backup
    // appears, since there was no earlier primary to keep.
    std::memcpy(expected.data() + 10, first, sizeof first);
    EXPECT_EQ(primary(), expected);
    EXPECT_FALSE(file_exists(backup_));

    settings_store_open();
    EXPECT_EQ(image(), expected);
    const uint8_t second = 9;
    // The last byte of the image is the highest offset a one-byte write can use. This change moves
    // the previous generation, still held in expected, to the backup.
    ASSERT_TRUE(settings_store_write(SETTINGS_STORE_SIZE - 1, &second, 1));
    settings_store_close();
    EXPECT_EQ(backup(), expected);
    expected.back() = 9;
    EXPECT_EQ(primary(), expected);
}

TEST_F(StoreTest, AChangeJustBeforeCloseReachesTheFile) {
    settings_store_open();
    for (uint32_t round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(settings_store_write(0, &round, sizeof round));
        // There is deliberately no wait between the write and the close: the close itself has to
        // bring the pending change to the file. Twenty rounds give a race with the writer more
        // chances to show.
        settings_store_close();
        // Starts as a value that differs from round in every bit, so it can match only if the
        // file's bytes were copied over it.
        uint32_t stored = ~round;
        const Bytes file = primary();
        ASSERT_EQ(file.size(), SETTINGS_STORE_SIZE);
        std::memcpy(&stored, file.data(), sizeof stored);
        EXPECT_EQ(stored, round);
        settings_store_open();
    }
}

TEST_F(StoreTest, CloseWithNothingPendingLeavesTheFilesAlone) {
    write_file(primary_, filled(SETTINGS_STORE_SIZE, 0x11));
    write_file(backup_, filled(SETTINGS_STORE_SIZE, 0x22));
    struct stat before_primary {
    }, before_backup{};
    ASSERT_EQ(stat(primary_.c_str(), &before_primary), 0);
    ASSERT_EQ(stat(backup_.c_str(), &before_backup), 0);

    settings_store_open();
    settings_store_close();
    settings_store_close();  // a second close does nothing
    // After close the image still answers, in memory only.
    const uint8_t value = 0x33;
    // 0x33 occurs in neither file, so if this write reached the disk after the close, the content
    // checks below would show it.
    EXPECT_TRUE(settings_store_write(0, &value, 1));
    EXPECT_EQ(image()[0], 0x33);

    struct stat after_primary {
    }, after_backup{};
    ASSERT_EQ(stat(primary_.c_str(), &after_primary), 0);
    ASSERT_EQ(stat(backup_.c_str(), &after_backup), 0);
    // The inode numbers reveal a file replaced by another with the same content, which comparing
    // bytes alone would miss; the byte checks after them reveal a rewrite in place.
    EXPECT_EQ(after_primary.st_ino, before_primary.st_ino);
    EXPECT_EQ(after_backup.st_ino, before_backup.st_ino);
    EXPECT_EQ(primary(), filled(SETTINGS_STORE_SIZE, 0x11));
    EXPECT_EQ(backup(), filled(SETTINGS_STORE_SIZE, 0x22));
}

// The open skips the 100-byte primary and loads the backup, so the image is 0x22 throughout. Had
// the write then moved the primary to the backup's name as usual, the only whole file would have
// been lost. Instead the backup stays and the new primary is 0x44 followed by 0x22.
TEST_F(StoreTest, ACutShortPrimaryNeverReplacesAWholeBackup) {
    write_file(primary_, filled(100, 0x11));
    write_file(backup_, filled(SETTINGS_STORE_SIZE, 0x22));
    settings_store_open();
    const uint8_t value = 0x44;
    ASSERT_TRUE(settings_store_write(0, &value, 1));
    settings_store_close();
    EXPECT_EQ(backup(), filled(SETTINGS_STORE_SIZE, 0x22));
    Bytes expected = filled(SETTINGS_STORE_SIZE, 0x22);
    expected[0] = 0x44;
    EXPECT_EQ(primary(), expected);
}

// When the newest generation cannot become the backup (here a folder stands in the backup's
// name; on the board a config folder turned read-only), it must not be truncated for the new
// one: it is then the only copy. The failure is reported, and once the obstacle is gone the
// next change writes both files as usual.
TEST_F(StoreTest, AGenerationThatCannotBeBackedUpLeavesTheOnlyNewestCopyAlone) {
    write_file(primary_, filled(SETTINGS_STORE_SIZE, 0x11));
    // The folder is given content because a rename cannot replace a directory that is not empty.
    make_dirs(backup_ + "/in-the-way");
    settings_store_open();
    const uint8_t value = 0x55;
    ASSERT_TRUE(settings_store_write(0, &value, 1));
    SettingsStoreStats st{};
    // The writer fails on its own thread some time after the write has returned, so the statistics
    // are polled, for about 10 seconds at most (2000 times 5 ms).
    for (int i = 0; i < 2000 && (st = settings_store_stats()).failed == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(st.failed, 1u);
    EXPECT_TRUE(st.failing);
    EXPECT_NE(st.last_error, 0);
    // The primary still holds the old generation in full, without the 0x55 that could not be
    // stored.
    EXPECT_EQ(primary(), filled(SETTINGS_STORE_SIZE, 0x11));

    // The inner folder has to go first, as rmdir removes only empty directories.
    ASSERT_EQ(rmdir((backup_ + "/in-the-way").c_str()), 0);
    ASSERT_EQ(rmdir(backup_.c_str()), 0);
    // Goes to offset 1 and not 0, so that the final image shows both changes: the 0x55 of the
    // failed attempt was kept in memory and is stored together with the 0x66.
    const uint8_t next = 0x66;
    ASSERT_TRUE(settings_store_write(1, &next, 1));
    settings_store_close();
    st = settings_store_stats();
    // Only the successful file write is counted, and it clears the failing state. The counts can
    // still be read after the close.
    EXPECT_EQ(st.written, 1u);
    EXPECT_FALSE(st.failing);
    EXPECT_EQ(backup(), filled(SETTINGS_STORE_SIZE, 0x11));
    Bytes expected = filled(SETTINGS_STORE_SIZE, 0x11);
    expected[0] = 0x55;
    expected[1] = 0x66;
    EXPECT_EQ(primary(), expected);
}

TEST_F(StoreTest, RangesOutsideTheImageAreRefused) {
    settings_store_open();
    uint8_t buffer[16] = {};
    const size_t end = SETTINGS_STORE_SIZE;
    EXPECT_TRUE(settings_store_read(end - 16, buffer, 16));
    // An empty range may start exactly at the end of the image, but not one byte beyond it, as the
    // check two lines below shows.
    EXPECT_TRUE(settings_store_read(end, buffer, 0));
    EXPECT_FALSE(settings_store_read(end - 8, buffer, 16));
    EXPECT_FALSE(settings_store_read(end + 1, buffer, 0));
    // The sum would wrap to 1 and so pass a plain comparison of offset + length with the image
    // size.
    EXPECT_FALSE(settings_store_read(SIZE_MAX, buffer, 2));  // offset + length wraps
    EXPECT_FALSE(settings_store_write(end - 8, buffer, 16));
    EXPECT_FALSE(settings_store_write(SIZE_MAX - 1, buffer, 4));
    // The buffer is all zeros, so a refused write that had still stored the 8 bytes that fit would
    // show against the 0xFF.
    EXPECT_EQ(image(), filled(SETTINGS_STORE_SIZE, 0xFF));
}

// The primary is a FIFO: the writer then blocks in its open until the test reads, which holds
// it busy while more writes arrive, and every file write it makes can be counted and inspected.
TEST_F(StoreTest, WritesWhileTheWriterIsBusyCoalesceIntoTheNewestImage) {
    // The store is opened before the FIFO exists, so it starts from an erased image and does not
    // try to load from the pipe.
    settings_store_open();
    ASSERT_EQ(mkfifo(primary_.c_str(), 0600), 0);
    auto write_generation = [](uint32_t generation) {
        uint8_t block[176];
        std::memset(block, static_cast<int>(generation), sizeof block);
        ASSERT_TRUE(settings_store_write(0, block, sizeof block));
    };
    write_generation(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the writer block
    // These nine changes arrive while the writer is still held by the first, so they can share one
    // later file write.
    for (uint32_t g = 2; g <= 10; ++g)
        write_generation(g);
    const Bytes newest = image();

    // Opening the reading end is what releases the writer from its blocked open.
    const int reader = open(primary_.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    // Keeps the FIFO open for writing so that the reader sees no end between two file writes,
    // and a pipe large enough that even a faulty writer never blocks.
    const int keeper = open(primary_.c_str(), O_WRONLY);
    ASSERT_GE(keeper, 0);
    fcntl(reader, F_SETPIPE_SZ, 1 << 20);
    // The close returns before anything is read from the pipe, so all the file writes must fit
    // into it; that is what the enlarged size of 1 MiB is for.
    settings_store_close();
    // The last writing end must be closed before the loop, or read would wait for more data
    // instead of returning 0 at the end.
    close(keeper);

    Bytes written;
    uint8_t chunk[4096];
    for (ssize_t n; (n = read(reader, chunk, sizeof chunk)) > 0;) {
        written.insert(written.end(), chunk, chunk + n);
    }
    close(reader);
    ASSERT_EQ(written.size() % SETTINGS_STORE_SIZE, 0u);
    const size_t file_writes = written.size() / SETTINGS_STORE_SIZE;
    EXPECT_GE(file_writes, 1u);
    // At most one write for the generation the writer was already busy with and one for all that
    // came later. A single write is also right, if the writer picked up its image only after the
    // last change.
    EXPECT_LE(file_writes, 2u);
    // The final image in the pipe has to be generation 10, however many writes were merged on the
    // way.
    EXPECT_TRUE(std::equal(newest.begin(), newest.end(), written.end() - SETTINGS_STORE_SIZE));
}

}  // namespace
