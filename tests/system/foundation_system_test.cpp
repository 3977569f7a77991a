// The real helmdisplay under a simulated device root: banner, version gate, command files,
// settings store, shutdown; start-up time and memory are printed as figures.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/system/system_support.h"

namespace {

void make_root(const TempDir& dir, const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {helmsim(), "root", dir.path()};
    argv.insert(argv.end(), options.begin(), options.end());
    std::string out;
    ASSERT_EQ(run_program(argv, &out), 0) << out;
}

uint16_t crc16_xmodem(const uint8_t* data, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint16_t>(data[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

TEST(FoundationSystem, StartsRunsAnswersAndShutsDownInOrder) {
    TempDir dir;
    make_root(dir);
    const uint64_t t0 = monotonic_us();
    SimRun run(dir.path());
    ASSERT_TRUE(run.wait_for_output("Jan 31 2020 15:32:40 - QTX\n", 30000))
        << "waited 30 s for the banner: " << run.output();
    const std::string out = run.output();
    // The memory is the simulated board's, whatever machine runs it.
    EXPECT_NE(out.find("Hardware: Teldo355\nBootloader Version: 103\nKernel Version: 105\nRootFS "
                       "Version: 120\nOS Memory: Total 262144 KB, Free 174080 KB\n"),
              std::string::npos)
        << out;

    // Start-up to the first presented frame, and the resident memory once running.
    PanelSnapshot panel;
    uint64_t first_frame_us = 0;
    while (monotonic_us() - t0 < 30000000) {
        if (read_panel(dir.path(), &panel) && panel.header.frames > 0) {
            first_frame_us = monotonic_us() - t0;
            break;
        }
        sleep_ms(2);
    }
    ASSERT_GT(first_frame_us, 0u) << "no frame was presented within 30 s";
    const pid_t pid = run.display_pid();
    ASSERT_GT(pid, 0);

    // The main loop is paced by the panel's vertical blank and kicks the watchdog every turn:
    // over thirty frames (however long a loaded machine takes for them) it never runs faster
    // than the refresh rate allows.
    PanelSnapshot a, b;
    WatchdogFileRecord wa, wb;
    ASSERT_TRUE(read_panel(dir.path(), &a) && read_watchdog(dir.path(), &wa));
    const uint64_t from_us = monotonic_us();
    ASSERT_TRUE(eventually(
        [&] { return read_panel(dir.path(), &b) && b.header.frames >= a.header.frames + 30; },
        30000))
        << "waited 30 s for thirty frames";
    ASSERT_TRUE(read_watchdog(dir.path(), &wb));
    const uint64_t span_us = monotonic_us() - from_us;
    const uint32_t frames = b.header.frames - a.header.frames;
    // At 60 Hz, plus the frame that may fall on either side of the two reads.
    EXPECT_LE(frames, span_us * 60 / 1000000 + 2) << frames << " frames in " << span_us << " us";
    std::printf("[ figures  ] %u frames in %.0f ms\n", frames,
                static_cast<double>(span_us) / 1000.0);
    // The two files are read a moment apart, so a turn may fall between the reads.
    EXPECT_GE(wb.kicks - wa.kicks + 2, frames);
    EXPECT_EQ(wb.opened, 1u);
    EXPECT_EQ(wb.timeout_s, 3u);

    // A fresh root gets a store file holding the defaults under a valid CRC. Each unit of the
    // defaults is written out on its own, so the file passes through earlier records first.
    const std::string store = dir.at("app/data/config/helmdisplay-eeprom.dat");
    std::string image;
    bool defaults = false;
    for (int i = 0; i < 300 && !defaults; ++i) {
        image = read_file(store);
        if (image.size() == 32768) {
            const auto* rec = reinterpret_cast<const uint8_t*>(image.data());
            uint32_t crc;
            std::memcpy(&crc, rec, 4);
            defaults = crc == crc16_xmodem(rec + 4, 172) && rec[8] == 0 && rec[12] == 9 &&
                       rec[76] == 1 && rec[85] == 2 && rec[81] == 1 && rec[173] == 21;
        }
        if (!defaults) sleep_ms(10);
    }
    EXPECT_TRUE(defaults) << "store file of " << image.size() << " bytes";

    // The maintenance command: the reply comes within a second and the command goes.
    write_file(dir.at("app/event/command"), "CANVIEWER_LOGROTATE\n");
    ASSERT_EQ(kill(pid, SIGUSR1), 0);
    std::string reply;
    for (int i = 0; i < 100 && (reply = read_file(dir.at("app/event/reply"))) != "OK"; ++i)
        sleep_ms(10);
    EXPECT_EQ(reply, "OK");
    EXPECT_FALSE(file_exists(dir.at("app/event/command")));

    const long rss = resident_kib(pid);
    EXPECT_EQ(run.stop(), 0);
    const std::string all = run.output();
    EXPECT_NE(all.find("Shutdown...\n"), std::string::npos) << all;
    WatchdogFileRecord w;
    ASSERT_TRUE(read_watchdog(dir.path(), &w));
    EXPECT_EQ(w.magic_closes, 1u);
    EXPECT_EQ(w.opened, 0u);
    std::printf("[ figures  ] start-up to first frame %.1f ms, resident memory %ld KiB\n",
                static_cast<double>(first_frame_us) / 1000.0, rss);
}

TEST(FoundationSystem, AnOldSystemImageBlinksRedAndWhite) {
    TempDir dir;
    make_root(dir, {"--kernel-release", "2.6.35.3-100"});
    SimRun run(dir.path());
    // Sample the visible panel until its colour has changed six times and note when it changes;
    // a loaded machine may sample less often, but the changes keep their pace. The limit is for
    // a panel that never blinks.
    uint16_t last = 0;
    int red = 0, white = 0, samples = 0, partial = 0;
    std::vector<uint64_t> changes;
    const uint64_t start = monotonic_us();
    while (changes.size() < 6 && monotonic_us() - start < 60000000) {
        sleep_ms(20);
        PanelSnapshot p;
        if (!read_panel(dir.path(), &p)) continue;
        const uint16_t c = p.visible[p.visible.size() / 2];
        ++samples;
        if (c != 0xF800 && c != 0xFFFF) continue;  // not started yet
        // The screen is filled in place, so a sample may catch a fill half done.
        if (p.visible.front() != c || p.visible.back() != c) {
            ++partial;
            continue;
        }
        (c == 0xF800 ? red : white)++;
        if (c != last && last != 0) changes.push_back(monotonic_us());
        last = c;
    }
    ASSERT_GE(changes.size(), 6u) << "waited 60 s for six changes of colour, " << samples
                                  << " samples";
    std::vector<uint64_t> gaps;
    for (size_t i = 1; i < changes.size(); ++i)
        gaps.push_back(changes[i] - changes[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    const uint64_t median = gaps[gaps.size() / 2];
    // Each colour stands for 500 ms: never much less, on any machine; how much more a loaded
    // one takes is a figure.
    EXPECT_GT(median, 350000u);
    std::printf("[ figures  ] each colour stood for %.0f ms (median)\n",
                static_cast<double>(median) / 1000.0);
    EXPECT_LT(partial, samples / 5);  // a fill takes a small part of each 500 ms
    EXPECT_GT(red, samples / 5);
    EXPECT_GT(white, samples / 5);
    EXPECT_EQ(run.stop(), 0);
    EXPECT_NE(run.output().find("Shutdown...\n"), std::string::npos);
    EXPECT_EQ(read_file(dir.at("dev/watchdog")), "");  // never opened on this path
}

TEST(FoundationSystem, APanelThatCannotBeMappedEndsTheProcessEveryTime) {
    TempDir dir;
    make_root(dir);
    // Too short for the three panels its header declares. By the time the mapping fails the
    // settings writer (and the signal thread) run, so the exit must not wait on them.
    ASSERT_EQ(truncate(dir.at("dev/fb0").c_str(), 8192), 0);
    const std::vector<std::string> argv = {"/usr/bin/env", "HELMDISPLAY_ROOT=" + dir.path(),
                                           binary_path("helmdisplay")};
    for (int run = 0; run < 40; ++run) {
        SCOPED_TRACE(run);
        std::string out;
        const int code = run_program_bounded(argv, &out, 20000);
        ASSERT_NE(code, -2) << "still running after 20 s\n" << out;
        EXPECT_EQ(code, 255) << out;
        EXPECT_NE(out.find("LCD: Could not mmap() framebuffer /dev/fb0 (Invalid argument)\n"),
                  std::string::npos)
            << out;
    }
}

TEST(FoundationSystem, AMissingDeviceRootIsOneClearLine) {
    std::string out;
    const int code = run_program(
        {"/usr/bin/env", "HELMDISPLAY_ROOT=/nonexistent/helm/root", binary_path("helmdisplay")},
        &out);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out, "HELMDISPLAY_ROOT: /nonexistent/helm/root is not a directory\n");
}

}  // namespace
