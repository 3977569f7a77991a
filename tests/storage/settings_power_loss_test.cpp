// Power loss at any moment: a child process keeps writing new generations of the whole image
// and is killed with SIGKILL at varied moments; the next open must find the newest complete
// generation on disk, never an erased image while a complete file exists, and never fall back
// behind a generation an earlier open already found.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "os/root.h"
#include "storage/settings_store.h"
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
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) child_writes_forever(seed);
        seed = seed * 1103515245u + 12345u;
        usleep((seed >> 8) % 12000);  // 0 to 12 ms: before open, mid-write, between writes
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
        last_loaded = generation;
    }
    root_set(nullptr);
    ASSERT_TRUE(last_loaded.has_value());
    std::printf("%d kills; primary cut short or missing after %d; last generation %u\n", kKills,
                primary_incomplete, *last_loaded);
    EXPECT_GT(*last_loaded, static_cast<uint32_t>(kKills));  // the children made progress
}

}  // namespace
