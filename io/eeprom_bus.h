// What the EEPROM module needs of its chip: single SMBus transactions on the I2C bus
// (i2c-dev), or the simulated chip, a regular 512-byte file below the device root whose bytes
// 0..255 answer at slave 0x50 and 256..511 at 0x51. The kind is chosen once at open from what
// the path is; nothing above this seam knows which one it drives. Every call is one
// transaction; the retries live in the module above.
// A failed call returns false with errno set; a closed record fails every one.
#pragma once

#include <cstdint>

struct EepromBus;

// The operations of one kind of bus, one transaction each.
struct EepromBusOps {
    bool (*select)(EepromBus* bus, uint8_t slave);
    bool (*set_pointer)(EepromBus* bus, uint8_t address);
    bool (*read_current)(EepromBus* bus, uint8_t* value);
    bool (*write)(EepromBus* bus, uint8_t address, uint8_t value);
};

struct EepromBus {
    int fd = -1;
    const EepromBusOps* ops = nullptr;
    // The simulated chip's state; the real chip keeps its own.
    uint8_t slave = 0;    // selected 7-bit address (the file's block)
    uint8_t pointer = 0;  // address pointer
};

bool eeprom_bus_open(EepromBus* bus, const char* path);
// Safe on a closed record.
void eeprom_bus_close(EepromBus* bus);
bool eeprom_bus_select(EepromBus* bus, uint8_t slave);
// SMBus write-byte: the command byte sets the chip's address pointer.
bool eeprom_bus_set_pointer(EepromBus* bus, uint8_t address);
// SMBus read-byte: the byte at the address pointer, which then advances.
bool eeprom_bus_read_current(EepromBus* bus, uint8_t* value);
// SMBus write-byte-data: one (address, data) transfer.
bool eeprom_bus_write(EepromBus* bus, uint8_t address, uint8_t value);

// The two kinds, chosen by eeprom_bus_open. Each takes an open descriptor and fills in ops.
bool eeprom_bus_linux_attach(EepromBus* bus);
bool eeprom_bus_file_attach(EepromBus* bus);
