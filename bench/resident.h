// Resident memory of the running display, shared by the benchmarks that start it.
#pragma once

#include <sys/types.h>

#include <cctype>
#include <fstream>
#include <string>

// Resident memory of a process less its mapping of the simulated panel file (dev/fb0 under the
// device root): on the board the framebuffer is the driver's memory, not the program's.
inline long rss_without_panel_kb(pid_t pid) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::string line;
    long total = 0;
    bool panel = false;
    while (std::getline(smaps, line)) {
        // A mapping's first line starts with its address range; its path, if any, ends it.
        const bool header = !line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
                            line.find('-') != std::string::npos && line.find(':') > line.find('-');
        if (header) {
            panel = line.size() >= 8 && line.compare(line.size() - 8, 8, "/dev/fb0") == 0;
        } else if (line.rfind("Rss:", 0) == 0 && !panel) {
            total += std::stol(line.substr(4));
        }
    }
    return total > 0 ? total : -1;
}
