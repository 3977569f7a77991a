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
