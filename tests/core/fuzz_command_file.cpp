// Any bytes as the maintenance command file: the reply is "OK" exactly when the file starts
// with the keyword, "KO" otherwise, and the command is gone afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/command_files.h"
#include "tests/support/fuzz_root.h"

namespace {

std::string read_all(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[64];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            out.append(buffer, n);
        std::fclose(f);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& root = fuzz_root({"app/event"});
    const std::string command = root + "/app/event/command";
    FILE* f = std::fopen(command.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    process_command_file();

    constexpr char kKeyword[] = "CANVIEWER_LOGROTATE";
    constexpr size_t n = sizeof kKeyword - 1;
    // The command is read as text: a zero byte ends it.
    const bool known = size >= n && std::memcmp(data, kKeyword, n) == 0;
    if (read_all(root + "/app/event/reply") != (known ? "OK" : "KO")) std::abort();
    if (std::fopen(command.c_str(), "rb") != nullptr) std::abort();
    return 0;
}
