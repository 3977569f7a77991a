// Power loss at any moment: a child process keeps writing new generations of the whole image
// and is killed with SIGKILL at varied moments; the next open must find the newest complete
// generation on disk, never an erased image while a complete file exists, and never fall back
// behind a generation an earlier open already found or one the file held before the kill.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "os/root.h"
#include "storage/settings_store.h"
#include "storage/settings_store_ops.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every byte depends on the generation, so that a torn image cannot pass for a whole one.
Bytes generation_image(uint32_t generation) {
    Bytes out(SETTINGS_STORE_SIZE);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<uint8_t>(generation * 131u + i * 7u + (i >> 8));
    }
    std::memcpy(out.data(), &generation, sizeof generation);
    return out;
}

// The generation an image holds; nullopt for the erased image. Fails the test for anything else.
std::optional<uint32_t> generation_of(const Bytes& image) {
    if (image == Bytes(SETTINGS_STORE_SIZE, 0xFF)) return std::nullopt;
    uint32_t generation = 0;
    std::memcpy(&generation, image.data(), sizeof generation);
    EXPECT_EQ(image, generation_image(generation)) << "torn or foreign image";
    return generation;
}

[[noreturn]] void child_writes_forever(uint32_t seed) {
    // Generations back to back, so that kills land in every part of a write, not mostly in
    // the wait between two.
    settings_store_set_interval_ms(0);
    settings_store_open();
    Bytes current(SETTINGS_STORE_SIZE);
    settings_store_read(0, current.data(), current.size());
    uint32_t generation = 0;
    if (current != Bytes(SETTINGS_STORE_SIZE, 0xFF)) std::memcpy(&generation, current.data(), 4);
    for (;;) {
        const Bytes next = generation_image(++generation);
        settings_store_write(0, next.data(), next.size());
        seed = seed * 1103515245u + 12345u;
        usleep((seed >> 16) % 400);  // sometimes coalesced, sometimes one file write each
    }
}

// The newest generation held by a file of exactly one image.
std::optional<uint32_t> newest_complete_file(const std::vector<std::string>& paths) {
    std::optional<uint32_t> newest;
    for (const std::string& path : paths) {
        const std::string text = read_file(path);
        if (text.size() != SETTINGS_STORE_SIZE) continue;
        const std::optional<uint32_t> g = generation_of(Bytes(text.begin(), text.end()));
        if (g && (!newest || *g > *newest)) newest = g;
    }
    return newest;
}

// Waits until the primary file holds a whole generation newer than after: progress is a
// condition, not a number of milliseconds, so that a slow machine kills as often mid-write as a
// fast one. Only the number is read, as the writer may be rewriting the file meanwhile; the
// size reaches a whole image only when its last byte is in. False after a minute without one,
// or when the child has ended.
bool wait_for_generation_after(const std::string& primary, std::optional<uint32_t> after,
                               pid_t child) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = open(primary.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st {};
            uint32_t generation = 0;
            const bool whole = fstat(fd, &st) == 0 && st.st_size == SETTINGS_STORE_SIZE &&
                               pread(fd, &generation, sizeof generation, 0) == sizeof generation;
            close(fd);
            if (whole && generation != UINT32_MAX && (!after || generation > *after)) return true;
        }
        if (waitpid(child, nullptr, WNOHANG) != 0) return false;
        usleep(200);
    }
    return false;
}

TEST(StorePowerLoss, AKillAtAnyMomentLeavesTheNewestCompleteGeneration) {
    TempDir dir;
    root_set(dir.path().c_str());
    make_dirs(dir.at("app/data/config"));
    const std::string primary =
        dir.at("app/data/config/") + program_invocation_short_name + "-eeprom.dat";
    const std::vector<std::string> files = {primary, primary + ".old"};

    constexpr int kKills = 240;
    std::optional<uint32_t> last_loaded;
    int primary_incomplete = 0;
    uint32_t seed = 20240531;
    for (int kill_index = 0; kill_index < kKills; ++kill_index) {
        SCOPED_TRACE(kill_index);
        std::fflush(nullptr);
        const pid_t parent = getpid();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            die_with_parent(parent);
            child_writes_forever(seed);
        }
        // Every fourth kill lands anywhere from the start, the store's open included; the
        // others come after the child has finished a generation since the previous kill.
        const bool waited = kill_index % 4 != 3;
        if (waited) {
            ASSERT_TRUE(wait_for_generation_after(primary, last_loaded, child))
                << "no new generation in the file within a minute";
        }
        seed = seed * 1103515245u + 12345u;
        usleep((seed >> 8) % 12000);  // 0 to 12 ms more: in the open, mid-write, between writes
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        struct stat st {};
        if (stat(primary.c_str(), &st) != 0 || st.st_size != SETTINGS_STORE_SIZE) {
            ++primary_incomplete;
        }
        const std::optional<uint32_t> on_disk = newest_complete_file(files);
        settings_store_open();
        Bytes loaded(SETTINGS_STORE_SIZE);
        ASSERT_TRUE(settings_store_read(0, loaded.data(), loaded.size()));
        settings_store_close();
        const std::optional<uint32_t> generation = generation_of(loaded);

        ASSERT_EQ(generation, on_disk);
        if (last_loaded) {
            ASSERT_TRUE(generation.has_value()) << "fell back to an erased image";
            ASSERT_GE(*generation, *last_loaded);
        }
        if (waited) {
            // The generation the file held before the kill, or a newer one, survives it.
            ASSERT_TRUE(generation.has_value()) << "lost the generation seen before the kill";
            if (last_loaded) {
                ASSERT_GT(*generation, *last_loaded);
            }
        }
        last_loaded = generation;
    }
    root_set(nullptr);
    ASSERT_TRUE(last_loaded.has_value());
    std::printf("%d kills; primary cut short or missing after %d; last generation %u\n", kKills,
                primary_incomplete, *last_loaded);
}

}  // namespace
