// The profile's blocks and their names. qemu-user maps the guest's memory into its own at a fixed
// offset (the guest base), so the emulator's /proc/self/maps tells which file each guest block
// came from, and that file's symbol tables which function it belongs to. The offset is found
// from the program itself: its first mapping on the host against where the emulator says its
// code starts. Functions a library keeps out of its dynamic symbols are shown
// as the library and the nearest exported function before them.
#include "profile.h"

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// Blocks are never freed: the emulator may run a block as long as the program does.
struct Blocks {
    // Guards chunks and used_in_last: profile_block holds it while handing out a block,
    // profile_write while walking all of them.
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    // Each chunk is its own array, so growing the vector moves only the pointers; the block
    // addresses given out as callback data stay valid.
    std::vector<std::unique_ptr<ProfileBlock[]>> chunks;
    // Every chunk before the last is full; profile_write relies on this to know how many entries
    // of each chunk are in use.
    size_t used_in_last = 0;
};
constexpr size_t kChunk = 4096;

Blocks g_blocks;

// The heaviest turn: the blocks of the turn under way, and the counts of the heaviest so far.
struct Heaviest {
    bool on = false;
    // Holds each block of the turn once, and exactly those whose in_turn is non-zero, so ending a
    // turn resets just these and not every block.
    std::vector<ProfileBlock*> touched;
    uint64_t turn = 0;
    // Pairs a block with its executions in the heaviest turn, copied because in_turn is zeroed for
    // the next one.
    std::vector<std::pair<ProfileBlock*, uint64_t>> best;
    uint64_t best_total = 0;
};

Heaviest g_heaviest;

struct Symbol {
    uint64_t value, size;
    std::string name;
};

// One loadable part of an ELF file: it translates between offsets in the file, which the host's
// mappings give, and the file's own addresses, which its symbols use.
struct Segment {
    uint64_t offset, vaddr, filesz;
    bool exec;
};

struct ElfFile {
    std::vector<Symbol> symbols;  // sorted by value
    std::vector<Segment> loads;
};

struct Mapping {
    uint64_t start, end, offset;
    std::string path;
};

// A file that cannot be opened gives an empty vector, and a failing read ends the loop with the
// bytes got so far; load checks the size before it looks at the header.
std::vector<uint8_t> read_whole(const std::string& path) {
    std::vector<uint8_t> bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    uint8_t buffer[1 << 16];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    close(fd);
    return bytes;
}

std::string demangled(const char* name) {
    int status = 0;
    char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    // A plain C name does not demangle and is kept as it is.
    std::string s = status == 0 && out != nullptr ? out : name;
    std::free(out);
    return s;
}

// Instantiated for 32-bit and 64-bit files. The segments are collected before the section headers
// are checked, so a file without section headers still yields its loads, with no symbols.
template <typename Ehdr, typename Phdr, typename Shdr, typename Sym>
void load_elf(const std::vector<uint8_t>& file, ElfFile* out) {
    const uint8_t* base = file.data();
    const size_t size = file.size();
    if (size < sizeof(Ehdr)) return;
    const auto* eh = reinterpret_cast<const Ehdr*>(base);
    // The uint64_t operand makes the sum 64 bits wide, so the 32-bit fields of an ELF32 header
    // cannot wrap past the size check.
    if (eh->e_phoff != 0 && eh->e_phoff + uint64_t{eh->e_phnum} * sizeof(Phdr) <= size) {
        const auto* ph = reinterpret_cast<const Phdr*>(base + eh->e_phoff);
        for (unsigned i = 0; i < eh->e_phnum; ++i) {
            if (ph[i].p_type == PT_LOAD)
                out->loads.push_back(
                    {ph[i].p_offset, ph[i].p_vaddr, ph[i].p_filesz, (ph[i].p_flags & PF_X) != 0});
        }
    }
    if (eh->e_shoff == 0 || eh->e_shoff + uint64_t{eh->e_shnum} * sizeof(Shdr) > size) return;
    const auto* sections = reinterpret_cast<const Shdr*>(base + eh->e_shoff);
    for (unsigned s = 0; s < eh->e_shnum; ++s) {
        const Shdr& sh = sections[s];
        // Both tables are read, so a function present in both is listed twice at the same value.
        if (sh.sh_type != SHT_SYMTAB && sh.sh_type != SHT_DYNSYM) continue;
        if (sh.sh_link >= eh->e_shnum || sh.sh_offset + sh.sh_size > size) continue;
        const Shdr& strings = sections[sh.sh_link];
        if (strings.sh_offset + strings.sh_size > size) continue;
        const auto* syms = reinterpret_cast<const Sym*>(base + sh.sh_offset);
        for (size_t i = 0; i < sh.sh_size / sizeof(Sym); ++i) {
            const Sym& sym = syms[i];
            // The low four bits of st_info are the symbol's type; a value of 0 marks a function
            // the file only imports.
            if ((sym.st_info & 0xF) != STT_FUNC || sym.st_value == 0 ||
                sym.st_name >= strings.sh_size)
                continue;
            const char* name =
                reinterpret_cast<const char*>(base + strings.sh_offset + sym.st_name);
            // Thumb functions have the lowest bit of their address set.
            out->symbols.push_back({sym.st_value & ~uint64_t{1}, sym.st_size, name});
        }
    }
    // name() does a binary search on this order. Symbols of equal value end up in no particular
    // order among themselves.
    std::sort(out->symbols.begin(), out->symbols.end(),
              [](const Symbol& a, const Symbol& b) { return a.value < b.value; });
}

