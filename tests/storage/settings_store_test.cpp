#include "storage/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/root.h"
#include "storage/settings_store_ops.h"
#include "tests/display/display_fixture.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Waits for events that come from the writer thread: generous, as a loaded machine is slow,
// and never a measure of speed.
constexpr auto kPatience = std::chrono::seconds(30);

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

bool is_regular(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

template <typename Done>
bool wait_until(Done done) {
    const auto deadline = Clock::now() + kPatience;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
}

// The store's file operations, the system's own except for the faults a test plants: fsync
// failing with an errno, or held until the test lets it go. Every generation's fsync passes
// here, so the fsyncs seen count the generations that got as far as their data.
struct Planted {
    std::mutex lock;
    std::condition_variable changed;
    int fsync_error = 0;
    bool hold_fsync = false;
    int fsyncs = 0;       // fsyncs begun
    int fsyncs_held = 0;  // fsyncs waiting for the hold to end
    std::vector<Clock::time_point> fsync_times;
};
Planted g_planted;

int planted_fsync(int fd) {
    Planted& p = g_planted;
    std::unique_lock<std::mutex> hold(p.lock);
    ++p.fsyncs;
    p.fsync_times.push_back(Clock::now());
    ++p.fsyncs_held;
    p.changed.notify_all();
    p.changed.wait(hold, [&] { return !p.hold_fsync; });
    --p.fsyncs_held;
    if (p.fsync_error != 0) {
        errno = p.fsync_error;
        return -1;
    }
    hold.unlock();
    return SETTINGS_STORE_SYSTEM_OPS.fsync(fd);
}

const SettingsStoreOps kPlantedOps = [] {
    SettingsStoreOps ops = SETTINGS_STORE_SYSTEM_OPS;
    ops.fsync = planted_fsync;
    return ops;
}();

template <typename Test>
bool planted_wait(Test test) {
    std::unique_lock<std::mutex> hold(g_planted.lock);
    return g_planted.changed.wait_for(hold, kPatience, [&] { return test(g_planted); });
}

void plant(bool hold_fsync, int fsync_error) {
    std::lock_guard<std::mutex> hold(g_planted.lock);
    g_planted.hold_fsync = hold_fsync;
    g_planted.fsync_error = fsync_error;
    g_planted.changed.notify_all();
}

int planted_fsyncs() {
    std::lock_guard<std::mutex> hold(g_planted.lock);
    return g_planted.fsyncs;
}

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_set(dir_.path().c_str());
        make_dirs(dir_.at("app/data/config"));
        primary_ = dir_.at("app/data/config/") + program_invocation_short_name + "-eeprom.dat";
        backup_ = primary_ + ".old";
        {
            std::lock_guard<std::mutex> hold(g_planted.lock);
            g_planted.fsync_error = 0;
            g_planted.hold_fsync = false;
            g_planted.fsyncs = 0;
            g_planted.fsync_times.clear();
        }
        settings_store_set_ops(&kPlantedOps);
    }
    void TearDown() override {
        plant(false, 0);
        settings_store_close();
        settings_store_set_ops(nullptr);
        settings_store_set_interval_ms(SETTINGS_STORE_INTERVAL_MS);
        root_set(nullptr);
    }
    // Empty unless a regular file: reading a FIFO left in a name would wait for ever.
    Bytes primary() const { return is_regular(primary_) ? bytes_of(read_file(primary_)) : Bytes{}; }
    Bytes backup() const { return is_regular(backup_) ? bytes_of(read_file(backup_)) : Bytes{}; }

    TempDir dir_;
    std::string primary_, backup_;
};

