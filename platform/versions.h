// Version numbers of the boot loader, kernel and root file system, and the memory figures.
#pragma once

#include <cstdint>

// The number after the first underscore of the boot environment's version variable; 1 when
// it cannot be read. Cached after the first call.
uint32_t bootloader_version();
// The number after the last hyphen of the kernel release; 0 (asked again next time) when none.
uint32_t kernel_version();
// /etc/VERSION as a decimal number; 0 (asked again next time) when unreadable.
uint32_t rootfs_version();
// Total and free RAM in bytes; both 0 and false when the query fails.
bool memory_info(uint32_t* total_out, uint32_t* free_out);

// Runs the boot-environment tool with "-n NAME" and copies its first output line (without the
// line end) into out. False when the tool could not be run; an empty out when it printed
// nothing. The tool is started directly, without a shell.
bool bootenv_read(const char* name, char* out, int size);
