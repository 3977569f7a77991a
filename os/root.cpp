/*
 * Redirects absolute paths below a root directory, taken from the environment on first use unless
 * root_set came earlier, and leaves paths alone when the root is empty.
 */
#include "os/root.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Root {
    bool loaded = false;
    std::string dir;
};

Root g_root;

const std::string& dir() {
    if (!g_root.loaded) {
        const char* env = std::getenv("HELMDISPLAY_ROOT");
        g_root.dir = env != nullptr ? env : "";
        // Stopping at one character keeps a root of "/" intact.
        while (g_root.dir.size() > 1 && g_root.dir.back() == '/')
            g_root.dir.pop_back();
        g_root.loaded = true;
    }
    return g_root.dir;
}

}  // namespace

bool root_active() {
    return !dir().empty();
}

const char* root_dir() {
    return dir().c_str();
}

bool root_path(const char* abs, char* out, size_t size) {
    if (out == nullptr || size == 0) return false;
    const std::string& base = dir();
    // With root /tmp/r, /etc/x becomes /tmp/r/etc/x; relative paths are copied unchanged and null
    // gives an empty string.
    const bool move = !base.empty() && abs != nullptr && abs[0] == '/';
    const int n = move ? std::snprintf(out, size, "%s%s", base.c_str(), abs)
                       : std::snprintf(out, size, "%s", abs != nullptr ? abs : "");
    // A path that does not fit is emptied, so no caller opens a truncated one.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

void root_set(const char* d) {
    g_root.dir = d != nullptr ? d : "";
    while (g_root.dir.size() > 1 && g_root.dir.back() == '/')
        g_root.dir.pop_back();
    // Keeps dir() from replacing this value with the environment's.
    g_root.loaded = true;
}

bool root_is_usable() {
    if (!root_active()) return true;
    struct stat st {};
    return stat(dir().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
