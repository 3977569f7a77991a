/*
 * Keeps one slot per port with its descriptor, callback and reader thread, and routes opening and
 * writing through a replaceable table of calls. Opening sets up the line, then either leaves the
 * port to timed reads or starts a thread that polls it and passes each chunk to the callback. A
 * slot's callback being null is what marks a port as polled, so closing must clear it. Closing
 * stops and joins the reader before it gives up the descriptor.
 */
#include "io/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "core/crash.h"
#include "os/clock.h"
#include "os/root.h"

namespace {

constexpr std::array<speed_t, 13> kBaudTable = {B110,    B300,    B1200,  B2400,  B4800,
                                                B9600,   B19200,  B38400, B57600, B115200,
                                                B230400, B460800, B921600};
constexpr int kReaderPollMs = 50;
constexpr int kReaderChunk = 255;
// c_cc entries cleared so that a read returns at once with whatever is there (VMIN and VTIME
// among them).
constexpr int kClearedControlChars = 17;

struct Slot {
    int fd = -1;
    SerialCallback callback = nullptr;
    std::atomic<bool> running{false};
    // Tells whether thread holds a joinable thread, since pthread_t has no portable empty value;
    // it keeps the join to once per started reader.
    bool has_thread = false;
    pthread_t thread{};
};

std::array<Slot, SERIAL_PORT_COUNT> g_slots;

// open is variadic, so its address does not fit the two-argument pointer in SerialOps. No mode is
// passed, so flags must not ask for file creation.
int system_open(const char* path, int flags) {
    return open(path, flags);
}

const SerialOps* g_ops = &SERIAL_SYSTEM_OPS;

bool valid_port(int port) {
    return port >= 0 && port < SERIAL_PORT_COUNT;
}

void* reader_main(void* arg) {
    crash_handler_install();
    Slot* slot = static_cast<Slot*>(arg);
    uint8_t buffer[kReaderChunk + 1];
    while (slot->running.load(std::memory_order_acquire)) {
        pollfd p{slot->fd, POLLIN, 0};
        // A timeout or an interrupted wait leads back to the running flag, so an idle reader
        // notices a close after one poll interval at the latest.
        if (poll(&p, 1, kReaderPollMs) <= 0) continue;
        const ssize_t n = read(slot->fd, buffer, kReaderChunk);
        if (n > 0) {
            slot->callback(buffer, static_cast<int>(n));
        } else if ((p.revents & (POLLHUP | POLLERR)) != 0) {
            // A hung-up line is readable for ever; pace the loop as if it were idle.
            poll(nullptr, 0, kReaderPollMs);
        }
    }
    return nullptr;
}

void configure(int fd, int baud, int data_bits8, int stop_bits, int parity) {
    termios tio{};
    tcgetattr(fd, &tio);
    const speed_t speed =
        baud >= 0 && baud < static_cast<int>(kBaudTable.size()) ? kBaudTable[baud] : B1200;
    tcflag_t cflag = CREAD;
    if (parity == 1) {
        cflag |= PARENB | PARODD;
    } else if (parity != 0) {
        cflag |= PARENB;
    }
    if (stop_bits == 1) cflag |= CSTOPB;
    cflag |= data_bits8 != 0 ? CS8 : CS7;
    // The flags are built from zero, not merged with the old ones, so nothing from an earlier user
    // of the line survives. The speeds must be set after this, because Linux keeps the speed bits
    // in c_cflag too.
    tio.c_cflag = cflag;
    tio.c_iflag = 0;
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    for (int i = 0; i < kClearedControlChars; ++i)
        tio.c_cc[i] = 0;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    tcsetattr(fd, TCSANOW, &tio);
    tcflush(fd, TCIFLUSH);
}

}  // namespace

const SerialOps SERIAL_SYSTEM_OPS = {system_open, write};

void serial_set_ops(const SerialOps* ops) {
    g_ops = ops != nullptr ? ops : &SERIAL_SYSTEM_OPS;
}

