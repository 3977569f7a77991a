// The signal thread: the one consumer of SIGALRM, SIGTERM, SIGUSR1 and SIGUSR2. It owns the
// 10 ms interval timer that drives the software timers, turns SIGTERM into the orderly
// shutdown and passes the user signals on to the command files.
#pragma once

// Blocks the four handled signals in the calling thread; every thread created afterwards
// inherits the mask, so only the signal thread receives them. The entry point calls it before
// it creates any thread.
void signals_block_handled();
// Creates the signal thread (default attributes, never joined). False when the system refuses.
bool signal_thread_start();
// Body of the signal thread; returns when a shutdown has been requested.
void* signal_thread_main(void* unused);
