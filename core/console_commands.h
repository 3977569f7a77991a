// Read-only diagnostics on the serial console: an engineer (or a system test through
// "helmsim console") types a line and the main loop answers it. Nothing here may change state;
// each command costs a few copies of records. Lines that are no command get no answer, so that
// other traffic on the console is left alone.
#pragma once

#include <cstddef>

using ConsoleReplyFn = void (*)(const char* text, size_t length);

// Answers one line (not zero-terminated) through reply; called by the console drain on the
// main thread.
void console_command(const char* line, size_t length, ConsoleReplyFn reply);
