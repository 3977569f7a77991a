#include "io/eeprom.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "os/root.h"
#include "os/thread.h"
#include "tests/support/test_support.h"

namespace {

std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

// Standard error into a file for as long as the object lives, read while it is written.
class StderrFile {
  public:
    explicit StderrFile(const std::string& path) : path_(path) {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~StderrFile() {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    StderrFile(const StderrFile&) = delete;
    StderrFile& operator=(const StderrFile&) = delete;
    std::string text() const { return read_file(path_); }

  private:
    std::string path_;
    int saved_ = -1;
};

class EepromTest : public ::testing::Test {
  protected:
    void SetUp() override { root_set(root.path().c_str()); }
    void TearDown() override {
        eeprom_stop();
        root_set(nullptr);
    }
    std::string chip() const { return root.at("dev/i2c-0"); }
    std::vector<uint8_t> chip_bytes() const {
        const std::string s = read_file(chip());
        return {s.begin(), s.end()};
    }
    // The writer runs on its own thread; wait until the chip file shows the byte.
    bool wait_for_byte(size_t offset, uint8_t value) const {
        for (int i = 0; i < 1000; ++i) {
            const std::vector<uint8_t> bytes = chip_bytes();
            if (bytes.size() > offset && bytes[offset] == value) return true;
            os_sleep_ms(10);
        }
        return false;
    }
    TempDir root;
};

TEST_F(EepromTest, MirrorsTheChipInTwoPartitionsWithCursors) {
    const std::vector<uint8_t> content = pattern(EEPROM_CHIP_SIZE);
    write_file(chip(), content);
    ASSERT_EQ(eeprom_init(), 1);
    EXPECT_EQ(eeprom_init(), 1);  // already running
    EXPECT_EQ(eeprom_size(0), 256);
    EXPECT_EQ(eeprom_size(1), 256);
    EXPECT_EQ(eeprom_size(2), 0);

    // Byte 300 sits in the second block (slave 0x51) at byte address 44.
    uint8_t b = 0;
    ASSERT_EQ(eeprom_seek(1, 44), 1);
    ASSERT_EQ(eeprom_read(1, &b, 1), 1);
    EXPECT_EQ(b, content[300]);

    struct Case {
        const char* name;
        int partition, seek, count;
        int copied, cursor_after, at_end;
    };
    const Case cases[] = {
        {"read crosses the end", 0, 252, 10, 4, 256, 1},
        {"read inside", 0, 10, 10, 10, 20, 0},
        {"negative seek is 0", 1, -5, 3, 3, 3, 0},
        {"seek beyond is the size", 1, 1000, 3, 0, 256, 1},
        {"negative count", 0, 5, -1, 0, 5, 0},
        {"no such partition", 2, 0, 4, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t buf[16] = {};
        eeprom_seek(c.partition, c.seek);
        const int offset = c.partition * 256 + eeprom_tell(c.partition);
        EXPECT_EQ(eeprom_read(c.partition, buf, c.count), c.copied);
        EXPECT_EQ(eeprom_tell(c.partition), c.cursor_after);
        EXPECT_EQ(eeprom_at_end(c.partition), c.at_end);
        for (int i = 0; i < c.copied; ++i)
            EXPECT_EQ(buf[i], content[offset + i]);
    }
}

// The writer takes the partitions in order, each written in full from its first byte: once a
// byte of a later write shows on the chip, any write queued before it is done.
TEST_F(EepromTest, SyncWritesOnlyAChangedPartitionInTheBackground) {
    const std::vector<uint8_t> original = pattern(EEPROM_CHIP_SIZE);
    write_file(chip(), original);
    ASSERT_EQ(eeprom_init(), 1);

    // Change the chip behind the module's back: only a write of the whole partition, which a
    // changed sync causes, puts the old byte back.
    std::vector<uint8_t> tampered = original;
    tampered[20] = 0xEE;
    tampered[300] = 0xEE;
    write_file(chip(), tampered);
    uint8_t same[8];
    eeprom_seek(0, 0);
    eeprom_read(0, same, 8);
    eeprom_seek(0, 0);
    ASSERT_EQ(eeprom_write(0, same, 8), 8);
    EXPECT_EQ(eeprom_sync(0), 1);
    // A change of partition 1, synced after: its last byte on the chip means partition 1 went
    // out in full, after partition 0 would have.
    const uint8_t changed = 0x42;
    eeprom_seek(1, 255);
    ASSERT_EQ(eeprom_write(1, &changed, 1), 1);
    ASSERT_EQ(eeprom_sync(1), 1);
    ASSERT_TRUE(wait_for_byte(511, 0x42));
    EXPECT_EQ(chip_bytes()[300], original[300]);
    EXPECT_EQ(chip_bytes()[20], 0xEE) << "a sync without a change wrote partition 0";

    // Now partition 0 changes, and partition 1 is tampered again: only partition 0 goes out.
    tampered = chip_bytes();
    tampered[300] = 0xEE;
    write_file(chip(), tampered);
    eeprom_seek(0, 5);
    ASSERT_EQ(eeprom_write(0, &changed, 1), 1);
    ASSERT_EQ(eeprom_sync(0), 1);
    EXPECT_TRUE(wait_for_byte(5, 0x42));
    EXPECT_TRUE(wait_for_byte(20, original[20]));
    // A second change of partition 0, written after anything that sync left queued.
    eeprom_seek(0, 6);
    ASSERT_EQ(eeprom_write(0, &changed, 1), 1);
    ASSERT_EQ(eeprom_sync(0), 1);
    EXPECT_TRUE(wait_for_byte(6, 0x42));
    EXPECT_EQ(chip_bytes()[300], 0xEE) << "partition 1 was written without a change";
}

TEST_F(EepromTest, StopStillWritesWhatWasSynced) {
    write_file(chip(), std::vector<uint8_t>(EEPROM_CHIP_SIZE, 0xFF));
    ASSERT_EQ(eeprom_init(), 1);
    const uint8_t value = 0x17;
    eeprom_seek(1, 100);
    eeprom_write(1, &value, 1);
    eeprom_sync(1);
    eeprom_stop();
    EXPECT_EQ(chip_bytes()[356], 0x17);
    uint8_t b = 0;
    EXPECT_EQ(eeprom_read(1, &b, 1), 0);  // stopped
}

TEST_F(EepromTest, MissingOrShortChipLeavesTheModuleStopped) {
    ASSERT_EQ(eeprom_init(), 0);  // no chip at all
    uint8_t buf[4];
    EXPECT_EQ(eeprom_read(0, buf, 4), 0);
    EXPECT_EQ(eeprom_sync(0), 0);
    EXPECT_EQ(eeprom_seek(0, 1), 0);

    write_file(chip(), pattern(300));
    testing::internal::CaptureStderr();
    EXPECT_EQ(eeprom_init(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: _i2c_eeprom_read_byte() - Input/output error\n");
    EXPECT_EQ(eeprom_read(0, buf, 4), 0);

    // A character device is taken for the real bus; one that is no I2C adapter refuses the
    // slave selection, which fails at once without a message.
    std::remove(chip().c_str());
    ASSERT_EQ(symlink("/dev/null", chip().c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(eeprom_init(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(EepromTest, ChipRefusingWritesEndsThePartitionUntilTheNextChange) {
    write_file(chip(), std::vector<uint8_t>(EEPROM_CHIP_SIZE, 0));
    ASSERT_EQ(eeprom_init(), 1);

    // A file size limit makes every write at byte 200 or later fail, like a chip that stops
    // acknowledging.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

    const std::string failed = "ERROR: _i2c_eeprom_write_byte() - File too large\n";
    const uint8_t ones[2] = {1, 1};
    std::string err;
    {
        StderrFile capture(root.at("stderr.txt"));
        eeprom_seek(0, 10);
        eeprom_write(0, ones, 1);
        eeprom_seek(0, 210);
        eeprom_write(0, ones, 1);
        eeprom_sync(0);
        EXPECT_TRUE(wait_for_byte(10, 1));
        // Byte 200 fails ten times, then the writer gives the partition up and says so once.
        for (int i = 0; i < 1000 && capture.text().find(failed) == std::string::npos; ++i)
            os_sleep_ms(10);
        setrlimit(RLIMIT_FSIZE, &old);
        // The chip takes writes again. A change of partition 1 goes out after partition 0's
        // pass has ended; a writer that had gone on past byte 200 would have written 210 now.
        eeprom_seek(1, 44);
        eeprom_write(1, ones, 1);
        eeprom_sync(1);
        EXPECT_TRUE(wait_for_byte(300, 1));
        err = capture.text();
    }
    EXPECT_EQ(err, failed);
    EXPECT_EQ(chip_bytes()[210], 0);

    eeprom_seek(0, 220);
    eeprom_write(0, ones, 1);
    eeprom_sync(0);
    EXPECT_TRUE(wait_for_byte(220, 1));
    EXPECT_TRUE(wait_for_byte(210, 1));  // the whole partition went out again
}

}  // namespace
