// Build tool: rasterises the SVG artwork listed in gfx/bitmap_list.h with rsvg-convert and
// writes the bitmaps in the display's raw format, the source that embeds them, and a contact
// sheet of all of them for review.
//
//   bmpgen ASSETS_DIR OUT_DIR
//
// Writes OUT_DIR/bitmaps.bin, OUT_DIR/bitmap_data.cpp, OUT_DIR/contact_sheet.png and the
// intermediate PNGs under OUT_DIR/png/.
#include <png.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assets/tools/bmp_pixel.h"

// Renders the listed artwork through an rsvg-convert child process, turns the resulting PNGs into
// RGB565 pixels and packs them for embedding. main passes each entry to convert, which takes one
// rendering for FIT_SCALE or lays two over each other for FIT_KEY, then hands the pixels to
// bmp_pixel. The results collect in a vector of Converted that the three writers share. write_blob
// must run before write_source, because it fills in the offsets from which the symbol addresses
// are made. Helpers return false on failure, and the first failure ends the run with a non-zero
// status.
extern char** environ;

namespace {

// WHITE_CELLS leaves white at 0xFFFF, the same value as a transparent pixel; KEEP_WHITE moves it
// to 0xFFFE.
enum White { KEEP_WHITE, WHITE_CELLS };
enum Fit { FIT_SCALE, FIT_KEY };

// source and style are paths relative to ASSETS_DIR; an empty style means no stylesheet.
struct Entry {
    const char* name;
    uint32_t width, height;
    const char* source;
    const char* style;
    White white;
    uint16_t backdrop;  // RGB565 colour the bitmap is drawn on
    Fit fit;
};

// The keypad panel's set first, so that their bytes and addresses do not depend on the touch
// panel's set after them.
constexpr Entry kEntries[] = {
#define GFX_BITMAP(name, w, h, source, style, white, backdrop) \
    {#name, w, h, source, style, white, backdrop, FIT_SCALE},
#define GFX_BITMAP_TOUCH(name, of, w, h, source, style, white, backdrop, fit)
#include "gfx/bitmap_list.h"
#undef GFX_BITMAP_TOUCH
#undef GFX_BITMAP
#define GFX_BITMAP(name, w, h, source, style, white, backdrop)
#define GFX_BITMAP_TOUCH(name, of, w, h, source, style, white, backdrop, fit) \
    {#name, w, h, source, style, white, backdrop, fit},
#include "gfx/bitmap_list.h"
#undef GFX_BITMAP_TOUCH
#undef GFX_BITMAP
};

// What a FIT_KEY source's two passes leave out: the symbol's classes for the body, the body's
// for the symbol (the stylesheets of assets/keys/ style them).
constexpr const char* kKeyBodyOnly = ".f, .s, .cut, .a { display: none; }\n";
constexpr const char* kKeySymbolOnly = ".ground, .key, .shine { display: none; }\n";

// entry points into kEntries, which lives as long as the program, so it stays valid when the
// vector grows. offset is 0 until write_blob sets it.
struct Converted {
    const Entry* entry;
    std::vector<uint16_t> pixels;
    size_t offset;  // in the blob
};

// True only if the child started and exited by itself with status 0; death by a signal counts as
// failure. No shell is involved, so blanks in paths need no quoting.
bool run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Rgba {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;  // straight alpha, row after row
};

// libpng's simplified reader works in two steps: the first reads the header and gives the size,
// the second converts whatever the PNG holds to the format set in between.
bool read_png(const std::string& path, Rgba* out) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) {
        std::fprintf(stderr, "bmpgen: cannot read %s\n", path.c_str());
        return false;
    }
    img.format = PNG_FORMAT_RGBA;
    // The size macro depends on img.format, so the format has to be set first: a 10x10 RGBA image
    // needs 400 bytes.
    out->pixels.resize(PNG_IMAGE_SIZE(img));
    out->width = img.width;
    out->height = img.height;
    return png_image_finish_read(&img, nullptr, out->pixels.data(), 0, nullptr) != 0;
}

bool read_file(const std::string& path, std::string* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        out->append(buf, n);
    return std::fclose(f) == 0;
}

// The entry's stylesheet with more rules after it, as a file of its own beside the PNGs.
bool stylesheet_with(const std::string& assets, const std::string& out, const Entry& e,
                     const char* pass, const char* rules, std::string* path) {
    std::string css;
    if (e.style[0] != '\0' && !read_file(assets + "/" + e.style, &css)) return false;
    // The pass's rules come last so that they win over rules of equal specificity in the entry's
    // own stylesheet.
    css += rules;
    *path = out + "/png/" + e.name + "." + pass + ".css";
    FILE* f = std::fopen(path->c_str(), "w");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(css.data(), 1, css.size(), f) == css.size();
    // fclose comes first so that the file is closed even after a short write; data that fails to
    // flush at closing also counts as failure.
    return std::fclose(f) == 0 && ok;
}

// rsvg-convert at width x height (width 0: from the height, the source's proportions kept).
bool rasterise(const std::string& source, const std::string& style, uint32_t width, uint32_t height,
               const std::string& png, Rgba* out) {
    std::vector<std::string> args = {"rsvg-convert"};
    if (width != 0) args.insert(args.end(), {"-w", std::to_string(width)});
    args.insert(args.end(), {"-h", std::to_string(height)});
    if (!style.empty()) args.insert(args.end(), {"-s", style});
    args.insert(args.end(), {source, "-o", png});
    if (!run(args)) {
        std::fprintf(stderr, "bmpgen: rsvg-convert failed for %s\n", source.c_str());
        return false;
    }
    return read_png(png, out);
}

// FIT_KEY: the symbol laid over the middle of the stretched body.
bool rasterise_key(const std::string& assets, const std::string& out, const Entry& e, Rgba* key) {
    const std::string source = assets + "/" + e.source;
    const std::string base = out + "/png/" + e.name;
    std::string body_css, symbol_css;
    Rgba symbol;
    // Each stylesheet has to be on disk before the rendering that names it. The body lands
    // directly in key, and the symbol is blended into it in place below.
    if (!stylesheet_with(assets, out, e, "body", kKeyBodyOnly, &body_css) ||
        !stylesheet_with(assets, out, e, "symbol", kKeySymbolOnly, &symbol_css) ||
        !rasterise(source, body_css, e.width, e.height, base + ".body.png", key) ||
        !rasterise(source, symbol_css, 0, e.height, base + ".symbol.png", &symbol)) {
        return false;
    }
    // A wider symbol would make the unsigned subtraction for left wrap around, and the loops use
    // the symbol's rows as rows of the key.
    if (symbol.width > key->width || symbol.height != key->height) {
        std::fprintf(stderr, "bmpgen: the symbol of %s does not fit its body\n", e.source);
        return false;
    }
    // An odd remainder goes to the right: a 101-pixel key with a 40-pixel symbol gets 30 on the
    // left and 31 on the right.
    const uint32_t left = (key->width - symbol.width) / 2;
    for (uint32_t y = 0; y < symbol.height; ++y) {
        for (uint32_t x = 0; x < symbol.width; ++x) {
            const uint8_t* s = &symbol.pixels[(size_t{y} * symbol.width + x) * 4];
            uint8_t* d = &key->pixels[(size_t{y} * key->width + left + x) * 4];
            const unsigned sa = s[3], da = d[3];
            // Source-over with straight alpha: a half-covering symbol pixel (128) on an opaque
            // body gives 128 + 255 * 127 / 255 = 255.
            const unsigned a = sa + da * (255 - sa) / 255;
            // Each colour is weighted by its layer's share of the coverage and divided by the
            // total, a / 2 rounding to nearest. Where both layers are clear, a is 0 and the
            // division must be skipped.
            for (int c = 0; c < 3 && a != 0; ++c)
                d[c] = static_cast<uint8_t>((s[c] * sa + d[c] * da * (255 - sa) / 255 + a / 2) / a);
            d[3] = static_cast<uint8_t>(a);
        }
    }
    return true;
}

bool convert(const std::string& assets, const std::string& out, const Entry& e,
             std::vector<uint16_t>* px) {
    Rgba img;
    bool ok = false;
    if (e.fit == FIT_KEY) {
        ok = rasterise_key(assets, out, e, &img);
    } else {
        ok = rasterise(assets + "/" + e.source, e.style[0] != '\0' ? assets + "/" + e.style : "",
                       e.width, e.height, out + "/png/" + e.name + ".png", &img);
    }
    if (!ok) return false;
    // The loop below indexes img by the entry's pixel count, so a smaller image would be read past
    // its end.
    if (img.width != e.width || img.height != e.height) {
        std::fprintf(stderr, "bmpgen: %s is not %ux%u\n", e.name, e.width, e.height);
        return false;
    }
    px->resize(size_t{e.width} * e.height);
    for (size_t i = 0; i < px->size(); ++i) {
        const uint8_t* p = &img.pixels[i * 4];
        (*px)[i] = bmp_pixel(p[0], p[1], p[2], p[3], e.backdrop, e.white == KEEP_WHITE);
    }
    return true;
}

// Little-endian whatever the build machine: 320 becomes 40 01 00 00 in hex.
void put32(std::vector<uint8_t>* b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool write_blob(const std::string& path, std::vector<Converted>* all) {
    std::vector<uint8_t> blob;
    for (Converted& c : *all) {
        // Taken before the header is added, so the symbol addresses the header; the pixels start
        // 12 bytes later.
        c.offset = blob.size();
        blob.insert(blob.end(), {0, 0, 0, 0});  // type raw RGB565, reserved
        put32(&blob, c.entry->width);
        put32(&blob, c.entry->height);
        for (uint16_t v : c.pixels) {
            blob.push_back(static_cast<uint8_t>(v));
            blob.push_back(static_cast<uint8_t>(v >> 8));
        }
        // An odd pixel count leaves two bytes over: 3x3 takes 12 + 18 = 30 bytes and is padded to
        // 32, which keeps the next header aligned.
        while (blob.size() % 4 != 0)
            blob.push_back(0);
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(blob.data(), 1, blob.size(), f) == blob.size();
    return std::fclose(f) == 0 && ok;
}

// The blob's path goes into .incbin as given, so a relative one is looked up when the generated
// source is assembled, not here.
bool write_source(const std::string& path, const std::string& blob,
                  const std::vector<Converted>& all) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    std::fprintf(
        f,
        "// Generated by bmpgen from gfx/bitmap_list.h and assets/: the bitmaps, one after\n"
        "// the other, 4-byte aligned, each name the address of its header.\n"
        "asm(\"    .section .rodata\\n\"\n    \"    .balign 4\\n\"\n"
        "    \"helm_bitmaps: .incbin \\\"%s\\\"\\n\"\n",
        blob.c_str());
    for (const Converted& c : all) {
        std::fprintf(f, "    \"    .global %s\\n    .set %s, helm_bitmaps + %zu\\n\"\n",
                     c.entry->name, c.entry->name, c.offset);
    }
    // Returns to the section in use before, so that what follows the asm block does not land in
    // .rodata.
    std::fprintf(f, "    \"    .previous\\n\");\n");
    return std::fclose(f) == 0;
}

// Every bitmap at twice its size on a dark sheet; transparent pixels as a grey checkerboard.
bool write_sheet(const std::string& path, const std::vector<Converted>& all) {
    constexpr uint32_t kScale = 2, kGap = 12, kMaxWidth = 1400;
    struct Place {
        uint32_t x, y;
    };
    std::vector<Place> places;
    uint32_t x = kGap, y = kGap, row_h = 0, width = 0;
    for (const Converted& c : all) {
        const uint32_t w = c.entry->width * kScale, h = c.entry->height * kScale;
        // Starts a new row when the bitmap and its gap would pass kMaxWidth. Two 320-wide bitmaps
        // end at 1316 and share a row; a third wraps. The test on x keeps a bitmap too wide for
        // any row from leaving an empty row first; the sheet then grows to its width.
        if (x + w + kGap > kMaxWidth && x > kGap) {
            x = kGap;
            y += row_h + kGap;
            row_h = 0;
        }
        places.push_back({x, y});
        x += w + kGap;
        width = std::max(width, x);
        row_h = std::max(row_h, h);
    }
    // y moves on only at a wrap, so the last row's height is still to be added.
    const uint32_t height = y + row_h + kGap;
    std::vector<uint8_t> rgb(size_t{width} * height * 3, 0x30);
    for (size_t i = 0; i < all.size(); ++i) {
        const Converted& c = all[i];
        for (uint32_t sy = 0; sy < c.entry->height * kScale; ++sy) {
            for (uint32_t sx = 0; sx < c.entry->width * kScale; ++sx) {
                // The integer division repeats each bitmap pixel over a 2x2 block of the sheet.
                const uint16_t v = c.pixels[size_t{sy / kScale} * c.entry->width + sx / kScale];
                uint8_t* p = &rgb[(size_t{places[i].y + sy} * width + places[i].x + sx) * 3];
                // White cells of WHITE_CELLS bitmaps hold this value too, so they also show as
                // checkerboard.
                if (v == 0xFFFF) {
                    const uint8_t t = ((sx / 4 + sy / 4) % 2) != 0 ? 0xC0 : 0xE8;
                    p[0] = p[1] = p[2] = t;
                } else {
                    // Scales the full range of each channel to 0..255: red 31 gives 255 and 16
                    // gives 131.
                    p[0] = static_cast<uint8_t>((v >> 11) * 255 / 31);
                    p[1] = static_cast<uint8_t>(((v >> 5) & 63) * 255 / 63);
                    p[2] = static_cast<uint8_t>((v & 31) * 255 / 31);
                }
            }
        }
    }
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = width;
    img.height = height;
    img.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&img, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bmpgen ASSETS_DIR OUT_DIR\n");
        return 2;
    }
    const std::string assets = argv[1], out = argv[2];
    // The results are not checked, since mkdir also fails when the directory exists. OUT_DIR comes
    // first because png/ is made inside it.
    mkdir(out.c_str(), 0755);
    mkdir((out + "/png").c_str(), 0755);
    std::vector<Converted> all;
    for (const Entry& e : kEntries) {
        Converted c{&e, {}, 0};
        if (!convert(assets, out, e, &c.pixels)) return 1;
        all.push_back(std::move(c));
    }
    const std::string blob = out + "/bitmaps.bin";
    // The chain stops at the first writer that fails, so the later outputs are not written.
    if (!write_blob(blob, &all) || !write_source(out + "/bitmap_data.cpp", blob, all) ||
        !write_sheet(out + "/contact_sheet.png", all)) {
        std::fprintf(stderr, "bmpgen: cannot write into %s\n", out.c_str());
        return 1;
    }
    return 0;
}
