/*
 * Starts the simulated board for a device root, configured from the files under it. The product
 * number in id.bin picks both the input drop and the name of the firmware file. A missing id or
 * firmware file is no error: the board then starts with product 0 or with no application.
 */
#include "sim/board/ioboard_sim_peer.h"

#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "io/ioboard_protocol.h"
#include "sim/board/ioboard_sim.h"

namespace {

std::vector<uint8_t> read_all(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Bytes 4 to 7, lowest first: 00 01 00 00 gives 256.
uint32_t product_of(const std::string& root) {
    const std::vector<uint8_t> id = read_all(root + "/sys/uid/otp/id.bin");
    if (id.size() < 8) return 0;
    return static_cast<uint32_t>(id[4] | id[5] << 8 | id[6] << 16 | id[7] << 24);
}

}  // namespace

std::string ioboard_sim_socket(const std::string& root) {
    return root + "/run/ioboard.sock";
}

bool ioboard_sim_peer_start(const RunOptions& o) {
    if (o.no_ioboard) return true;
    SimBoardConfig config;
    const uint32_t product = product_of(o.root);
    config.input_drop = product == 256 ? 0.0f : 0.85f;
    config.scenario = o.scenario.ioboard;
    // The board carries what the display carries; without a file it has no application.
    const std::string firmware = o.root + "/app/bin/ioboard" + std::to_string(product) + ".bin";
    const std::vector<uint8_t> image = read_all(firmware);
    // Only an image of the exact size is taken; otherwise the flash starts without one.
    if (image.size() == IOBOARD_IMAGE_SIZE) config.image = image;
    return ioboard_sim_start(o.root + "/dev/ttySP2", config, ioboard_sim_socket(o.root));
}

void ioboard_sim_peer_stop() {
    ioboard_sim_stop();
}
