// The entry point's sequence: process services, platform banner, version gate, the
// initialisation in its fixed order, the main loop and the teardown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

// Runs the whole program; returns the exit code.
int app_main();
// The initialisation after the version gate: its steps in their fixed order.
struct InitStep {
    const char* name;
    void (*run)();
};
std::span<const InitStep> init_steps();
// True when the kernel and the root file system are new enough for the application; otherwise
// the program only blinks the screen.
bool version_gate_passes();
void init_system();
void init_hardware();
void print_banner_and_show_pages();
void main_loop_turn();

// Upper bounds, in ms, of the buckets of the turn-length histogram; one more bucket counts the
// turns above the last. A turn is one refresh (16.7 ms) when all is well; the watchdog's
// timeout is 3 s.
constexpr uint32_t LOOP_BUCKET_MS[] = {20, 50, 100, 250, 500, 1000, 3000};
constexpr size_t LOOP_BUCKETS = std::size(LOOP_BUCKET_MS) + 1;

// Main thread: turns of the main loop since start, the longest of them (from the watchdog kick
// to the command-file poll, the wait for the panel's vertical blank included), and how many
// fell into each bucket, so that a long turn can be told from a run of them.
struct LoopStats {
    uint64_t turns;
    uint64_t longest_us;
    uint64_t histogram[LOOP_BUCKETS];
};
// The bucket of a turn of turn_us microseconds.
size_t loop_bucket(uint64_t turn_us);
LoopStats main_loop_stats();
// Fills the visible framebuffer with one colour by itself (the version gate's blink screen).
void show_blink_colour(uint16_t colour);
