// Front-key actions on a device root: press, release, a tap (press and release) or a hold of
// some milliseconds. A tap or a hold waits until the running display has seen each edge, by
// its presented-frame counter, so that the display acts on it before the call returns.
#pragma once

#include <cstdint>
#include <string>

enum class KeyVerb { DOWN, UP, TAP, HOLD };

struct KeyAction {
    int key = 0;  // 1..5, left to right
    KeyVerb verb = KeyVerb::TAP;
    uint32_t hold_ms = 0;  // HOLD only
};

// Parses "N down", "N up", "N tap" or "N hold MS" (argc words from argv); false when the
// words are not one of these, N is not 1..5 or MS is not a number of at most 60000.
bool key_action_parse(int argc, char* const* argv, KeyAction* out);

// Carries the action out under the root; false, with a message on standard error, when the
// key's value file cannot be written or (tap, hold) no display presents frames.
bool key_action_run(const std::string& root, const KeyAction& action);
