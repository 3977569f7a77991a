/*
 * Creates one temporary directory per process, with the requested folders in it, makes it the
 * device root and removes it at exit. Later calls return the same root and ignore their folder
 * list.
 */
#include "tests/support/fuzz_root.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "os/root.h"

namespace {

std::string g_root;

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    return std::remove(path);
}

void make_path(const std::string& path) {
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

}  // namespace

const std::string& fuzz_root(const std::vector<std::string>& folders) {
    if (!g_root.empty()) return g_root;
    char dir[] = "/tmp/helmfuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    g_root = dir;
    for (const std::string& f : folders)
        make_path(g_root + "/" + f);
    root_set(g_root.c_str());
    // FTW_DEPTH visits contents before their directory, which std::remove can delete only when
    // empty.
    std::atexit([] { nftw(g_root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); });
    return g_root;
}
