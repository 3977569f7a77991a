// The stack's diagnostic lines: off unless the application asks for them.
#pragma once

// stream 0: none, 1: standard output. Lines of a level above level are left out.
void mq2k_log_options(int stream, int level);
void mq2k_log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
