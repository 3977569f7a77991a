// The counter's profile: instructions per function of one guest thread over a stretch of its
// turns, the program's own functions and its libraries' alike, named from their symbol tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ProfileBlock {
    uint64_t vaddr;
    uint32_t instructions;
    uint64_t executions;  // within the window only
    uint64_t in_turn;     // executions in the turn under way (the heaviest turn's profile)
};

// A block as it is translated; its executions are counted while the window is open.
ProfileBlock* profile_block(uint64_t vaddr, uint32_t instructions);

// Only the heaviest turn of the window is written, instead of all of them together.
void profile_heaviest_only();
// One execution of the block inside the window, and the end of a turn in it. Called on the
// profiled thread only.
void profile_count(ProfileBlock* block);
void profile_turn_end();

// Writes, for every function that ran in the window, its instructions, its share and its name,
// largest first, then the total. `binary` is the program's path, `start_code` the guest address
// of its code, so that addresses can be told from the emulator's own mappings.
bool profile_write(const std::string& path, const char* binary, uint64_t start_code);
