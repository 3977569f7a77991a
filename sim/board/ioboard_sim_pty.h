// Pseudo-terminals that stand for serial lines below a device root: the simulated device keeps
// the master, the display opens the slave through the link placed at the device's name.
#pragma once

#include <string>

struct SimPty {
    int master = -1;
    // A descriptor of the slave kept open by the simulator itself, so that the line never hangs
    // up while the display has it closed, and its settings persist between opens.
    int slave = -1;
    std::string slave_name;
    std::string link;
};

// Creates the pair in raw mode and links link_path (parents created, an old link replaced) to
// the slave. False with errno when the system refuses.
bool ioboard_sim_pty_open(SimPty* pty, const std::string& link_path);
// Removes the link and closes both ends.
void ioboard_sim_pty_close(SimPty* pty);
