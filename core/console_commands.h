// Read-only diagnostics on the serial console: an engineer (or a system test through
// "helmsim console") types a line and the main loop answers it. Nothing here may change state;
// each command costs a few copies of records. A line that is no command is answered with a
// line that starts with '?' and points to help; lines that start with '?' get no answer.
#pragma once

#include <cstddef>

using ConsoleReplyFn = void (*)(const char* text, size_t length);

// Answers one line (not zero-terminated) through reply; called by the console drain on the
// main thread.
void console_command(const char* line, size_t length, ConsoleReplyFn reply);