// Opens the store while a guard stands by: should the open wait on one of the FIFOs, the guard
// opens it for writing after a generous while, which lets the open go on. True when the open
// returned without that help.
bool open_without_blocking(const std::vector<std::string>& fifos) {
    std::mutex lock;
    std::condition_variable done;
    bool opened = false;
    bool rescued = false;
    std::thread guard([&] {
        std::unique_lock<std::mutex> hold(lock);
        if (done.wait_for(hold, kPatience, [&] { return opened; })) return;
        rescued = true;
        hold.unlock();
        for (const std::string& f : fifos) {
            const int fd = open(f.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
        }
    });
    settings_store_open();
    {
        std::lock_guard<std::mutex> hold(lock);
        opened = true;
    }
    done.notify_all();
    guard.join();
    return !rescued;
}

TEST_F(StoreTest, OpenTakesTheFirstRegularFileOfExactlyOneImage) {
    constexpr long kFull = SETTINGS_STORE_SIZE;
    // Sizes, or what else stands in the name.
    constexpr long kNone = -1, kDir = -2, kFifo = -3, kLinkOut = -4, kDangling = -5;
    struct Case {
        const char* name;
        long primary_size, backup_size;
        uint8_t expected;  // 0x11 primary, 0x22 backup, 0xFF erased
    };
    const Case cases[] = {
        {"no files", kNone, kNone, 0xFF},
        {"both whole", kFull, kFull, 0x11},
        {"primary only", kFull, kNone, 0x11},
        {"primary one short", kFull - 1, kFull, 0x22},
        {"primary one long", kFull + 1, kFull, 0x22},
        {"primary empty", 0, kFull, 0x22},
        {"primary a directory", kDir, kFull, 0x22},
        {"both cut short", 100, kFull - 1, 0xFF},
        {"backup only", kNone, kFull, 0x22},
        {"primary a FIFO", kFifo, kFull, 0x22},
        {"backup a FIFO", kNone, kFifo, 0xFF},
        {"primary a link to a whole image elsewhere", kLinkOut, kFull, 0x22},
        {"backup a link to a whole image elsewhere", kNone, kLinkOut, 0xFF},
        {"primary a dangling link", kDangling, kFull, 0x22},
    };
    const std::string outside = dir_.at("elsewhere.dat");
    write_file(outside, filled(kFull, 0x33));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> fifos;
        auto make = [&](const std::string& path, long size, uint8_t fill) {
            if (size == kDir) make_dirs(path);
            if (size == kFifo) {
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
                fifos.push_back(path);
            }
            if (size == kLinkOut) {
                ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0);
            }
            if (size == kDangling) {
                ASSERT_EQ(symlink(dir_.at("nowhere").c_str(), path.c_str()), 0);
            }
            if (size >= 0) write_file(path, filled(static_cast<size_t>(size), fill));
        };
        std::filesystem::remove_all(primary_);
        std::filesystem::remove_all(backup_);
        make(primary_, c.primary_size, 0x11);
        make(backup_, c.backup_size, 0x22);
        EXPECT_TRUE(open_without_blocking(fifos)) << "the open waited on a FIFO";
        EXPECT_EQ(image(), filled(kFull, c.expected));
        settings_store_close();
    }
}

