// helmsim firmware OUT.bin [--version N] [--code BYTES]: a valid I/O board firmware image.
#include <cstdio>
#include <string>

#include "sim/board/ioboard_firmware_image.h"
#include "sim/cmd/commands.h"
#include "sim/sim_util.h"

namespace {

// The limits and defaults in these texts are written out by hand, while the code below takes them
// from the IOBOARD_ constants: change both together.
constexpr SimOption kOptions[] = {
    {"--version", "0..254", "the application version in the image's trailer (default 12)"},
    {"--code", "BYTES",
     "how much code it holds, 0..31995 (default 6144): the update sends "
     "about one command per byte"},
};

}  // namespace

const SimUsage cmd_firmware_usage = {
    "firmware", "OUT.bin", 1, 1, kOptions, "writes a valid I/O board firmware image"};

int cmd_firmware(int argc, char** argv) {
    SimArgs args;
    const SimParse parsed = sim_args_parse(cmd_firmware_usage, argc, argv, &args);
    if (parsed != SimParse::ok) return sim_args_exit_code(parsed);
    // Both start at their defaults and are overwritten only when the option is given.
    uint32_t version = IOBOARD_SIM_FIRMWARE_VERSION;
    uint32_t code = IOBOARD_TYPICAL_CODE_BYTES;
    if (const std::string* v = args.value("--version")) {
        // The parse has to come first, as version holds the typed number only once it succeeds.
        // The value is unsigned, so only the upper end needs a test.
        if (!sim_parse_u32(v->c_str(), &version) || version > 254) {
            return sim_args_refuse(
                cmd_firmware_usage,
                "--version takes 0 to 254 (255 means no application), not '" + *v + "'");
        }
    }
    if (const std::string* v = args.value("--code")) {
        // The same constant sets the limit and appears in the message, so these two can't drift
        // apart.
        if (!sim_parse_u32(v->c_str(), &code) || code > IOBOARD_MAX_CODE_BYTES) {
            return sim_args_refuse(cmd_firmware_usage,
                                   "--code takes 0 to " + std::to_string(IOBOARD_MAX_CODE_BYTES) +
                                       " bytes, what the image has room for, not '" + *v + "'");
        }
    }
    const std::string& out = args.operands[0];
    // On failure the command ends with 1 and adds no message of its own; the line below is printed
    // only for an image that was written.
    if (!ioboard_firmware_write(out, static_cast<int>(version), code)) return 1;
    std::printf("I/O board firmware v%u, %u bytes of code: %s\n", version, code, out.c_str());
    return 0;
}
