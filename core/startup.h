// The entry point's sequence: process services, platform banner, version gate, the
// initialisation in its fixed order, the main loop and the teardown.
#pragma once

#include <cstdint>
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

// Main thread: turns of the main loop since start and the longest of them (from the watchdog
// kick to the command-file poll, the wait for the panel's vertical blank included).
struct LoopStats {
    uint64_t turns;
    uint64_t longest_us;
};
LoopStats main_loop_stats();
// Fills the visible framebuffer with one colour by itself (the version gate's blink screen).
void show_blink_colour(uint16_t colour);