ElfFile load(const std::string& path) {
    ElfFile f;
    const std::vector<uint8_t> file = read_whole(path);
    if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) return f;
    if (file[EI_CLASS] == ELFCLASS32)
        load_elf<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr, Elf32_Sym>(file, &f);
    else if (file[EI_CLASS] == ELFCLASS64)
        load_elf<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr, Elf64_Sym>(file, &f);
    return f;
}

std::vector<Mapping> file_mappings() {
    std::vector<Mapping> out;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream in(line);
        std::string range, perms, offset, device, inode, path;
        in >> range >> perms >> offset >> device >> inode >> path;
        // Anonymous memory has no path, and entries such as [stack] name no file.
        if (path.empty() || path[0] != '/') continue;
        Mapping m{};
        // Parsing stops at the dash: "00400000-0040b000" gives start 0x400000 here and end
        // 0x40b000 below; end is the first address past the mapping.
        m.start = std::strtoull(range.c_str(), nullptr, 16);
        m.end = std::strtoull(range.substr(range.find('-') + 1).c_str(), nullptr, 16);
        m.offset = std::strtoull(offset.c_str(), nullptr, 16);
        m.path = path;
        out.push_back(m);
    }
    return out;
}

std::string base_name(const std::string& path) {
    // Without a slash rfind returns npos, and npos + 1 is 0, so the whole string is returned.
    return path.substr(path.rfind('/') + 1);
}

// The function of guest address v, named.
struct Namer {
    std::vector<Mapping> maps = file_mappings();
    // Parsed files by path, so each is read once however many blocks fall in it; one that failed
    // to load is kept as an empty ElfFile.
    std::map<std::string, ElfFile> files;
    uint64_t guest_base = 0;

    const ElfFile& file(const std::string& path) {
        auto it = files.find(path);
        if (it == files.end()) it = files.emplace(path, load(path)).first;
        return it->second;
    }

    // The program's first byte is at the emulator's start of code less its lowest code
    // segment's address, and on the host at its lowest mapping of file offset 0.
    bool find_guest_base(const char* binary, uint64_t start_code) {
        if (binary == nullptr) return false;
        const ElfFile& f = file(binary);
        uint64_t code = UINT64_MAX, first = UINT64_MAX;
        for (const Segment& s : f.loads) {
            if (s.exec) code = std::min(code, s.vaddr);
            if (s.offset == 0) first = std::min(first, s.vaddr);
        }
        if (code == UINT64_MAX || first == UINT64_MAX) return false;
        // With start_code 0x411000, code 0x11000 and first 0x10000, the program's first byte is at
        // guest address 0x410000. If the host maps it at 0x7f0000410000, guest_base becomes
        // 0x7f0000000000.
        const uint64_t guest_first = start_code - code + first;
        for (const Mapping& m : maps) {
            // Only base names are compared, and the last condition keeps the unsigned subtraction
            // below from wrapping.
            if (m.offset == 0 && base_name(m.path) == base_name(binary) && m.start >= guest_first) {
                guest_base = m.start - guest_first;
                return true;
            }
        }
        return false;
    }

    // Goes from guest address to host address, to file offset, to the file's own address, then to
    // the symbol. A step that fails returns a name in brackets, so the instructions still appear
    // in the profile.
    std::string name(uint64_t guest) {
        const uint64_t v = guest + guest_base;
        const Mapping* m = nullptr;
        for (const Mapping& c : maps) {
            if (v >= c.start && v < c.end) m = &c;
        }
        if (m == nullptr) return "(no file)";
        const ElfFile& f = file(m->path);
        const uint64_t file_offset = v - m->start + m->offset;
        uint64_t ev = 0;
        bool found = false;
        for (const Segment& s : f.loads) {
            if (file_offset >= s.offset && file_offset < s.offset + s.filesz) {
                // For a mapping of offset 0x10000, an address 0x234 past its start has file offset
                // 0x10234; a segment with offset 0x10000 and vaddr 0x20000 turns that into
                // 0x20234.
                ev = file_offset - s.offset + s.vaddr;
                found = true;
            }
        }
        const std::string lib = base_name(m->path);
        if (!found) return "(" + lib + ")";
        // Finds the first symbol beyond ev, so the one before it is the nearest at or below;
        // begin() means there is none.
        const auto after =
            std::upper_bound(f.symbols.begin(), f.symbols.end(), ev,
                             [](uint64_t value, const Symbol& s) { return value < s.value; });
        if (after == f.symbols.begin()) return "(" + lib + ")";
        const Symbol& s = *(after - 1);
        const std::string n = demangled(s.name.c_str());
        // A symbol of value 0x1000 and size 0x40 covers up to 0x103f, so 0x1040 is reported as
        // "after" it. A size of 0 says nothing about the end, and the name is used as it is.
        if (s.size != 0 && ev >= s.value + s.size) return "(" + lib + " after " + n + ")";
        return n + " [" + lib + "]";
    }
};

}  // namespace

