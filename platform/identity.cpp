/*
 * Loads the 16-byte identity record into one shared structure and derives the unit number, product
 * id and platform record from it. Each query first goes through ensure_read, which does nothing
 * once a read has succeeded. The platform record is built once from the product id and then kept
 * until identity_forget, even if it was built while the identity could not be read. Nothing here
 * takes a lock.
 */
#include "platform/identity.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/root.h"

namespace {

constexpr const char* kIdentityPath = "/sys/uid/otp/id.bin";
constexpr size_t kIdentitySize = 16;

struct Identity {
    bool read = false;
    uint8_t bytes[kIdentitySize] = {};
    bool platform_built = false;
    PlatformInfo platform{};
};

Identity g_identity;

// Assembles the value byte by byte, whatever the host's byte order or the alignment of p: 00 01 00
// 00 gives 256. The casts come before the shifts because a byte of 0x80 or more shifted by 24
// would not fit a signed int.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Read until a read of 16 bytes succeeds (a longer file holds the record in its first 16); the
// product id may be overridden for development boards whose identity was never programmed.
void ensure_read() {
    if (g_identity.read) return;
    char path[4096];
    if (!root_path(kIdentityPath, path, sizeof path)) return;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return;
    // A local buffer, so that a short read leaves the stored bytes untouched.
    uint8_t buffer[kIdentitySize];
    const size_t n = std::fread(buffer, 1, sizeof buffer, f);
    std::fclose(f);
    if (n != kIdentitySize) return;
    std::memcpy(g_identity.bytes, buffer, kIdentitySize);
    g_identity.read = true;
    // Reached only after a successful read, so PRODUCT_ID has no effect without the file. Text
    // that is not a number gives 0, the keypad product.
    if (const char* id = std::getenv("PRODUCT_ID")) {
        put_le32(g_identity.bytes + 4, static_cast<uint32_t>(std::strtoul(id, nullptr, 10)));
    }
}

}  // namespace

uint32_t identity_unit_number() {
    ensure_read();
    return g_identity.read ? le32(g_identity.bytes) : 0;
}

uint32_t identity_product_id() {
    ensure_read();
    return g_identity.read ? le32(g_identity.bytes + 4) : 0;
}

void platform_info(PlatformInfo* out) {
    if (!g_identity.platform_built) {
        // This call also loads the identity, so it must come before the test of read below.
        const uint32_t product = identity_product_id();
        PlatformInfo p{};
        if (!g_identity.read || product == PRODUCT_ID_KEYPAD) {
            p = {0, 0, 5, 320, 240};
        } else if (product == PRODUCT_ID_TOUCH) {
            p = {256, 1, 0, 800, 480};
        } else {
            // The other fields stay 0: no touch, no keys and no screen size.
            p.platform_code = -1;
        }
        g_identity.platform = p;
        g_identity.platform_built = true;
    }
    if (out != nullptr) *out = g_identity.platform;
}

bool platform_has_touch() {
    PlatformInfo p;
    platform_info(&p);
    return p.touch != 0;
}

const char* platform_name() {
    return identity_product_id() == PRODUCT_ID_TOUCH ? "Teldo700" : "Teldo355";
}

void identity_forget() {
    g_identity = Identity{};
}
