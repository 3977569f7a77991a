#include "io/eeprom.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/eeprom_bus.h"
#include "os/event.h"
#include "os/mutex.h"
#include "os/root.h"
#include "os/thread.h"

namespace {

struct Partition {
    int offset;
    int size;
};

// The calibration record (200 bytes) must fit in partition 0, so it takes the chip's first
// 256-byte block; partition 1 is the second block.
constexpr std::array<Partition, EEPROM_PARTITION_COUNT> kPartitions = {{{0, 256}, {256, 256}}};
constexpr uint8_t kFirstSlave = 0x50;
constexpr int kAttempts = 10;
constexpr uint32_t kRetryPauseMs = 1;
constexpr uint32_t kWriterWaitMs = 1000;
constexpr int32_t kWriterLevel = 4;

struct Eeprom {
    std::array<uint8_t, EEPROM_CHIP_SIZE> device{};   // what the chip holds, as far as we know
    std::array<uint8_t, EEPROM_CHIP_SIZE> working{};  // what readers and writers see
    std::array<int, EEPROM_PARTITION_COUNT> cursor{};
    uint32_t dirty = 0;
    EepromBus bus;
    std::atomic<bool> running{false};
    OsMutex mutex = nullptr;
    OsEvent wake = nullptr;
    OsThread writer = nullptr;
};

Eeprom g;

bool select_block(int address) {
    return eeprom_bus_select(&g.bus, static_cast<uint8_t>(kFirstSlave + address / 256));
}

bool read_byte(int address, uint8_t* value) {
    if (!select_block(address)) return false;
    for (int attempt = 1;; ++attempt) {
        if (eeprom_bus_set_pointer(&g.bus, static_cast<uint8_t>(address & 0xFF)) &&
            eeprom_bus_read_current(&g.bus, value)) {
            return true;
        }
        if (attempt == kAttempts) break;
        os_sleep_ms(kRetryPauseMs);
    }
    std::fprintf(stderr, "ERROR: _i2c_eeprom_read_byte() - %s\n", std::strerror(errno));
    return false;
}

// A chip busy with its internal write cycle refuses transactions, so the retries double as the
// wait for the previous byte's write cycle.
bool write_byte(int address, uint8_t value) {
    if (!select_block(address)) return false;
    for (int attempt = 1;; ++attempt) {
        if (eeprom_bus_write(&g.bus, static_cast<uint8_t>(address & 0xFF), value)) return true;
        if (attempt == kAttempts) break;
        os_sleep_ms(kRetryPauseMs);
    }
    std::fprintf(stderr, "ERROR: _i2c_eeprom_write_byte() - %s\n", std::strerror(errno));
    return false;
}

void write_out_dirty() {
    for (int p = 0; p < EEPROM_PARTITION_COUNT; ++p) {
        std::array<uint8_t, EEPROM_CHIP_SIZE> copy;
        const Partition& part = kPartitions[p];
        {
            OsMutexGuard lock(&g.mutex);
            if ((g.dirty & (1u << p)) == 0) continue;
            std::memcpy(copy.data() + part.offset, g.device.data() + part.offset, part.size);
            g.dirty &= ~(1u << p);
        }
        // A byte that fails for good ends the partition; the next sync with a change writes
        // it again in full.
        for (int a = part.offset; a < part.offset + part.size; ++a) {
            if (!write_byte(a, copy[a])) break;
        }
    }
}

void writer_main(OsThread* self, void*) {
    // Pending partitions are written before a stop takes effect, so that a sync followed by a
    // stop still reaches the chip.
    do {
        os_event_wait(&g.wake, kWriterWaitMs);
        write_out_dirty();
    } while (os_thread_is_running(self));
}

bool valid(int partition) {
    return g.running.load(std::memory_order_acquire) && partition >= 0 &&
           partition < EEPROM_PARTITION_COUNT;
}

// Takes up to count bytes at the partition's cursor, advancing it; the number taken and where
// they lie in the working copy. Under the mutex.
int claim(int partition, int count, uint8_t** at) {
    const Partition& part = kPartitions[partition];
    int& cursor = g.cursor[partition];
    const int n = count < part.size - cursor ? count : part.size - cursor;
    *at = g.working.data() + part.offset + cursor;
    cursor += n;
    return n;
}

}  // namespace