// Whatever stands in the primary's name, at start or put there while the display runs, the
// next change reaches a regular primary in the config folder: nothing is written through a
// link, nothing waits on a FIFO, a directory is moved out of the way without losing what it
// holds, and a file the display may not write is replaced. The backup is never one of them.
TEST_F(StoreTest, WhateverStandsInThePrimarysNameTheNextChangeReplacesIt) {
    const std::string outside = dir_.at("elsewhere.dat");
    const std::string nowhere = dir_.at("nowhere");
    const std::string displaced = primary_ + ".displaced";
    struct Case {
        const char* name;
        void (*plant)(const std::string& primary, const std::string& outside,
                      const std::string& nowhere);
        // Run unprivileged, so that file modes mean what they say even when the test is root.
        bool as_nobody;
    };
    const Case cases[] = {
        {"a FIFO", [](auto& p, auto&, auto&) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); }, false},
        {"a link to a file outside the folder",
         [](auto& p, auto& o, auto&) { ASSERT_EQ(symlink(o.c_str(), p.c_str()), 0); }, false},
        {"a dangling link",
         [](auto& p, auto&, auto& n) { ASSERT_EQ(symlink(n.c_str(), p.c_str()), 0); }, false},
        {"an empty directory", [](auto& p, auto&, auto&) { make_dirs(p); }, false},
        {"a directory with a file in it",
         [](auto& p, auto&, auto&) { write_file(p + "/kept", "kept"); }, false},
        // Mode 0 keeps out its owner too, unless the owner is root.
        {"a file the display may not read or write",
         [](auto& p, auto&, auto&) {
             write_file(p, filled(SETTINGS_STORE_SIZE, 0x44));
             ASSERT_EQ(chmod(p.c_str(), 0), 0);
         },
         true},
    };
    // Run as root, the unprivileged cases become the user nobody: the config folder is then
    // that user's, as it is the display's, and the way to it open to all.
    const bool root = geteuid() == 0;
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    const std::string config = dir_.at("app/data/config");
    for (const char* d : {"app", "app/data", "app/data/config"})
        ASSERT_EQ(chmod(dir_.at(d).c_str(), 0755), 0);
    for (bool at_start : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (at_start ? " at start" : " while running"));
            std::filesystem::remove_all(primary_);
            std::filesystem::remove_all(backup_);
            std::filesystem::remove_all(displaced);
            write_file(outside, filled(SETTINGS_STORE_SIZE, 0x33));
            if (at_start) {
                write_file(backup_, filled(SETTINGS_STORE_SIZE, 0x22));
                c.plant(primary_, outside, nowhere);
            } else {
                write_file(primary_, filled(SETTINGS_STORE_SIZE, 0x11));
            }
            const bool nobody = c.as_nobody && root;
            if (root) {
                ASSERT_EQ(chown(config.c_str(), nobody ? 65534 : 0, nobody ? 65534 : 0), 0);
            }
            const ChildResult r = run_in_child([&] {
                // An open or a write that waits for ever ends the child, and fails the case.
                alarm(static_cast<unsigned>(kPatience.count()) * 2);
                if (nobody) {
                    ASSERT_EQ(setgid(65534), 0);
                    ASSERT_EQ(setuid(65534), 0);
                }
                settings_store_open();
                EXPECT_EQ(image()[1], at_start ? 0x22 : 0x11);
                if (!at_start) {
                    std::filesystem::remove_all(primary_);
                    c.plant(primary_, outside, nowhere);
                }
                const uint8_t change = 0x55;
                ASSERT_TRUE(settings_store_write(0, &change, 1));
                // Before the close, so that the change is seen to reach the file by itself.
                EXPECT_TRUE(wait_until([] { return settings_store_stats().written >= 1; }))
                    << "failed " << settings_store_stats().failed << ", error "
                    << settings_store_stats().last_error;
                settings_store_close();
            });
            EXPECT_EQ(r.exit_code, 0) << r.output;
            EXPECT_TRUE(is_regular(primary_));
            Bytes expected = filled(SETTINGS_STORE_SIZE, at_start ? 0x22 : 0x11);
            expected[0] = 0x55;
            EXPECT_EQ(primary(), expected);
            EXPECT_EQ(read_file(outside), std::string(SETTINGS_STORE_SIZE, 0x33));
            EXPECT_FALSE(file_exists(nowhere));
            if (std::strstr(c.name, "with a file") != nullptr) {
                EXPECT_EQ(read_file(displaced + "/kept"), "kept");
            }
            // The backup is the complete generation the display had in hand, never the thing
            // that stood in the primary's place.
            if (at_start) {
                EXPECT_EQ(backup(), filled(SETTINGS_STORE_SIZE, 0x22));
            } else {
                EXPECT_FALSE(file_exists(backup_));
            }
        }
    }
    if (root) {
        ASSERT_EQ(chown(config.c_str(), 0, 0), 0);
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
    // After close the image still answers, but refuses changes: none would reach the file.
    const uint8_t value = 0x33;
    EXPECT_FALSE(settings_store_write(0, &value, 1));
    EXPECT_EQ(image()[0], 0x11);

    struct stat after_primary {
    }, after_backup{};
    ASSERT_EQ(stat(primary_.c_str(), &after_primary), 0);
    ASSERT_EQ(stat(backup_.c_str(), &after_backup), 0);
    EXPECT_EQ(after_primary.st_ino, before_primary.st_ino);
    EXPECT_EQ(after_backup.st_ino, before_backup.st_ino);
    EXPECT_EQ(primary(), filled(SETTINGS_STORE_SIZE, 0x11));
    EXPECT_EQ(backup(), filled(SETTINGS_STORE_SIZE, 0x22));
    EXPECT_EQ(planted_fsyncs(), 0);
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
// name; on the board a config folder turned read-only), it must not be replaced by the new
// one: it is then the only copy. The failure is reported, and once the obstacle is gone the
// next change writes both files as usual.
TEST_F(StoreTest, AGenerationThatCannotBeBackedUpLeavesTheOnlyNewestCopyAlone) {
    write_file(primary_, filled(SETTINGS_STORE_SIZE, 0x11));
    make_dirs(backup_ + "/in-the-way");
    settings_store_open();
    const uint8_t value = 0x55;
    ASSERT_TRUE(settings_store_write(0, &value, 1));
    SettingsStoreStats st{};
    ASSERT_TRUE(wait_until([&] { return (st = settings_store_stats()).failed != 0; }));
    // The writer tries again by itself, so more failures may have come meanwhile.
    EXPECT_GE(st.failed, 1u);
    EXPECT_TRUE(st.failing);
    EXPECT_NE(st.last_error, 0);
    EXPECT_EQ(primary(), filled(SETTINGS_STORE_SIZE, 0x11));

    ASSERT_EQ(rmdir((backup_ + "/in-the-way").c_str()), 0);
    ASSERT_EQ(rmdir(backup_.c_str()), 0);
    const uint8_t next = 0x66;
    ASSERT_TRUE(settings_store_write(1, &next, 1));
    settings_store_close();
    st = settings_store_stats();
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

void write_block(uint32_t generation) {
    uint8_t block[176];
    std::memset(block, static_cast<int>(generation), sizeof block);
    ASSERT_TRUE(settings_store_write(0, block, sizeof block));
}

// The writer is held in its first generation's fsync while nine more changes come: they make
// one further generation, of the newest image.
TEST_F(StoreTest, WritesWhileTheWriterIsBusyCoalesceIntoTheNewestImage) {
    plant(true, 0);
    settings_store_open();
    write_block(1);
    ASSERT_TRUE(planted_wait([](const Planted& p) { return p.fsyncs_held == 1; }));
    for (uint32_t g = 2; g <= 10; ++g)
        write_block(g);
    const Bytes newest = image();
    plant(false, 0);
    ASSERT_TRUE(wait_until([] { return settings_store_stats().written == 2; }));
    EXPECT_EQ(primary(), newest);
    settings_store_close();
    EXPECT_EQ(planted_fsyncs(), 2);
    EXPECT_EQ(settings_store_stats().written, 2u);
}

// A change made of several writes is held back from the file until it is whole: while held,
// the writer that has just ended a generation starts no other, though a change waits and the
// pace allows one; released, the next generation holds every write of the change.
TEST_F(StoreTest, AHeldChangeReachesTheFileWhole) {
    settings_store_set_interval_ms(0);
    plant(true, 0);
    settings_store_open();
    write_block(1);
    ASSERT_TRUE(planted_wait([](const Planted& p) { return p.fsyncs_held == 1; }));
    settings_store_hold(true);
    write_block(2);
    plant(false, 0);
    // The generation under way ends; without the hold the next would take the half change.
    ASSERT_TRUE(wait_until([] { return settings_store_stats().written == 1; }));
    write_block(3);
    const Bytes whole = image();
    settings_store_hold(false);
    ASSERT_TRUE(wait_until([] { return settings_store_stats().written == 2; }));
    EXPECT_EQ(primary(), whole);
    settings_store_close();
    EXPECT_EQ(planted_fsyncs(), 2);
}

// A generation whose data does not reach the flash is reported, leaves the complete generation
// on disk (as the backup, where the writer had already moved it), and is written by the writer
// itself once the fault is over: the change must not wait for another change to be stored.
TEST_F(StoreTest, AFailedSyncIsReportedAndTheChangeReachesTheFileWhenTheFaultEnds) {
    write_file(primary_, filled(SETTINGS_STORE_SIZE, 0x11));
    plant(false, EIO);
    // What the writer says is captured; the checks come after, as a failure prints there too.
    testing::internal::CaptureStdout();
    settings_store_open();
    const uint8_t value = 0x77;
    const bool accepted = settings_store_write(0, &value, 1);
    const bool failed = wait_until([] { return settings_store_stats().failing; });
    const SettingsStoreStats during = settings_store_stats();
    const bool primary_during = is_regular(primary_);
    const Bytes backup_during = backup();
    plant(false, 0);
    const bool recovered = wait_until([] { return !settings_store_stats().failing; });
    const SettingsStoreStats after = settings_store_stats();
    const Bytes primary_after = primary();
    const Bytes backup_after = backup();
    settings_store_close();
    const std::string out = testing::internal::GetCapturedStdout();

    ASSERT_TRUE(accepted);
    ASSERT_TRUE(failed);
    EXPECT_EQ(during.last_error, EIO);
    EXPECT_EQ(during.written, 0u);
    EXPECT_FALSE(primary_during);
    EXPECT_EQ(backup_during, filled(SETTINGS_STORE_SIZE, 0x11));
    ASSERT_TRUE(recovered) << out;
    Bytes expected = filled(SETTINGS_STORE_SIZE, 0x11);
    expected[0] = 0x77;
    EXPECT_EQ(primary_after, expected);
    EXPECT_EQ(backup_after, filled(SETTINGS_STORE_SIZE, 0x11));
    EXPECT_EQ(after.written, 1u);
    EXPECT_NE(out.find("Settings: cannot store them (Input/output error); they are kept in "
                       "memory\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Settings: stored again\n"), std::string::npos) << out;
}

// Changes as fast as a thread can make them: generations begin at least the interval apart
// (a slow machine only spaces them further), and the last change reaches the file by itself
// once the changes stop.
TEST_F(StoreTest, AFloodOfChangesIsWrittenOnceAnIntervalAndTheLastChangeIsKept) {
    settings_store_open();
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> changes{0};
    std::thread flood([&] {
        for (uint32_t n = 1; !stop; ++n) {
            ASSERT_TRUE(settings_store_write(100, &n, sizeof n));
            changes = n;
        }
    });
    const bool three = planted_wait([](const Planted& p) { return p.fsyncs >= 3; });
    stop = true;
    flood.join();
    ASSERT_TRUE(three);
    const uint32_t last = changes;
    ASSERT_TRUE(wait_until([&] {
        const Bytes file = primary();
        uint32_t stored = 0;
        if (file.size() == SETTINGS_STORE_SIZE) std::memcpy(&stored, file.data() + 100, 4);
        return stored == last;
    }));
    std::vector<Clock::time_point> times;
    {
        std::lock_guard<std::mutex> hold(g_planted.lock);
        times = g_planted.fsync_times;
    }
    EXPECT_GT(last, 1000u) << "the flood was too slow to need coalescing";
    EXPECT_LE(times.size(), 5u);
    for (size_t i = 1; i < times.size(); ++i) {
        // The interval runs from one generation's start, which comes before its fsync; the
        // write of 32 KB between the two is taken as at most a tenth of it.
        EXPECT_GE(times[i] - times[i - 1], milliseconds(SETTINGS_STORE_INTERVAL_MS * 9 / 10))
            << "generations " << i << " and " << i + 1;
    }
}

// The close while changes keep coming: it refuses them from its start, writes the newest image
// it accepted in one last generation (besides the one in progress, held here until the close
// has begun), and returns while the changes still come.
TEST_F(StoreTest, CloseDuringAFloodWritesTheNewestImageOnceAndRefusesTheRest) {
    plant(true, 0);
    settings_store_open();
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> accepted{0};
    std::atomic<uint32_t> refused{0};
    std::thread flood([&] {
        // Bounded, so that a close that waited for the flood to end would be seen, not hang.
        const auto deadline = Clock::now() + kPatience;
        for (uint32_t n = 1; !stop && Clock::now() < deadline; ++n) {
            if (settings_store_write(100, &n, sizeof n)) {
                accepted = n;
            } else {
                ++refused;
            }
        }
    });
    ASSERT_TRUE(planted_wait([](const Planted& p) { return p.fsyncs_held == 1; }));
    std::thread closer([&] {
        settings_store_close([] {});
        stop = true;
    });
    // The close has begun once changes are refused; the generation in progress may go on.
    const bool refusing = wait_until([&] { return refused > 0; });
    plant(false, 0);
    closer.join();
    flood.join();
    ASSERT_TRUE(refusing);

    // The generation in progress, and at most one more: none when no change came between its
    // snapshot and the close (a slow machine may not run the flood in that while).
    EXPECT_GE(planted_fsyncs(), 1);
    EXPECT_LE(planted_fsyncs(), 2);
    const Bytes file = primary();
    ASSERT_EQ(file.size(), SETTINGS_STORE_SIZE);
    uint32_t stored = 0;
    std::memcpy(&stored, file.data() + 100, sizeof stored);
    EXPECT_EQ(stored, accepted.load());
    uint32_t in_image = 0;
    ASSERT_TRUE(settings_store_read(100, &in_image, sizeof in_image));
    EXPECT_EQ(in_image, accepted.load());
}

// The teardown feeds the watchdog while the close waits for a slow last generation.
TEST_F(StoreTest, CloseCallsItsKeepAliveWhileTheLastGenerationIsSlow) {
    settings_store_open();
    plant(true, 0);
    write_block(1);
    ASSERT_TRUE(planted_wait([](const Planted& p) { return p.fsyncs_held == 1; }));
    static std::atomic<int> calls{0};
    calls = 0;
    std::thread closer([] { settings_store_close([] { ++calls; }); });
    const bool fed = wait_until([] { return calls >= 3; });
    plant(false, 0);
    closer.join();
    EXPECT_TRUE(fed);
    EXPECT_EQ(settings_store_stats().written, 1u);
}

}  // namespace
