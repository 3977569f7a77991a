/*
 * Gives tests a self-deleting directory and whole-file reads and writes. Only a failed mkdtemp is
 * raised as an exception; the write, read and make_dirs helpers drop their errors, so a failure
 * shows up later as absent or empty content.
 */
#include "tests/support/test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string.
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/helmtest-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error_code a failed removal cannot throw out of the destructor, which would end the
    // process.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::at(const std::string& relative) const {
    return path_ + "/" + relative;
}

void make_dirs(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
}

void write_file(const std::string& path, const std::string& content) {
    make_dirs(std::filesystem::path(path).parent_path().string());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

void write_file(const std::string& path, const std::vector<uint8_t>& content) {
    write_file(path, std::string(content.begin(), content.end()));
}

std::string read_file(const std::string& path) {
    // A missing file reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool file_exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::string binary_path(const std::string& relative) {
    return std::string(HELM_BINARY_DIR) + "/" + relative;
}
