/*
 * Checks what the platform code reports about the device: its identity, bootloader, kernel and
 * root file system versions, and its memory. A temporary directory stands in for the file system
 * root, and the tests plant files or a fake fw_printenv script in it before asking. The forget
 * calls come between planting and asking, so that an answer remembered from an earlier row cannot
 * pass for a fresh one. Three tests use the script to probe how bootenv_read launches and ends the
 * tool. The last test leaves the fixture out and asks the running system.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/root.h"
#include "platform/identity.h"
#include "platform/versions.h"
#include "tests/support/test_support.h"

namespace {

// Both numbers are stored least significant byte first, unit in bytes 0 to 3 and product in bytes
// 4 to 7, so product 256 puts a 1 in byte 5. Bytes past the eighth stay zero; the size bounds in
// the loops let a short buffer be asked for without writing past its end.
std::vector<uint8_t> identity(uint32_t unit, uint32_t product, size_t size = 16) {
    std::vector<uint8_t> b(size, 0);
    for (size_t i = 0; i < 4 && i < size; ++i)
        b[i] = static_cast<uint8_t>(unit >> (8 * i));
    for (size_t i = 0; i < 4 && 4 + i < size; ++i)
        b[4 + i] = static_cast<uint8_t>(product >> (8 * i));
    return b;
}

void write_tool(const TempDir& root, const std::string& body) {
    const std::string path = root.at("usr/sbin/fw_printenv");
    write_file(path, "#!/bin/sh\n" + body + "\n");
    // The tool is started as a program, so the script needs its execute bits.
    chmod(path.c_str(), 0755);
}

// Gives each test a fresh root with nothing remembered and no PRODUCT_ID inherited from the
// caller's environment. TearDown points the code back at the real root while the directory member
// still exists, and forgets again so that later tests in the process do not see values from it.
class PlatformTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_set(root.path().c_str());
        identity_forget();
        versions_forget();
        unsetenv("PRODUCT_ID");
    }
    void TearDown() override {
        root_set(nullptr);
        unsetenv("PRODUCT_ID");
        identity_forget();
        versions_forget();
    }
    TempDir root;
};

// A file of 15 bytes counts as absent: unit and product read 0, which selects the 320x240 keypad
// board. PRODUCT_ID replaces the product only when the file was readable, and leaves the unit
// number alone. An unknown product such as 77 is still returned by identity_product_id, while the
// platform code becomes -1.
TEST_F(PlatformTest, PlatformRecordFromTheIdentity) {
    const struct {
        const char* name;
        bool file;
        std::vector<uint8_t> bytes;
        const char* product_env;
        PlatformInfo expected;
        uint32_t unit, product;
    } cases[] = {
        {"no identity file", false, {}, nullptr, {0, 0, 5, 320, 240}, 0, 0},
        {"identity of 15 bytes is unread",
         true,
         identity(7, 256, 15),
         nullptr,
         {0, 0, 5, 320, 240},
         0,
         0},
        {"keypad board", true, identity(42, 0), nullptr, {0, 0, 5, 320, 240}, 42, 0},
        {"identity of 17 bytes is read",
         true,
         identity(5, 256, 17),
         nullptr,
         {256, 1, 0, 800, 480},
         5,
         256},
        {"touch board", true, identity(42, 256), nullptr, {256, 1, 0, 800, 480}, 42, 256},
        {"unknown product", true, identity(1, 77), nullptr, {-1, 0, 0, 0, 0}, 1, 77},
        {"PRODUCT_ID overrides a readable file",
         true,
         identity(9, 0),
         "256",
         {256, 1, 0, 800, 480},
         9,
         256},
        {"PRODUCT_ID ignored without a file", false, {}, "256", {0, 0, 5, 320, 240}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one root, so the previous row's file has to go; otherwise the last row
        // would find an identity and honour PRODUCT_ID.
        std::remove(root.at("sys/uid/otp/id.bin").c_str());
        if (c.file) write_file(root.at("sys/uid/otp/id.bin"), c.bytes);
        if (c.product_env != nullptr)
            setenv("PRODUCT_ID", c.product_env, 1);
        else
            unsetenv("PRODUCT_ID");
        identity_forget();
        PlatformInfo p{};
        platform_info(&p);
        EXPECT_EQ(p.platform_code, c.expected.platform_code);
        EXPECT_EQ(p.touch, c.expected.touch);
        EXPECT_EQ(p.front_keys, c.expected.front_keys);
        EXPECT_EQ(p.width, c.expected.width);
        EXPECT_EQ(p.height, c.expected.height);
        EXPECT_EQ(identity_unit_number(), c.unit);
        EXPECT_EQ(identity_product_id(), c.product);
    }
}

// The number starts after the first underscore and stops at the first non-digit, so
// bootloader_103_7 gives 103. No underscore, no output and no tool all give 1, whereas an
// underscore followed by no number gives 0.
TEST_F(PlatformTest, BootloaderVersionFromTheBootEnvironment) {
    const struct {
        const char* name;
        const char* tool;  // nullptr: no tool installed
        uint32_t expected;
    } cases[] = {
        {"number after the first underscore", "echo bootloader_103_7", 103},
        {"no underscore", "echo v7", 1},
        {"garbage after the underscore", "echo 'x_zz'", 0},
        {"only the first line counts", "echo v7; echo boot_200", 1},
        {"nothing printed", "true", 1},
        {"no tool", nullptr, 1},
        {"the arguments reach the tool", "[ \"$1\" = -n ] && [ \"$2\" = version ] && echo b_5", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(root.at("usr/sbin/fw_printenv").c_str());
        if (c.tool != nullptr) write_tool(root, c.tool);
        versions_forget();
        EXPECT_EQ(bootloader_version(), c.expected);
    }
}

// The script prints its second argument back. Had a shell split the name at the semicolon, the
// tool would have received only x.
TEST_F(PlatformTest, BootEnvironmentToolNameIsNeverACommand) {
    // A variable name with shell syntax reaches the tool as one argument.
    write_tool(root, "printf '%s' \"$2\"");
    char out[64];
    ASSERT_TRUE(bootenv_read("x; touch pwned", out, sizeof out));
    EXPECT_STREQ(out, "x; touch pwned");
    EXPECT_FALSE(file_exists(root.at("pwned")));
}

// Dead: gone, or a zombie that only its new parent has yet to reap.
bool process_ended(const std::string& pid_text) {
    // The state letter follows the command name in parentheses, as in "123 (sleep) Z 1". The name
    // may itself hold a parenthesis, hence the search for the last one; the state is two
    // characters further on. An empty read means the process is gone.
    const std::string stat = read_file("/proc/" + std::to_string(std::stoi(pid_text)) + "/stat");
    const size_t paren = stat.rfind(')');
    return stat.empty() || (paren != std::string::npos && stat.compare(paren + 2, 1, "Z") == 0);
}

// The script records its own pid and its child's, prints boot_7 and then blocks in wait. The call
// must still succeed, with an empty string: even the line printed before the hang is dropped.
TEST_F(PlatformTest, AToolThatHangsIsEndedAndCountsAsSilent) {
    // It prints, then waits on a child of its own far longer than anyone may wait.
    write_tool(root, "echo $$ > " + root.at("tool.pid") + "; sleep 30 & echo $! > " +
                         root.at("child.pid") + "; echo boot_7; wait; echo boot_9");
    // Starts non-empty so that the empty result below can only come from the call.
    char out[64] = "x";
    ASSERT_TRUE(bootenv_read("version", out, sizeof out));
    EXPECT_STREQ(out, "");
    const std::string tool = read_file(root.at("tool.pid"));
    ASSERT_FALSE(tool.empty());
    // Signal 0 delivers nothing and only tests that the pid exists. A zombie still exists, so
    // ESRCH shows that the tool was reaped as well as ended; errno is cleared first so that an old
    // value cannot match.
    errno = 0;
    EXPECT_EQ(kill(std::stoi(tool), 0), -1);  // ended and reaped
    EXPECT_EQ(errno, ESRCH);
    const std::string child = read_file(root.at("child.pid"));
    ASSERT_FALSE(child.empty());
    // The child belongs to the tool, not to this process, which therefore cannot wait for it and
    // has to poll.
    for (int i = 0; i < 3000 && !process_ended(child); ++i)
        usleep(10000);
    EXPECT_TRUE(process_ended(child));
}

// Blocked and ignored signals survive exec, so the tool would inherit both unless they are reset
// on the way. The script becomes a grep that prints its own masks.
TEST_F(PlatformTest, TheToolStartsWithNoSignalBlockedOrIgnored) {
    // The display blocks its timer, termination and event signals in every thread.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    sigaddset(&block, SIGALRM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old), 0);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGUSR2, &ignore, &previous);
    write_tool(root, "exec grep -E '^Sig(Blk|Ign):' /proc/self/status");
    char out[128];
    const bool ran = bootenv_read("version", out, sizeof out);
    // Restored before the assertion, which leaves the test on failure and would otherwise pass the
    // changed signal state on to later tests.
    sigaction(SIGUSR2, &previous, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ASSERT_TRUE(ran);
    unsigned long long blocked = 1, ignored = 1;
    // The masks are hexadecimal with bit n-1 for signal n: a SIGALRM (14) left blocked would show
    // as 2000. The blank in the format matches any white space, newline included.
    ASSERT_EQ(std::sscanf(out, "SigBlk: %llx SigIgn: %llx", &blocked, &ignored), 2) << out;
    // Signals 1..31; those above are the C library's own.
    EXPECT_EQ(blocked & 0x7FFFFFFFu, 0u) << out;
    EXPECT_EQ(ignored & 0x7FFFFFFFu, 0u) << out;
}

TEST_F(PlatformTest, KernelAndRootFsVersions) {
    const struct {
        const char* name;
        const char* release;
        const char* version_file;  // nullptr: missing
        uint32_t kernel, rootfs;
    } cases[] = {
        {"board image", "2.6.35.3-105\n", "120\n", 105, 120},
        {"release without hyphen", "2.6.35\n", "120", 0, 120},
        {"empty VERSION", "4.1-101", "", 101, 0},
        {"missing VERSION", "4.1-101", nullptr, 101, 0},
        {"garbage VERSION", "4.1-101", "abc", 101, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(root.at("proc/sys/kernel/osrelease"), c.release);
        std::remove(root.at("etc/VERSION").c_str());
        if (c.version_file != nullptr) write_file(root.at("etc/VERSION"), c.version_file);
        versions_forget();
        EXPECT_EQ(kernel_version(), c.kernel);
        EXPECT_EQ(rootfs_version(), c.rootfs);
    }
}

// Zero means not known yet and must not be remembered. There is deliberately no versions_forget
// between the two questions, as it would hide a remembered zero.
TEST_F(PlatformTest, ZeroVersionsAreAskedAgain) {
    versions_forget();
    EXPECT_EQ(rootfs_version(), 0u);
    write_file(root.at("etc/VERSION"), "130");
    EXPECT_EQ(rootfs_version(), 130u);
}

// Figures in kB become bytes: 262144 kB is 268435456. 16777216 kB is 16 GiB, beyond 32 bits, so it
// is capped at UINT32_MAX instead of wrapping to 0. Both figures are required; if either is
// missing or unreadable, the call fails.
TEST_F(PlatformTest, MemoryUnderARootComesFromItsMeminfo) {
    const struct {
        const char* name;
        const char* meminfo;  // nullptr: missing
        bool ok;
        uint32_t total, free;
    } cases[] = {
        {"board", "MemTotal:         262144 kB\nMemFree:          174080 kB\nBuffers: 6144 kB\n",
         true, 262144u << 10, 174080u << 10},
        {"any order, longer names skipped",
         "MemFreeze: 9 kB\nBuffers: 1 kB\nMemFree: 2048 kB\nMemTotal: 4096 kB", true, 4096u << 10,
         2048u << 10},
        {"more than 32 bits saturates", "MemTotal: 16777216 kB\nMemFree: 8388608 kB\n", true,
         UINT32_MAX, UINT32_MAX},
        {"missing file", nullptr, false, 0, 0},
        {"no free figure", "MemTotal: 262144 kB\n", false, 0, 0},
        {"figure not a number", "MemTotal: lots\nMemFree: 1 kB\n", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(root.at("proc/meminfo").c_str());
        if (c.meminfo != nullptr) write_file(root.at("proc/meminfo"), c.meminfo);
        // Starting at 1 shows that a failed call sets both figures to 0.
        uint32_t total = 1, free = 1;
        EXPECT_EQ(memory_info(&total, &free), c.ok);
        EXPECT_EQ(total, c.total);
        EXPECT_EQ(free, c.free);
    }
}

TEST(Memory, QueryGivesPlausibleFigures) {
    uint32_t total = 0, free = 0;
    ASSERT_TRUE(memory_info(&total, &free));
    EXPECT_GT(total, 0u);
    if (std::getenv("HELM_EMULATED_CPU") != nullptr) {
        // qemu-user copies a 64-bit host's figures into the 32-bit record without rescaling
        // its unit as a 32-bit kernel does: past 4 GiB they wrap, and free may exceed total
        // by however much the host has free. The program reports what the record says.
        struct sysinfo si {};
        ASSERT_EQ(sysinfo(&si), 0);
        // Widened before multiplying, so that the product is capped below rather than wrapping in
        // 32 bits.
        const uint64_t bytes = static_cast<uint64_t>(si.totalram) * si.mem_unit;
        EXPECT_EQ(total, static_cast<uint32_t>(bytes > UINT32_MAX ? UINT32_MAX : bytes));
        return;
    }
    EXPECT_LE(free, total);
}

}  // namespace
