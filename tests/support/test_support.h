// Helpers shared by the tests: temporary directories and whole-file reads and writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A fresh directory under TMPDIR, removed with everything in it when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string at(const std::string& relative) const;

  private:
    std::string path_;
};

// Creates missing parent directories.
void write_file(const std::string& path, const std::string& content);
void write_file(const std::string& path, const std::vector<uint8_t>& content);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
void make_dirs(const std::string& path);
// Where the built programs are.
std::string binary_path(const std::string& relative);
