/*
 * Moves single bytes to and from the EEPROM, through SMBus ioctls on an I2C device or, if the
 * opened path is a regular file, through reads and writes at matching file offsets. A slave must
 * be selected before any transfer, and a read also needs the pointer set, while a write carries
 * its own address. For a file, the slave and pointer are kept in the bus struct; otherwise the
 * kernel descriptor and the chip hold them.
 */
#include "io/eeprom_bus.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr uint8_t kFirstSlave = 0x50;
constexpr int kBlockSize = 256;

bool smbus(int fd, uint8_t read_write, uint8_t command, uint32_t size, i2c_smbus_data* data) {
    i2c_smbus_ioctl_data args{};
    args.read_write = read_write;
    args.command = command;
    args.size = size;
    args.data = data;
    return ioctl(fd, I2C_SMBUS, &args) == 0;
}

// Slave 0x51 with address 0x10 gives 256 + 16 = 272. Without a prior select the slave is still 0
// and the offset negative.
off_t file_offset(const EepromBus* bus, uint8_t address) {
    return static_cast<off_t>(bus->slave - kFirstSlave) * kBlockSize + address;
}

}  // namespace

bool eeprom_bus_open(EepromBus* bus, const char* path) {
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bus->fd = fd;
    // If fstat fails, the path is treated as a device.
    bus->file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    bus->slave = 0;
    bus->pointer = 0;
    return true;
}

void eeprom_bus_close(EepromBus* bus) {
    if (bus->fd >= 0) close(bus->fd);
    *bus = EepromBus{};
}

bool eeprom_bus_select(EepromBus* bus, uint8_t slave) {
    if (!bus->file) return ioctl(bus->fd, I2C_SLAVE, static_cast<unsigned long>(slave)) == 0;
    // The simulated chip has two blocks; any other address is nobody on the bus.
    if (slave != kFirstSlave && slave != kFirstSlave + 1) {
        errno = ENXIO;
        return false;
    }
    bus->slave = slave;
    return true;
}

bool eeprom_bus_set_pointer(EepromBus* bus, uint8_t address) {
    // An SMBus byte write carries its one byte in the command field, so there is no data to pass.
    if (!bus->file) return smbus(bus->fd, I2C_SMBUS_WRITE, address, I2C_SMBUS_BYTE, nullptr);
    bus->pointer = address;
    return true;
}

bool eeprom_bus_read_current(EepromBus* bus, uint8_t* value) {
    if (!bus->file) {
        i2c_smbus_data data{};
        if (!smbus(bus->fd, I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE, &data)) return false;
        *value = data.byte;
        return true;
    }
    const ssize_t n = pread(bus->fd, value, 1, file_offset(bus, bus->pointer));
    if (n != 1) {
        // A short file has no chip behind its missing bytes: the bus would see no answer.
        if (n == 0) errno = EIO;
        return false;
    }
    // Advances like the chip's own address counter, and only after a successful read, so a failed
    // one can be repeated.
    ++bus->pointer;
    return true;
}

bool eeprom_bus_write(EepromBus* bus, uint8_t address, uint8_t value) {
    if (!bus->file) {
        i2c_smbus_data data{};
        data.byte = value;
        return smbus(bus->fd, I2C_SMBUS_WRITE, address, I2C_SMBUS_BYTE_DATA, &data);
    }
    const ssize_t n = pwrite(bus->fd, &value, 1, file_offset(bus, address));
    if (n != 1) {
        if (n == 0) errno = EIO;
        return false;
    }
    return true;
}