int eeprom_init() {
    if (g.running.load()) return 1;
    g.device.fill(0);
    g.working.fill(0);
    g.cursor.fill(0);
    g.dirty = 0;
    eeprom_bus_close(&g.bus);

    char path[4096];
    if (!root_path("/dev/i2c-0", path, sizeof path) || !eeprom_bus_open(&g.bus, path)) return 0;
    for (int a = 0; a < EEPROM_CHIP_SIZE; ++a) {
        if (!read_byte(a, &g.device[a])) return 0;
    }
    g.working = g.device;

    if (!os_mutex_create(&g.mutex)) return 0;
    if (!os_event_create(&g.wake, false)) {
        os_mutex_destroy(&g.mutex);
        return 0;
    }
    g.running.store(true, std::memory_order_release);
    if (!os_thread_create(&g.writer, writer_main, nullptr, kWriterLevel)) {
        g.running.store(false);
        os_event_destroy(&g.wake);
        os_mutex_destroy(&g.mutex);
        return 0;
    }
    return 1;
}

int eeprom_size(int partition) {
    return valid(partition) ? kPartitions[partition].size : 0;
}

int eeprom_tell(int partition) {
    if (!valid(partition)) return 0;
    OsMutexGuard lock(&g.mutex);
    return g.cursor[partition];
}

int eeprom_seek(int partition, int position) {
    if (!valid(partition)) return 0;
    OsMutexGuard lock(&g.mutex);
    const int size = kPartitions[partition].size;
    g.cursor[partition] = position < 0 ? 0 : (position > size ? size : position);
    return 1;
}

int eeprom_read(int partition, void* destination, int count) {
    if (!valid(partition) || destination == nullptr || count <= 0) return 0;
    OsMutexGuard lock(&g.mutex);
    uint8_t* at = nullptr;
    const int n = claim(partition, count, &at);
    std::memcpy(destination, at, n);
    return n;
}

int eeprom_write(int partition, const void* source, int count) {
    if (!valid(partition) || source == nullptr || count <= 0) return 0;
    OsMutexGuard lock(&g.mutex);
    uint8_t* at = nullptr;
    const int n = claim(partition, count, &at);
    std::memcpy(at, source, n);
    return n;
}

int eeprom_at_end(int partition) {
    if (!valid(partition)) return 0;
    OsMutexGuard lock(&g.mutex);
    return g.cursor[partition] == kPartitions[partition].size ? 1 : 0;
}

int eeprom_sync(int partition) {
    if (!valid(partition)) return 0;
    OsMutexGuard lock(&g.mutex);
    const Partition& part = kPartitions[partition];
    uint8_t* device = g.device.data() + part.offset;
    const uint8_t* working = g.working.data() + part.offset;
    if (std::memcmp(device, working, part.size) != 0) {
        std::memcpy(device, working, part.size);
        g.dirty |= 1u << partition;
        os_event_set(&g.wake);
    }
    return 1;
}

int eeprom_stop() {
    if (!g.running.load()) {
        eeprom_bus_close(&g.bus);
        return 1;
    }
    {
        OsMutexGuard lock(&g.mutex);
        g.running.store(false, std::memory_order_release);
    }
    os_thread_request_stop(&g.writer);
    os_event_set(&g.wake);
    os_thread_join_and_free(&g.writer);
    os_event_destroy(&g.wake);
    os_mutex_destroy(&g.mutex);
    eeprom_bus_close(&g.bus);
    return 1;
}
