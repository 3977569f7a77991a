// The maintenance exchange: an outside process writes /app/event/command and sends SIGUSR1; on
// its next turn the main loop answers in /app/event/reply ("OK" for CANVIEWER_LOGROTATE, "KO" for
// anything else) and deletes the command. SIGUSR2 before that turn drops the notification.
#pragma once

#include <cstdint>

// The file-system layer's event hook (fs_set_event_hook), run on the signal thread: code 0
// asks for the command to be processed, 1 suppresses it. Notifications before the next poll
// merge; the last code decides.
void on_event_signal(int32_t code);
// Main thread, once per main-loop turn: runs the exchange when a notification with code 0 is
// pending. Blocks only for the small file operations in the event directory.
void poll_command_file();
// The exchange itself: remove the old reply, read at most 1023 bytes of command, write the
// two-letter reply, remove command. Failures are silent: no command file gives no reply.
// Symbolic links are never followed (a linked command gives no reply) and only regular files
// are read or written (any other kind of command reads as empty), so nothing here can block.
void process_command_file();
