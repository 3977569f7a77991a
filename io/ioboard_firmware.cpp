// The I/O board's application image: loaded once from /app/bin, programmed byte by byte over
// the sentence protocol when the board runs another version.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "io/ioboard_state.h"
#include "os/root.h"

namespace {

// Only a regular file: the open itself must not wait (a FIFO in its place would hold start-up,
// with the watchdog armed, until something writes to it).
std::FILE* open_image(const char* path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    std::FILE* f = nullptr;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) f = fdopen(fd, "rb");
    if (f == nullptr) close(fd);
    return f;
}

// The answer to an erase or program command: "$e,0" or "$p,0"; another digit is a refusal.
bool acknowledged(IoboardState& s, char letter) {
    const char* r = nullptr;
    return ioboard_receive(s, &r) && std::strlen(r) == 7 && r[1] == letter && r[3] == '0';
}

// An update takes minutes; a stop must not wait for its end. The board stays in its
// bootloader and the next start updates it from the first sector.
bool stopping(const IoboardState& s) {
    return s.stop.load(std::memory_order_acquire);
}

bool erase(IoboardState& s) {
    for (int32_t sector = IOBOARD_FIRST_ERASED_SECTOR;
         sector >= static_cast<int32_t>(IOBOARD_FLASH_BASE); sector -= IOBOARD_SECTOR_SIZE) {
        if (stopping(s)) return false;
        ioboard_discard_input(s);
        ioboard_send(s, "$e,%04" PRIX32, static_cast<uint32_t>(sector));
        if (!acknowledged(s, 'e')) {
            std::printf("I/O Board: Failed to erase flash sector!\n");
            std::printf("I/O Board: Failed to erase flash!\n");
            return false;
        }
    }
    return true;
}

bool program(IoboardState& s) {
    for (uint32_t a = IOBOARD_FLASH_BASE; a <= IOBOARD_FLASH_END; ++a) {
        const uint8_t byte = s.firmware[a - IOBOARD_FLASH_BASE];
        // Erased flash already reads 0xFF.
        if (byte == 0xFF) continue;
        if (stopping(s)) return false;
        ioboard_discard_input(s);
        ioboard_send(s, "$p,%04" PRIX32 ",%02X", a, byte);
        if (!acknowledged(s, 'p')) {
            std::printf("I/O Board: Failed to program flash byte!\n");
            std::printf("I/O Board: Failed to program flash!\n");
            return false;
        }
    }
    return true;
}

bool verify(IoboardState& s) {
    ioboard_discard_input(s);
    ioboard_send(s, "$c,%04X", ioboard_image_length(s.firmware));
    const char* r = nullptr;
    uint32_t sum = 0;
    if (!ioboard_receive(s, &r) || std::strlen(r) != 10 || r[1] != 'c' ||
        !ioboard_parse_hex(r + 3, 4, &sum)) {
        std::printf("I/O Board: Failed to calculate flash checksum!\n");
        return false;
    }
    if ((sum >> 8) != s.firmware[IOBOARD_TRAILER_SUM_HIGH] ||
        (sum & 0xFF) != s.firmware[IOBOARD_TRAILER_SUM_LOW]) {
        std::printf("I/O Board: Failed to verify flash checksum!\n");
        return false;
    }
    return true;
}

}  // namespace

int ioboard_load_firmware(IoboardState& s) {
    delete[] s.firmware;
    s.firmware = new (std::nothrow) uint8_t[IOBOARD_IMAGE_SIZE];
    if (s.firmware == nullptr) {
        std::printf("I/O Board: Failed to allocate memory for firmware!\n");
        return 0;
    }
    char name[64];
    std::snprintf(name, sizeof name, "%s%" PRIu32 "%s", "/app/bin/ioboard", s.v.product_id, ".bin");
    char path[4096];
    root_path(name, path, sizeof path);
    std::FILE* f = open_image(path);
    if (f == nullptr) {
        std::printf("I/O Board: Failed to open firmware file %s!\n", name);
        delete[] s.firmware;
        s.firmware = nullptr;
        return 0;
    }
    // Exactly the image size: a longer file is as wrong as a shorter one.
    const bool size_ok = std::fread(s.firmware, 1, IOBOARD_IMAGE_SIZE, f) == IOBOARD_IMAGE_SIZE &&
                         std::fgetc(f) == EOF;
    const uint16_t length = size_ok ? ioboard_image_length(s.firmware) : 0;
    // Only the first kProgrammed bytes reach the board's flash. A checksum over more would
    // count bytes the board never holds: it could not verify, and every turn would erase and
    // program it again without end.
    constexpr size_t kProgrammed = IOBOARD_FLASH_END - IOBOARD_FLASH_BASE + 1;
    if (!size_ok || length > kProgrammed) {
        if (length > IOBOARD_IMAGE_SIZE) {
            std::printf("I/O Board: Firmware file %s covers %u bytes, more than the image!\n", name,
                        static_cast<unsigned>(length));
        } else if (length > kProgrammed) {
            std::printf(
                "I/O Board: Firmware file %s covers %u bytes, more than the %u programmed!\n", name,
                static_cast<unsigned>(length), static_cast<unsigned>(kProgrammed));
        }
        std::fclose(f);
        delete[] s.firmware;
        s.firmware = nullptr;
        return 0;
    }
    const uint16_t sum = ioboard_image_checksum(s.firmware, length);
    const uint16_t stored = static_cast<uint16_t>(s.firmware[IOBOARD_TRAILER_SUM_HIGH] << 8 |
                                                  s.firmware[IOBOARD_TRAILER_SUM_LOW]);
    if (sum != stored) {
        std::printf("I/O Board: Checksums in firmware file %s corrected\n", name);
        s.firmware[IOBOARD_TRAILER_SUM_HIGH] = static_cast<uint8_t>(sum >> 8);
        s.firmware[IOBOARD_TRAILER_SUM_LOW] = static_cast<uint8_t>(sum & 0xFF);
    }
    std::fclose(f);
    return 1;
}

int ioboard_flash(IoboardState& s) {
    const int version = s.firmware[IOBOARD_TRAILER_VERSION];
    std::printf("I/O Board: Flashing new Application v%d...\n", version);
    s.flashing.store(true);
    const bool ok = erase(s) && program(s) && verify(s);
    std::printf("I/O Board: %s flashing new Application v%d\n", ok ? "Succeeded" : "Failed",
                version);
    if (ok) {
        OsMutexGuard lock(&s.mutex);
        s.v.application_version = static_cast<uint8_t>(version);
    }
    s.flashing.store(false);
    return ok ? 1 : 0;
}
