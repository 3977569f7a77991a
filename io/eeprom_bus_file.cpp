// The simulated chip: a regular file, two 256-byte blocks at slaves 0x50 and 0x51, read and
// written in place. The address pointer and the selected block live in the bus record, as the
// real chip keeps them inside itself.
#include <unistd.h>

#include <cerrno>

#include "io/eeprom_bus.h"

namespace {

constexpr uint8_t kFirstSlave = 0x50;
constexpr int kBlockSize = 256;

off_t file_offset(const EepromBus* bus, uint8_t address) {
    return static_cast<off_t>(bus->slave - kFirstSlave) * kBlockSize + address;
}

bool select_slave(EepromBus* bus, uint8_t slave) {
    // The simulated chip has two blocks; any other address is nobody on the bus.
    if (slave != kFirstSlave && slave != kFirstSlave + 1) {
        errno = ENXIO;
        return false;
    }
    bus->slave = slave;
    return true;
}

bool set_pointer(EepromBus* bus, uint8_t address) {
    bus->pointer = address;
    return true;
}

bool read_current(EepromBus* bus, uint8_t* value) {
    const ssize_t n = pread(bus->fd, value, 1, file_offset(bus, bus->pointer));
    if (n != 1) {
        // A short file has no chip behind its missing bytes: the bus would see no answer.
        if (n == 0) errno = EIO;
        return false;
    }
    ++bus->pointer;
    return true;
}

bool write_byte(EepromBus* bus, uint8_t address, uint8_t value) {
    const ssize_t n = pwrite(bus->fd, &value, 1, file_offset(bus, address));
    if (n != 1) {
        if (n == 0) errno = EIO;
        return false;
    }
    return true;
}

constexpr EepromBusOps kFileOps = {select_slave, set_pointer, read_current, write_byte};

}  // namespace

bool eeprom_bus_file_attach(EepromBus* bus) {
    bus->ops = &kFileOps;
    return true;
}
