// The real bus: an i2c-dev character device, one SMBus transaction per call.
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>

#include "io/eeprom_bus.h"

namespace {

bool smbus(int fd, uint8_t read_write, uint8_t command, uint32_t size, i2c_smbus_data* data) {
    i2c_smbus_ioctl_data args{};
    args.read_write = read_write;
    args.command = command;
    args.size = size;
    args.data = data;
    return ioctl(fd, I2C_SMBUS, &args) == 0;
}

bool select_slave(EepromBus* bus, uint8_t slave) {
    return ioctl(bus->fd, I2C_SLAVE, static_cast<unsigned long>(slave)) == 0;
}

bool set_pointer(EepromBus* bus, uint8_t address) {
    return smbus(bus->fd, I2C_SMBUS_WRITE, address, I2C_SMBUS_BYTE, nullptr);
}

bool read_current(EepromBus* bus, uint8_t* value) {
    i2c_smbus_data data{};
    if (!smbus(bus->fd, I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE, &data)) return false;
    *value = data.byte;
    return true;
}

bool write_byte(EepromBus* bus, uint8_t address, uint8_t value) {
    i2c_smbus_data data{};
    data.byte = value;
    return smbus(bus->fd, I2C_SMBUS_WRITE, address, I2C_SMBUS_BYTE_DATA, &data);
}

constexpr EepromBusOps kLinuxOps = {select_slave, set_pointer, read_current, write_byte};

}  // namespace

bool eeprom_bus_linux_attach(EepromBus* bus) {
    bus->ops = &kLinuxOps;
    return true;
}
