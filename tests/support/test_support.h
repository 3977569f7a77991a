// Helpers shared by the tests: temporary directories, whole-file reads and writes, and children
// that end with the test.
#pragma once

#include <sys/types.h>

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

// Called first thing in a child a test forked, with the id the forking process had: the child is
// killed when the thread that forked it ends, so that a test that fails, or is killed, while its
// child hangs leaves nothing running. Ends the child at once if the parent has gone already.
void die_with_parent(pid_t parent);
// Runs "exec COMMAND" with /bin/sh in a child that dies with the test; returns the exit code (-1
// when the command did not exit) and its standard output in *output (standard error stays the
// test's, unless the command redirects it).
int run_shell_command(const std::string& command, std::string* output);