// Called for each translation, so code translated again gets a second block with the same vaddr;
// profile_write adds them together by name.
ProfileBlock* profile_block(uint64_t vaddr, uint32_t instructions) {
    pthread_mutex_lock(&g_blocks.lock);
    if (g_blocks.chunks.empty() || g_blocks.used_in_last == kChunk) {
        g_blocks.chunks.emplace_back(new ProfileBlock[kChunk]());
        g_blocks.used_in_last = 0;
    }
    ProfileBlock* b = &g_blocks.chunks.back()[g_blocks.used_in_last++];
    *b = ProfileBlock{vaddr, instructions, 0, 0};
    pthread_mutex_unlock(&g_blocks.lock);
    return b;
}

// Called while the plugin's arguments are parsed, before its callbacks are registered, so no block
// is counted in the other mode first.
void profile_heaviest_only() {
    g_heaviest.on = true;
}

// Takes no lock; on_profiled_block calls it only for the profiled thread while the window is open.
// Without the heaviest mode it adds to executions directly, otherwise only to the turn under way.
void profile_count(ProfileBlock* b) {
    if (!g_heaviest.on) {
        ++b->executions;
        return;
    }
    if (b->in_turn++ == 0) g_heaviest.touched.push_back(b);
    g_heaviest.turn += b->instructions;
}

// Does nothing when no block was counted since the last call, so ending a turn twice is harmless.
void profile_turn_end() {
    Heaviest& h = g_heaviest;
    if (!h.on || h.touched.empty()) return;
    // The comparison is strict: of turns with 500, 800 and 800 instructions the second is kept.
    if (h.turn > h.best_total) {
        h.best_total = h.turn;
        h.best.clear();
        for (ProfileBlock* b : h.touched)
            h.best.emplace_back(b, b->in_turn);
    }
    for (ProfileBlock* b : h.touched)
        b->in_turn = 0;
    h.touched.clear();
    h.turn = 0;
}

bool profile_write(const std::string& path, const char* binary, uint64_t start_code) {
    Namer namer;
    const bool named = namer.find_guest_base(binary, start_code);
    std::map<std::string, uint64_t> by_function;
    uint64_t total = 0;
    pthread_mutex_lock(&g_blocks.lock);
    // A turn still open when the program exits is closed here and competes with what it has run so
    // far. The function takes no lock itself, so it can be called with this one held.
    profile_turn_end();
    if (g_heaviest.on) {
        // In this mode profile_count leaves executions at 0, so after this copy the loop below
        // sees only the blocks of the heaviest turn.
        for (const auto& [b, executions] : g_heaviest.best)
            b->executions = executions;
    }
    for (size_t c = 0; c < g_blocks.chunks.size(); ++c) {
        const size_t n = c + 1 == g_blocks.chunks.size() ? g_blocks.used_in_last : kChunk;
        for (size_t i = 0; i < n; ++i) {
            const ProfileBlock& b = g_blocks.chunks[c][i];
            if (b.executions == 0) continue;
            // A block of 12 instructions executed 100 times counts 1200.
            const uint64_t count = b.executions * b.instructions;
            total += count;
            char raw[32];
            std::snprintf(raw, sizeof raw, "0x%llx", static_cast<unsigned long long>(b.vaddr));
            // Without a guest base no address can be matched to a file, so the rows then carry raw
            // block addresses.
            by_function[named ? namer.name(b.vaddr) : raw] += count;
        }
    }
    pthread_mutex_unlock(&g_blocks.lock);
    std::vector<std::pair<uint64_t, std::string>> rows;
    for (const auto& [name, count] : by_function)
        rows.emplace_back(count, name);
    // Sorts by falling count; equal counts are ordered by name, in reverse.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a > b; });
    FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) return false;
    for (const auto& [count, name] : rows) {
        std::fprintf(
            out, "%14llu %6.2f %%  %s\n", static_cast<unsigned long long>(count),
            total > 0 ? 100.0 * static_cast<double>(count) / static_cast<double>(total) : 0,
            name.c_str());
    }
    std::fprintf(out, "%14llu total\n", static_cast<unsigned long long>(total));
    std::fclose(out);
    return true;
}
