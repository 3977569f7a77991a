// Crash reports: a fault signal on any thread writes one short report with a stack trace to
// standard error, then the process dies of the same signal.
#pragma once

// Installs crash_handler for SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT and SIGSYS, with an
// alternate signal stack for the calling thread so that a stack overflow is reported too.
// Called by the entry point and by the start routine of every thread.
void crash_handler_install();

// The report may run in any thread at any moment, inside malloc included, so it uses only
// async-signal-safe calls.
void crash_handler(int signal);
