// Process-wide run state: the shutdown request and whether start-up has finished.
// Each value is one word written once by one thread and polled by others.
#pragma once

// Called by the signal thread on SIGTERM: stores the exit code, then the request.
void request_shutdown(int code);
bool is_shutdown_requested();
int get_exit_code();

// Set by the entry point once the initialisation sequence is done; until then the signal
// thread runs no timers and passes on no event signals.
void app_set_started();
bool app_is_started();
