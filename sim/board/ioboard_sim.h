// The simulated I/O board running on a pty: a thread feeds the board model with what the
// display writes, writes its answers and reports back, and answers control lines from a local
// socket (helmsim ioboard) or from tests directly. One board per process.
#pragma once

#include <cstddef>
#include <string>

#include "sim/board/ioboard_sim_board.h"

// Creates the pty, links link_path to it and starts the thread; with a control_socket path a
// local socket there takes control lines. False with a message on standard error.
bool ioboard_sim_start(const std::string& link_path, const SimBoardConfig& config,
                       const std::string& control_socket = "");
// The same board on an existing serial line (a real UART at 115200 bit/s 8N1), such as the
// kernel test VM's; no control socket.
bool ioboard_sim_start_on_line(const std::string& device, const SimBoardConfig& config);
void ioboard_sim_stop();
bool ioboard_sim_running();
// Thread-safe: a control line (see ioboard_sim_board_control) and its answer.
std::string ioboard_sim_control(const std::string& line);
SimBoardStats ioboard_sim_stats();
// Sees every byte the board writes to the display, on the board's thread; null removes it.
using IoboardSimTap = void (*)(const char* bytes, size_t size);
void ioboard_sim_set_tap(IoboardSimTap tap);
// Sends one control line to a board's socket; the answer, or "error: ..." when none answers.
std::string ioboard_sim_send_control(const std::string& socket_path, const std::string& line);
