// Small helpers shared by helmsim's commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Creates the directory and its missing parents; false with a message on stderr on failure.
bool sim_make_dirs(const std::string& path);
// Writes the whole file (created or truncated); false with a message on failure.
bool sim_write_file(const std::string& path, const std::string& content, unsigned mode = 0644);
bool sim_write_file(const std::string& path, const std::vector<uint8_t>& content);
// The absolute form of a path (the directory need not exist yet).
std::string sim_absolute(const std::string& path);
bool sim_is_dir(const std::string& path);
// Parses a decimal or 0x-prefixed number; false when the text is not one.
bool sim_parse_u32(const char* text, uint32_t* out);
// Parses a duration such as "1.5": a finite number of seconds above 0.
bool sim_parse_seconds(const char* text, double* out);
// Directory of the running helmsim executable.
std::string sim_self_dir();
// Path of the local socket of a service below the root's run/ folder.
std::string sim_run_socket(const std::string& root, const char* name);

// Reads a whole input of at most limit bytes into *out: a regular file, or a pipe or FIFO read
// to its end ("-" is standard input). Anything else (a directory, a device such as /dev/zero,
// a terminal) is refused, and so is an input larger than limit, before more than limit bytes
// are held. False with the reason in *why ("is a directory", "is larger than 1 MB", ...).
bool sim_read_input(const std::string& path, size_t limit, std::string* out, std::string* why);
// "1 MB", "256 MB", "64 KB": a limit as the messages name it.
std::string sim_size_text(size_t bytes);

// The product id the root's identity file holds (0 when it cannot be read).
uint32_t sim_root_product(const std::string& root);
// The process id of the display "helmsim run" started under the root, while it runs; 0 when
// none runs there.
int sim_running_display(const std::string& root);
