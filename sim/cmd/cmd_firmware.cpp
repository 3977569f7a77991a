// helmsim firmware OUT.bin --version N [--code BYTES]: a valid I/O board firmware image.
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/board/ioboard_firmware_image.h"
#include "sim/cmd/commands.h"
#include "sim/sim_util.h"

int cmd_firmware(int argc, char** argv) {
    uint32_t version = IOBOARD_SIM_FIRMWARE_VERSION;
    uint32_t code = IOBOARD_TYPICAL_CODE_BYTES;
    bool ok = argc >= 1;
    // Options come as name and value pairs, hence the step of 2; a name at the end gets a null
    // value and fails. ok ends the loop at the first bad pair.
    for (int i = 1; ok && i < argc; i += 2) {
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(argv[i], "--version") == 0) {
            // 254 is accepted and 255 refused; the narrow range also makes the later cast to int
            // lossless.
            ok = value != nullptr && sim_parse_u32(value, &version) && version < 0xFF;
        } else if (std::strcmp(argv[i], "--code") == 0) {
            ok = value != nullptr && sim_parse_u32(value, &code);
        } else {
            ok = false;
        }
    }
    if (!ok) {
        std::fprintf(stderr, "usage: helmsim firmware OUT.bin [--version 0..254] [--code BYTES]\n");
        return 2;
    }
    if (!ioboard_firmware_write(argv[0], static_cast<int>(version), code)) return 1;
    std::printf("I/O board firmware v%u, %u bytes of code: %s\n", version, code, argv[0]);
    return 0;
}
