// The 512-byte serial EEPROM on I2C bus 0 ("/dev/i2c-0" below the device root), mirrored in
// memory and offered as two partitions with a cursor each, like small files:
//
//   partition 0: chip bytes   0..255  (the calibration record lives here)
//   partition 1: chip bytes 256..511
//
// eeprom_sync hands a changed partition to the writer thread, which writes it to the chip byte
// by byte with retries; callers never wait for the bus. Every operation but init and stop may
// be called from any thread and answers 0 while the module is not running (no chip, or a chip
// that could not be read completely). Partition numbers other than 0 and 1 answer 0.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int EEPROM_CHIP_SIZE = 512;
constexpr int EEPROM_PARTITION_COUNT = 2;

// Reads the whole chip and starts the writer; 1 when both succeeded (or it already runs).
// Called once by start-up on the main thread; blocks for the bus reads.
int eeprom_init();
int eeprom_size(int partition);
int eeprom_tell(int partition);
// Cursor = position clamped to 0..size; 1.
int eeprom_seek(int partition, int position);
// Copy min(count, size - cursor) bytes and advance the cursor; the number copied.
int eeprom_read(int partition, void* destination, int count);
int eeprom_write(int partition, const void* source, int count);
int eeprom_at_end(int partition);
// Queues the partition for the chip when its bytes changed since the last sync; 1.
int eeprom_sync(int partition);
// Writes out what is queued, stops the writer and closes the bus; 1. No other thread may be
// inside an EEPROM operation meanwhile.
int eeprom_stop();
