#include "io/eeprom_bus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool closed(const EepromBus* bus) {
    if (bus->ops != nullptr) return false;
    errno = EBADF;
    return true;
}

}  // namespace

bool eeprom_bus_open(EepromBus* bus, const char* path) {
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    *bus = EepromBus{};
    bus->fd = fd;
    // A descriptor that cannot be examined is taken for the real bus, which refuses what it does
    // not understand.
    const bool file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    return file ? eeprom_bus_file_attach(bus) : eeprom_bus_linux_attach(bus);
}

void eeprom_bus_close(EepromBus* bus) {
    if (bus->fd >= 0) close(bus->fd);
    *bus = EepromBus{};
}

bool eeprom_bus_select(EepromBus* bus, uint8_t slave) {
    return !closed(bus) && bus->ops->select(bus, slave);
}

bool eeprom_bus_set_pointer(EepromBus* bus, uint8_t address) {
    return !closed(bus) && bus->ops->set_pointer(bus, address);
}

bool eeprom_bus_read_current(EepromBus* bus, uint8_t* value) {
    return !closed(bus) && bus->ops->read_current(bus, value);
}

bool eeprom_bus_write(EepromBus* bus, uint8_t address, uint8_t value) {
    return !closed(bus) && bus->ops->write(bus, address, value);
}