bool serial_device_path(int port, char* out, size_t size) {
    if (!valid_port(port) || out == nullptr || size == 0) return false;
    char device[32];
    // Port 2 gives "/dev/ttySP2" and port 0 gives "/dev/ttyUSB0"; root_path then forms the final
    // path.
    std::snprintf(device, sizeof device, port == 2 || port == 3 ? "/dev/ttySP%d" : "/dev/ttyUSB%d",
                  port);
    return root_path(device, out, size);
}

int serial_open(int port, int baud, int data_bits8, int stop_bits, int parity,
                SerialCallback callback) {
    if (!valid_port(port)) {
        errno = EINVAL;
        return 0;
    }
    Slot& slot = g_slots[port];
    if (slot.fd >= 0) serial_close(port);
    char path[4096];
    if (!serial_device_path(port, path, sizeof path)) {
        errno = ENAMETOOLONG;
        return 0;
    }
    const int fd = g_ops->open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    configure(fd, baud, data_bits8, stop_bits, parity);
    slot.fd = fd;
    if (callback == nullptr) return 1;

    slot.callback = callback;
    // Descriptor, callback and flag must be in place before the thread exists: the reader uses
    // them at once, and would exit straight away if it found the flag false.
    slot.running.store(true, std::memory_order_release);
    if (pthread_create(&slot.thread, nullptr, reader_main, &slot) != 0) {
        slot.running.store(false);
        slot.callback = nullptr;
        close(fd);
        slot.fd = -1;
        return 0;
    }
    slot.has_thread = true;
    return 1;
}

int serial_close(int port) {
    if (!valid_port(port)) return 1;
    Slot& slot = g_slots[port];
    if (slot.has_thread) {
        slot.running.store(false, std::memory_order_release);
        // The join waits for a callback in progress to return. It has to come before the close
        // below, or the reader could poll a descriptor number that has since been reused.
        pthread_join(slot.thread, nullptr);
        slot.has_thread = false;
    }
    slot.running.store(false);
    slot.callback = nullptr;
    if (slot.fd >= 0) {
        close(slot.fd);
        slot.fd = -1;
    }
    return 1;
}

int serial_flush(int port, int input, int output) {
    if (!valid_port(port) || g_slots[port].fd < 0) return 1;
    const int fd = g_slots[port].fd;
    if (input != 0 && output != 0) {
        tcflush(fd, TCIOFLUSH);
    } else if (input != 0) {
        tcflush(fd, TCIFLUSH);
    } else if (output != 0) {
        tcflush(fd, TCOFLUSH);
    }
    return 1;
}

int serial_read_timeout(int port, uint8_t* buffer, size_t capacity, uint32_t timeout_ms,
                        int* count) {
    if (count != nullptr) *count = 0;
    if (!valid_port(port) || buffer == nullptr || count == nullptr) return 0;
    const Slot& slot = g_slots[port];
    if (slot.callback != nullptr || slot.fd < 0 || timeout_ms == 0) return 0;

    // The remaining time shrinks with every wait, so interruptions and empty wake-ups never
    // stretch the total beyond the timeout.
    const uint32_t start = clock_ms();
    for (;;) {
        // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 gives 32
        // ms.
        const uint32_t spent = clock_ms() - start;
        if (spent >= timeout_ms) return 0;
        pollfd p{slot.fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(timeout_ms - spent));
        if (ready <= 0) continue;
        const ssize_t n = read(slot.fd, buffer, capacity);
        // The descriptor is non-blocking, so a wake-up without data ends in EAGAIN and the wait
        // goes on; other errors leave the loop with n at -1.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n != 0) {
            *count = static_cast<int>(n);
            return 1;
        }
        // End of file on a hung-up line is readable at once; do not spin through the timeout.
        if ((p.revents & POLLHUP) != 0) poll(nullptr, 0, 10);
    }
}

int serial_write(int port, const void* buffer, size_t length) {
    if (!valid_port(port) || g_slots[port].fd < 0 || buffer == nullptr) return 0;
    const ssize_t n = g_ops->write(g_slots[port].fd, buffer, length);
    // A short write counts as failure although its bytes are already queued: 5 of 8 accepted gives
    // 0, and repeating the whole buffer would send those 5 twice.
    return n >= 0 && static_cast<size_t>(n) == length ? 1 : 0;
}
