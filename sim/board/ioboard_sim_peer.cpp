#include "sim/board/ioboard_sim_peer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "io/ioboard_protocol.h"
#include "sim/board/ioboard_sim.h"

namespace {

// A regular file of at most limit bytes; empty for anything else (a folder, a device, a
// larger file), which the board then takes as no file at all.
std::vector<uint8_t> read_small(const std::string& path, size_t limit) {
    std::vector<uint8_t> bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) return bytes;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= limit) {
        bytes.resize(static_cast<size_t>(st.st_size));
        const ssize_t n = read(fd, bytes.data(), bytes.size());
        bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
    close(fd);
    return bytes;
}

uint32_t product_of(const std::string& root) {
    const std::vector<uint8_t> id = read_small(root + "/sys/uid/otp/id.bin", 4096);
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
    const std::vector<uint8_t> image = read_small(firmware, IOBOARD_IMAGE_SIZE);
    if (image.size() == IOBOARD_IMAGE_SIZE) config.image = image;
    return ioboard_sim_start(o.root + "/dev/ttySP2", config, ioboard_sim_socket(o.root));
}

void ioboard_sim_peer_stop() {
    ioboard_sim_stop();
}
