// Version numbers of the boot loader, kernel and root file system, and the memory figures.
#pragma once

#include <cstddef>
#include <cstdint>

// The number after the first underscore of the boot environment's version variable; 1 when
// it cannot be read. Cached after the first call.
uint32_t bootloader_version();
// The number after the last hyphen of the kernel release; 0 (asked again next time) when none.
uint32_t kernel_version();
// /etc/VERSION as a decimal number; 0 (asked again next time) when unreadable.
uint32_t rootfs_version();
// Total and free RAM in bytes (under a device root from its /proc/meminfo, MemTotal and MemFree);
// both 0 and false when the query fails. Byte counts above 32 bits saturate.
bool memory_info(uint32_t* total_out, uint32_t* free_out);

// Runs the boot-environment tool (/usr/sbin/fw_printenv below the device root) with "-n NAME"
// and copies its whole standard output into out (cut to size - 1 bytes, zero-terminated).
// False only when no process could be started (no pipe, no fork), as with popen; a tool that is
// missing or fails counts as one that printed nothing (true, out empty). The tool is started
// directly with its arguments, never through a shell, so no path or name can become a command,
// with no signal blocked and every signal at its default action. A tool that has not ended
// within a second is killed and counts as one that printed nothing; so this blocks for about a
// second at most.
bool bootenv_read(const char* name, char* out, size_t size);

// Forgets the cached numbers, so that the next calls read again (tests and tools).
void versions_forget();
