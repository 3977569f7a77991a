// The display's UART devices, addressed by port index 0..3: ports 2 and 3 are "/dev/ttySP%d",
// the others "/dev/ttyUSB%d", below the device root. Each port is either polled
// (serial_read_timeout) or owned by a reader thread that hands every chunk to a callback.
//
// The slot table has no lock: every port has one owning thread that calls open, close, flush,
// read and write (the I/O board thread for port 2, start-up for port 3). The reader thread only
// reads the descriptor, the callback and its running flag. Results are 1 or 0.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

constexpr int SERIAL_PORT_COUNT = 4;

// Codes for serial_open's baud argument; any code above 12 selects 1200 bit/s.
enum SerialBaud : int {
    SERIAL_BAUD_110 = 0,
    SERIAL_BAUD_300 = 1,
    SERIAL_BAUD_1200 = 2,
    SERIAL_BAUD_2400 = 3,
    SERIAL_BAUD_4800 = 4,
    SERIAL_BAUD_9600 = 5,
    SERIAL_BAUD_19200 = 6,
    SERIAL_BAUD_38400 = 7,
    SERIAL_BAUD_57600 = 8,
    SERIAL_BAUD_115200 = 9,
    SERIAL_BAUD_230400 = 10,
    SERIAL_BAUD_460800 = 11,
    SERIAL_BAUD_921600 = 12,
};

// Runs on the port's reader thread with at most 255 bytes; the buffer is not zero-terminated.
using SerialCallback = void (*)(const uint8_t* data, int count);

// Opens and configures the port as a raw, non-blocking line: data_bits8 0 = 7 data bits, else 8;
// stop_bits 1 = two stop bits, else one; parity 0 = none, 1 = odd, else even. An open port is
// closed first, its reader included. With a callback a reader thread is started and the result
// is 1 only when it runs (when it cannot start, the port is closed again). 0 on failure, with
// errno describing an open failure.
int serial_open(int port, int baud, int data_bits8, int stop_bits, int parity,
                SerialCallback callback);
// Stops the reader (within 50 ms), closes the descriptor. Always 1; a closed port is left alone.
int serial_close(int port);
// Discards received-but-unread input and/or written-but-unsent output. Always 1.
int serial_flush(int port, int input, int output);
// Waits at most timeout_ms in total for data and reads up to capacity bytes into buffer.
// 1 when the read returned something (*count holds it, -1 for a read error), 0 on timeout.
// A port with a callback answers 0 with *count 0. May block for timeout_ms.
int serial_read_timeout(int port, uint8_t* buffer, size_t capacity, uint32_t timeout_ms,
                        int* count);
// One write of the whole buffer; 1 only when that single call accepted every byte.
int serial_write(int port, const void* buffer, size_t length);
// The device path of a port below the device root (tests and messages); false when it does not
// fit.
bool serial_device_path(int port, char* out, size_t size);

// The system calls behind the ports, the system's own unless a test replaces one to make it
// wait, or fail, at the moment it chooses. Each behaves as the call of its name.
struct SerialOps {
    int (*open)(const char* path, int flags);
    ssize_t (*write)(int fd, const void* from, size_t count);
};
extern const SerialOps SERIAL_SYSTEM_OPS;
// Only while no port is opened or written. Null restores the system's calls.
void serial_set_ops(const SerialOps* ops);
