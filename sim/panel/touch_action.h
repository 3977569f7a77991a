// Touches on a device root of the touch platform: a finger set down (or moved) at a point,
// lifted, a tap (down and up) or a hold of some milliseconds, written as samples into the
// simulated touchscreen (display/touch_pipe.h) that the running display reads. Every action
// waits until the display has taken its samples and run a whole frame step with them, so
// that the display has acted on them before the call returns.
#pragma once

#include <cstdint>
#include <string>

enum class TouchVerb { DOWN, UP, TAP, HOLD };

struct TouchAction {
    int32_t x = 0, y = 0;  // panel pixels
    TouchVerb verb = TouchVerb::TAP;
    uint32_t hold_ms = 0;  // HOLD only
};

// Parses "X Y down", "X Y up", "X Y tap" or "X Y hold MS" (argc words from argv); false when
// the words are not one of these, X or Y is above 9999 or MS above 60000.
bool touch_action_parse(int argc, char* const* argv, TouchAction* out);

// Carries the action out under the root; false, with a message on standard error, when the
// root has no simulated touchscreen, no display reads it, or the display does not take the
// samples.
bool touch_action_run(const std::string& root, const TouchAction& action);

// The simulated touchscreen of a root.
std::string touch_action_device(const std::string& root);
// Writes one sample without waiting for the display (helmsim view, whose window must not
// stall); pressure 0 lifts the finger. False, quietly, when no display reads the touchscreen.
bool touch_action_send(const std::string& root, int32_t x, int32_t y, uint32_t pressure);
